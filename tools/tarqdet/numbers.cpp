/*
 * Turns numbers typed as text into 32-bit values and formats values as lowercase hex. The range
 * check parses first and looks at the text a second time only after a refusal, to choose which
 * message its Failure carries.
 */
#include "numbers.h"

#include <cstdio>

#include "failure.h"

namespace tarqdet {

// Leading zeros do not mean octal: "010" is ten. Signs and blanks are refused, and a bare "0x"
// keeps its prefix, so the 'x' fails as a decimal digit.
std::optional<uint32_t> parse_number(std::string_view text) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, so value * base + digit stays far below the 64-bit limit
        // however long the text is.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

uint32_t number_in_range(std::string_view what, std::string_view text, uint32_t max,
                         bool hex_range) {
    const auto value = parse_number(text);
    if (value && *value <= max) {
        return *value;
    }
    // Digits that parse but are too large: out of range, not malformed.
    std::string_view digits = text;
    const bool hexadecimal =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (hexadecimal) {
        digits.remove_prefix(2);
    }
    // Empty text counts as not a number, rather than out of range.
    bool all_digits = !digits.empty();
    for (char c : digits) {
        const bool digit = (c >= '0' && c <= '9') ||
                           (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        all_digits = all_digits && digit;
    }
    if (!all_digits) {
        throw Failure(std::string(what) + ": '" + std::string(text) + "' is not a number");
    }
    // With a max of 15, "16" ends here: "must be 0 to 15, got 16". Digits beyond 32 bits do too.
    const std::string range = hex_range ? "0x0 to " + hex(max) : "0 to " + std::to_string(max);
    throw Failure(std::string(what) + " must be " + range + ", got " + std::string(text));
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

std::string port_range(uint32_t start, uint32_t length) {
    if (length <= 1) {
        return hex(start);
    }
    // The end is inclusive: 0x300 with length 32 gives 0x300-0x31f.
    return hex(start) + "-" + hex(static_cast<uint32_t>(start + length - 1));
}

}  // namespace tarqdet
