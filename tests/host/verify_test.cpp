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
                         "The adapter at 0xa20 reports: IRQ 10, DMA 5 (differs in IRQ).\n"),
              std::string::npos)
        << r.out;

    const Result j = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=6", "--json"});
    EXPECT_EQ(j.status, 1) << show(j);
    const auto doc = j.json();
    EXPECT_EQ(doc["match"], false);
    EXPECT_EQ(doc["status"], "ERROR_INVALID_DATA");
    EXPECT_EQ(doc["status_code"], 13);
    ASSERT_EQ(doc["found"].size(), 1u);
    EXPECT_EQ(doc["found"][0]["type"], nullptr);  // the module's answer does not tell the type
    EXPECT_EQ(doc["found"][0]["io_base"], 0xa20);
    EXPECT_EQ(doc["found"][0]["irq"], 10);
    EXPECT_EQ(doc["found"][0]["dma"], 5);
    EXPECT_EQ(doc["found"][0]["differences"], (std::vector<std::string>{"DMA"}));
}

// The values come from the module's own answer on the verified handle: the calls made are those
// at the verified pair and nowhere else, and they still give the IRQ and DMA that answer there.
TEST(Verify, TouchesOnlyThePairItVerifies) {
    struct Case {
        std::string type, base, irq;
        uint32_t io_base, window;
        int status;
    } cases[] = {
        {"DOZE16", "0xa20", "11", 0xa20, 0xa30, 1},  // answers, differs in IRQ
        {"DOZE16", "0xa20", "10", 0xa20, 0xa30, 0},  // answers and matches
        {"VODU32", "0x1a50", "15", 0x1a50, 0x1a60, 0},
        {"VODU32", "0x1a24", "5", 0x1a24, 0x1a40, 1},  // nothing there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.base);
        const Result r =
            run({"verify", c.type, "IOADDR=" + c.base, "IRQ=" + c.irq, "--json", "--trace"});
        EXPECT_EQ(r.status, c.status) << show(r);
        const auto doc = r.json();
        ASSERT_FALSE(doc["trace"].empty());
        for (const auto& call : doc["trace"]) {
            const uint32_t port = call["port"];
            EXPECT_TRUE((port >= c.io_base && port < c.io_base + 4) ||
                        (port >= c.window && port < c.window + 16))
                << call["text"];
        }
        EXPECT_EQ(doc["identified"], false);
    }
    const Result text = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--trace"});
    EXPECT_NE(text.out.find("Platform calls (157):"), std::string::npos) << text.out;
}

TEST(Verify, IdentifySearchesEveryPairToNameTheType) {
    // The module's check compares base, IRQ and DMA only: a DOZE16 at 0xa54 matches a VODU32
    // request with its settings.  --identify says who answered.
    const Result plain = run({"verify", "VODU32", "IOADDR=0xa54", "IRQ=3", "DMA=6"});
    EXPECT_EQ(plain.status, 0) << show(plain);
    EXPECT_EQ(plain.out.find("Note:"), std::string::npos) << plain.out;
    const Result match =
        run({"verify", "VODU32", "IOADDR=0xa54", "IRQ=3", "DMA=6", "--identify", "--trace"});
    EXPECT_EQ(match.status, 0) << show(match);
    EXPECT_NE(match.out.find(": matches the hardware.\nNote: the adapter at 0xa54 answers as "
                             "DOZE16;"),
              std::string::npos)
        << match.out;
    // The search reaches the other pairs too.
    EXPECT_NE(match.out.find("port 0x1a50"), std::string::npos);
    const Result r = run({"verify", "VODU32", "IOADDR=0xa54", "IRQ=5", "--identify"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_NE(r.out.find("The adapter at 0xa54 reports: DOZE16, IRQ 3, DMA 6 (differs in type, "
                         "IRQ)."),
              std::string::npos)
        << r.out;
}

TEST(Verify, AnEmptyBaseIsProbedABusyOneIsNot) {
    // Pair 2 holds nothing: probed, nothing answers (exit 1).  Pair 7's window is in use, so
    // the module never probes its base: nothing could be checked (exit 3), and the holder is
    // named.
    const Result empty = run({"verify", "VODU32", "IOADDR=0xa50", "IRQ=5"});
    EXPECT_EQ(empty.status, 1) << show(empty);
    EXPECT_NE(empty.out.find("No adapter answers at 0xa50.\n"), std::string::npos) << empty.out;

    const Result busy = run({"verify", "VODU32", "IOADDR=0x1a54", "IRQ=5"});
    EXPECT_EQ(busy.status, 3) << show(busy);
    EXPECT_EQ(busy.out.find("No adapter answers"), std::string::npos) << busy.out;
    EXPECT_NE(busy.out.find("VODU32 IOADDR=0x1a54 IRQ=5: cannot be checked.\nNothing was probed: "
                            "0x1a70-0x1a7f held by another driver, so the module left "
                            "0x1a54/0x1a70 alone.\n"),
              std::string::npos)
        << busy.out;
    const auto doc = run({"verify", "VODU32", "IOADDR=0x1a54", "IRQ=5", "--json"}).json();
    EXPECT_EQ(doc["pair"]["state"], "in-use");
    EXPECT_EQ(doc["pair"]["owner"], "another driver");
    EXPECT_EQ(doc["pair"]["in_use_range"], "0x1a70-0x1a7f");
    EXPECT_EQ(doc["found"], nlohmann::json::array());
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

// The pair of the verified base names the type and token that the --identify search found
// there; a verification alone probes the base without a search, so it names neither.
TEST(Verify, ThePairNamesWhatTheSearchFound) {
    const struct {
        std::vector<std::string> arguments;
        nlohmann::json type;
        nlohmann::json token;
    } cases[] = {
        {{"verify", "DOZE16", "IOADDR=0xa54", "IRQ=3", "--identify", "--json"}, "DOZE16", 3},
        {{"verify", "DOZE16", "IOADDR=0xa54", "IRQ=3", "--json"}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Result r = run(c.arguments);
        ASSERT_EQ(r.status, 0) << show(r);
        const auto pair = r.json()["pair"];
        EXPECT_EQ(pair["state"], "found") << pair.dump();
        EXPECT_EQ(pair["type"], c.type) << pair.dump();
        EXPECT_EQ(pair["token"], c.token) << pair.dump();
    }
}

}  // namespace
}  // namespace host_test
