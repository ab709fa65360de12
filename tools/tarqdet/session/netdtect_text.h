// Text that netdtect hands out, read whole however long it is, and why its latest routine that
// takes an error buffer failed.
#pragma once

#include <cstddef>
#include <string>

namespace tarqdet {

// A message of netdtect without the line ends it may carry.
std::string message_of(const char* buffer);

// Text that netdtect hands out: asked first for its length, then read whole.
template <typename Read>
std::string read_text(Read read) {
    std::string text(read(nullptr, 0) + 1, '\0');
    text.resize(read(text.data(), text.size()));
    return text;
}

// Why the latest of netdtect's routines that take an error buffer failed, from the parts it
// hands out, with the host's note (if any) right after the file or device the fault concerns:
// "cannot read machine file m.json (named by NETDTECT_MACHINE): it is a directory".
std::string netdtect_failure(const std::string& note_after_path = "");

}  // namespace tarqdet
