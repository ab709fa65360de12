// Helpers for comparing the module's 16-bit text in tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarqdet_test {

// A multi-string from its strings: each with its terminator, then the final 0.
inline std::u16string multi_string(std::initializer_list<std::u16string_view> strings) {
    std::u16string out;
    for (std::u16string_view s : strings) {
        out.append(s);
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// Printable form of 16-bit text, with terminators shown as '|', for assertion messages.
inline std::string show(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(c == 0 ? '|' : (c < 0x80 ? static_cast<char>(c) : '?'));
    }
    return out;
}

}  // namespace tarqdet_test
