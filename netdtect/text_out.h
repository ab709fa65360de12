// Text for people: numbers written the one way the library writes them, and text handed out
// through the C control interface into a caller's buffer of a given size, always terminated
// when the size allows a character at all.  (A routine's failure ends through error.h.)
#ifndef NETDTECT_TEXT_OUT_H
#define NETDTECT_TEXT_OUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace netdtect {

// "0x1a70": lower-case hexadecimal, no leading zeros.
inline std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Copies as much of text as fits with its terminator; returns the whole text's length, so a
// caller can ask with a null buffer how much room the text needs.
inline size_t copy_out(std::string_view text, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        const size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

}  // namespace netdtect

#endif  // NETDTECT_TEXT_OUT_H
