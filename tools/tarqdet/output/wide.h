// The module speaks 16-bit characters; the host speaks UTF-8.  All text the module knows is
// ASCII, so the conversion is by character, with anything else shown as '?'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarqdet {

std::string narrow(std::u16string_view text);
std::u16string widen(std::string_view text);
// The string at the start of a buffer the module wrote into: up to its terminator, or the whole
// buffer when the module wrote none.
std::string first_string(std::u16string_view buffer);
// The strings of a multi-string, up to its empty end entry or the end of the buffer.
std::vector<std::string> split_multi_string(std::u16string_view buffer);

}  // namespace tarqdet
