// `tarqdet verify TYPE IOADDR=... IRQ=... [DMA=...]` against the built-in machine.
#include "run_host.h"

namespace host_test {
namespace {

TEST(Verify, MatchingConfigurationsExitZero) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=5"},
             {"DOZE16", "IOADDR=2592", "IRQ=10"},  // decimal base, no DMA test
             {"DOZE16", "irq=3", "ioaddr=0xA54", "dma=6"},
             {"VODU32", "IOADDR=0x1a50", "IRQ=15", "DMA=255"},
         }) {
        std::vector<std::string> all = {"verify"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const Result r = run(all);
        EXPECT_EQ(r.status, 0) << arguments[1] << "\n" << show(r);
        EXPECT_NE(r.out.find(": matches the hardware."), std::string::npos) << r.out;
    }
}

TEST(Verify, JsonOfAMatchShowsTheListHandedToTheModule) {
    const Result r = run({"verify", "VODU32", "IOADDR=6736", "IRQ=15", "DMA=255", "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = r.json();
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["command"], "verify");
    EXPECT_EQ(doc["match"], true);
    EXPECT_EQ(doc["status"], "NO_ERROR");
    EXPECT_EQ(doc["status_code"], 0);
    EXPECT_EQ(doc["type"], "VODU32");
    EXPECT_EQ(doc["configuration_list"],
              (std::vector<std::string>{"IOADDR", "0x1a50", "IRQ", "15", "DMA", "255"}));
    EXPECT_EQ(doc["requested"]["dma_state"], "unusable");
    ASSERT_EQ(doc["found"].size(), 1u);
    EXPECT_EQ(doc["found"][0]["differences"], nlohmann::json::array());
}

TEST(Verify, MismatchSaysWhatTheAdapterAtThatBaseReports) {
    const Result r = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=11", "DMA=5"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("DOZE16 IOADDR=0xa20 IRQ=11 DMA=5: does not match the hardware.\n"
                         "The adapter at 0xa20 reports: DOZE16, IRQ 10, DMA 5 (differs in IRQ).\n"),
              std::string::npos)
        << r.out;

    const Result j = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=6", "--json"});
    EXPECT_EQ(j.status, 1) << show(j);
    const auto doc = j.json();
    EXPECT_EQ(doc["match"], false);
    EXPECT_EQ(doc["status"], "ERROR_INVALID_DATA");
    EXPECT_EQ(doc["status_code"], 13);
    ASSERT_EQ(doc["found"].size(), 1u);
    EXPECT_EQ(doc["found"][0]["io_base"], 0xa20);
    EXPECT_EQ(doc["found"][0]["irq"], 10);
    EXPECT_EQ(doc["found"][0]["dma"], 5);
    EXPECT_EQ(doc["found"][0]["differences"], (std::vector<std::string>{"DMA"}));
}

TEST(Verify, TheOtherTypeAnsweringIsNamed) {
    // The module's check compares base, IRQ and DMA only: a DOZE16 at 0xa54 matches a VODU32
    // request with its settings.  The host says who answered.
    const Result match = run({"verify", "VODU32", "IOADDR=0xa54", "IRQ=3", "DMA=6"});
    EXPECT_EQ(match.status, 0) << show(match);
    EXPECT_NE(match.out.find(": matches the hardware.\nNote: the adapter at 0xa54 answers as "
                             "DOZE16;"),
              std::string::npos)
        << match.out;
    const Result r = run({"verify", "VODU32", "IOADDR=0xa54", "IRQ=5"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_NE(r.out.find("The adapter at 0xa54 reports: DOZE16, IRQ 3, DMA 6 (differs in type, "
                         "IRQ)."),
              std::string::npos)
        << r.out;
}

TEST(Verify, MismatchAtAnEmptyOrBusyBase) {
    // Pair 2 holds nothing; pair 7's window is in use, so its base is never probed.
    for (const std::string base : {"0xa50", "0x1a54"}) {
        const Result r = run({"verify", "VODU32", "IOADDR=" + base, "IRQ=5"});
        EXPECT_EQ(r.status, 1) << show(r);
        EXPECT_NE(r.out.find("No adapter answers at " + base + ".\n"), std::string::npos) << r.out;
    }
}

TEST(Verify, BaseOutsideTheCandidatesIsExplainedAndNeverProbed) {
    const Result r = run({"verify", "DOZE16", "IOADDR=0x300", "IRQ=5", "--json", "--trace"});
    EXPECT_EQ(r.status, 1) << show(r);
    const auto doc = r.json();
    EXPECT_EQ(doc["candidate_base"], false);
    EXPECT_EQ(doc["trace"], nlohmann::json::array());
    const Result text = run({"verify", "DOZE16", "IOADDR=0x300", "IRQ=5"});
    EXPECT_NE(text.out.find("0x300 is none of the module's candidate I/O bases"), std::string::npos)
        << text.out;
}

TEST(Verify, RunsOnAMachineFile) {
    const Result r = run({"verify", "VODU32", "IOADDR=0x1a24", "IRQ=7", "DMA=1", "--machine",
                          machine("eisa.json"), "--bus", "eisa", "--bus-number", "1"});
    EXPECT_EQ(r.status, 0) << show(r);
    // The file's own bus is the default; another bus given finds nothing there, and says so.
    const Result own_bus = run(
        {"verify", "VODU32", "IOADDR=0x1a24", "IRQ=7", "DMA=1", "--machine", machine("eisa.json")});
    EXPECT_EQ(own_bus.status, 0) << show(own_bus);
    const Result wrong_bus = run({"verify", "VODU32", "IOADDR=0x1a24", "IRQ=7", "DMA=1",
                                  "--machine", machine("eisa.json"), "--bus", "isa"});
    EXPECT_EQ(wrong_bus.status, 1) << show(wrong_bus);
    EXPECT_NE(wrong_bus.out.find("Note: this machine's adapters sit on EISA bus 1; the bus given "
                                 "searches ISA bus 0.\n"),
              std::string::npos)
        << wrong_bus.out;
}

}  // namespace
}  // namespace host_test
