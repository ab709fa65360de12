// What the output says beyond the adapters: one exit status per outcome, the machine file's own
// bus, the labelled trace, the JSON key order, the lifetime of claims, and the options that
// change only the output.
#include <algorithm>

#include "run_host.h"
#include "temp_files.h"

namespace host_test {
namespace {

// Each command held to the status of its outcome (3, nothing could be searched, and 4, a replay
// that diverged, have tests of their own in tests/replay).
TEST(ExitStatus, EachOutcomeHasItsOwn) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {{"types"}, 0},
        {{"detect"}, 0},
        {{"detect", "--machine", machine("busy.json")}, 0},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=5"}, 0},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=11"}, 1},  // does not match
        {{"claim", "--test"}, 0},
        {{"verify", "VODU32", "IOADDR=0x1a54", "IRQ=15"}, 3},  // its pair is in use
        {{"claim", "0x300:32"}, 1},                            // held by another driver
        {{"claim", "irq:9", "--machine", std::string(TARQDET_EXAMPLES) + "/busy.json"}, 1},
        {{"claim", "--machine", machine("refusing.json")}, 1},  // refused by the platform
        {{"detect", "--bus-number", "x"}, 2},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=16"}, 2},
        {{"detect", "--machine", machine("broken_syntax.json")}, 2},
        {{"detect", "--module", "/nonexistent/module.so"}, 2},
    };
    for (const Case& c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments.front() << "\n" << show(r);
    }
}

TEST(MachineFileBus, TheFileNamesTheBusUnlessABusIsGiven) {
    // examples/eisa.json-like: adapters on EISA bus 1.
    const Result own = run({"detect", "--machine", machine("eisa.json"), "--json"});
    ASSERT_EQ(own.status, 0) << show(own);
    EXPECT_EQ(own.json()["machine"]["bus"], "eisa");
    EXPECT_EQ(own.json()["machine"]["bus_number"], 1);
    EXPECT_EQ(own.json()["machine"]["machine_bus"], "EISA bus 1");
    EXPECT_EQ(own.json()["adapters"].size(), 2u);
    const Result text = run({"detect", "--machine", machine("eisa.json")});
    EXPECT_EQ(text.out.find("Note:"), std::string::npos) << text.out;
    // A file without a bus sits on ISA bus 0.
    const Result isa = run({"detect", "--machine", machine("busy.json"), "--json"});
    EXPECT_EQ(isa.json()["machine"]["bus"], "isa");
    EXPECT_EQ(isa.json()["machine"]["bus_number"], 0);
    // The bus given wins, and the text says where the file's adapters are.
    const Result other = run({"detect", "--machine", machine("eisa.json"), "--bus", "isa"});
    EXPECT_NE(other.out.find("searching ISA bus 0\nNote: this machine's adapters sit on EISA bus "
                             "1; the bus given searches ISA bus 0.\n"),
              std::string::npos)
        << other.out;
    EXPECT_NE(other.out.find("No adapters found"), std::string::npos) << other.out;
    // Only the type given: the number stays the file's.
    const Result number = run({"detect", "--machine", machine("eisa.json"), "--bus", "eisa"});
    EXPECT_NE(number.out.find("searching EISA bus 1\n\n"), std::string::npos) << number.out;
}

TEST(MachineFileBus, NetdtectMachineIsTakenAsMachine) {
    const std::string variable = "NETDTECT_MACHINE=" + machine("eisa.json");
    const Result r = run({"detect", "--json"}, {variable});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.json()["machine"]["file"], machine("eisa.json"));
    EXPECT_EQ(r.json()["adapters"].size(), 2u);
    // --machine wins; an empty variable means the built-in machine.
    const Result given = run({"detect", "--machine", machine("busy.json"), "--json"}, {variable});
    EXPECT_EQ(given.json()["machine"]["file"], machine("busy.json"));
    const Result empty = run({"detect", "--json"}, {"NETDTECT_MACHINE="});
    EXPECT_EQ(empty.json()["machine"]["description"], "simulated machine builtin");
    // A file that cannot be used stops the run, as --machine does.
    const Result bad = run({"detect"}, {"NETDTECT_MACHINE=/nonexistent/machine.json"});
    EXPECT_EQ(bad.status, 2) << show(bad);
    EXPECT_EQ(bad.err,
              "tarqdet: cannot read machine file /nonexistent/machine.json (named by "
              "NETDTECT_MACHINE): No such file or directory\n");
}

// The note that the environment named the file stands right after the file's name, whether
// the message starts with it (the file holds something wrong) or names it later (it cannot be
// read).
TEST(MachineFileBus, NetdtectMachineIsNamedInItsErrors) {
    tarqdet_test::TempDir dir;
    const std::string folder = dir.file("");
    const std::string not_json = dir.put("bad.json", "{\"adapters\": [");
    const std::string bad_variant =
        dir.put("variant.json", R"({"adapters": [{"pair": 0, "variant": 9}]})");
    // Each message up to the file's name, and what follows it.
    struct Case {
        std::string file;
        std::string to_path;
        std::string after_path;
    };
    const std::vector<Case> cases = {
        {folder, "cannot read machine file " + folder, ": it is a directory"},
        {not_json, not_json,
         ": not JSON: parse error at line 1, column 15: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {bad_variant, bad_variant,
         ": /adapters/0/variant: unknown variant 9 (allowed: 0, 1, 2, 3, 4, 5)"},
    };
    for (const Case& c : cases) {
        const Result r = run({"detect"}, {"NETDTECT_MACHINE=" + c.file});
        EXPECT_EQ(r.status, 2) << show(r);
        EXPECT_EQ(r.err,
                  "tarqdet: " + c.to_path + " (named by NETDTECT_MACHINE)" + c.after_path + "\n");
        EXPECT_EQ(r.out, "");
        // Named by --machine, the same file gives the same line without the note.
        const Result given = run({"detect", "--machine", c.file});
        EXPECT_EQ(given.err, "tarqdet: " + c.to_path + c.after_path + "\n");
    }
    // A name that also stands in the words before it: the note goes after the name itself.
    const Result r = run_in(folder, {"detect"}, Stdout::File, {"NETDTECT_MACHINE=machine"});
    EXPECT_EQ(r.err,
              "tarqdet: cannot read machine file machine (named by NETDTECT_MACHINE): No such "
              "file or directory\n");
}

TEST(LabelledTrace, EachCallNamesItsExportAndPair) {
    const Result r = run({"claim", "--json", "--trace"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto trace = r.json()["trace"];
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0]["export"], "NcDetectFirstNext");
    EXPECT_EQ(trace[0]["pair"], 0);
    EXPECT_EQ(trace[0]["status"], "STATUS_SUCCESS");
    EXPECT_EQ(trace[0]["status_code"], 0);
    bool claim_seen = false;
    bool in_use_seen = false;
    for (const auto& call : trace) {
        if (call["call"] == "claim") {
            claim_seen = true;
            EXPECT_EQ(call["export"], "NcDetectResourceClaim") << call.dump();
        }
        if (call["call"] == "usage" && call["port"] == 0x1a70) {
            in_use_seen = true;
            EXPECT_EQ(call["pair"], 7);
            EXPECT_EQ(call["status"], "STATUS_CONFLICTING_ADDRESSES");
            EXPECT_EQ(call["status_code"], 0xC0000018u);
        }
    }
    EXPECT_TRUE(claim_seen);
    EXPECT_TRUE(in_use_seen);
    // A claim outside the pairs says so.
    const Result text = run({"claim", "--test", "0x320:16", "--trace"});
    EXPECT_NE(text.out.find("\n\nNcDetectResourceClaim (ports 0x320-0x32f, test):\n"
                            "  outside the pairs  claim records 0x1"),
              std::string::npos)
        << text.out;
    // Verification: its own export, then the search that says what answers.
    const Result verify = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--trace"});
    const size_t own = verify.out.find("\nNcDetectVerifyCfg:\n  pair 0 (0xa20)");
    EXPECT_NE(own, std::string::npos) << verify.out;
    EXPECT_GT(verify.out.find("\nNcDetectFirstNext (netcard 1000, first):\n"), own);
}

TEST(JsonKeys, FormatVersionComesFirstInTheDocumentedOrder) {
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> names;
        for (const auto& [key, value] : object.items()) {
            names.push_back(key);
        }
        return names;
    };
    using Keys = std::vector<std::string>;
    const auto doc = [](const std::vector<std::string>& arguments) {
        return nlohmann::ordered_json::parse(run(arguments).out);
    };
    EXPECT_EQ(keys(doc({"types", "--json"})), (Keys{"format_version", "command", "types"}));
    const auto detect = doc({"detect", "--json", "--trace"});
    EXPECT_EQ(keys(detect), (Keys{"format_version", "command", "machine", "types_searched",
                                  "adapters", "pairs", "conflicts", "trace"}));
    EXPECT_EQ(keys(detect["pairs"][0]),
              (Keys{"io_base", "io_base_hex", "window_base", "state", "type", "token"}));
    EXPECT_EQ(keys(detect["pairs"][2]), (Keys{"io_base", "io_base_hex", "window_base", "state"}));
    EXPECT_EQ(keys(detect["pairs"][7]), (Keys{"io_base", "io_base_hex", "window_base", "state",
                                              "in_use_range", "owner", "held_range"}));
    EXPECT_EQ(keys(detect["machine"]), (Keys{"backend", "file", "description", "bus",
                                             "interface_type", "bus_number", "machine_bus"}));
    EXPECT_EQ(keys(detect["adapters"][0]),
              (Keys{"io_base", "io_base_hex", "irq", "dma", "dma_state", "type", "netcard_id",
                    "token", "confidence", "configuration_list"}));
    EXPECT_EQ(keys(detect["trace"][0]),
              (Keys{"call", "export", "pair", "status", "status_code", "text", "interface_type",
                    "bus_number", "port", "length"}));
    const auto held = std::find_if(detect["trace"].begin(), detect["trace"].end(),
                                   [](const auto& call) { return call.contains("owner"); });
    ASSERT_NE(held, detect["trace"].end());
    EXPECT_EQ(keys(*held),
              (Keys{"call", "export", "pair", "status", "status_code", "text", "interface_type",
                    "bus_number", "port", "length", "owner", "held_range"}));
    EXPECT_EQ(keys(doc({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--json"})),
              (Keys{"format_version", "command", "machine", "type", "netcard_id", "requested",
                    "configuration_list", "status", "status_code", "match", "candidate_base",
                    "identified", "pair", "found", "conflicts"}));
    const auto claim = doc({"claim", "300:16", "--json"});
    EXPECT_EQ(keys(claim), (Keys{"format_version", "command", "machine", "test_only", "kept_until",
                                 "from_search", "claims", "failed"}));
    EXPECT_EQ(keys(claim["claims"][0]),
              (Keys{"start", "length", "kind", "range", "for", "typed", "status", "status_code",
                    "result", "overlaps", "held_by"}));
}

TEST(Claims, TheyLastWhileTheProcessRunsAndDecimalIsEchoedInHex) {
    const Result kept = run({"claim", "300:16", "0x340+0x10", "0x350-0x35f"});
    ASSERT_EQ(kept.status, 0) << show(kept);
    EXPECT_NE(kept.out.find("0x12c-0x13b     16     command line, typed 300:16     granted\n"),
              std::string::npos)
        << kept.out;
    EXPECT_NE(kept.out.find("0x340-0x34f     16     command line, typed 0x340+0x10 granted\n"),
              std::string::npos)
        << kept.out;
    EXPECT_NE(kept.out.find("0x350-0x35f     16     command line                   granted\n"),
              std::string::npos)
        << kept.out;
    const std::string note = "Claims last only while tarqdet runs: they end when it exits.\n";
    const size_t at = kept.out.find(note);
    EXPECT_NE(at, std::string::npos) << kept.out;
    EXPECT_EQ(kept.out.find(note, at + 1), std::string::npos) << "said once\n" << kept.out;
    const auto doc = run({"claim", "300:16", "--json"}).json();
    EXPECT_EQ(doc["kept_until"], "exit");
    EXPECT_EQ(doc["claims"][0]["start"], 300);
    EXPECT_EQ(doc["claims"][0]["range"], "0x12c-0x13b");
    EXPECT_EQ(doc["claims"][0]["typed"], "300:16");
    // A test keeps nothing, so there is nothing to last.
    const Result test = run({"claim", "--test", "300:16"});
    EXPECT_EQ(test.out.find(note), std::string::npos) << test.out;
    EXPECT_EQ(run({"claim", "--test", "300:16", "--json"}).json()["kept_until"], nullptr);
    EXPECT_NE(run({"claim", "--help"}).out.find("Claims last only while tarqdet runs"),
              std::string::npos);
}

TEST(OutputOptions, QuietVersionAndHelpWidth) {
    const Result quiet = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=11", "-q"});
    EXPECT_EQ(quiet.status, 1) << show(quiet);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const Result quiet_error = run({"detect", "--quiet", "--bus-number", "x"});
    EXPECT_TRUE(quiet_error.one_error_line()) << show(quiet_error);
    // Nothing searched is told on standard error, so -q keeps its one line.
    tarqdet_test::TempDir dir;
    const std::string walled = dir.file("walled.json");
    std::ofstream(walled) << R"({"name": "walled", "ports_in_use": [
        {"start": "0xa00", "length": 256}, {"start": "0x1a00", "length": 256}]})";
    const Result quiet_none = run({"detect", "-q", "-v", "--machine", walled});
    EXPECT_EQ(quiet_none.status, 3) << show(quiet_none);
    EXPECT_EQ(quiet_none.out, "");
    EXPECT_TRUE(quiet_none.one_error_line()) << show(quiet_none);

    EXPECT_EQ(run({"-V"}).out, "tarqdet " TARQDET_EXPECTED_VERSION "\n");

    std::vector<std::string> levels = {""};
    for (const std::string& command : listed_commands()) {
        levels.push_back(command);
    }
    for (const std::string& command : levels) {
        std::vector<std::string> arguments;
        if (!command.empty()) {
            arguments.push_back(command);
        }
        arguments.push_back("--help");
        const Result help = run(arguments);
        EXPECT_EQ(help.status, 0) << show(help);
        std::istringstream lines(help.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Standard output is a file here, so 80 columns; the usage line names the path.
            if (line.rfind("Usage:", 0) != 0) {
                EXPECT_LE(line.size(), 80u) << command << ": " << line;
            }
        }
    }
    const Result main_help = run({"--help"});
    for (const char* status : {"0 success", "1 the hardware does not match", "2 bad usage",
                               "3 nothing could be searched", "4 a replay went otherwise"}) {
        EXPECT_NE(main_help.out.find(status), std::string::npos) << status << "\n" << main_help.out;
    }
}

TEST(Verify, DmaNoneIsAnAdapterWithoutDma) {
    // busy.json's DOZE16 at 0xa20 is set up without DMA; the module reports 0 for it.
    const Result none = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=5", "DMA=none", "--machine",
                             machine("busy.json"), "--json"});
    EXPECT_EQ(none.status, 0) << show(none);
    EXPECT_EQ(none.json()["requested"]["dma"], 0);
    EXPECT_EQ(none.json()["configuration_list"].back(), "0");
    const Result channel = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=5", "DMA=None",
                                "--machine", machine("busy.json")});
    EXPECT_EQ(channel.status, 0) << show(channel);
    // Echoed as an adapter without DMA, not as a channel 0.
    EXPECT_NE(channel.out.find("DOZE16 IOADDR=0xa20 IRQ=5 DMA=none: matches"), std::string::npos)
        << channel.out;
}

// --identify changes what the module is asked (every type is searched for), so a recording names
// it and its replay repeats it; -v changes only the output and may be added to a replay.
TEST(Replay, TheRecordedRequestKeepsIdentifyAndTakesVerbose) {
    tarqdet_test::TempDir dir;
    const std::string verify_rec = dir.file("identify.rec");
    const std::vector<std::string> identify = {"verify", "VODU32", "IOADDR=0xa54", "IRQ=5",
                                               "--identify"};
    std::vector<std::string> recording = identify;
    recording.insert(recording.end(), {"--record", verify_rec});
    const Result live = run(recording);
    ASSERT_EQ(live.status, 1) << show(live);
    const Result replay = run({"--replay", verify_rec});
    EXPECT_EQ(replay.status, 1) << show(replay);
    EXPECT_NE(replay.out.find("reports: DOZE16, IRQ 3, DMA 6 (differs in type, IRQ)"),
              std::string::npos)
        << replay.out;
    EXPECT_NE(slurp(verify_rec)
                  .find("\ncommand verify VODU32 IOADDR=0xa54 IRQ=5 "
                        "--identify\n"),
              std::string::npos);

    const std::string detect_rec = dir.file("busy.rec");
    const std::string busy = std::string(TARQDET_EXAMPLES) + "/busy.json";
    ASSERT_EQ(run({"detect", "--machine", busy, "--record", detect_rec}).status, 0);
    const Result verbose = run({"--replay", detect_rec, "-v"});
    EXPECT_EQ(verbose.status, 0) << show(verbose);
    EXPECT_NE(verbose.out.find("2     0xa50     0xa60   in-use       0xa60-0xa6f held by a serial "
                               "port (0xa68-0xa69)\n"),
              std::string::npos)
        << verbose.out;
}

// tarqdet --replay FILE takes, before any command word, the options its manual page and the
// recording format show: --record, and --bus and --bus-number, which must agree with it.
TEST(Replay, TheProgramsOwnFormTakesRecordAndBus) {
    tarqdet_test::TempDir dir;
    const std::string rec = dir.file("eisa.rec");
    const std::string eisa = std::string(TARQDET_EXAMPLES) + "/eisa.json";
    ASSERT_EQ(run({"detect", "--machine", eisa, "--record", rec}).status, 0);
    const std::string live = run({"detect", "--machine", eisa}).out;
    const std::string again = dir.file("again.rec");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--replay", rec, "--record", again}, 0, ""},
        {{"--replay", rec, "--bus", "eisa", "--bus-number", "0"}, 0, ""},
        {{"--replay", rec, "--bus", "isa"},
         2,
         "tarqdet: --bus: the command line gives --bus isa, but the recording " + rec +
             " was made with --bus eisa (leave it out to repeat the recorded run)\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << show(r);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.status == 0 ? live : "");
    }
    EXPECT_EQ(slurp(again), slurp(rec));
}

// A replay describes the machine as the live run did: the note of a machine whose adapters sit
// on another bus than the one searched, and its machine_bus (null for the real ports, which
// answer every bus alike).
TEST(Replay, AReplayDescribesTheMachineAsTheLiveRunDid) {
    tarqdet_test::TempDir dir;
    const std::string ports = dir.put("port", std::string(0x10000, '\xff'));
    const std::string fixtures = TARQDET_PORTS_FIXTURES;
    const std::vector<std::string> runs[] = {
        {"detect", "--machine", std::string(TARQDET_EXAMPLES) + "/eisa.json", "--bus", "isa"},
        {"detect", "--bus-backend=ports", "--real-hardware", "--port-device", ports, "--ioports",
         fixtures + "/isa_machine.txt"},
        {"claim", "--test", "0x300:4", "--bus-backend=ports", "--real-hardware", "--port-device",
         ports, "--ioports", fixtures + "/isa_machine.txt"},
    };
    for (const auto& live : runs) {
        const std::string rec = dir.file("run.rec");
        std::vector<std::string> recorded = live;
        recorded.insert(recorded.end(), {"--record", rec});
        const Result text = run(recorded);
        ASSERT_EQ(text.status, 0) << show(text);
        std::vector<std::string> as_json = live;
        as_json.push_back("--json");
        const auto doc = run(as_json).json();
        const Result replay = run({"--replay", rec});
        EXPECT_EQ(replay.status, 0) << show(replay);
        const auto replayed = run({"--replay", rec, "--json"}).json();
        EXPECT_EQ(replayed["machine"]["machine_bus"], doc["machine"]["machine_bus"]);
        EXPECT_EQ(replayed["machine"]["description"], doc["machine"]["description"]);
        // The first lines: the machine and its note.
        const auto head = [](const std::string& out) { return out.substr(0, out.find("\n\n")); };
        EXPECT_EQ(head(replay.out), head(text.out));
    }
}

// The machine's description is shown whole, however long and whatever it holds: a long name
// keeps its file name, a multibyte name stays whole UTF-8, a NUL is shown escaped, and a long
// port-device path keeps the table's path.
TEST(Machine, TheDescriptionIsShownWhole) {
    tarqdet_test::TempDir dir;
    const std::string long_name(230, 'n');
    std::string accented;
    for (int i = 0; i < 200; ++i) {
        accented += "\xc3\xa9";
    }
    const struct {
        std::string file;
        std::string json;
        std::string described;  // the JSON description, before " (FILE)"
        std::string shown;      // as the text shows it
    } cases[] = {
        {"long.json", "{\"name\": \"" + long_name + "\"}", "simulated machine " + long_name,
         "simulated machine " + long_name},
        {"accented.json", "{\"name\": \"" + accented + "\"}", "simulated machine " + accented,
         "simulated machine " + accented},
        {"nul.json", R"({"name": "a\u0000b"})", std::string("simulated machine a\0b", 21),
         "simulated machine a\\x00b"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.put(c.file, c.json);
        const Result text = run({"detect", "--machine", file});
        EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
                  "Machine: " + c.shown + " (" + file + "), searching ISA bus 0");
        const auto doc = run({"detect", "--machine", file, "--json"}).json();
        EXPECT_EQ(doc["machine"]["description"], c.described + " (" + file + ")");
    }
    const std::string port = dir.put(std::string(200, 'p'), std::string(0x10000, '\xff'));
    const std::string table = std::string(TARQDET_PORTS_FIXTURES) + "/isa_machine.txt";
    const Result ports = run({"detect", "--bus-backend=ports", "--real-hardware", "--port-device",
                              port, "--ioports", table});
    EXPECT_EQ(ports.status, 0) << show(ports);
    EXPECT_NE(ports.out.find(table), std::string::npos) << ports.out;
}

}  // namespace
}  // namespace host_test
