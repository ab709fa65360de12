// `tarqdet claim`: the ranges of the adapters found, or ranges given, and every conflict.
#include "run_host.h"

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
    EXPECT_NE(r.out.find("All 2 claims would be granted."), std::string::npos) << r.out;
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

}  // namespace
}  // namespace host_test
