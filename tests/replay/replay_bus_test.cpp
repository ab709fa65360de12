// The replay bus behind the four platform routines, set up through the control interface with
// recordings written here: the recorded answers, the first call that differs and the one line
// naming its line, the failing answers from then on, and recordings that are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control.h"
#include "replay_files.h"

using replay_test::TempDir;

namespace {

// What all four routines answer once a replay has stopped. No call line in kRecording carries this
// status, so a played answer can't be mistaken for a stop.
constexpr uint32_t kStopped = 0xC0000001;

const std::string kRecording =
    "tarqdet-recording 1 bus 1/0 producer simulated machine hand-made\n"
    "# the controller range is free, the window is held by somebody\n"
    "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\n"
    "usage bus 1/0 port 0x0a30 length 0x10 -> in-use status 0xc0000018\n"
    "read  bus 1/0 port 0x0a30 -> 0x5a status 0x0\n"
    "write bus 1/0 port 0x0a31 <- 0x07 status 0x1d\n"
    "read  bus 2/3 port 0x0a32 -> 0xff status 0x1e\n"
    "claim records 0x2 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0] "
    "[1/0 kind 0x1 start 0xa30 length 0x10 attr 0x0] status 0xc0000018\n"
    "end calls 0x6\n";

// The same two records as the claim line of kRecording, in the order interface type, bus, kind,
// start, length, attr. A change to one needs the same change to the other.
const NdResourceRecord kClaimed[2] = {{1, 0, 1, 0x0A20, 4, 0}, {1, 0, 1, 0x0A30, 0x10, 0}};

std::string description() {
    char text[256];
    NdBusDescription(text, sizeof text);
    return text;
}

// Also checks, on every use, that the return value and the message agree: nonzero with a text,
// zero with an empty one. Starting from "unset" makes a call that reports no failure but leaves
// the buffer alone fail that check.
std::string replay_failure() {
    char message[512] = "unset";
    const int failed = NdReplayFailure(message, sizeof message);
    EXPECT_EQ(failed != 0, message[0] != '\0') << message;
    return message;
}

// The value starts at 0x00, so the 0xFF expected after a stop must have been written by the
// routine and can't be left over from here.
uint8_t read_port(uint32_t port, uint32_t* status, uint32_t interface_type = 1, uint32_t bus = 0) {
    uint8_t value = 0x00;
    *status = DetectReadPortUchar(interface_type, bus, port, &value);
    return value;
}

// Takes the vector by value so that callers can pass a braced list and data() still yields a
// pointer to non-const records. An empty list becomes a claim of zero records.
uint32_t claim(std::vector<NdResourceRecord> records) {
    return DetectClaimResource(static_cast<uint32_t>(records.size()), records.data());
}

class ReplayBus : public ::testing::Test {
  protected:
    // Each load overwrites the same x.rec and leaves its path in `path`, from which the tests
    // build the expected messages. A failed ASSERT returns from this helper only; the calling test
    // runs on.
    void load(const std::string& text) {
        path = dir.put("x.rec", text);
        char error[512] = "unset";
        ASSERT_EQ(NdLoadRecording(path.c_str(), error, sizeof error), 0) << error;
        EXPECT_STREQ(error, "");
    }
    // Plays the first two calls of kRecording as recorded.
    void play_the_usage_checks() {
        ASSERT_EQ(DetectCheckPortUsage(1, 0, 0x0A20, 4), 0u);
        ASSERT_EQ(DetectCheckPortUsage(1, 0, 0x0A30, 0x10), 0xC0000018u);
    }
    // After a stop, every call fails, including the one the recording has next.
    void expect_every_call_fails() {
        // The arguments are those kRecording holds, so a refusal here comes from the stop and not
        // from a new mismatch. The claim of no records is tried too, as it must not slip through
        // as a harmless release.
        uint32_t status = 0;
        EXPECT_EQ(read_port(0x0A30, &status), 0xFF);
        EXPECT_EQ(status, kStopped);
        EXPECT_EQ(DetectWritePortUchar(1, 0, 0x0A31, 0x07), kStopped);
        EXPECT_EQ(DetectCheckPortUsage(1, 0, 0x0A20, 4), kStopped);
        EXPECT_EQ(claim({kClaimed[0], kClaimed[1]}), kStopped);
        EXPECT_EQ(claim({}), kStopped);
    }

    TempDir dir;
    std::string path;
};

}  // namespace

TEST_F(ReplayBus, AnswersEveryCallAsRecorded) {
    load(kRecording);
    EXPECT_EQ(description(), "simulated machine hand-made");
    play_the_usage_checks();
    uint32_t status = 0;
    EXPECT_EQ(read_port(0x0A30, &status), 0x5A);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(DetectWritePortUchar(1, 0, 0x0A31, 0x07), 0x1Du);
    EXPECT_EQ(replay_failure(), "replay of " + path +
                                    " incomplete: the run ended before line 7 (read  bus 2/3 port "
                                    "0x0a32 -> 0xff status 0x1e)");
    // Bus 2/3 differs from the header's 1/0: a call is matched against the bus on its own line.
    // The status 0x1e is again handed back as an answer, not treated as a stop.
    EXPECT_EQ(read_port(0x0A32, &status, 2, 3), 0xFF);
    EXPECT_EQ(status, 0x1Eu);
    EXPECT_EQ(claim({kClaimed[0], kClaimed[1]}), 0xC0000018u);
    EXPECT_EQ(replay_failure(), "");
}

TEST_F(ReplayBus, AStopNamesTheRecordedLineAndWhatCameInstead) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can't capture anything. They reach only the
        // platform routines and the names at namespace scope, not the fixture's members.
        uint32_t (*call)();
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a read where a read was recorded, at another port",
         [] {
             uint8_t v;
             return DetectReadPortUchar(1, 0, 0x0A31, &v);
         },
         "failed at line 5: recorded read  bus 1/0 port 0x0a30, but the call was read  bus 1/0 "
         "port 0x0a31"},
        {"a read on another bus type",
         [] {
             uint8_t v;
             return DetectReadPortUchar(2, 0, 0x0A30, &v);
         },
         "failed at line 5: recorded read  bus 1/0 port 0x0a30, but the call was read  bus 2/0 "
         "port 0x0a30"},
        {"a read on another bus number",
         [] {
             uint8_t v;
             return DetectReadPortUchar(1, 1, 0x0A30, &v);
         },
         "failed at line 5: recorded read  bus 1/0 port 0x0a30, but the call was read  bus 1/1 "
         "port 0x0a30"},
        {"a write where a read was recorded", [] { return DetectWritePortUchar(1, 0, 0x0A30, 0); },
         "failed at line 5: recorded read  bus 1/0 port 0x0a30, but the call was write bus 1/0 "
         "port 0x0a30 <- 0x00"},
        {"a usage check where a read was recorded (a skipped check, seen from the other side)",
         [] { return DetectCheckPortUsage(1, 0, 0x0A30, 0x10); },
         "failed at line 5: recorded read  bus 1/0 port 0x0a30, but the call was usage bus 1/0 "
         "port 0x0a30 length 0x10"},
        {"a claim where a read was recorded", [] { return claim({kClaimed[0]}); },
         "failed at line 5: recorded read  bus 1/0 port 0x0a30, but the call was claim records "
         "0x1 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(kRecording);
        play_the_usage_checks();
        EXPECT_EQ(c.call(), kStopped);
        EXPECT_EQ(replay_failure(), "replay of " + path + " " + c.message);
        expect_every_call_fails();
        // The first difference is the one reported.
        EXPECT_EQ(replay_failure(), "replay of " + path + " " + c.message);
    }
}

TEST_F(ReplayBus, WritesUsageChecksAndClaimsMustCarryTheRecordedArguments) {
    const std::string head = "tarqdet-recording 1 bus 1/0 producer x\n";
    struct Case {
        std::string recorded;
        uint32_t (*call)();
        std::string came;
    };
    // Each call is of the recorded kind but differs in its arguments: the byte written, the
    // length, the number of records, the attr, the kind, and a record where none was recorded.
    const std::vector<Case> cases = {
        {"write bus 1/0 port 0x0a31 <- 0x07 status 0x0",
         [] { return DetectWritePortUchar(1, 0, 0x0A31, 0x08); },
         "write bus 1/0 port 0x0a31 <- 0x08"},
        {"usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0",
         [] { return DetectCheckPortUsage(1, 0, 0x0A20, 0x10); },
         "usage bus 1/0 port 0x0a20 length 0x10"},
        {"claim records 0x2 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0] [1/0 kind 0x1 start "
         "0xa30 length 0x10 attr 0x0] status 0x0",
         [] { return claim({kClaimed[0]}); },
         "claim records 0x1 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0]"},
        {"claim records 0x1 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0] status 0x0",
         [] {
             return claim({{1, 0, 1, 0x0A20, 4, 1}});
         },
         "claim records 0x1 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x1]"},
        {"claim records 0x1 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0] status 0x0",
         [] {
             return claim({{1, 0, 2, 0x0A20, 4, 0}});
         },
         "claim records 0x1 [1/0 kind 0x2 start 0xa20 length 0x4 attr 0x0]"},
        {"claim records 0x0 status 0x0", [] { return claim({kClaimed[1]}); },
         "claim records 0x1 [1/0 kind 0x1 start 0xa30 length 0x10 attr 0x0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        load(head + "# one call\n" + c.recorded + "\nend calls 1\n");
        // Cuts the answer off, since the message names only what was asked. "usage ... length 0x4
        // -> free status 0x0" first loses " status 0x0", then " -> free". A write or claim has no
        // " ->", so find gives npos and the second substr keeps it whole; the "<-" of a write
        // doesn't match.
        std::string recorded_arguments = c.recorded.substr(0, c.recorded.find(" status"));
        recorded_arguments = recorded_arguments.substr(0, recorded_arguments.find(" ->"));
        EXPECT_EQ(c.call(), kStopped);
        EXPECT_EQ(replay_failure(), "replay of " + path + " failed at line 3: recorded " +
                                        recorded_arguments + ", but the call was " + c.came);
        expect_every_call_fails();
    }
}

TEST_F(ReplayBus, ACallPastTheEndStopsTheReplay) {
    load(
        "tarqdet-recording 1 bus 1/0 producer x\n"
        "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\n"
        "\n"
        "end calls 1 # nothing more\n");
    EXPECT_EQ(DetectCheckPortUsage(1, 0, 0x0A20, 4), 0u);
    // With every recorded call played there is no failure yet; one more call turns the finished
    // replay into a stopped one.
    EXPECT_EQ(replay_failure(), "");
    EXPECT_EQ(DetectCheckPortUsage(1, 0, 0x0A30, 0x10), kStopped);
    EXPECT_EQ(replay_failure(), "replay of " + path +
                                    " failed at line 4: the recording ends there, but the run "
                                    "went on with usage bus 1/0 port 0x0a30 length 0x10");
    expect_every_call_fails();
}

TEST_F(ReplayBus, LoadingAgainStartsFromTheTop) {
    load(kRecording);
    play_the_usage_checks();
    EXPECT_EQ(DetectCheckPortUsage(1, 0, 0x0A20, 4), kStopped);
    load(kRecording);
    EXPECT_EQ(replay_failure(), "replay of " + path +
                                    " incomplete: the run ended before line 3 (usage bus 1/0 port "
                                    "0x0a20 length 0x4 -> free status 0x0)");
    play_the_usage_checks();
}

TEST_F(ReplayBus, OtherBusesHaveNoReplayFailure) {
    load(kRecording);
    // Length 5 against the recorded 4 makes a stop, so there is a failure that must vanish with
    // the change of bus.
    EXPECT_EQ(DetectCheckPortUsage(1, 0, 0x0A20, 5), kStopped);
    NdUseEmptyBus();
    EXPECT_EQ(replay_failure(), "");
}

TEST_F(ReplayBus, ARefusedRecordingLeavesTheBusInUse) {
    struct Case {
        std::string text;
        std::string message;  // after the file's path
    };
    const std::vector<Case> cases = {
        {"", ":1: empty: no recording header"},
        {"tarqdet-recording 7 bus 1/0 producer x\nend calls 0\n",
         ":1: unknown recording format version 0x7 (this build reads versions 0x1, 0x2 and "
         "0x3)"},
        {"tarqdet-recording 1 bus 1/0 producer x\nread  bus 1/0 port 0x0a30 -> 0x5a status 0x0\n",
         ":2: truncated: the recording stops without its `end calls COUNT` line"},
        {"tarqdet-recording 1 bus 1/0 producer x\nread  bus 1/0 port 0x0a30 -> 0x15a status "
         "0x0\nend calls 1\n",
         ":2: byte 0x15a is out of range (at most 0xff)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts a known bus in use first, so that the description checked below shows whether the
        // refused recording replaced it.
        NdUseEmptyBus();
        const std::string bad = dir.put("bad.rec", c.text);
        char error[512] = "";
        EXPECT_NE(NdLoadRecording(bad.c_str(), error, sizeof error), 0);
        EXPECT_EQ(error, bad + c.message);
        EXPECT_EQ(description(), "empty bus");
    }

    char error[512] = "";
    // put() creates here.rec, so the folder exists, but nothing is ever written under the name
    // with the suffix.
    const std::string missing = dir.put("here.rec", "") + ".missing";
    EXPECT_NE(NdLoadRecording(missing.c_str(), error, sizeof error), 0);
    EXPECT_EQ(error, "cannot read recording " + missing + ": No such file or directory");
    EXPECT_EQ(description(), "empty bus");
    // The folder that holds the test files: it exists but is no file, and gets a message of its
    // own.
    const std::string folder = std::filesystem::path(missing).parent_path().string();
    EXPECT_NE(NdLoadRecording(folder.c_str(), error, sizeof error), 0);
    EXPECT_EQ(error, "cannot read recording " + folder + ": it is a directory");
}

// A recording of a run (version 3) names the run, what the bus knew others hold and the
// recorded machine's own bus; the replay bus hands the header back, and describes the machine as
// the live run did: it answers for the machine's bus (none for a bus that answers every bus alike,
// as the empty bus and the real ports do).  The empty bus knows nobody who holds anything, so no
// `held` line is written.  A recording without the `machine` line answers for its header's bus,
// as it always did.
TEST_F(ReplayBus, TheHeaderOfARunIsHandedBack) {
    NdUseEmptyBus();
    NdRecordingHeader header{};
    EXPECT_NE(NdReplayHeader(&header), 0);
    uint32_t type = 0;
    uint32_t number = 0;
    EXPECT_NE(NdBusHome(&type, &number), 0);

    const char* words[] = {"claim", "0x300:32", "--test"};
    // The first call, with no buffer, only measures. The string gets one byte more for the
    // terminator, and the second call's length trims it off again. Clearing the trace first is
    // what makes the result end in `end calls 0x0`.
    const auto record = [&] {
        NdTraceClear();
        std::string text(
            NdRecordingFormatRun("machine X", 2, 3, "tarqdet 1.0.0", words, 3, nullptr, 0) + 1,
            '\0');
        text.resize(NdRecordingFormatRun("machine X", 2, 3, "tarqdet 1.0.0", words, 3, text.data(),
                                         text.size()));
        return text;
    };
    // The header's bus 2/3 differs from the built-in machine's 1/0 on purpose, so the cases below
    // can tell a home read from the `machine` line from one taken from the header.
    const std::string head =
        "tarqdet-recording 3 bus 2/3 producer machine X\nprogram tarqdet 1.0.0\n"
        "command claim 0x300:32 --test\n";
    const std::string on_empty_bus = record();
    EXPECT_EQ(on_empty_bus, head + "machine none\nend calls 0x0\n");
    NdUseBuiltinMachine();
    const std::string on_builtin = record();
    EXPECT_EQ(on_builtin, head +
                              "held ports 0x1a70-0x1a7f depth 0x0 source "
                              "ports_in_use\\x20of\\x20the\\x20built-in\\x20machine by another "
                              "driver\nheld ports 0x300-0x31f depth 0x0 source "
                              "resources_held\\x20of\\x20the\\x20built-in\\x20machine by "
                              "another driver\nmachine 1/0\nend calls 0x0\n");

    const struct {
        std::string text;
        std::optional<std::pair<uint32_t, uint32_t>> home;
    } cases[] = {
        {on_empty_bus, std::nullopt},
        {on_builtin, std::pair{1u, 0u}},
        {head + "end calls 0x0\n", std::pair{2u, 3u}},
    };
    for (const auto& c : cases) {
        // Hides the fixture's `path`, which load() would set; this test loads its files itself.
        const std::string path = dir.put("run.rec", c.text);
        char error[512] = "";
        ASSERT_EQ(NdLoadRecording(path.c_str(), error, sizeof error), 0) << error;
        ASSERT_EQ(NdReplayHeader(&header), 0);
        EXPECT_EQ(header.Version, 3u);
        EXPECT_EQ(header.InterfaceType, 2u);
        EXPECT_EQ(header.BusNumber, 3u);
        EXPECT_EQ(header.CommandWords, 3u);
        char word[16];
        // The length comes back without the terminator: "0x300:32" has 8 characters.
        EXPECT_EQ(NdReplayCommandWord(1, word, sizeof word), 8u);
        EXPECT_STREQ(word, "0x300:32");
        // Words are counted from 0, so 3 is one past the last. The buffer still holds the previous
        // word, so the call must empty it.
        EXPECT_EQ(NdReplayCommandWord(3, word, sizeof word), 0u);
        EXPECT_STREQ(word, "");
        char program[32];
        NdReplayProgram(program, sizeof program);
        EXPECT_STREQ(program, "tarqdet 1.0.0");
        if (c.home) {
            ASSERT_EQ(NdBusHome(&type, &number), 0) << c.text;
            EXPECT_EQ(std::pair(type, number), *c.home) << c.text;
        } else {
            EXPECT_NE(NdBusHome(&type, &number), 0) << c.text;
        }
    }
    // A simulated machine answers for its bus: the built-in one for ISA bus 0.
    NdUseBuiltinMachine();
    // The last case left 2 and 3 in these variables, so the 1 and 0 below must come from this
    // call.
    ASSERT_EQ(NdBusHome(&type, &number), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(number, 0u);
}

TEST(RecordingFormat, WritesTheTraceUnderAHeader) {
    NdUseEmptyBus();
    // Calls from before must be gone, and only the two made while the trace is enabled may appear,
    // hence the count 0x2.
    NdTraceClear();
    NdTraceEnable(1);
    uint8_t value = 0;
    DetectCheckPortUsage(1, 0, 0x0A20, 4);
    DetectReadPortUchar(1, 0, 0x0A30, &value);
    NdTraceEnable(0);

    const std::string body =
        "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\n"
        "read  bus 1/0 port 0x0a30 -> 0xff status 0x0\n"
        "end calls 0x2\n";
    char text[512];
    // The header's 2/5 comes from the arguments and is independent of the traced calls, which keep
    // their own 1/0.
    const size_t length = NdRecordingFormat("tarqdet on the empty bus", 2, 5, text, sizeof text);
    EXPECT_EQ(std::string(text),
              "tarqdet-recording 1 bus 2/5 producer tarqdet on the empty bus\n" + body);
    EXPECT_EQ(length, std::string(text).size());
    // Without a producer, the bus in use describes itself; a short buffer still gets the length.
    char small[8];
    EXPECT_EQ(NdRecordingFormat(nullptr, 1, 0, small, sizeof small),
              std::string("tarqdet-recording 1 bus 1/0 producer empty bus\n").size() + body.size());
    EXPECT_STREQ(small, "tarqdet");
    // And the trace alone is the same body.
    char trace[512];
    NdTraceFormat(trace, sizeof trace);
    EXPECT_EQ(std::string(trace), body);
}
