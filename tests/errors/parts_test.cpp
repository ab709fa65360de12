// The parts of a failure that the control interface hands out: after each routine with an error
// buffer fails, NdLastError names the kind of fault, NdLastErrorPart the path and the reason,
// and the lead, path and tail joined are the message the routine wrote into its buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "temp_files.h"

using tarqdet_test::TempDir;

namespace {

// Asks twice: the call with no buffer gives the length without the terminator, hence the one byte
// more, and the return of the second call cuts that byte off again. An empty part goes through as
// a buffer of one byte and comes back as an empty string.
std::string part(NdErrorPart which) {
    std::string text(NdLastErrorPart(which, nullptr, 0) + 1, '\0');
    text.resize(NdLastErrorPart(which, text.data(), text.size()));
    return text;
}

// A routine of the control interface that takes an error buffer.
using Call = std::function<int(char* error, size_t size)>;

// Runs a table of failing calls through one set of checks: the message in the buffer first, then
// the kind, the path and the reason kept by the library, then the three pieces joined.
TEST(ErrorParts, EachFailingRoutineHandsOutItsParts) {
    TempDir dir;
    // An empty name gives the folder itself, which exists but cannot be read as a file.
    const std::string folder = dir.file("");
    const std::string missing = dir.file("missing.json");
    const std::string not_json = dir.put("bad.json", "{\"adapters\": [");
    const std::string not_recording = dir.put("bad.rec", "hello\n");
    struct Case {
        std::string name;
        Call call;
        NdErrorKind kind;
        std::string path;
        std::string reason;
        std::string message;
    };
    // The lambdas hold the paths by reference, which works because they run in the loop below,
    // while these locals still live.
    std::vector<Case> cases = {
        {"a folder as machine file",
         [&](char* e, size_t n) { return NdLoadMachineFile(folder.c_str(), e, n); },
         ND_ERROR_UNREADABLE, folder, "it is a directory",
         "cannot read machine file " + folder + ": it is a directory"},
        {"a missing machine file",
         [&](char* e, size_t n) { return NdLoadMachineFile(missing.c_str(), e, n); },
         ND_ERROR_UNREADABLE, missing, "No such file or directory",
         "cannot read machine file " + missing + ": No such file or directory"},
        {"a machine description that is no array of adapters",
         [](char* e, size_t n) {
             // Well-formed JSON with a number where the array belongs, so the fault is one of
             // content; the name `inline` takes the place of the path.
             const std::string text = R"({"adapters": 1})";
             return NdLoadMachineText(text.data(), text.size(), "inline", e, n);
         },
         ND_ERROR_CONTENT, "inline", "/adapters: expected an array, got number",
         "inline: /adapters: expected an array, got number"},
        {"no machine file named",
         [](char* e, size_t n) { return NdLoadMachineFile(nullptr, e, n); }, ND_ERROR_OTHER, "",
         "no machine file named", "no machine file named"},
        {"a folder as recording",
         [&](char* e, size_t n) { return NdLoadRecording(folder.c_str(), e, n); },
         ND_ERROR_UNREADABLE, folder, "it is a directory",
         "cannot read recording " + folder + ": it is a directory"},
        // The line of the recording stands between the path and the reason.
        {"a file that is no recording",
         [&](char* e, size_t n) { return NdLoadRecording(not_recording.c_str(), e, n); },
         ND_ERROR_CONTENT, not_recording,
         "not a recording: expected the header `tarqdet-recording VERSION bus TYPE/NUMBER "
         "producer TEXT`, found `hello`",
         not_recording + ":1: not a recording: expected the header `tarqdet-recording VERSION bus "
                         "TYPE/NUMBER producer TEXT`, found `hello`"},
    };
#if defined(__linux__)
    // One byte for each port from 0 to 0xFFFF, so that the device opens and a later file is what
    // fails.
    const std::string device = dir.put("port", std::string(0x10000, '\xff'));
    const std::string empty_table = dir.put("ioports", "");
    // The table is empty here too, yet the device is the fault expected: its failure comes before
    // that of the table.
    cases.push_back({"a missing port device",
                     [&](char* e, size_t n) {
                         return NdUsePortsBus(missing.c_str(), empty_table.c_str(), e, n);
                     },
                     ND_ERROR_DEVICE, missing, "No such file or directory",
                     "cannot open " + missing + ": No such file or directory"});
    cases.push_back({"a table of ports that lists none",
                     [&](char* e, size_t n) {
                         return NdUsePortsBus(device.c_str(), empty_table.c_str(), e, n);
                     },
                     ND_ERROR_CONTENT, empty_table, "lists no I/O port ranges",
                     empty_table + " lists no I/O port ranges"});
    cases.push_back({"a folder as the list of DMA channels",
                     [&](char* e, size_t n) {
                         return NdUsePortsBusFiles(device.c_str(), "/proc/ioports", nullptr,
                                                   folder.c_str(), e, n);
                     },
                     ND_ERROR_UNREADABLE, folder, "it is a directory",
                     "cannot read " + folder + ": it is a directory"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so that a routine that fails without writing its message shows up. A
        // message cut short by the buffer would not compare equal either, hence the size.
        char error[1024] = "unset";
        // Ends the test when a routine succeeds, as there would be no failure for the checks below
        // to look at.
        ASSERT_NE(c.call(error, sizeof error), 0);
        EXPECT_EQ(std::string(error), c.message);
        EXPECT_EQ(NdLastError(), c.kind);
        EXPECT_EQ(part(ND_ERROR_PATH), c.path);
        EXPECT_EQ(part(ND_ERROR_REASON), c.reason);
        // The reason alone does not rebuild the message: for bad.rec the `:1: ` after the path is
        // not part of it, so the tail must bring it.
        EXPECT_EQ(part(ND_ERROR_LEAD) + part(ND_ERROR_PATH) + part(ND_ERROR_TAIL), c.message);
        // A query in between leaves the failure as it is.
        char description[256];
        NdBusDescription(description, sizeof description);
        EXPECT_EQ(NdLastError(), c.kind);
    }
}

TEST(ErrorParts, ASuccessClearsTheFailure) {
    // Fails with no buffer to write into, and the failure must be kept for NdLastError all the
    // same.
    ASSERT_NE(NdLoadMachineFile(nullptr, nullptr, 0), 0);
    ASSERT_EQ(NdLastError(), ND_ERROR_OTHER);
    const std::string text = R"({"name": "fine"})";
    char error[64] = "unset";
    ASSERT_EQ(NdLoadMachineText(text.data(), text.size(), "fine", error, sizeof error), 0);
    // A success has to empty the buffer too, which still held `unset` before the call.
    EXPECT_EQ(std::string(error), "");
    EXPECT_EQ(NdLastError(), ND_ERROR_NONE);
    for (const NdErrorPart which : {ND_ERROR_PATH, ND_ERROR_REASON, ND_ERROR_LEAD, ND_ERROR_TAIL}) {
        EXPECT_EQ(part(which), "");
    }
}

}  // namespace
