// Reading netdtect's messages (see netdtect_text.h).
#include "session/netdtect_text.h"

#include "control.h"

namespace tarqdet {

// The text ends at the buffer's first NUL. Line ends are stripped from the tail only, so "a\r\n"
// becomes "a" while inner breaks stay.
std::string message_of(const char* buffer) {
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string netdtect_failure(const std::string& note_after_path) {
    const auto part = [](NdErrorPart which) {
        return read_text(
            [which](char* buffer, size_t size) { return NdLastErrorPart(which, buffer, size); });
    };
    // The path is kept apart because the note belongs to it: with no path, the note is left out
    // too.
    const std::string path = part(ND_ERROR_PATH);
    return message_of(
        (part(ND_ERROR_LEAD) + path + (path.empty() ? "" : note_after_path) + part(ND_ERROR_TAIL))
            .c_str());
}

}  // namespace tarqdet
