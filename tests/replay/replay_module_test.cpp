// The module's searches recorded on the built-in simulated machine and played back: the replay
// gives the module the same answers, so it finds the same adapters; a recording that lacks a
// usage check that the module makes (as a module that skipped the check would have recorded)
// stops at that line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control.h"
#include "loaded_module.h"
#include "replay_files.h"

using replay_test::TempDir;
using tarqdet_test::LoadedModule;

namespace {

struct Found {
    uint32_t status;
    uint32_t token;
    uint32_t confidence;
    bool operator==(const Found&) const = default;
};

// Every search result of both types, from the first call to the one that finds nothing more.
std::vector<Found> search_everything() {
    LoadedModule module;
    std::vector<Found> found;
    for (int32_t type : {1000, 1100}) {
        for (uint32_t first = 1;; first = 0) {
            Found f{0, 0, 0};
            f.status = module.FirstNext(type, 1, 0, first, &f.token, &f.confidence);
            found.push_back(f);
            if (f.status != NO_ERROR || f.confidence == 0 || found.size() > 40) {
                break;
            }
        }
    }
    return found;
}

std::string recording_of_search() {
    NdUseBuiltinMachine();
    NdTraceClear();
    NdTraceEnable(1);
    search_everything();
    NdTraceEnable(0);
    std::string text(NdRecordingFormat(nullptr, 1, 0, nullptr, 0) + 1, '\0');
    text.resize(NdRecordingFormat(nullptr, 1, 0, text.data(), text.size()));
    return text;
}

std::string replay_failure() {
    char message[512] = "";
    NdReplayFailure(message, sizeof message);
    return message;
}

void load(const std::string& path) {
    char error[512] = "";
    ASSERT_EQ(NdLoadRecording(path.c_str(), error, sizeof error), 0) << error;
}

}  // namespace

TEST(ReplayOfTheModule, FindsWhatTheLiveRunFound) {
    NdUseBuiltinMachine();
    const std::vector<Found> live = search_everything();
    ASSERT_GT(live.size(), 4u);  // the built-in machine has adapters of both types

    TempDir dir;
    const std::string recording = recording_of_search();
    EXPECT_EQ(
        recording.rfind("tarqdet-recording 1 bus 1/0 producer simulated machine builtin\n", 0), 0u)
        << recording;
    const std::string path = dir.put("builtin.rec", recording);
    load(path);
    EXPECT_EQ(search_everything(), live);
    EXPECT_EQ(replay_failure(), "");
}

TEST(ReplayOfTheModule, ARecordingWithoutAUsageCheckStopsWhereTheModuleMakesIt) {
    TempDir dir;
    std::string recording = recording_of_search();
    // Take out the check of the first pair's window, and fix the count, as a module that went
    // straight to the window's registers would have recorded.
    const std::string check = "usage bus 1/0 port 0x0a30 length 0x10 -> free status 0x0\n";
    const size_t at = recording.find(check);
    ASSERT_NE(at, std::string::npos) << recording;
    const size_t line =
        1 + static_cast<size_t>(std::count(
                recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    recording.erase(at, check.size());
    const size_t end = recording.rfind("end calls 0x");
    const size_t calls = std::stoul(recording.substr(end + 12), nullptr, 16);
    char count[32];
    std::snprintf(count, sizeof count, "end calls 0x%llx\n",
                  static_cast<unsigned long long>(calls - 1));
    recording.replace(end, std::string::npos, count);
    const std::string next_line = recording.substr(at, recording.find('\n', at) - at);
    ASSERT_EQ(next_line.rfind("read  bus 1/0 port 0x0a3", 0), 0u) << next_line;

    const std::string path = dir.put("skipped.rec", recording);
    load(path);
    search_everything();
    EXPECT_EQ(replay_failure(), "replay of " + path + " failed at line " + std::to_string(line) +
                                    ": recorded " + next_line.substr(0, next_line.find(" ->")) +
                                    ", but the call was usage bus 1/0 port 0x0a30 length 0x10");
}
