// The perf measure's arithmetic: how a callgrind dump is split by object, and how the figures
// are held against the budget.  The measure itself runs in the perf leg (tests/bench/perf.sh).
#include "perf_profile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using tarqdet_perf::ObjectSplit;
using tarqdet_perf::Workload;

// Turns a literal into a stream so that each case can state its dump in place. An exception thrown
// by parse_callgrind passes straight through, which the refusal test needs.
ObjectSplit parse(const std::string& text) {
    std::istringstream in(text);
    return tarqdet_perf::parse_callgrind(in);
}

// A dump in callgrind's own shape: names given once with their id and then by id alone, cost
// lines after fn=, and a call's inclusive cost on the line after calls=.
const char* const kDump = R"(# callgrind format
version: 1
creator: callgrind-3.19.0
desc: Trigger: Client Request: detect builtin
positions: line
events: Ir
summary: 1000

ob=(1) /build/bin/tarqdet_perf
fl=(1) ???
fn=(1) main
0 10
cob=(2) /build/lib/libtarqdet.so.1.0.0
cfn=(2) NcDetectFirstNext
calls=1 0
0 960

ob=(2)
fn=(2)
0 300
cob=(3) /build/lib/libnetdtect.so.1.0.0
cfn=(3) DetectReadPortUchar
calls=10 0
0 500
cob=(4) /usr/lib/x86_64-linux-gnu/libc.so.6
cfn=(4) malloc
calls=1 0
0 60
cfn=(5) ReadWindowWord
calls=2 0
0 100

fn=(5)
0 100

ob=(3)
fn=(3)
0 470
cob=(4)
cfn=(6) memcpy
calls=1 0
0 30

ob=(4)
fn=(4)
0 60
fn=(6)
0 30
)";

// Ids are shared between the caller and callee forms: object 2 gets its name on a cob= line and is
// later used as ob=(2) alone, and function 5 is named on cfn= and used as fn=(5). A parser that
// learned names only from ob= and fn= would fail on this dump.
TEST(PerfProfile, SplitsByTheObjectWhoseCodeRan) {
    const ObjectSplit split = parse(kDump);
    EXPECT_EQ(split.description, "Client Request: detect builtin");
    // The module's own 300 + 100, the platform's 470; the driver's 10, malloc's 60 and
    // memcpy's 30 are the rest.  A call's inclusive cost is not counted again.
    EXPECT_EQ(split.module, 400u);
    // If the lines after calls= were counted too, the module would gain 500 + 60 + 100 and come to
    // 1060 instead of 400.
    EXPECT_EQ(split.platform, 470u);
    EXPECT_EQ(split.rest, 100u);
}

TEST(PerfProfile, RefusesWhatItCannotFollow) {
    // The text has no cost line, so the events line by itself must cause the refusal. With two
    // events a cost line would carry two numbers, and the split counts Ir only.
    EXPECT_THROW(parse("positions: line\nevents: Ir Dr\n"), std::runtime_error)
        << "a dump with other events";
    EXPECT_THROW(parse("fn=(1) main\n0 10\n"), std::runtime_error) << "no events line";
    // Without a name for id 7 there is no file name to give to owner_of, so the costs that follow
    // could not be assigned.
    EXPECT_THROW(parse("events: Ir\nob=(7)\n"), std::runtime_error) << "an id never named";
    EXPECT_THROW(parse("events: Ir\njump=1 10\n"), std::runtime_error) << "jumps collected";
}

TEST(PerfProfile, OwnersByFileName) {
    EXPECT_EQ(tarqdet_perf::owner_of("/x/lib/libtarqdet.so.1.0.0"), tarqdet_perf::Owner::Module);
    EXPECT_EQ(tarqdet_perf::owner_of("/x/lib/libnetdtect.so.1"), tarqdet_perf::Owner::Platform);
    EXPECT_EQ(tarqdet_perf::owner_of("/x/bin/tarqdet_perf"), tarqdet_perf::Owner::Rest);
    // The directory holds the module's name but the file is libc, so only the last part of the
    // path may decide.
    EXPECT_EQ(tarqdet_perf::owner_of("/x/libtarqdet_extra/libc.so.6"), tarqdet_perf::Owner::Rest);
}

// One unit with 1000 accesses, so a per-access figure is the count divided by 1000: 20000
// instructions give 20.00.
Workload detection(uint64_t module, uint64_t platform) {
    return Workload{"detect builtin", "detection", 1, 1000, ObjectSplit{module, platform, 0, ""}};
}

// A claim run makes no port access, so its figure is taken per claim: 50000 over 100 units is 500.
// The platform's share stays fixed at 3000, so these cases vary the module's figure alone.
Workload claims(uint64_t module) {
    return Workload{"claims 100", "claim", 100, 0, ObjectSplit{module, 3000, 0, ""}};
}

TEST(PerfBudget, HoldsEachFigureToTenPerCentAboveItsBudget) {
    const nlohmann::json budget =
        tarqdet_perf::make_budget({detection(20000, 30000), claims(50000)});
    EXPECT_EQ(budget["workloads"]["detect builtin"]["platform_per_access"], 30.0);
    EXPECT_EQ(budget["workloads"]["claims 100"]["module_per_claim"], 500.0);

    struct Case {
        const char* what;
        Workload detect;
        Workload claim;
        size_t problems;
    };
    // The limit itself still passes: 22.0 against 20.0, 33.0 against 30.0 and 550 against 500 are
    // exactly ten per cent up. The last case counts three problems, because both detection figures
    // and the module's per-claim figure are over, while the claim run's platform count has not
    // changed.
    const Case cases[] = {
        {"the same figures", detection(20000, 30000), claims(50000), 0},
        {"lower figures", detection(15000, 20000), claims(1000), 0},
        {"exactly 10 % more", detection(22000, 33000), claims(55000), 0},
        {"the platform 11 % more", detection(20000, 33300), claims(50000), 1},
        {"the registry 11 % more", detection(20000, 30000), claims(55500), 1},
        {"everything far more", detection(40000, 60000), claims(99000), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarqdet_perf::over_budget({c.detect, c.claim}, budget).size(), c.problems)
            << c.what;
    }
    const auto problems =
        tarqdet_perf::over_budget({detection(20000, 33300), claims(50000)}, budget);
    ASSERT_EQ(problems.size(), 1u);
    // The whole text is compared, so the wording and the rounding are fixed as well. The
    // percentage is relative to the budget: 33.30 / 30.00 is 11.0 % more.
    EXPECT_EQ(problems[0],
              "detect builtin: platform_per_access rose from 30.00 to 33.30 (+11.0 %; at most "
              "+10 % allowed)");
}

TEST(PerfBudget, AWorkloadWithoutBudgetOrABudgetWithoutWorkloadFails) {
    const nlohmann::json budget = tarqdet_perf::make_budget({detection(20000, 30000)});
    // A single instruction for 100 claims is far too cheap to exceed a limit, so the one problem
    // can come only from the missing entry.
    const auto extra = tarqdet_perf::over_budget({detection(20000, 30000), claims(1)}, budget);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_NE(extra[0].find("claims 100: no budget"), std::string::npos) << extra[0];
    // The reverse case: an entry whose workload was not run is a problem too, so a workload that
    // drops out of the measure does not pass unnoticed.
    const auto missing = tarqdet_perf::over_budget({}, budget);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("no such workload ran"), std::string::npos) << missing[0];
}

// A whole process is held by its instructions in all, whoever ran them, and never above the
// ceiling its entry names, even within its ten per cent.
TEST(PerfBudget, AWholeProcessIsHeldByItsTotalAndItsCeiling) {
    // Module and platform add a fixed 500000, so the total is that plus `rest`. Varying only
    // `rest` shows that its instructions count towards the budget here.
    const auto process = [](uint64_t rest) {
        return Workload{"detect builtin process", tarqdet_perf::kProcessUnit, 1, 0,
                        ObjectSplit{100000, 400000, rest, ""}};
    };
    nlohmann::json budget = tarqdet_perf::make_budget({process(2500000)});
    EXPECT_EQ(budget["workloads"]["detect builtin process"]["instructions"], 3000000.0);
    // 3300000 in all is exactly ten per cent above 3000000 and passes; the next line's 3400000
    // does not.
    EXPECT_TRUE(tarqdet_perf::over_budget({process(2800000)}, budget).empty());
    EXPECT_EQ(tarqdet_perf::over_budget({process(2900000)}, budget).size(), 1u);

    // The ceiling lies below the 3300000 that the tolerance alone would allow, so it becomes the
    // tighter limit.
    budget["workloads"]["detect builtin process"]["at_most"] = 3200000;
    EXPECT_TRUE(tarqdet_perf::over_budget({process(2700000)}, budget).empty());
    // 2700000 gives 3200000, which equals the ceiling and passes. 2750000 gives 3250000, about 8.3
    // % over the budget, so the tolerance holds and only the ceiling is reported.
    const auto problems = tarqdet_perf::over_budget({process(2750000)}, budget);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0],
              "detect builtin process: instructions is 3250000, above its ceiling of 3200000");
}

TEST(PerfBudget, TheTableIsTheSameForTheSameCounts) {
    const std::string table = tarqdet_perf::format_table({detection(17800, 29400), claims(900)});
    EXPECT_EQ(table, tarqdet_perf::format_table({detection(17800, 29400), claims(900)}));
    // 17800 instructions over 1000 accesses print as 17.80, with two decimals.
    EXPECT_NE(table.find("17.80"), std::string::npos) << table;
    EXPECT_NE(table.find("29.40"), std::string::npos) << table;
    EXPECT_NE(table.find("claims 100"), std::string::npos) << table;
}

}  // namespace
