// Numbers as a person types them on the command line, and as the host shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarqdet {

// A whole unsigned 32-bit number: decimal digits, or "0x"/"0X" and hexadecimal digits.
// Nothing else is allowed around it; a value past 0xFFFFFFFF does not parse.
std::optional<uint32_t> parse_number(std::string_view text);

// A number a person typed for `what` (e.g. "IRQ"), from 0 to max.  Throws a Failure that says
// "IRQ: 'ten' is not a number" or "IRQ must be 0 to 15, got 16" (the range in hexadecimal when
// hex_range, as for ports).
uint32_t number_in_range(std::string_view what, std::string_view text, uint32_t max,
                         bool hex_range = false);

// "0x" and lower-case hexadecimal digits, as the module writes I/O bases.
std::string hex(uint32_t value);

// A port range "0xa20-0xa23"; a range of one port is shown as that port.
std::string port_range(uint32_t start, uint32_t length);

}  // namespace tarqdet
