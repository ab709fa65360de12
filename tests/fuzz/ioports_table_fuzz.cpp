// The kernel's table of I/O ranges: any bytes, loaded as the table through the bounded reader.
// The loader takes the table or refuses it with one line naming the file; a table it takes
// nests every entry under an earlier one, one level deeper, and its overlap query agrees with
// a plain scan of the entries.
#include <string>

#include "error.h"
#include "file_input.h"
#include "ioports_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tarqdet_fuzz::InputFile(data, size);
    std::optional<netdtect::IoportsTable> table;
    try {
        table = netdtect::load_ioports_table(path);
    } catch (const netdtect::Error& error) {
        const std::string message = error.what();
        FUZZ_CHECK(error.path() == path, message);
        FUZZ_CHECK(message.find(path) != std::string::npos, message);
        return 0;
    }
    const auto& entries = table->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const netdtect::IoportsEntry& entry = entries[i];
        FUZZ_CHECK(entry.first <= entry.last);
        if (entry.parent) {
            FUZZ_CHECK(*entry.parent < i);
            FUZZ_CHECK(entry.depth == entries[*entry.parent].depth + 1);
        } else {
            FUZZ_CHECK(entry.depth == 0);
        }
    }
    for (const uint64_t port : {uint64_t{0}, uint64_t{0x70}, uint64_t{0xa20}, uint64_t{0xffff}}) {
        // In use where any entry overlaps, except a root bus window that holds the range whole.
        bool expected = false;
        for (const netdtect::IoportsEntry& entry : entries) {
            const bool overlaps = entry.first <= port + 15 && port <= entry.last;
            const bool holds_whole = entry.first <= port && port + 15 <= entry.last;
            expected = expected || (overlaps && !(netdtect::is_root_window(entry) && holds_whole));
        }
        FUZZ_CHECK(table->in_use(port, 16) == expected);
    }
    return 0;
}
