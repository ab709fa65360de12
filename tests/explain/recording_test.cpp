// The decoder over recordings, as `tarqdet explain FILE` reads them: every recording of the
// replay tests follows the dialogue, call by call; a recording edited so that it leaves the
// dialogue (an access removed, a read answering another byte, a restoring write altered) is
// reported at the call where it leaves it, and not before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "explain.h"
#include "explain_checks.h"
#include "recording.h"

namespace {

using explain::StepKind;
using explain::Verdict;

const std::filesystem::path kFixtures =
    std::filesystem::path(TARQDET_SOURCE_DIR) / "tests" / "replay" / "fixtures";

std::vector<explain::Call> recorded_calls(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const netdtect::Recording recording =
        netdtect::parse_recording(text.str(), path.filename().string());
    std::vector<explain::Call> calls;
    for (const netdtect::RecordedCall& r : recording.calls) {
        explain::Call call;
        call.kind = r.kind;
        call.interface_type = r.interface_type;
        call.bus_number = r.bus_number;
        call.port = r.port;
        call.value = r.kind == explain::kClaim ? static_cast<uint32_t>(r.records.size()) : r.value;
        call.status = r.status;
        call.holder = r.holder ? r.holder->owner : "";
        calls.push_back(call);
    }
    return calls;
}

explain::Explanation decode(const std::vector<explain::Call>& calls) {
    return explain::explain({.calls = calls, .exports = {}, .verify = std::nullopt});
}

std::optional<size_t> first_not_followed(const explain::Explanation& out) {
    if (out.not_followed.empty()) {
        return std::nullopt;
    }
    return *std::min_element(out.not_followed.begin(), out.not_followed.end());
}

std::vector<std::filesystem::path> every_recording() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixtures)) {
        // skipped-usage-check.rec lacks a call on purpose.
        if (entry.path().extension() == ".rec" &&
            entry.path().filename() != "skipped-usage-check.rec") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(ExplainRecordings, EveryFixtureFollowsTheDialogue) {
    const auto paths = every_recording();
    ASSERT_GE(paths.size(), 10u);
    for (const auto& path : paths) {
        const auto calls = recorded_calls(path);
        const auto out = decode(calls);
        explain_test::expect_every_call_once(out, path.string());
        explain_test::expect_followed(out, path.string());
    }
}

// The recording with a usage check taken out is off the dialogue where the check is missing:
// the window's check should come at call 1.
TEST(ExplainRecordings, TheRecordingWithoutAUsageCheckLeavesAtThatCall) {
    const auto out = decode(recorded_calls(kFixtures / "skipped-usage-check.rec"));
    ASSERT_EQ(first_not_followed(out), 1u);
    explain_test::expect_every_call_once(out, "skipped-usage-check.rec");
}

// The calls of the probes past their usage checks, where every call is one the dialogue needs.
std::vector<size_t> probing_calls(const explain::Explanation& out) {
    std::vector<size_t> indices;
    for (const auto& group : out.exports) {
        for (const auto& probe : group.probes) {
            for (const auto& step : probe.steps) {
                if (step.first_call && step.kind != StepKind::Usage &&
                    step.kind != StepKind::Claim) {
                    for (size_t i = *step.first_call; i <= *step.last_call; ++i) {
                        indices.push_back(i);
                    }
                }
            }
        }
    }
    return indices;
}

// Any one access of a probe taken out: the dialogue is left at that call or later (a missing
// read among reads of the same port shows only where the reads run out), never before it.
TEST(ExplainRecordings, AnAccessRemovedIsReportedWhereItIsMissing) {
    for (const char* name : {"builtin.rec", "odd-controllers.rec", "verify.rec", "busy.rec"}) {
        const auto calls = recorded_calls(kFixtures / name);
        for (size_t removed : probing_calls(decode(calls))) {
            auto edited = calls;
            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(removed));
            const auto out = decode(edited);
            const auto at = first_not_followed(out);
            ASSERT_TRUE(at.has_value()) << name << ": call " << removed << " removed";
            EXPECT_GE(*at, removed) << name << ": call " << removed << " removed";
            EXPECT_LE(*at, removed + 11) << name << ": call " << removed << " removed";
            explain_test::expect_every_call_once(out, name);
        }
    }
}

struct Located {
    size_t probe_call;  // the probe's first call
    const explain::Step* step;
};

// The steps of one kind in a decoded recording.
std::vector<const explain::Step*> steps_of(const explain::Explanation& out, StepKind kind) {
    std::vector<const explain::Step*> steps;
    for (const auto& group : out.exports) {
        for (const auto& probe : group.probes) {
            for (const auto& step : probe.steps) {
                if (step.kind == kind) {
                    steps.push_back(&step);
                }
            }
        }
    }
    return steps;
}

// Every restoring write of a count-down or toggle test given another byte: off the dialogue at
// that very write.
TEST(ExplainRecordings, ARestoringWriteAlteredIsReportedAtThatWrite) {
    int altered = 0;
    for (const char* name : {"builtin.rec", "odd-controllers.rec", "demo.rec"}) {
        const auto calls = recorded_calls(kFixtures / name);
        const auto out = decode(calls);
        for (StepKind kind :
             {StepKind::ThreeBitHigh, StepKind::SixBit, StepKind::ThreeBitLow, StepKind::Toggle}) {
            for (const explain::Step* step : steps_of(out, kind)) {
                // The toggle test of a Variant 3 ends with the write that clears bit 6; its
                // restoring write comes just before.
                size_t write = *step->last_call;
                if (kind == StepKind::Toggle && !step->passed) {
                    --write;
                }
                ASSERT_EQ(calls[write].kind, explain::kWrite);
                auto edited = calls;
                edited[write].value ^= 0x01;
                EXPECT_EQ(first_not_followed(decode(edited)), write) << name << " call " << write;
                ++altered;
            }
        }
    }
    EXPECT_GT(altered, 10);
}

// A read answering another byte is no fault of the dialogue by itself (another machine answers
// so); it leaves the dialogue where the recording goes on as the old byte made it go.
TEST(ExplainRecordings, AReadChangedIsReportedWhereTheRecordingGoesOnOtherwise) {
    const auto calls = recorded_calls(kFixtures / "builtin.rec");
    const auto out = decode(calls);
    const auto windows = steps_of(out, StepKind::Window);
    const auto passed = std::find_if(windows.begin(), windows.end(),
                                     [](const explain::Step* s) { return s->passed; });
    ASSERT_NE(passed, windows.end());
    const explain::Step& window = **passed;
    struct Case {
        const char* what;
        size_t word;       // index into the window's words
        bool high;         // the high byte's read
        uint32_t flip;     // XORed into the byte read
        size_t next_call;  // where the recording leaves the dialogue, from the word's first call
    } cases[] = {
        // The first W(4) made odd: the test ends at once; W(2)'s read is not made.
        {"first W(4) odd", 0, false, 0x01, 2},
        // The third W(4) off by 0x100: the test ends after its high byte; W(10) is not read.
        {"W(4) of iteration 2 off", 6, true, 0x01, 2},
        // W(10) off: the test ends; W(0) is not read.
        {"W(10) of iteration 1 off", 3, false, 0x10, 2},
        // W(2) differs from W(0): the test ends; the next W(4) is not read.
        {"W(2) of iteration 1 off", 5, false, 0x01, 2},
    };
    for (const Case& c : cases) {
        auto edited = calls;
        const size_t call = window.words[c.word].first_call + (c.high ? 1 : 0);
        ASSERT_EQ(edited[call].kind, explain::kRead) << c.what;
        edited[call].value ^= c.flip;
        const auto decoded = decode(edited);
        EXPECT_EQ(first_not_followed(decoded), window.words[c.word].first_call + c.next_call)
            << c.what;
        explain_test::expect_every_call_once(decoded, c.what);
    }

    // A count-down test's read-back changed in a compared bit: the test fails there, so the
    // restoring write should follow, and the recording's next iteration is off the dialogue.
    for (StepKind kind : {StepKind::ThreeBitHigh, StepKind::SixBit, StepKind::ThreeBitLow}) {
        for (const explain::Step* step : steps_of(out, kind)) {
            if (step->iterations.size() < 2 || !step->iterations.front().passed) {
                continue;
            }
            const size_t read = step->iterations.front().first_call + 1;
            auto edited = calls;
            edited[read].value ^= 0x01;
            EXPECT_EQ(first_not_followed(decode(edited)), read + 1)
                << explain::step_kind(kind).title << " at call " << read;
        }
    }
}

}  // namespace

namespace {

// The first call of each probe of the built-in machine's recording, pair by pair, in order.
struct Probes {
    std::vector<explain::Call> calls;
    std::vector<std::pair<size_t, size_t>> spans;  // [first, end) of each probe
};
Probes builtin_probes() {
    Probes p{recorded_calls(kFixtures / "builtin.rec"), {}};
    for (const auto& group : decode(p.calls).exports) {
        for (const auto& probe : group.probes) {
            size_t end = 0;
            for (const auto& step : probe.steps) {
                if (step.last_call) {
                    end = *step.last_call + 1;
                }
            }
            p.spans.emplace_back(*probe.steps.front().first_call, end);
        }
    }
    return p;
}

// The probes `which` (indices into Probes::spans) laid end to end, all in one export call.
std::vector<explain::Call> laid(const Probes& p, const std::vector<size_t>& which) {
    std::vector<explain::Call> out;
    for (size_t i : which) {
        out.insert(out.end(), p.calls.begin() + static_cast<std::ptrdiff_t>(p.spans[i].first),
                   p.calls.begin() + static_cast<std::ptrdiff_t>(p.spans[i].second));
    }
    for (auto& call : out) {
        call.export_label = 0;
    }
    return out;
}

// What an export call may not do with probes that follow the dialogue each: the probes of the
// built-in machine's detection are 0-3 (DOZE16 at pairs 0-3), then 4-11 (VODU32 at pairs 0-7).
TEST(ExplainExports, AProbeTheExportWouldNotMakeIsOffTheDialogue) {
    const Probes p = builtin_probes();
    ASSERT_EQ(p.spans.size(), 12u);
    struct Case {
        const char* what;
        explain::Export exported;
        std::optional<explain::Expected> verify;
        std::vector<size_t> probes;
        size_t leaving_probe;  // the probe whose first call leaves the dialogue
        const char* says;
    } cases[] = {
        {"a search skips a pair",
         {"NcDetectFirstNext", "", 1100},
         std::nullopt,
         {9, 11},
         1,
         "the search probes the pairs in order, but after pair 5 (0x1a24) comes pair 7"},
        {"a search goes on after the pair it found",
         {"NcDetectFirstNext", "", 1100},
         std::nullopt,
         {5, 6},
         1,
         "the search ends at the pair it found"},
        {"a DOZE16 search beyond pair 3",
         {"NcDetectFirstNext", "", 1000},
         std::nullopt,
         {8},
         0,
         "a search for 1000 probes pairs 0 to 3 only"},
        {"a verification at another pair",
         {"NcDetectVerifyCfg", "", 0},
         explain::Expected{0xA24, 11, 3},
         {4},
         0,
         "the verification probes the pair of IOADDR 0xa24"},
        {"a verification probing twice at pair 4",
         {"NcDetectVerifyCfg", "", 0},
         explain::Expected{0x1A20, 11, 3},
         {8, 8},
         1,
         "is not one of those"},
    };
    for (const Case& c : cases) {
        const std::vector<explain::Call> calls = laid(p, c.probes);
        const auto out =
            explain::explain({.calls = calls, .exports = {c.exported}, .verify = c.verify});
        explain_test::expect_every_call_once(out, c.what);
        ASSERT_EQ(out.exports.size(), 1u) << c.what;
        const auto& probe = out.exports[0].probes.at(c.leaving_probe);
        EXPECT_EQ(probe.verdict, Verdict::NotFollowed) << c.what;
        size_t first = 0;
        for (size_t i = 0; i < c.leaving_probe; ++i) {
            first += p.spans[c.probes[i]].second - p.spans[c.probes[i]].first;
        }
        EXPECT_EQ(probe.not_followed_at, first) << c.what;
        EXPECT_NE(probe.sentence.find(c.says), std::string::npos)
            << c.what << ": " << probe.sentence;
    }
}

// Calls of a probe that go elsewhere: to another bus, or nowhere (the calls end in the middle).
TEST(ExplainExports, AProbeCutShortOrOnAnotherBusIsOffTheDialogue) {
    const Probes p = builtin_probes();
    std::vector<explain::Call> calls = laid(p, {0});
    calls[10].bus_number = 1;
    auto out = decode(calls);
    EXPECT_EQ(first_not_followed(out), 10u);
    explain_test::expect_every_call_once(out, "another bus");

    calls = laid(p, {0});
    calls.resize(40);
    out = decode(calls);
    EXPECT_EQ(first_not_followed(out), 40u);
    EXPECT_NE(out.exports[0].probes[0].sentence.find("the calls of the export end here"),
              std::string::npos)
        << out.exports[0].probes[0].sentence;
    explain_test::expect_every_call_once(out, "cut short");

    // A write before any probe.
    calls = laid(p, {0});
    explain::Call stray;
    stray.kind = explain::kWrite;
    stray.interface_type = 1;
    stray.port = 0xA21;
    stray.value = 7;
    stray.export_label = 0;
    calls.insert(calls.begin(), stray);
    out = decode(calls);
    EXPECT_EQ(first_not_followed(out), 0u);
    EXPECT_EQ(out.exports[0].probes.size(), 2u);
    EXPECT_EQ(out.exports[0].probes[1].verdict, Verdict::Found);
    explain_test::expect_every_call_once(out, "stray write");
}

}  // namespace
