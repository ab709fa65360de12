// Converting between the module's 16-bit characters and UTF-8.
#include "output/wide.h"

namespace tarqdet {

std::string narrow(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::u16string widen(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        // Without the cast, a signed char such as 0xE9 would widen to 0xFFE9 instead of 0x00E9.
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

std::string first_string(std::u16string_view buffer) {
    return narrow(buffer.substr(0, buffer.find(char16_t{0})));
}

std::vector<std::string> split_multi_string(std::u16string_view buffer) {
    std::vector<std::string> strings;
    size_t at = 0;
    while (at < buffer.size() && buffer[at] != 0) {
        size_t end = buffer.find(char16_t{0}, at);
        // A last string without a terminator runs to the end of the buffer; at then passes the
        // size and the loop stops.
        if (end == std::u16string_view::npos) {
            end = buffer.size();
        }
        strings.push_back(narrow(buffer.substr(at, end - at)));
        at = end + 1;
    }
    return strings;
}

}  // namespace tarqdet
