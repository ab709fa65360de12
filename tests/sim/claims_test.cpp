// The machine's side of resource claims and port-usage checks: held ranges, the refuse knob,
// and the granted set that each claim call replaces.  Then the module's claim registry against
// such a machine, end to end.
#include <gtest/gtest.h>

#include <vector>

#include "installed_machine.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"

namespace {

using netdtect::sim::load_machine_text;

// The fields run interface type, bus number, kind, start, length, attributes. The fixed 1, 0, 1
// match the held entries of the first test, so with this helper only start and length decide
// whether a record meets a held range.
NdResourceRecord port_record(uint32_t start, uint32_t length) {
    return {1, 0, 1, start, length, 0};
}

struct ClaimCase {
    const char* what;
    NdResourceRecord record;
    uint32_t status;
};

TEST(Claims, RecordsAgainstHeldRanges) {
    // Held: ISA bus 0 ports 0x300-0x31F, and one unit at the very top of the 32-bit space.
    auto machine = load_machine_text(R"({"resources_held": [
        {"interface_type": 1, "bus_number": 0, "kind": 1, "start": "0x300", "length": 32},
        {"interface_type": 1, "bus_number": 0, "kind": 1, "start": "0xffffffff", "length": 1}]})",
                                     "claims");
    // The held ports 0x300 with length 32 end at 0x31F, so 0x2F0 + 0x10 stops at 0x2FF and passes.
    // A zero-length record is still refused when its start lies in a held range. At the top,
    // 0xFFFFFF00 + 0xFF stops at 0xFFFFFFFE, one short of the held unit. The end of 0xFFFFFFF0 +
    // 0x400 would wrap to 0x3F0 in 32 bits and lose the conflict.
    const ClaimCase cases[] = {
        {"inside", port_record(0x310, 4), STATUS_CONFLICTING_ADDRESSES},
        {"covering", port_record(0x200, 0x200), STATUS_CONFLICTING_ADDRESSES},
        {"last unit", port_record(0x31F, 1), STATUS_CONFLICTING_ADDRESSES},
        {"ends where held starts", port_record(0x2F0, 0x10), 0},
        {"starts where held ends", port_record(0x320, 8), 0},
        {"zero length inside", port_record(0x300, 0), STATUS_CONFLICTING_ADDRESSES},
        {"zero length at the end", port_record(0x320, 0), 0},
        {"other kind", {1, 0, 2, 0x310, 4, 0}, 0},
        {"other bus number", {1, 1, 1, 0x310, 4, 0}, 0},
        {"other interface type", {2, 0, 1, 0x310, 4, 0}, 0},
        {"near the top, no wrap-around", port_record(0xFFFFFF00, 0xFF), 0},
        {"reaching the top", port_record(0xFFFFFF00, 0x100), STATUS_CONFLICTING_ADDRESSES},
        {"past the top still meets the top unit", port_record(0xFFFFFFF0, 0x400),
         STATUS_CONFLICTING_ADDRESSES},
    };
    // All cases share one machine. A grant made for an earlier case must not count against a later
    // one: 0x320 is granted with length 8 and then asked for again with length 0.
    for (const ClaimCase& c : cases) {
        EXPECT_EQ(machine->claim({&c.record, 1}), c.status) << c.what;
    }
    // Low ranges must not be found by a record that would wrap in 32 bits.
    auto low =
        load_machine_text(R"({"resources_held": [{"kind": 1, "start": 0, "length": 16}]})", "low");
    // 0xFFFFFFF8 + 0x10 is 0x100000008. Taken modulo 2^32, the record would also cover 0 to 7,
    // inside the held 0 to 15.
    const NdResourceRecord wrapping = port_record(0xFFFFFFF8, 0x10);
    EXPECT_EQ(low->claim({&wrapping, 1}), 0u);
}

TEST(Claims, EachGrantedCallReplacesTheSetAndARefusalKeepsTheOldOne) {
    // The held entry names no interface type or bus, yet it must meet the ISA bus 0 records used
    // here.
    auto machine = load_machine_text(
        R"({"resources_held": [{"kind": 1, "start": "0x300", "length": 32}]})", "claims");
    const std::vector<NdResourceRecord> two = {port_record(0x280, 16), port_record(0x2A0, 8)};
    ASSERT_EQ(machine->claim(two), 0u);
    ASSERT_EQ(machine->granted_claims().size(), 2u);
    EXPECT_EQ(machine->granted_claims()[1].Start, 0x2A0u);

    // The first two records repeat what is already granted, so only the third, the first held
    // port, can cause the refusal. One conflicting record refuses the whole call.
    const std::vector<NdResourceRecord> conflicting = {two[0], two[1], port_record(0x300, 1)};
    EXPECT_EQ(machine->claim(conflicting), STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(machine->granted_claims().size(), 2u);

    ASSERT_EQ(machine->claim(std::span(two).first(1)), 0u);
    EXPECT_EQ(machine->granted_claims().size(), 1u) << "a shorter set gives up the rest";
    // An empty set is a valid call: it is granted and releases everything.
    ASSERT_EQ(machine->claim({}), 0u);
    EXPECT_TRUE(machine->granted_claims().empty());
}

// This machine lists no held range, so the refusal comes from the knob alone. It also answers the
// empty call, so not even a release is granted.
TEST(Claims, RefuseStatusAnswersEveryCall) {
    auto machine = load_machine_text(R"({"claims": {"refuse_status": "0xc0000001"}})", "refuse");
    const NdResourceRecord record = port_record(0x280, 16);
    EXPECT_EQ(machine->claim({&record, 1}), 0xC0000001u);
    EXPECT_EQ(machine->claim({}), 0xC0000001u);
    EXPECT_TRUE(machine->granted_claims().empty());
}

TEST(PortUsage, AnyOverlapWithARangeInUseOnThisBus) {
    // The ranges in use carry no bus of their own and belong to the machine's bus, EISA 1.
    auto machine = load_machine_text(
        R"({"bus": {"type": "eisa", "number": 1},
            "ports_in_use": [{"start": "0xa30", "length": 16}]})",
        "usage");
    struct Case {
        uint32_t it, bn, port, length, status;
    };
    // The range in use is 0xA30 to 0xA3F. 0xA20 + 17 ends on 0xA30 and conflicts, while 0xA2C + 4
    // ends at 0xA2F and passes. The last two cases repeat the conflicting range under another
    // interface type or bus number.
    for (const Case& c :
         {Case{2, 1, 0xA30, 16, STATUS_CONFLICTING_ADDRESSES},
          Case{2, 1, 0xA20, 17, STATUS_CONFLICTING_ADDRESSES},
          Case{2, 1, 0xA3F, 1, STATUS_CONFLICTING_ADDRESSES}, Case{2, 1, 0xA2C, 4, 0},
          Case{2, 1, 0xA40, 16, 0}, Case{1, 1, 0xA30, 16, 0}, Case{2, 0, 0xA30, 16, 0}}) {
        EXPECT_EQ(machine->check_usage(c.it, c.bn, c.port, c.length), c.status)
            << c.it << "/" << c.bn << " 0x" << std::hex << c.port << "+" << c.length;
    }
}

// ---- The module's registry, through the platform routines, against a machine.  The registry
// is the module's own and outlives each machine, so every test starts and ends with it empty
// (detach frees it).
class ModuleClaims : public testing::Test {
  protected:
    // Claims left by an earlier test in the same process would otherwise be sent along with this
    // test's first claim.
    void SetUp() override { NcDetectInitialInit(nullptr, 0, nullptr); }
    void TearDown() override { NcDetectInitialInit(nullptr, 0, nullptr); }
};

// Each machine call replaces the granted set, so the registry has to send its kept claims along
// with a new one. The machine's granted set therefore shows what was last restated.
TEST_F(ModuleClaims, HeldRangeIsASharingViolationAndTheKeptSetIsRestated) {
    sim_test::InstalledMachine machine(netdtect::sim::builtin_machine_text());
    EXPECT_EQ(NcDetectResourceClaim(1, 0, 1, 0x280, 16, 0, 1), NO_ERROR);
    EXPECT_EQ(NcDetectResourceClaim(1, 0, 1, 0x310, 4, 0, 1), ERROR_SHARING_VIOLATION)
        << "the built-in machine holds 0x300-0x31f for another driver";
    ASSERT_EQ(machine->granted_claims().size(), 1u);
    EXPECT_EQ(machine->granted_claims()[0].Start, 0x280u);

    // The last argument is 0, so the claim is tried but not kept. The machine grants it at first,
    // and only a further call with the kept set brings the count back to one.
    EXPECT_EQ(NcDetectResourceClaim(1, 0, 1, 0x320, 4, 7, 0), NO_ERROR) << "a test only";
    ASSERT_EQ(machine->granted_claims().size(), 1u) << "the tested claim is given up again";
    EXPECT_EQ(NcDetectResourceClaim(1, 0, 1, 0x320, 4, 7, 1), NO_ERROR);
    ASSERT_EQ(machine->granted_claims().size(), 2u);
    EXPECT_EQ(machine->granted_claims()[1].Attributes, 7u);
}

// Only an address conflict becomes a sharing violation; this other failure status is reported as
// lack of memory.
TEST_F(ModuleClaims, RefusedClaimsAreNotEnoughMemory) {
    sim_test::InstalledMachine machine(R"({"claims": {"refuse_status": "0xc0000001"}})");
    EXPECT_EQ(NcDetectResourceClaim(1, 0, 1, 0x280, 16, 0, 1), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(machine->granted_claims().empty());
}

}  // namespace
