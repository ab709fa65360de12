// Does a found adapter fight with anything: each adapter's IRQ and DMA channel held against what
// the bus knows others to hold and against the other adapters found, in the text, in the JSON
// document, from a verification, and from a replay that carries the holders or does not.
#include <fstream>
#include <sstream>

#include "run_host.h"
#include "temp_files.h"

namespace host_test {
namespace {

const std::string kConflicts = machine("conflicts.json");

std::vector<std::string> text_conflicts(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("Conflict: ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// conflicts.json: IRQ 3 held by another driver, two adapters on IRQ 10 and DMA 5, two on IRQ 15
// with DMA 255 (no channel), DMA 0 held while an adapter has none, and IRQ 10 held on another
// bus.  One line per conflict after the adapters; the exit status stays 0.
TEST(Conflicts, EachIsOneLineAfterTheAdapters) {
    const Result r = run({"detect", "--machine", kConflicts});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::string file = " (resources_held in " + kConflicts + ").";
    EXPECT_EQ(text_conflicts(r.out),
              (std::vector<std::string>{
                  "Conflict: DOZE16 at 0xa54 reports IRQ 3, which a serial port holds" + file,
                  "Conflict: VODU32 at 0xa24 reports IRQ 10, which DOZE16 at 0xa20 reports too.",
                  "Conflict: VODU32 at 0xa24 reports DMA 5, which DOZE16 at 0xa20 reports too.",
                  "Conflict: VODU32 at 0x1a50 reports IRQ 15, which VODU32 at 0x1a24 reports "
                  "too.",
              }));
    // After the adapters' count line, before the table of pairs.
    const Result verbose = run({"detect", "-v", "--machine", kConflicts});
    EXPECT_LT(verbose.out.find("5 adapters found"), verbose.out.find("Conflict: "));
    EXPECT_LT(verbose.out.find("Conflict: "), verbose.out.find("PAIR  I/O BASE"));
    // Machines whose adapters meet nobody print no such line.
    for (const std::string& quiet : {std::string(), std::string(TARQDET_EXAMPLES) + "/demo.json"}) {
        std::vector<std::string> arguments = {"detect"};
        if (!quiet.empty()) {
            arguments.insert(arguments.end(), {"--machine", quiet});
        }
        EXPECT_TRUE(text_conflicts(run(arguments).out).empty()) << quiet;
    }
}

TEST(Conflicts, TheJsonDocumentListsThem) {
    const Result r = run({"detect", "--json", "--machine", kConflicts});
    ASSERT_EQ(r.status, 0) << show(r);
    const nlohmann::json conflicts = r.json().at("conflicts");
    ASSERT_EQ(conflicts.size(), 4u) << conflicts.dump(2);
    EXPECT_EQ(conflicts[0], nlohmann::json::parse(R"({
        "adapter": {"type": "DOZE16", "io_base": 2644, "io_base_hex": "0xa54"},
        "resource": "irq", "number": 3, "holder": "a serial port",
        "source": "resources_held in )" + kConflicts +
                                                  R"(", "holder_io_base": null})"));
    EXPECT_EQ(conflicts[2].at("resource"), "dma");
    EXPECT_EQ(conflicts[2].at("holder"), "DOZE16 at 0xa20");
    EXPECT_EQ(conflicts[2].at("source"), "adapters found");
    EXPECT_EQ(conflicts[2].at("holder_io_base"), 0xA20);
    // Always there, empty when there is none.
    EXPECT_EQ(run({"detect", "--json"}).json().at("conflicts"), nlohmann::json::array());
}

// verify reports the conflicts of the adapter it verified, as its probe read it, on a match and
// on a mismatch alike; an adapter that does not answer has none.
TEST(Conflicts, VerifyReportsItsAdaptersOwn) {
    struct Case {
        std::vector<std::string> settings;
        int status;
        std::vector<std::string> lines;
    };
    const std::string file = " (resources_held in " + kConflicts + ").";
    const std::vector<Case> cases = {
        {{"DOZE16", "IOADDR=0xa54", "IRQ=3", "DMA=none"},
         0,
         {"Conflict: DOZE16 at 0xa54 reports IRQ 3, which a serial port holds" + file}},
        {{"DOZE16", "IOADDR=0xa54", "IRQ=9"},
         1,
         {"Conflict: DOZE16 at 0xa54 reports IRQ 3, which a serial port holds" + file}},
        {{"DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=5"}, 0, {}},
        {{"DOZE16", "IOADDR=0xa50", "IRQ=3"}, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"verify"};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        arguments.insert(arguments.end(), {"--machine", kConflicts});
        SCOPED_TRACE(c.settings[1]);
        const Result r = run(arguments);
        EXPECT_EQ(r.status, c.status) << show(r);
        EXPECT_EQ(text_conflicts(r.out), c.lines);
        arguments.push_back("--json");
        EXPECT_EQ(run(arguments).json().at("conflicts").size(), c.lines.size());
    }
}

// A recording carries the holders the live run knew, so its replay finds the same conflicts
// without the machine; one of format version 2 carries none, and its replay finds only what
// the adapters say of each other.
TEST(Conflicts, AReplayChecksAgainstTheRecordedHolders) {
    const tarqdet_test::TempDir dir;
    const std::string recording = dir.file("conflicts.rec");
    const Result live = run({"detect", "--machine", kConflicts, "--record", recording});
    ASSERT_EQ(live.status, 0) << show(live);
    const Result replay = run({"--replay", recording});
    EXPECT_EQ(replay.status, 0) << show(replay);
    EXPECT_EQ(text_conflicts(replay.out), text_conflicts(live.out));
    EXPECT_EQ(text_conflicts(live.out).size(), 4u);

    const Result old =
        run({"--replay", std::string(TARQDET_REPLAY_FIXTURES) + "/version-2/busy.rec", "--json"});
    EXPECT_EQ(old.status, 0) << show(old);
    EXPECT_EQ(old.json().at("conflicts"), nlohmann::json::array());
    const Result now = run({"--replay", std::string(TARQDET_REPLAY_FIXTURES) + "/busy.rec"});
    EXPECT_EQ(text_conflicts(now.out),
              (std::vector<std::string>{"Conflict: VODU32 at 0x1a24 reports IRQ 9, which the "
                                        "interrupt line of another card holds (resources_held "
                                        "in examples/busy.json)."}));
}

// A run on the real ports reads the kernel's lists: a recording of one, with the adapters of the
// built-in machine, finds DOZE16's IRQ 10 held by eth0 and DOZE16's DMA 6 by parport0, as the
// lists name them, with the file each was read from.
TEST(Conflicts, TheKernelsListsOnTheRealPorts) {
    const tarqdet_test::TempDir dir;
    const std::string port = dir.put("port", std::string(0x10000, '\xff'));
    const std::string interrupts = std::string(TARQDET_PORTS_FIXTURES) + "/interrupts_conflict.txt";
    const std::string dma = std::string(TARQDET_PORTS_FIXTURES) + "/dma_conflict.txt";
    const std::string on_ports = dir.file("ports.rec");
    const Result ports =
        run({"detect", "--bus-backend=ports", "--real-hardware", "--port-device", port, "--ioports",
             std::string(TARQDET_PORTS_FIXTURES) + "/isa_machine.txt", "--interrupts", interrupts,
             "--dma", dma, "--record", on_ports});
    ASSERT_EQ(ports.status, 0) << show(ports);
    // The file holds nothing that answers; the built-in machine's calls with the kernel's holders
    // stand for a real machine with these adapters.
    std::string held;
    std::istringstream lines(tarqdet_test::read_file(on_ports));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("held ")) {
            held += line + "\n";
        }
    }
    EXPECT_NE(held.find("held irq 0xa-0xa depth 0x0 source " + interrupts + " by eth0\n"),
              std::string::npos)
        << held;
    std::string spliced;
    std::istringstream builtin(
        tarqdet_test::read_file(std::string(TARQDET_REPLAY_FIXTURES) + "/builtin.rec"));
    for (std::string line; std::getline(builtin, line);) {
        if (line.starts_with("held ")) {
            continue;
        }
        spliced += line + "\n";
        if (line.starts_with("command ")) {
            spliced += held;
        }
    }
    const Result replay = run({"--replay", dir.put("spliced.rec", spliced)});
    EXPECT_EQ(replay.status, 0) << show(replay);
    EXPECT_EQ(
        text_conflicts(replay.out),
        (std::vector<std::string>{
            "Conflict: DOZE16 at 0xa20 reports IRQ 10, which eth0 holds (" + interrupts + ").",
            "Conflict: DOZE16 at 0xa54 reports DMA 6, which parport0 holds (" + dma + ").",
        }));
}

}  // namespace
}  // namespace host_test
