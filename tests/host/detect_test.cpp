// `tarqdet detect` on the built-in machine and on the machine files beside this test.
#include <tuple>

#include <set>

#include "run_host.h"

namespace host_test {
namespace {

// type, I/O base, IRQ, DMA, token
using Row = std::tuple<std::string, unsigned, unsigned, unsigned, unsigned>;

// Flattens the adapters array into tuples in document order, so one equality check covers the
// number of adapters, their order and five columns of each. An empty array gives an empty vector.
// The five keys must be present, because operator[] on a const json value neither inserts nor
// reports a missing one.
std::vector<Row> rows(const nlohmann::json& adapters) {
    std::vector<Row> out;
    for (const auto& a : adapters) {
        out.emplace_back(a["type"], a["io_base"], a["irq"], a["dma"], a["token"]);
    }
    return out;
}

TEST(DetectBuiltin, FindsTheFourAdaptersWithTheirSettings) {
    const Result r = run({"detect", "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = r.json();
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["command"], "detect");
    // DOZE16 is searched first, at pairs 0-3; pair 7 is skipped because its window is in use.
    const std::vector<Row> expected = {
        {"DOZE16", 0xa20, 10, 5, 0},
        {"DOZE16", 0xa54, 3, 6, 3},
        {"VODU32", 0xa24, 11, 3, 1},
        {"VODU32", 0x1a50, 15, 255, 6},
    };
    // The token equals the number of the candidate pair: 0xa54 is pair 3 and 0x1a50 is pair 6.
    // This is an ASSERT because the lines below index adapters 0 and 3 and need the array to hold
    // them.
    ASSERT_EQ(rows(doc["adapters"]), expected);
    for (const auto& a : doc["adapters"]) {
        EXPECT_EQ(a["confidence"], 100);
    }
    // The raw DMA number alone does not tell a usable channel, so dma_state classifies it: 5 is a
    // channel, while 255 is still reported as a number but marked unusable.
    EXPECT_EQ(doc["adapters"][0]["dma_state"], "channel");
    EXPECT_EQ(doc["adapters"][3]["dma_state"], "unusable");
    EXPECT_EQ(doc["adapters"][3]["io_base_hex"], "0x1a50");
    // The configuration list is flat, a name followed by its value. Values are strings, with the
    // I/O base in hex and the IRQ and DMA in decimal, unlike the numeric fields of the same
    // adapter.
    EXPECT_EQ(doc["adapters"][3]["configuration_list"],
              (std::vector<std::string>{"IOADDR", "0x1a50", "IRQ", "15", "DMA", "255"}));
    EXPECT_EQ(doc["types_searched"], (std::vector<std::string>{"DOZE16", "VODU32"}));
    const auto& machine = doc["machine"];
    EXPECT_NE(machine["description"].get<std::string>().find("builtin"), std::string::npos);
    EXPECT_TRUE(machine["file"].is_null());
    EXPECT_EQ(machine["bus"], "isa");
    EXPECT_EQ(machine["bus_number"], 0);
}

TEST(DetectBuiltin, TextShowsOneRowPerAdapterAndExplainsDma255) {
    const Result r = run({"detect"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the very start, so a result of 0 means the output
    // begins with this text. The later tests use the same idiom for prefixes.
    EXPECT_EQ(r.out.rfind("Machine: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("builtin"), std::string::npos) << r.out;
    // The header, the four rows and the start of the footnote are matched as one string, so column
    // widths, row order and the absence of lines in between are all fixed. The star on 255 ties
    // that row to the footnote.
    EXPECT_NE(r.out.find("TYPE     I/O BASE  IRQ  DMA   TOKEN  CONFIDENCE\n"
                         "DOZE16   0xa20     10   5     0      100\n"
                         "DOZE16   0xa54     3    6     3      100\n"
                         "VODU32   0xa24     11   3     1      100\n"
                         "VODU32   0x1a50    15   255*  6      100\n"
                         "* DMA 255: "),
              std::string::npos)
        << r.out;
    // The footnote's ending is looked for separately, which leaves the wording between it and "*
    // DMA 255: " free to change.
    EXPECT_NE(r.out.find("reserved setting; no usable channel.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 adapters found"), std::string::npos) << r.out;
}

TEST(DetectBuiltin, OneTypeOnly) {
    const Result r = run({"detect", "--type", "VODU32", "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The tokens stay 1 and 6, as in a search for both types: narrowing the search does not
    // renumber what it finds.
    const std::vector<Row> expected = {{"VODU32", 0xa24, 11, 3, 1}, {"VODU32", 0x1a50, 15, 255, 6}};
    EXPECT_EQ(rows(r.json()["adapters"]), expected);
    EXPECT_EQ(r.json()["types_searched"], (std::vector<std::string>{"VODU32"}));
}

// A bus without adapters is a successful search, with exit status 0, and not the status 3 given
// when every candidate pair is in use.
TEST(DetectBuiltin, OtherBusesAreEmpty) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"detect", "--bus", "eisa"}, {"detect", "--bus-number", "1"}}) {
        const Result r = run(arguments);
        ASSERT_EQ(r.status, 0) << show(r);
        EXPECT_NE(r.out.find("No adapters found"), std::string::npos) << r.out;
    }
    // The bus number is given in hex here and must come back in the document as the number 2. The
    // JSON form of finding nothing is an empty array, not null or a missing key.
    const Result r = run({"detect", "--bus", "eisa", "--bus-number", "0x2", "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.json()["adapters"], nlohmann::json::array());
    EXPECT_EQ(r.json()["machine"]["bus"], "eisa");
    EXPECT_EQ(r.json()["machine"]["bus_number"], 2);
}

TEST(DetectTrace, ShowsEveryCallAndNeverTouchesAPairInUse) {
    const Result r = run({"detect", "--json", "--trace"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto trace = r.json()["trace"];
    ASSERT_FALSE(trace.empty());
    // The first call must be a usage check of pair 0's four controller ports, 0xa20-0xa23: the
    // module asks whether ports are free before it reads or writes them.
    EXPECT_EQ(trace[0]["call"], "usage");
    EXPECT_EQ(trace[0]["port"], 0xa20);
    EXPECT_EQ(trace[0]["length"], 4);
    bool window_refused = false;
    for (const auto& call : trace) {
        const std::string kind = call["call"];
        ASSERT_TRUE(kind == "usage" || kind == "read" || kind == "write") << call.dump();
        EXPECT_FALSE(call["text"].get<std::string>().empty());
        const unsigned port = call["port"];
        // Pair 7 is refused for its window, so the check at 0x1a70 is the one to watch. The flag
        // starts false, so a trace that never asks about this window fails too, and the absence of
        // reads there cannot pass merely because the pair was not considered.
        if (kind == "usage" && port == 0x1a70) {
            window_refused = call["status"] == "STATUS_CONFLICTING_ADDRESSES";
        }
        // Usage checks are left out because they name pair 7's ports without touching them. The
        // bounds are half-open: 0x1a54 to 0x1a57 for the controller's 4 ports, 0x1a70 to 0x1a7f
        // for the window's 16.
        if (kind != "usage") {
            // Pair 7 (0x1a54 and its window 0x1a70) is in use by another driver.
            EXPECT_FALSE(port >= 0x1a54 && port < 0x1a58) << call.dump();
            EXPECT_FALSE(port >= 0x1a70 && port < 0x1a80) << call.dump();
        }
    }
    EXPECT_TRUE(window_refused);
}

TEST(DetectTrace, TextTraceFollowsTheOutputOneCallALine) {
    const Result plain = run({"detect"});
    const Result traced = run({"detect", "--trace"});
    ASSERT_EQ(traced.status, 0) << show(traced);
    // Tracing may only append: the untraced output must be an exact prefix. It is an ASSERT
    // because the substr below cuts at the plain output's length to isolate the trace.
    ASSERT_EQ(traced.out.rfind(plain.out, 0), 0u) << traced.out;
    const std::string rest = traced.out.substr(plain.out.size());
    EXPECT_EQ(rest.rfind("\nPlatform calls (", 0), 0u) << rest;
    // Each call of an export under a heading of its own, after a blank line; each platform call
    // with its pair, its recording line and its status by name.
    EXPECT_NE(rest.find("):\n\nNcDetectFirstNext (netcard 1000, first):\n"
                        "  pair 0 (0xa20)     usage bus 1/0 port 0x0a20 length 0x4 -> free status "
                        "0x0 (STATUS_SUCCESS)\n"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("\n  pair 7 (0x1a54)    usage bus 1/0 port 0x1a70 length 0x10 -> in-use "
                        "status 0xc0000018 (STATUS_CONFLICTING_ADDRESSES) held 0x1a70-0x1a7f by "
                        "another driver\n"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("\n\nNcDetectFirstNext (netcard 1100, next):\n"), std::string::npos)
        << rest;
    // The same search is run again as JSON to learn the number of platform calls independently of
    // the text. The comparison relies on both runs making the same calls.
    const Result counted = run({"detect", "--trace", "--json"});
    const auto trace = counted.json()["trace"];
    // Newlines are counted as lines. With 20 platform calls under 3 headings, for example, the
    // text would need 20 + 2 + 2 * 3 = 28 of them.
    const size_t lines = static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n'));
    size_t headings = 0;
    // The leading newline in the pattern limits matches to the start of a line, and searching on
    // from at + 1 keeps the same heading from being found twice.
    for (size_t at = rest.find("\nNcDetect"); at != std::string::npos;
         at = rest.find("\nNcDetect", at + 1)) {
        ++headings;
    }
    // The title's blank line and the title, then for each export call a blank line and its
    // heading, then one line per platform call.
    EXPECT_EQ(lines, trace.size() + 2 + 2 * headings);
}

TEST(DetectMachineFile, PortsInUseAndForeignControllersHideAdapters) {
    const Result r = run({"detect", "--machine", machine("busy.json"), "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    // DMA 0 in the row means that the adapter uses no channel: dma_state says "none", and the text
    // table prints "none" in place of the 0.
    const std::vector<Row> expected = {{"DOZE16", 0xa20, 5, 0, 0}};
    ASSERT_EQ(rows(r.json()["adapters"]), expected);
    EXPECT_EQ(r.json()["adapters"][0]["dma_state"], "none");
    EXPECT_EQ(r.json()["machine"]["file"], machine("busy.json"));
    const Result text = run({"detect", "--machine", machine("busy.json")});
    EXPECT_NE(text.out.find("DOZE16   0xa20     5    none  0      100\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("1 adapter found"), std::string::npos) << text.out;
    // The footnote belongs to a row showing 255, so a table without one must not carry it.
    EXPECT_EQ(text.out.find("DMA 255"), std::string::npos) << text.out;
}

TEST(DetectMachineFile, AdaptersAnswerOnlyOnTheirOwnBus) {
    const Result own = run(
        {"detect", "--machine", machine("eisa.json"), "--bus=eisa", "--bus-number=1", "--json"});
    ASSERT_EQ(own.status, 0) << show(own);
    const std::vector<Row> expected = {{"DOZE16", 0xa54, 11, 0, 3}, {"VODU32", 0x1a24, 7, 1, 5}};
    EXPECT_EQ(rows(own.json()["adapters"]), expected);

    // Each case changes one half of the bus address that worked above: the right number with the
    // wrong bus type, then the right type with the wrong number. Both halves must match before an
    // adapter answers.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--bus", "isa", "--bus-number", "1"}, {"--bus", "eisa", "--bus-number", "0"}}) {
        std::vector<std::string> all = {"detect", "--machine", machine("eisa.json"), "--json"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const Result other = run(all);
        ASSERT_EQ(other.status, 0) << show(other);
        EXPECT_EQ(other.json()["adapters"], nlohmann::json::array()) << other.out;
    }
}
}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// The real-ports bus with an ordinary file standing in for the port device: the host hands
// both paths through and never falls back to the simulated machine.
TEST(DetectPorts, PathsArePassedThroughToThePortsBus) {
    // One byte for each port address from 0 to 0xffff, so reads at the candidate pairs stay within
    // the file and return zero.
    TempFile ports(std::string(0x10000, '\0'));
    // The second range is exactly the 16-port window of pair 1 (0xa24/0xa40). The table's numbers
    // are hex without a prefix, and both ends are included.
    TempFile table("0000-001f : dma1\n0a40-0a4f : some window\n");
    const Result r = run({"detect", "--bus-backend=ports", "--real-hardware", "--port-device",
                          ports.path(), "--ioports", table.path(), "--json", "--trace"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = r.json();
    EXPECT_EQ(doc["machine"]["backend"], "ports");
    EXPECT_NE(doc["machine"]["description"].get<std::string>().find(ports.path()),
              std::string::npos)
        << doc["machine"].dump();
    EXPECT_EQ(doc["adapters"], nlohmann::json::array());  // a file of zeros holds no adapter
    bool window_in_use = false;
    for (const auto& call : doc["trace"]) {
        if (call["call"] == "usage" && call["port"] == 0xa40) {
            window_in_use = call["status"] == "STATUS_CONFLICTING_ADDRESSES";
        }
    }
    EXPECT_TRUE(window_in_use) << "the table's range 0xa40-0xa4f must reach the module";
}
}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// What happened at each candidate pair, from the usage checks the module made.
TEST(DetectPairs, JsonAlwaysCarriesAllEightPairs) {
    const Result r = run({"detect", "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = r.json();
    const auto& pairs = doc["pairs"];
    ASSERT_EQ(pairs.size(), 8u);
    // Indexed by pair. The "found" entries, 0, 1, 3 and 6, are the tokens of the four built-in
    // adapters; "probed" means that the pair was free but no adapter was found there.
    const std::vector<std::string> states = {"found",  "found",  "probed", "found",
                                             "probed", "probed", "found",  "in-use"};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(pairs[i]["state"], states[i]) << pairs[i].dump();
    }
    EXPECT_EQ(pairs[0]["io_base"], 0xa20);
    EXPECT_EQ(pairs[0]["window_base"], 0xa30);
    EXPECT_EQ(pairs[0]["type"], "DOZE16");
    EXPECT_EQ(pairs[0]["token"], 0);
    EXPECT_FALSE(pairs[2].contains("owner"));
    // The range is that of the refused check, the window at 0x1a70 with 16 ports, not the
    // controller's at 0x1a54.
    EXPECT_EQ(pairs[7]["in_use_range"], "0x1a70-0x1a7f");
    EXPECT_EQ(pairs[7]["owner"], "another driver");

    // One type only: the pairs it never uses are not searched.
    const auto one = run({"detect", "--type", "DOZE16", "--json"}).json();
    // Pair 4 is "probed" in the search for both types above, so that probe came from VODU32. Here
    // it must read "not-searched", which keeps a pair that was left out distinct from one that was
    // tried and gave nothing.
    EXPECT_EQ(one["pairs"][4]["state"], "not-searched");
    EXPECT_EQ(one["pairs"][3]["state"], "found");
}

TEST(DetectPairs, SkippedPairsAreNamedWithTheirHolders) {
    // This is the file in the examples directory, not the one that machine("busy.json") names:
    // here 0xa20 is held by a sound card, while there an adapter is found at it.
    const std::string busy = std::string(TARQDET_EXAMPLES) + "/busy.json";
    const Result r = run({"detect", "--machine", busy});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_NE(r.out.find("\nLeft alone, in use (2 of 8 pairs): 0xa20/0xa30 held by a sound card; "
                         "0xa50/0xa60 held by a serial port.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("PAIR"), std::string::npos) << "the table is for --verbose";

    const Result v = run({"detect", "--machine", busy, "-v"});
    ASSERT_EQ(v.status, 0) << show(v);
    // For pair 2 the detail gives two ranges: the window that was asked for, 0xa60-0xa6f, and in
    // parentheses the two ports really held, 0xa68-0xa69. Any overlap rules out the whole pair,
    // even one this small.
    EXPECT_NE(v.out.find("PAIR  I/O BASE  WINDOW  STATE        DETAIL\n"
                         "0     0xa20     0xa30   in-use       0xa20-0xa23 held by a sound card\n"
                         "1     0xa24     0xa40   probed       nothing of ours answers\n"
                         "2     0xa50     0xa60   in-use       0xa60-0xa6f held by a serial port "
                         "(0xa68-0xa69)\n"),
              std::string::npos)
        << v.out;
    const auto doc = run({"detect", "--machine", busy, "--json", "--trace"}).json();
    EXPECT_EQ(doc["pairs"][2]["held_range"], "0xa68-0xa69");
    bool named = false;
    for (const auto& call : doc["trace"]) {
        if (call["call"] == "usage" && call["status_code"] != 0) {
            EXPECT_TRUE(call.contains("owner")) << call.dump();
            // The flag is only ever raised, so a later refusal with another owner does not clear
            // it.
            named = named || call["owner"] == "a serial port";
        }
    }
    EXPECT_TRUE(named);
}

TEST(DetectPairs, NothingProbedExitsThreeWithOneLine) {
    // 256 ports from 0xa00 reach 0xaff and cover pairs 0 to 3; 256 from 0x1a00 reach 0x1aff and
    // cover pairs 4 to 7. The second range has no owner, which is where "another driver" in the
    // message comes from.
    TempFile held(R"({"name": "walled", "ports_in_use": [
        {"start": "0xa00", "length": 256, "owner": "a sound card"},
        {"start": "0x1a00", "length": 256}]})");
    const Result r = run({"detect", "--machine", held.path()});
    EXPECT_EQ(r.status, 3) << show(r);
    EXPECT_TRUE(r.one_error_line()) << show(r);
    // Pairs are grouped by holder, so each holder is named once after its list. The whole of
    // stderr is compared, including the final newline.
    EXPECT_EQ(r.err,
              "tarqdet: every candidate pair is in use, so no port was probed: 0xa20/0xa30, "
              "0xa24/0xa40, 0xa50/0xa60, 0xa54/0xa70 held by a sound card; 0x1a20/0x1a30, "
              "0x1a24/0x1a40, 0x1a50/0x1a60, 0x1a54/0x1a70 held by another driver\n");
    // Who asked for the details gets the report as well, with the same status.
    const Result j = run({"detect", "--machine", held.path(), "--json"});
    EXPECT_EQ(j.status, 3) << show(j);
    EXPECT_EQ(j.json()["pairs"][7]["state"], "in-use");
}

// The shapes of real kernels' tables: root PCI windows with children, a bridge window, a
// range reserved with the kernel's reserve= option.
TEST(DetectPorts, RootWindowsOfAPciMachineAreSearchedInside) {
    TempFile ports(std::string(0x10000, '\0'));
    // States and owners are indexed by pair. An empty owner means that none is checked for that
    // pair, not that the document must lack one.
    struct Case {
        const char* table;
        std::vector<std::string> states;
        std::vector<std::string> owners;
    } cases[] = {
        {"pc_qemu_reserved.txt",
         {"probed", "probed", "probed", "probed", "in-use", "in-use", "probed", "probed"},
         {"", "", "", "", "reserved", "reserved", "", ""}},
        {"pc_bridges.txt",
         {"probed", "probed", "in-use", "probed", "in-use", "in-use", "in-use", "in-use"},
         {"", "", "pnp 00:0a", "", "PCI Bus 0000:02", "PCI Bus 0000:02", "PCI Bus 0000:02",
          "PCI Bus 0000:02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const Result r =
            run({"detect", "--bus-backend=ports", "--real-hardware", "--port-device", ports.path(),
                 "--ioports", std::string(TARQDET_PORTS_FIXTURES) + "/" + c.table, "--interrupts",
                 std::string(TARQDET_PORTS_FIXTURES) + "/interrupts_ioapic.txt", "--dma",
                 std::string(TARQDET_PORTS_FIXTURES) + "/dma_cascade.txt", "--json", "--trace"});
        // The status is 0 even with five pairs in use, as in the second table, because status 3
        // needs every pair to be in use.
        ASSERT_EQ(r.status, 0) << show(r);
        const auto doc = r.json();
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(doc["pairs"][i]["state"], c.states[i]) << i;
            if (!c.owners[i].empty()) {
                EXPECT_EQ(doc["pairs"][i]["owner"], c.owners[i]) << i;
            }
        }
        bool window_read = false;
        for (const auto& call : doc["trace"]) {
            // 0xa34 lies four ports into pair 0's window at 0xa30. Pair 0 is expected to be free
            // in both tables, so a read there shows that the search went past the usage check to
            // the ports themselves.
            window_read = window_read || (call["call"] == "read" && call["port"] == 0xa34);
        }
        EXPECT_TRUE(window_read) << "pair 0's window is read";
    }
}

// The platform library's own statuses are named, in the text trace and the JSON: a port device
// that reads nothing refuses every read (ERROR_READ_FAULT), a write (ERROR_WRITE_FAULT).
TEST(DetectPorts, ThePlatformLibrarysOwnStatusesAreNamed) {
    // An empty file has no byte at any offset, so reads fail here, whereas the zero-filled files
    // above let them succeed.
    TempFile empty_device("");
    const std::vector<std::string> arguments = {
        "detect",
        "--bus-backend=ports",
        "--real-hardware",
        "--port-device",
        empty_device.path(),
        "--ioports",
        std::string(TARQDET_PORTS_FIXTURES) + "/isa_machine.txt",
        "--trace"};
    const Result text = run(arguments);
    // Failed reads do not fail the command: the search still ends with status 0.
    EXPECT_EQ(text.status, 0) << show(text);
    EXPECT_NE(text.out.find("status 0x1e (ERROR_READ_FAULT)"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("unknown"), std::string::npos) << text.out;
    std::vector<std::string> as_json = arguments;
    as_json.push_back("--json");
    // Collects the distinct status names over usage checks, reads and writes together. The read
    // error must be among them, and no call of any kind may carry the name "unknown".
    std::set<std::string> names;
    const auto doc = run(as_json).json();
    for (const auto& call : doc["trace"]) {
        names.insert(call["status"].get<std::string>());
    }
    EXPECT_TRUE(names.contains("ERROR_READ_FAULT"));
    EXPECT_FALSE(names.contains("unknown"));
}
}  // namespace
}  // namespace host_test
