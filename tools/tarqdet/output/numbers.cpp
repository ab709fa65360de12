// Reading numbers as a person types them and writing them as the host shows them.
#include "output/numbers.h"

#include <algorithm>
#include <cstdio>

#include "session/failure.h"

namespace tarqdet {

namespace {

// The digits of a number and their base: "0x"/"0X" before them means hexadecimal.
struct Digits {
    std::string_view text;
    unsigned base = 10;
};

Digits digits_of(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return {text.substr(2), 16};
    }
    return {text, 10};
}

// The value of one digit, or nothing when c is no digit of the base.
std::optional<unsigned> digit_value(char c, unsigned base) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> parse_number(std::string_view text) {
    const Digits digits = digits_of(text);
    if (digits.text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : digits.text) {
        const auto digit = digit_value(c, digits.base);
        if (!digit) {
            return std::nullopt;
        }
        value = value * digits.base + *digit;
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
    const Digits digits = digits_of(text);
    const bool all_digits =
        !digits.text.empty() && std::all_of(digits.text.begin(), digits.text.end(), [&](char c) {
            return digit_value(c, digits.base).has_value();
        });
    if (!all_digits) {
        throw Failure(std::string(what) + ": '" + std::string(text) + "' is not a number");
    }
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
    return hex(start) + "-" + hex(static_cast<uint32_t>(start + length - 1));
}

}  // namespace tarqdet
