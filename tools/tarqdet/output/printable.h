// Text that came from outside (a file name, a machine's name, a message that quotes either)
// made safe to print: a control character or DEL could end the line, move the cursor or be
// taken for another message, so each is shown as "\xHH" and one message stays one line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarqdet {

inline std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace tarqdet
