// `tarqdet explain FILE`, `detect --explain` and `verify ... --explain`: the text and the
// `explain` array, every call in one step, verdicts that agree with the command's own report, a
// recording edited off the dialogue pointed out at its call, and no module needed for a
// recording.
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_host.h"

namespace {

using host_test::run;

const std::string kFixtures = std::string(TARQDET_SOURCE_DIR) + "/tests/replay/fixtures";

// Every call index of the run lies in exactly one step of the `explain` array.
void expect_every_call_once(const nlohmann::json& entries, size_t calls, const std::string& what) {
    std::vector<int> covered(calls, 0);
    for (const auto& entry : entries) {
        for (const auto& step : entry["steps"]) {
            if (step["first_call"].is_null()) {
                EXPECT_TRUE(step["last_call"].is_null()) << what;
                continue;
            }
            for (size_t i = step["first_call"]; i <= step["last_call"].get<size_t>(); ++i) {
                ASSERT_LT(i, calls) << what;
                ++covered[i];
            }
        }
    }
    for (size_t i = 0; i < calls; ++i) {
        EXPECT_EQ(covered[i], 1) << what << ": call " << i;
    }
}

size_t recorded_calls(const std::string& path) {
    std::ifstream in(path);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char* kind : {"read ", "write ", "usage ", "claim "}) {
            count += line.rfind(kind, 0) == 0 ? 1 : 0;
        }
    }
    return count;
}

TEST(Explain, EveryFixtureIsExplainedCallByCall) {
    const std::set<std::string> words = {"found",          "in-use",     "window-failed",
                                         "not-recognised", "wrong-type", "neither-type",
                                         "match",          "mismatch",   "claim"};
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixtures)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".rec" ||
            entry.path().filename() == "skipped-usage-check.rec") {
            continue;
        }
        ++files;
        const auto r = run({"explain", "--json", path});
        ASSERT_EQ(r.status, 0) << path << "\n" << r.err;
        const auto doc = r.json();
        EXPECT_EQ(doc["command"], "explain");
        EXPECT_EQ(doc["recording"]["file"], path);
        expect_every_call_once(doc["explain"], recorded_calls(path), path);
        for (const auto& probe : doc["explain"]) {
            EXPECT_TRUE(words.contains(probe["verdict"].get<std::string>())) << probe["verdict"];
        }
        const auto text = run({"explain", path});
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("Every call follows the dialogue."), std::string::npos) << path;
    }
    EXPECT_GE(files, 10);
}

// A recording explained by itself tells the same as the run it recorded explained live: the same
// probes with the same verdicts, in the same export calls (which the recording's calls show).
TEST(Explain, ARecordingTellsWhatItsRunTold) {
    std::ifstream list(kFixtures + "/machines.txt");
    int compared = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string name;
        std::string machine;
        words >> name >> machine;
        std::vector<std::string> live = {"detect", "--explain", "--json"};
        if (machine != "-") {
            live.insert(live.end(), {"--machine", std::string(TARQDET_SOURCE_DIR) + "/" + machine});
        }
        for (std::string option; words >> option;) {
            live.push_back(option);
        }
        const auto run_live = run(live);
        const auto recorded = run({"explain", "--json", kFixtures + "/" + name + ".rec"});
        ASSERT_EQ(recorded.status, 0) << name;
        const auto a = run_live.json()["explain"];
        const auto b = recorded.json()["explain"];
        ASSERT_EQ(a.size(), b.size()) << name;
        for (size_t i = 0; i < a.size(); ++i) {
            for (const char* key :
                 {"export", "export_call", "pair", "verdict", "variant", "irq", "dma"}) {
                EXPECT_EQ(a[i][key], b[i][key]) << name << " probe " << i << " " << key;
            }
            // A recording shows the type a probe looked for only once it recognised a variant.
            if (!b[i]["probe_type"].is_null()) {
                EXPECT_EQ(a[i]["probe_type"], b[i]["probe_type"]) << name << " probe " << i;
            }
            EXPECT_FALSE(a[i]["export_inferred"].get<bool>());
            EXPECT_TRUE(b[i]["export_inferred"].get<bool>());
        }
        ++compared;
    }
    EXPECT_GE(compared, 6);
}

// What detect --explain finds is what detect reports.
TEST(Explain, DetectsVerdictsAgreeWithItsReport) {
    for (const std::vector<std::string>& machine :
         {std::vector<std::string>{},
          {"--machine", std::string(TARQDET_EXAMPLES) + "/demo.json"},
          {"--machine", std::string(TARQDET_EXAMPLES) + "/odd-controllers.json"}}) {
        std::vector<std::string> args = {"detect", "--explain", "--json", "--trace"};
        args.insert(args.end(), machine.begin(), machine.end());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto doc = r.json();
        expect_every_call_once(doc["explain"], doc["trace"].size(), "detect");
        std::multiset<std::tuple<uint32_t, uint32_t, uint32_t, std::string>> found;
        std::multiset<std::tuple<uint32_t, uint32_t, uint32_t, std::string>> reported;
        for (const auto& probe : doc["explain"]) {
            EXPECT_NE(probe["verdict"], "not-followed") << probe["sentence"];
            EXPECT_EQ(probe["export"], "NcDetectFirstNext");
            if (probe["verdict"] == "found") {
                found.insert({probe["io_base"].get<uint32_t>(), probe["irq"].get<uint32_t>(),
                              probe["dma"].get<uint32_t>(),
                              probe["probe_type"].get<std::string>()});
            }
        }
        for (const auto& adapter : doc["adapters"]) {
            reported.insert({adapter["io_base"].get<uint32_t>(), adapter["irq"].get<uint32_t>(),
                             adapter["dma"].get<uint32_t>(), adapter["type"].get<std::string>()});
        }
        EXPECT_EQ(found, reported);
    }
}

TEST(Explain, VerifysComparisonIsItsAnswer) {
    struct Case {
        std::vector<std::string> settings;
        int status;
        const char* verdict;
    } cases[] = {
        {{"IOADDR=0xa20", "IRQ=10", "DMA=5"}, 0, "match"},
        {{"IOADDR=0xa20", "IRQ=11", "DMA=5"}, 1, "mismatch"},
        {{"IOADDR=0xa20", "IRQ=10"}, 0, "match"},
        {{"IOADDR=0xa50", "IRQ=10"}, 1, "window-failed"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"verify", "DOZE16"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"--explain", "--json"});
        const auto r = run(args);
        ASSERT_EQ(r.status, c.status) << r.err;
        const auto entries = r.json()["explain"];
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back()["verdict"], c.verdict) << entries.back()["sentence"];
        EXPECT_EQ(entries.back()["export"], "NcDetectVerifyCfg");
    }
}

// Text: the export call, then each probe with its verdict first, then one line per step; -v
// adds the window's words, --trace each call under its step instead of the list after the
// report.
TEST(Explain, TextGroupsByExportProbeAndStep) {
    const auto plain = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--explain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("\nNcDetectVerifyCfg:\n  pair 0 (0xa20), VODU32 probe: wrong-type: "),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("    calls 2-69      window test: passed: W(4) rose 0x0100 → "
                             "0x0110 in 8 steps of 2\n"),
              std::string::npos)
        << plain.out;
    EXPECT_EQ(plain.out.find("W(10) = "), std::string::npos);

    const auto verbose = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--explain", "-v"});
    EXPECT_NE(verbose.out.find("W(10) = 0x0102 (calls 8-9)"), std::string::npos) << verbose.out;

    const auto traced = run({"detect", "--explain", "--trace"});
    ASSERT_EQ(traced.status, 0);
    EXPECT_NE(traced.out.find("                   call 0: usage bus 1/0 port 0x0a20 length 0x4 "
                              "-> free status 0x0 (STATUS_SUCCESS)\n"),
              std::string::npos)
        << traced.out;
    EXPECT_EQ(traced.out.find("Platform calls ("), std::string::npos);
    // Without --explain, -v is still detect's alone.
    const auto refused = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "-v"});
    EXPECT_EQ(refused.status, 2);
}

// The recording with call `index` changed by `edit`.
std::string with_call_edited(const std::string& recording, size_t index,
                             const std::function<void(std::string&)>& edit) {
    std::istringstream in(recording);
    std::string out;
    size_t call = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char* kind : {"read ", "write ", "usage ", "claim "}) {
            if (line.rfind(kind, 0) == 0) {
                if (call++ == index) {
                    edit(line);
                }
                break;
            }
        }
        out += line + "\n";
    }
    return out;
}

// A recording edited off the dialogue: exit 1, the call named, in text and JSON.
TEST(Explain, AnEditedRecordingIsPointedOutAtItsCall) {
    // One usage check taken out: the window's check is missing at call 1.
    host_test::TempFile skipped(host_test::slurp(kFixtures + "/skipped-usage-check.rec"));
    const auto r = run({"explain", skipped.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("does not follow the dialogue at call 1: the dialogue checks the usage "
                         "of the window 0xa30-0xa3f here, but the call is a read of 0xa34"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The calls do not follow the dialogue at call 1."), std::string::npos);
    const auto doc = run({"explain", "--json", skipped.path()}).json();
    EXPECT_EQ(doc["explain"][0]["verdict"], "not-followed");
    EXPECT_EQ(doc["explain"][0]["not_followed_at"], 1);

    // Call 160 of the built-in machine's recording is the restoring write of the three-bit test
    // at 0xa27 (saved byte 0x08); written as 0x09 it is off the dialogue there.
    const std::string builtin = host_test::slurp(kFixtures + "/builtin.rec");
    host_test::TempFile altered(with_call_edited(builtin, 160, [](std::string& line) {
        ASSERT_EQ(line, "write bus 1/0 port 0x0a27 <- 0x08 status 0x0");
        line = "write bus 1/0 port 0x0a27 <- 0x09 status 0x0";
    }));
    // The first window word made odd (call 2, its low byte): the window test ends there, so the
    // read of W(2) at call 4 is off the dialogue.
    host_test::TempFile odd(with_call_edited(builtin, 2, [](std::string& line) {
        ASSERT_EQ(line, "read  bus 1/0 port 0x0a34 -> 0x00 status 0x0");
        line = "read  bus 1/0 port 0x0a34 -> 0x01 status 0x0";
    }));
    const auto read = run({"explain", "--json", odd.path()});
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.json()["explain"][0]["verdict"], "window-failed");
    EXPECT_EQ(read.json()["explain"][1]["not_followed_at"], 4);

    const auto written = run({"explain", "--json", altered.path()});
    EXPECT_EQ(written.status, 1);
    const auto probe = written.json()["explain"][1];
    EXPECT_EQ(probe["verdict"], "not-followed");
    EXPECT_EQ(probe["not_followed_at"], 160);
    EXPECT_NE(probe["sentence"].get<std::string>().find(
                  "the dialogue writes 0x08 to 0xa27 (the restoring write of the saved byte), "
                  "but the call writes 0x09"),
              std::string::npos)
        << probe["sentence"];
}

// The module is not loaded for a recording: a module that cannot be loaded does not matter.
TEST(Explain, NeedsNoModule) {
    const auto r =
        run({"explain", "--module", "/nonexistent/libtarqdet.so", kFixtures + "/claim.rec"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto missing = run({"explain", "/nonexistent/x.rec"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.one_error_line()) << missing.err;
    EXPECT_NE(missing.err.find("cannot read recording /nonexistent/x.rec"), std::string::npos)
        << missing.err;
    const auto none = run({"explain"});
    EXPECT_EQ(none.status, 2);
    const auto two = run({"explain", kFixtures + "/claim.rec", "x.rec"});
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("explain takes one recording: 'x.rec' is one too many"),
              std::string::npos)
        << two.err;
}

// --explain goes with the commands that probe, also when a replay names the command.
TEST(Explain, GoesWithDetectAndVerifyOnly) {
    const auto replayed = run({"--replay", kFixtures + "/verify.rec", "--explain", "--json"});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.json()["explain"].back()["verdict"], "match");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"types", "--explain"},
          {"--explain", "claim", "--test"},
          {"--explain", "explain", kFixtures + "/claim.rec"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args.front();
        // After a command that has no --explain of its own, the option is unknown there.
        EXPECT_TRUE(r.err.find("--explain goes with detect and verify") != std::string::npos ||
                    r.err.find("unknown option --explain") != std::string::npos)
            << r.err;
    }
}

}  // namespace
