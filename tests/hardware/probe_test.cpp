// The probe of one candidate pair: usage checks first, then window, recognition and readout,
// and what the adapter record receives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapter_fakes.h"
#include "kavadp.h"
#include "register_bus.h"

using namespace tarqdet_test;

namespace {

// A findable adapter is mounted at this pair wherever a test expects failure, so a false answer
// comes from the condition under test and not from an empty bus.
const BasePair kPair = kPairs[1];

// Every output field starts with a value the probe would not produce for these cases: 4242 is
// neither 1000 nor 1100, and no mounted adapter uses IRQ 99 or DMA 98. An early write on a failing
// path therefore shows up in same().
AdapterInfo info_on(uint32_t interface_type = 2, uint32_t bus_number = 3) {
    AdapterInfo info{};
    info.TypeCode = 4242;
    info.InterfaceType = interface_type;
    info.BusNumber = bus_number;
    info.IoBase = 0x1234;
    info.Irq = 99;
    info.Dma = 98;
    return info;
}

// Compares field by field, so a field added to AdapterInfo has to be added here too, or a failed
// probe could change it unnoticed.
bool same(const AdapterInfo& a, const AdapterInfo& b) {
    return a.TypeCode == b.TypeCode && a.InterfaceType == b.InterfaceType &&
           a.BusNumber == b.BusNumber && a.IoBase == b.IoBase && a.Irq == b.Irq && a.Dma == b.Dma;
}

}  // namespace

// Variant 5 with flag 1 would otherwise be found. The log must hold exactly one entry, which
// proves that the window is not even asked about once the 4-port range is refused.
TEST(KavCheckAdapterAt, BusyFourPortRangeEndsTheProbeAtOnce) {
    RegisterBus bus;
    mount_adapter(bus, kPair, 5, 10, 1);
    bus.busy(kPair.io_base, 4, 0xC0000001);
    AdapterInfo info = info_on();
    const AdapterInfo before = info;
    EXPECT_FALSE(KavCheckAdapterAt(&info, kPair.io_base, kPair.window_base, 1));
    EXPECT_EQ(bus.log(), (std::vector<Access>{Usage(kPair.io_base, 4)}));
    EXPECT_EQ(bus.log()[0].interface_type, 2u);
    EXPECT_EQ(bus.log()[0].bus_number, 3u);
    EXPECT_TRUE(same(info, before));
}

// Comparing the whole log, not just the result, is what rules out a read or write before the
// window check has succeeded.
TEST(KavCheckAdapterAt, BusyWindowEndsTheProbeWithoutPortAccess) {
    RegisterBus bus;
    mount_adapter(bus, kPair, 5, 10, 1);
    bus.busy(kPair.window_base, 16);
    AdapterInfo info = info_on();
    const AdapterInfo before = info;
    EXPECT_FALSE(KavCheckAdapterAt(&info, kPair.io_base, kPair.window_base, 1));
    EXPECT_EQ(bus.log(),
              (std::vector<Access>{Usage(kPair.io_base, 4), Usage(kPair.window_base, 16)}));
    EXPECT_TRUE(same(info, before));
}

TEST(KavCheckAdapterAt, EachVariantAnswersOnlyToItsTypeFlag) {
    struct Case {
        int variant;
        unsigned irq, dma;
        bool found_as_1000, found_as_1100;
    } cases[] = {
        {0, 10, 1, false, false}, {1, 11, 6, true, false}, {2, 3, 0, true, false},
        {3, 10, 0, true, false},  {4, 15, 3, true, false}, {5, 14, 255, false, true},
    };
    for (const Case& c : cases) {
        // 0x100 has a zero low byte, so it would behave like flag 0 if the flag were cut to 8
        // bits. The test requires any nonzero value to select type 1100.
        for (uint32_t flag : {0u, 1u, 0x100u}) {
            RegisterBus bus;
            mount_adapter(bus, kPair, c.variant, c.irq, c.dma);
            AdapterInfo info = info_on();
            const AdapterInfo before = info;
            const bool expected = flag != 0 ? c.found_as_1100 : c.found_as_1000;
            ASSERT_EQ(KavCheckAdapterAt(&info, kPair.io_base, kPair.window_base, flag), expected)
                << "variant " << c.variant << " flag " << flag;
            if (expected) {
                EXPECT_EQ(info.TypeCode, flag != 0 ? 1100u : 1000u);
                EXPECT_EQ(info.IoBase, kPair.io_base)
                    << "the pair's first base, never the moved one";
                EXPECT_EQ(info.Irq, c.irq);
                // Variant 5 passes 255 through to the record unchanged, as the last row of the
                // table shows with IRQ 14.
                EXPECT_EQ(info.Dma, c.dma);
                EXPECT_EQ(info.InterfaceType, 2u);
                EXPECT_EQ(info.BusNumber, 3u);
            } else {
                EXPECT_TRUE(same(info, before)) << "variant " << c.variant;
            }
            for (const Access& a : bus.log()) {
                EXPECT_EQ(a.interface_type, 2u) << a;
                EXPECT_EQ(a.bus_number, 3u) << a;
            }
            // Usage checks come first, in this order, and nothing is claimed.
            ASSERT_GE(bus.log().size(), 2u);
            EXPECT_EQ(bus.log()[0], Usage(kPair.io_base, 4));
            EXPECT_EQ(bus.log()[1], Usage(kPair.window_base, 16));
            // Exactly two checks, so the probe does not ask again later, whether recognition
            // succeeds or fails.
            EXPECT_EQ(bus.count(ND_CALL_USAGE), 2u);
            EXPECT_EQ(bus.count(ND_CALL_CLAIM), 0u);
        }
    }
}

TEST(KavCheckAdapterAt, TypeCodeFollowsTheFlagWhateverItHeld) {
    // Each row starts with the type code of the opposite type, so a code left over from the caller
    // would fail the comparison.
    for (auto [variant, flag, held, expected] :
         {std::tuple{5, 1u, 1000u, 1100u}, std::tuple{4, 0u, 1100u, 1000u}}) {
        RegisterBus bus;
        mount_adapter(bus, kPair, variant, 10, variant == 5 ? 1 : 6);
        AdapterInfo info = info_on();
        info.TypeCode = held;
        ASSERT_TRUE(KavCheckAdapterAt(&info, kPair.io_base, kPair.window_base, flag));
        EXPECT_EQ(info.TypeCode, expected);
    }
}

// A failed probe leaves the record alone but not the hardware: recognition clears bit 6 of the
// second port and does not put it back when the type is wrong. The other seven bits must survive.
TEST(KavCheckAdapterAt, Variant3ProbedForTheWrongTypeLeavesBit6Cleared) {
    RegisterBus bus;
    mount_adapter(bus, kPair, 3, 10, 0);
    const uint8_t saved = bus.peek(kPair.io_base + 1);
    // Without this the final comparison would also pass if the bit had been clear from the start.
    ASSERT_NE(saved & netdtect::sim::kBit6, 0) << "the part's power-on flag";
    AdapterInfo info = info_on();
    EXPECT_FALSE(KavCheckAdapterAt(&info, kPair.io_base, kPair.window_base, 1));
    EXPECT_EQ(bus.peek(kPair.io_base + 1), saved & ~netdtect::sim::kBit6);
}

TEST(KavCheckAdapterAt, WindowFailureStopsBeforeTheController) {
    RegisterBus bus;
    mount_adapter(bus, kPair, 5, 10, 1);
    // A constant answer at window offset 4 makes the window test fail while the controller behind
    // it stays intact.
    bus.reg(kPair.window_base + 4).on_read = [](uint8_t) -> uint8_t { return 0x01; };
    AdapterInfo info = info_on();
    EXPECT_FALSE(KavCheckAdapterAt(&info, kPair.io_base, kPair.window_base, 1));
    for (const Access& a : bus.port_log()) {
        EXPECT_TRUE(a.port >= kPair.window_base && a.port < kPair.window_base + 16) << a;
    }
    // The probe gives up after two window accesses, so this count changes if the window test gains
    // a retry or another step.
    EXPECT_EQ(bus.port_log().size(), 2u);
}
