// `tarqdet claim`: the ranges of the adapters found, or ranges given, and every conflict.
#include <cstdio>
#include <random>

#include "run_host.h"
#include "temp_files.h"

namespace host_test {
namespace {

using Range = std::pair<unsigned, unsigned>;

std::vector<Range> ranges(const nlohmann::json& claims) {
    std::vector<Range> out;
    for (const auto& c : claims) {
        out.emplace_back(c["start"], c["length"]);
    }
    return out;
}

TEST(Claim, ClaimsTheControllerAndWindowOfEveryAdapterFound) {
    const Result r = run({"claim", "--json", "--trace"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = r.json();
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["command"], "claim");
    EXPECT_EQ(doc["from_search"], true);
    EXPECT_EQ(doc["test_only"], false);
    EXPECT_EQ(doc["adapters"].size(), 4u);
    const std::vector<Range> expected = {{0xa20, 4}, {0xa30, 16}, {0xa54, 4},  {0xa70, 16},
                                         {0xa24, 4}, {0xa40, 16}, {0x1a50, 4}, {0x1a60, 16}};
    EXPECT_EQ(ranges(doc["claims"]), expected);
    for (const auto& c : doc["claims"]) {
        EXPECT_EQ(c["result"], "granted") << c.dump();
    }
    EXPECT_EQ(doc["failed"], 0);
    // Each kept claim states the whole set: the last call carries all eight records.
    nlohmann::json last;
    for (const auto& call : doc["trace"]) {
        if (call["call"] == "claim") {
            last = call;
        }
    }
    ASSERT_FALSE(last.is_null());
    ASSERT_EQ(last["records"].size(), 8u);
    EXPECT_EQ(last["records"][7]["kind"], 1);
    EXPECT_EQ(last["records"][7]["start"], 0x1a60);
}

TEST(Claim, RangeHeldByAnotherDriverConflicts) {
    const Result r = run({"claim", "0x300:32"});
    EXPECT_EQ(r.status, 1) << show(r);
    // The range as typed stands beside the range as printed.
    EXPECT_NE(r.out.find("0x300-0x31f     32     command line, typed 0x300:32   conflict: held "
                         "by another driver on ISA bus 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 of 1 claims failed: 0x300-0x31f."), std::string::npos) << r.out;
}

// Interrupts and DMA channels: refused when the machine lists them as held, with the holder
// named; on the ports bus the kernel's lists are the machine's.
TEST(Claim, InterruptsAndDmaChannelsHeldAreRefusedWithTheirHolder) {
    const std::string fixtures = TARQDET_PORTS_FIXTURES;
    TempFile ports(std::string(0x10000, '\0'));
    const std::vector<std::string> on_ports = {"--bus-backend=ports",
                                               "--real-hardware",
                                               "--port-device",
                                               ports.path(),
                                               "--ioports",
                                               fixtures + "/pc_nested.txt",
                                               "--interrupts",
                                               fixtures + "/interrupts_ioapic.txt",
                                               "--dma",
                                               fixtures + "/dma_cascade.txt"};
    // A channel listed without an owner.
    TempFile unnamed_dma(" 3: \n 4: cascade\n");
    std::vector<std::string> on_unnamed = on_ports;
    on_unnamed.back() = unnamed_dma.path();
    const std::string busy = std::string(TARQDET_EXAMPLES) + "/busy.json";
    struct Case {
        std::vector<std::string> where;
        std::string claim, result;
    } cases[] = {
        {on_ports, "irq:1", "conflict: held by i8042 on ISA bus 0"},
        {on_ports, "irq:11", "conflict: held by uhci_hcd:usb1, virtio1 on ISA bus 0"},
        {on_ports, "irq:5", "granted"},
        {on_ports, "dma:4", "conflict: held by cascade on ISA bus 0"},
        {on_ports, "dma:5", "granted"},
        {on_ports, "0x60:1", "conflict: held by keyboard on ISA bus 0"},
        {on_ports, "0xa20:4", "granted"},
        {on_unnamed, "dma:3",
         "conflict: held by a DMA channel user listed in " + unnamed_dma.path() + " on ISA bus 0"},
        {{"--machine", busy},
         "irq:9",
         "conflict: held by the interrupt line of another card on "
         "ISA bus 0"},
        {{"--machine", busy}, "irq:10", "granted"},
        {{"--machine", busy},
         "0x1a24:4",
         "conflict: held by a driver that got there first on "
         "ISA bus 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim + (c.where.size() > 2 ? " on ports" : " on busy.json"));
        std::vector<std::string> arguments = {"claim", "--test", c.claim};
        arguments.insert(arguments.end(), c.where.begin(), c.where.end());
        const Result r = run(arguments);
        EXPECT_EQ(r.status, c.result == "granted" ? 0 : 1) << show(r);
        EXPECT_NE(r.out.find(" " + c.result + "\n"), std::string::npos) << r.out;
    }
    std::vector<std::string> arguments = {"claim", "irq:1", "dma:2", "--json"};
    arguments.insert(arguments.end(), on_ports.begin(), on_ports.end());
    const auto doc = run(arguments).json();
    EXPECT_EQ(doc["claims"][0]["range"], "IRQ 1");
    EXPECT_EQ(doc["claims"][0]["kind"], 2);
    EXPECT_EQ(doc["claims"][0]["held_by"], "i8042");
    EXPECT_EQ(doc["claims"][1]["kind"], 4);
    EXPECT_EQ(doc["claims"][1]["result"], "granted");
    EXPECT_TRUE(doc["claims"][1]["held_by"].is_null());

    for (const std::string bad : {"irq:16", "dma:8", "irq:x"}) {
        const Result r = run({"claim", bad});
        EXPECT_EQ(r.status, 2) << show(r);
        EXPECT_TRUE(r.one_error_line()) << show(r);
    }
}

TEST(Claim, RangesThatOnlyTouchAHeldRangeAreGranted) {
    const Result r = run({"claim", "0x2ff:1", "0x320:16", "--json"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.json()["failed"], 0);
}

TEST(Claim, OverlapWithAnEarlierClaimNamesIt) {
    const Result r = run({"claim", "0xa20:4", "0xa22:4", "0xa24:4", "--json"});
    EXPECT_EQ(r.status, 1) << show(r);
    const auto claims = r.json()["claims"];
    ASSERT_EQ(claims.size(), 3u);
    EXPECT_EQ(claims[0]["result"], "granted");
    EXPECT_EQ(claims[1]["result"], "conflict");
    EXPECT_EQ(claims[1]["status"], "ERROR_SHARING_VIOLATION");
    EXPECT_EQ(claims[1]["status_code"], 32);
    EXPECT_EQ(claims[1]["overlaps"], "0xa20-0xa23");
    EXPECT_EQ(claims[2]["result"], "granted");
    EXPECT_EQ(r.json()["failed"], 1);
}

TEST(Claim, TestedClaimsAreNotKept) {
    const Result r = run({"claim", "--test", "0xa20:4", "0xa20:4"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_NE(r.out.find("none is kept"), std::string::npos) << r.out;
    // Each test claim is given back at once, so the two are tested alone, and the report says
    // so and names the clash a real run would meet.
    EXPECT_NE(r.out.find("\nEach of the 2 claims would be granted alone.\nEach claim was tested "
                         "alone; claimed together, these would clash: 0xa20-0xa23 overlaps "
                         "0xa20-0xa23.\n"),
              std::string::npos)
        << r.out;
    const Result held = run({"claim", "--test", "0x310:4", "--json"});
    EXPECT_EQ(held.status, 1) << show(held);
    EXPECT_EQ(held.json()["test_only"], true);
    ASSERT_EQ(held.json()["claims"].size(), 1u);
    EXPECT_EQ(held.json()["claims"][0]["result"], "conflict");
}

TEST(Claim, OnAMachineFileTheHeldWindowConflicts) {
    const Result r = run({"claim", "--machine", machine("busy.json"), "--json"});
    EXPECT_EQ(r.status, 1) << show(r);
    const auto claims = r.json()["claims"];
    ASSERT_EQ(claims.size(), 2u) << r.out;
    EXPECT_EQ(claims[0]["result"], "granted");
    EXPECT_EQ(claims[1]["start"], 0xa30);
    EXPECT_EQ(claims[1]["result"], "conflict");
    EXPECT_EQ(claims[1]["for"], "DOZE16 at 0xa20 (window)");
}

TEST(Claim, APlatformThatRefusesIsReported) {
    const Result r = run({"claim", "--machine", machine("refusing.json")});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_NE(r.out.find("refused by the platform: ERROR_NOT_ENOUGH_MEMORY (8)"), std::string::npos)
        << r.out;
}

TEST(Claim, OnlyOneTypeAndNothingFound) {
    const Result one = run({"claim", "--type", "DOZE16", "--json"});
    EXPECT_EQ(one.status, 0) << show(one);
    EXPECT_EQ(one.json()["claims"].size(), 4u);
    const Result none = run({"claim", "--bus", "eisa"});
    EXPECT_EQ(none.status, 0) << show(none);
    EXPECT_NE(none.out.find("nothing to claim"), std::string::npos) << none.out;
}

// With --test each claim is tested alone (the module gives it back at once): the report says so
// and names the ranges given that would clash if claimed together, in text and JSON.
TEST(Claim, ATestNamesTheRangesThatWouldClashTogether) {
    const struct {
        std::vector<std::string> ranges;
        std::string summary;
        std::vector<std::string> overlaps;  // per claim, "" for none
    } cases[] = {
        {{"0x400:16", "0x400:16"},
         "Each of the 2 claims would be granted alone.\nEach claim was tested alone; claimed "
         "together, these would clash: 0x400-0x40f overlaps 0x400-0x40f.\n",
         {"", "0x400-0x40f"}},
        {{"irq:5", "dma:3", "irq:5", "dma:3"},
         "Each of the 4 claims would be granted alone.\nEach claim was tested alone; claimed "
         "together, these would clash: IRQ 5 overlaps IRQ 5, DMA 3 overlaps DMA 3.\n",
         {"", "", "IRQ 5", "DMA 3"}},
        {{"0x400:16", "0x410:16"}, "Each of the 2 claims would be granted alone.\n", {"", ""}},
        {{"0x400:16"}, "The claim would be granted.\n", {""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"claim", "--test"};
        arguments.insert(arguments.end(), c.ranges.begin(), c.ranges.end());
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 0) << show(r);
        EXPECT_TRUE(r.out.ends_with("\n" + c.summary)) << r.out;
        arguments.push_back("--json");
        const auto claims = run(arguments).json()["claims"];
        ASSERT_EQ(claims.size(), c.overlaps.size());
        for (size_t i = 0; i < claims.size(); ++i) {
            EXPECT_EQ(claims[i]["result"], "granted");
            EXPECT_EQ(claims[i]["overlaps"],
                      c.overlaps[i].empty() ? nlohmann::json() : nlohmann::json(c.overlaps[i]));
        }
    }
    const Result kept = run({"claim", "0x400:1"});
    EXPECT_NE(kept.out.find("\nThe claim was granted.\n"), std::string::npos) << kept.out;
}

// The trace heading of each claim names what it claims.
TEST(Claim, TheTraceHeadingNamesTheResource) {
    const Result r = run({"claim", "--test", "irq:9", "dma:3", "0x300+4", "--trace"});
    for (const std::string heading :
         {"NcDetectResourceClaim (IRQ 9, test):", "NcDetectResourceClaim (DMA 3, test):",
          "NcDetectResourceClaim (ports 0x300-0x303, test):"}) {
        EXPECT_NE(r.out.find("\n" + heading + "\n"), std::string::npos) << heading << "\n" << r.out;
    }
}

// A search that finds every candidate pair in use claims nothing and says why, as detect does:
// exit 3, one line naming the holders, and with --json the pairs.
TEST(Claim, ASearchWithEveryPairInUseReportsThePairs) {
    tarqdet_test::TempDir dir;
    const std::string all_in_use =
        dir.put("all-in-use.json", R"({"ports_in_use": [{"start": "0xa20", "length": 96},
                                                 {"start": "0x1a20", "length": 96}]})");
    const Result detect = run({"detect", "--machine", all_in_use});
    const Result claim = run({"claim", "--machine", all_in_use});
    EXPECT_EQ(claim.status, 3) << show(claim);
    EXPECT_EQ(claim.err, detect.err);
    EXPECT_TRUE(claim.one_error_line()) << show(claim);
    const auto doc = run({"claim", "--machine", all_in_use, "--json"}).json();
    ASSERT_EQ(doc["pairs"].size(), 8u);
    for (const auto& pair : doc["pairs"]) {
        EXPECT_EQ(pair["state"], "in-use") << pair.dump();
    }
    EXPECT_EQ(doc["pairs"], run({"detect", "--machine", all_in_use, "--json"}).json()["pairs"]);
    // Where some pairs are in use, the text names them as detect's does.
    const std::string left_alone =
        "\nLeft alone, in use (1 of 8 pairs): 0x1a54/0x1a70 held by another driver.\n";
    EXPECT_TRUE(run({"detect"}).out.ends_with(left_alone));
    const Result builtin = run({"claim"});
    EXPECT_EQ(builtin.status, 0) << show(builtin);
    EXPECT_TRUE(builtin.out.ends_with("\n" + left_alone)) << builtin.out;
}

// One run takes at most 256 claims, refused with the reason before anything runs; the most a
// run may make keeps its recording one that a replay reads.
TEST(Claim, ClaimsPerRunAreLimited) {
    tarqdet_test::TempDir dir;
    std::vector<std::string> arguments = {"claim", "-q", "--record", dir.file("most.rec")};
    for (unsigned i = 0; i < 256; ++i) {
        arguments.push_back(std::to_string(0x400 + i) + ":1");
    }
    const Result most = run(arguments);
    EXPECT_EQ(most.status, 0) << show(most);
    EXPECT_EQ(run({"--replay", dir.file("most.rec"), "-q"}).status, 0);
    arguments.push_back("irq:5");
    const Result more = run(arguments);
    EXPECT_EQ(more.status, 2);
    EXPECT_EQ(more.err,
              "tarqdet: claim takes at most 256 ranges in one run (each claim hands every claim "
              "kept so far to the platform again); 257 given\n");
}

// The report's blame against the module's own answers: over random lists of ranges where
// nobody else holds a port, every claim the module refuses is a conflict that names a range
// claimed above it, every range named is one the module granted and would refuse this one
// beside (the module's rule, equal starts included), and no claim the module grants names one.
// The lists are seeded, so a failure repeats.
TEST(Claim, TheReportBlamesExactlyTheClaimsTheModuleRefuses) {
    // The module's rule: same kind, and one range starts where the other does or inside it.
    const auto module_refuses = [](const Range& kept, const Range& next) {
        const uint64_t kept_end = uint64_t{kept.first} + kept.second;
        const uint64_t next_end = uint64_t{next.first} + next.second;
        return next.first == kept.first || (next.first < kept.first && next_end > kept.first) ||
               (next.first > kept.first && kept_end > next.first);
    };
    std::mt19937 random(29);
    for (int list = 0; list < 24; ++list) {
        std::vector<std::string> words = {"claim", "--json"};
        const size_t count = 2 + random() % 9;
        for (size_t i = 0; i < count; ++i) {
            const unsigned start = 0x200 + random() % 0x40;
            const unsigned length = 1 + random() % 12;
            char word[32];
            std::snprintf(word, sizeof word, "0x%x:%u", start, length);
            words.push_back(word);
        }
        const Result r = run(words);
        ASSERT_NE(r.status, 2) << show(r);
        const auto claims = r.json()["claims"];
        ASSERT_EQ(claims.size(), count) << r.out;
        std::vector<Range> granted;
        for (const auto& c : claims) {
            const Range range = {c["start"], c["length"]};
            // The first range granted above that the module refuses this one beside, as the
            // report prints a range ("0x200-0x20b", a single port alone).
            std::string blamed;
            for (const Range& kept : granted) {
                if (blamed.empty() && module_refuses(kept, range)) {
                    char text[32];
                    if (kept.second == 1) {
                        std::snprintf(text, sizeof text, "0x%x", kept.first);
                    } else {
                        std::snprintf(text, sizeof text, "0x%x-0x%x", kept.first,
                                      kept.first + kept.second - 1);
                    }
                    blamed = text;
                }
            }
            EXPECT_EQ(c["result"], blamed.empty() ? "granted" : "conflict") << c.dump();
            EXPECT_EQ(c["overlaps"],
                      blamed.empty() ? nlohmann::json(nullptr) : nlohmann::json(blamed))
                << c.dump();
            if (blamed.empty()) {
                granted.push_back(range);
            }
        }
        EXPECT_EQ(r.status, granted.size() == count ? 0 : 1) << show(r);
    }
}

}  // namespace
}  // namespace host_test
