// The trace handed over as records (NdTraceCall), the labels a host sets on them, and a
// recording's calls loaded into the trace without running anything (NdTraceLoadRecording).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "control.h"
#include "loaded_module.h"

namespace {

const std::string kSource = TARQDET_SOURCE_DIR;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trace_text() {
    std::string text(NdTraceFormat(nullptr, 0) + 1, '\0');
    text.resize(NdTraceFormat(text.data(), text.size()));
    return text;
}

// The calls of a detection on a machine, as the module makes them.
void detect_on(const std::string& machine) {
    char error[256];
    ASSERT_EQ(NdLoadMachineFile((kSource + "/" + machine).c_str(), error, sizeof error), 0)
        << error;
    tarqdet_test::LoadedModule module;
    NdTraceClear();
    NdTraceEnable(1);
    uint32_t token = 0;
    uint32_t confidence = 0;
    module.FirstNext(1100, 1, 0, 1, &token, &confidence);
    module.ResourceClaim(1, 0, 1, 0xA20, 4, 0, 0);
    NdTraceEnable(0);
}

// Each record holds what the entry, its claim records and its holder hold.
TEST(TraceRecords, HoldWhatTheTraceHolds) {
    detect_on("examples/busy.json");
    ASSERT_GT(NdTraceCount(), 10u);
    bool saw_holder = false;
    int claims = 0;
    for (size_t i = 0; i < NdTraceCount(); ++i) {
        NdTraceEntry entry{};
        NdCallRecord record{};
        ASSERT_EQ(NdTraceEntryAt(i, &entry), 0);
        ASSERT_EQ(NdTraceCall(i, &record), 0);
        EXPECT_EQ(record.Kind, entry.Kind);
        EXPECT_EQ(record.Value, entry.Value);
        EXPECT_EQ(record.Status, entry.Status);
        EXPECT_EQ(record.InterfaceType, entry.InterfaceType);
        EXPECT_EQ(record.BusNumber, entry.BusNumber);
        EXPECT_EQ(record.ExportLabel, ND_NO_LABEL);
        EXPECT_EQ(record.PairLabel, ND_NO_LABEL);
        NdHolder holder{};
        const bool held = NdTraceHolder(i, &holder) == 0;
        ASSERT_EQ(record.HasHolder != 0, held) << i;
        if (held) {
            saw_holder = true;
            EXPECT_EQ(record.Holder.First, holder.First);
            EXPECT_EQ(record.Holder.Last, holder.Last);
            EXPECT_STREQ(record.Holder.Owner, holder.Owner);
        }
        if (entry.Kind == ND_CALL_CLAIM) {
            ++claims;
            std::vector<NdResourceRecord> records(entry.Value);
            ASSERT_EQ(NdTraceRecords(entry.FirstRecord, entry.Value, records.data()), entry.Value);
            ASSERT_EQ(record.RecordCount, entry.Value);
            if (records.empty()) {
                // The claim that gives every claim up again.
                EXPECT_EQ(record.Records, nullptr);
                EXPECT_EQ(record.Port, 0u);
                continue;
            }
            ASSERT_NE(record.Records, nullptr);
            EXPECT_EQ(std::memcmp(record.Records, records.data(),
                                  records.size() * sizeof(NdResourceRecord)),
                      0);
            EXPECT_EQ(record.Port, records.front().ResourceKind);
        } else {
            EXPECT_EQ(record.Port, entry.Port);
            EXPECT_EQ(record.Records, nullptr);
            EXPECT_EQ(record.RecordCount, 0u);
        }
    }
    EXPECT_TRUE(saw_holder);
    EXPECT_EQ(claims, 2);  // the claim, and the one that gives it up
    NdCallRecord past{};
    EXPECT_NE(NdTraceCall(NdTraceCount(), &past), 0);
    EXPECT_NE(NdTraceCall(0, nullptr), 0);
}

// Labels go on the calls named, a range past the end is cut at it, and clearing the trace
// clears them.
TEST(TraceRecords, CarryTheLabelsAHostSets) {
    detect_on("examples/demo.json");
    const size_t count = NdTraceCount();
    ASSERT_GT(count, 4u);
    NdTraceSetLabels(1, 3, 7, 2);
    NdTraceSetLabels(count - 1, count + 100, 9, ND_NO_LABEL);
    NdTraceSetLabels(count + 5, count + 9, 1, 1);
    const auto labels = [](size_t i) {
        NdCallRecord record{};
        EXPECT_EQ(NdTraceCall(i, &record), 0);
        return std::pair(record.ExportLabel, record.PairLabel);
    };
    EXPECT_EQ(labels(0), std::pair(ND_NO_LABEL, ND_NO_LABEL));
    EXPECT_EQ(labels(1), std::pair(7u, 2u));
    EXPECT_EQ(labels(2), std::pair(7u, 2u));
    EXPECT_EQ(labels(3), std::pair(ND_NO_LABEL, ND_NO_LABEL));
    EXPECT_EQ(labels(count - 1), std::pair(9u, ND_NO_LABEL));
    NdTraceClear();
    NdTraceEnable(1);
    detect_on("examples/demo.json");
    EXPECT_EQ(labels(1), std::pair(ND_NO_LABEL, ND_NO_LABEL));
}

// A recording's calls come into the trace as they stand: the trace's text is the recording's
// call lines, and the recording's header is to be had as after NdLoadRecording.
TEST(TraceRecords, LoadARecordingsCallsWithoutRunningThem) {
    NdUseBuiltinMachine();
    const std::string path = kSource + "/tests/replay/fixtures/busy.rec";
    char error[256];
    ASSERT_EQ(NdTraceLoadRecording(path.c_str(), error, sizeof error), 0) << error;
    const std::string recording = file_text(path);
    // The recording after its header (the first line, then the program, the command and what
    // the machine's holders and bus were) is the trace's text.
    size_t body = recording.find('\n') + 1;
    for (const std::string_view key : {"program ", "command ", "held ", "machine "}) {
        while (recording.compare(body, key.size(), key) == 0) {
            body = recording.find('\n', body) + 1;
        }
    }
    EXPECT_EQ(trace_text(), recording.substr(body));
    NdRecordingHeader header{};
    ASSERT_EQ(NdReplayHeader(&header), 0);
    EXPECT_EQ(header.Version, 3u);
    char word[32];
    NdReplayCommandWord(0, word, sizeof word);
    EXPECT_STREQ(word, "detect");
    // Nothing was played: the whole recording is still to come.
    char failure[256];
    EXPECT_NE(NdReplayFailure(failure, sizeof failure), 0);
    EXPECT_NE(std::string(failure).find("incomplete"), std::string::npos) << failure;
}

// A recording that does not read leaves the trace and the bus as they were.
TEST(TraceRecords, ARecordingThatDoesNotReadChangesNothing) {
    detect_on("examples/demo.json");
    const std::string before = trace_text();
    char description[128];
    NdBusDescription(description, sizeof description);
    char error[256];
    const std::string bad = kSource + "/tests/replay/bad/truncated.rec";
    ASSERT_NE(NdTraceLoadRecording(bad.c_str(), error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("truncated.rec:"), std::string::npos) << error;
    EXPECT_EQ(NdLastError(), ND_ERROR_CONTENT);
    EXPECT_EQ(trace_text(), before);
    char after[128];
    NdBusDescription(after, sizeof after);
    EXPECT_STREQ(after, description);
    EXPECT_NE(NdTraceLoadRecording(nullptr, error, sizeof error), 0);
    EXPECT_EQ(trace_text(), before);
}

}  // namespace
