// The module's own probe, recognition and readout run against the simulated controllers: each
// variant must come out as exactly that variant, report the IRQ and DMA it was configured with,
// and be left with the registers the module is meant to leave.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "installed_machine.h"
#include "kavadp.h"

namespace {

using netdtect::sim::allowed_dmas;
using netdtect::sim::allowed_irqs;
using netdtect::sim::Controller;
using netdtect::sim::IndexedController;
using sim_test::InstalledMachine;

constexpr uint32_t kIsa = 1;

// Splices fields into an adapter at pair 2. A comma already stands before fields, so it must not
// be empty or bring its own. extra continues the top-level object and does need a leading comma,
// as the "ports_in_use" text further down has.
std::string one_adapter(const std::string& fields, const std::string& extra = "") {
    return R"({"adapters": [{"pair": 2, )" + fields + "}]" + extra + "}";
}

// These are pair 2's ports, tied to the "pair": 2 in one_adapter: the controller takes 0xA50-0xA53
// and the 16-port window 0xA60-0xA6F. Changing one without the other would aim the probe at empty
// ports.
constexpr uint32_t kBase = 0xA50;
constexpr uint32_t kWindow = 0xA60;

struct ProbeResult {
    bool found;
    AdapterInfo info;
};

// Returns both the answer of KavCheckAdapterAt and the record. TypeCode starts at 4242, which is
// neither 1000 nor 1100, so tests can tell a record the probe left alone from one it filled. Type
// flag 0 asks for variants 1-4, flag 1 for variant 5.
ProbeResult probe(uint32_t type_flag, uint32_t first = kBase, uint32_t second = kWindow,
                  uint32_t interface_type = kIsa) {
    AdapterInfo info = {};
    info.TypeCode = 4242;
    info.InterfaceType = interface_type;
    const bool found = KavCheckAdapterAt(&info, first, second, type_flag);
    return {found, info};
}

// ---- Recognition: each variant is told for what it is.

struct VariantCase {
    int variant;
    uint32_t variant_flag;
    // Recognition adds 2 to the base for variants 1 and 4, so 0xA50 becomes 0xA52, and leaves it
    // alone for the others.
    uint16_t io_base_after;
};

void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << "variant " << c.variant;
}

class Recognition : public testing::TestWithParam<VariantCase> {};

TEST_P(Recognition, TellsEachVariantAndMovesTheBaseWhereItShould) {
    const VariantCase& c = GetParam();
    InstalledMachine machine(one_adapter(R"("variant": )" + std::to_string(c.variant)));
    ProbeRecord record = {};
    record.WindowBase = kWindow;
    record.IoBase = kBase;
    record.InterfaceType = kIsa;
    record.Variant = 99;
    ASSERT_TRUE(LocateAdapter(&record));
    ASSERT_TRUE(RecognizeAdapter(&record));
    EXPECT_EQ(record.Variant, static_cast<uint32_t>(c.variant));
    EXPECT_EQ(record.VariantFlag, c.variant_flag);
    EXPECT_EQ(record.IoBase, c.io_base_after);
}

// The flag does not identify a variant by itself: 0, 1 and 4 share flag 0, and 2 and 5 share flag
// 1. Code that needs the variant has to read Variant.
INSTANTIATE_TEST_SUITE_P(Variants, Recognition,
                         testing::Values(VariantCase{0, 0, kBase}, VariantCase{1, 0, kBase + 2},
                                         VariantCase{2, 1, kBase}, VariantCase{3, 2, kBase},
                                         VariantCase{4, 0, kBase + 2}, VariantCase{5, 1, kBase}));

TEST(Recognition, Variant4IsFoundAtEveryPhaseOfItsNibbles) {
    for (int phase = 0; phase < 4; ++phase) {
        InstalledMachine machine(
            one_adapter(R"("variant": 4, "id_phase": )" + std::to_string(phase)));
        // Fields are filled by position, window before base, with 99 for Variant and kIsa for
        // InterfaceType; swapping the first two would still compile. LocateAdapter is not called
        // first, so recognition has to work from this record alone.
        ProbeRecord record = {kWindow, kBase, 0, 0, 99, 0, kIsa, 0};
        ASSERT_TRUE(RecognizeAdapter(&record)) << phase;
        EXPECT_EQ(record.Variant, 4u) << phase;
    }
}

TEST(Recognition, FlickeringStatusIsNoVariant) {
    for (const char* variant : {"0", "5"}) {
        InstalledMachine machine(
            one_adapter(std::string(R"("variant": )") + variant + R"(, "status_flicker": true)"));
        ProbeRecord record = {kWindow, kBase, 0, 0, 99, 0, kIsa, 0};
        EXPECT_FALSE(RecognizeAdapter(&record)) << variant;
        // A refusal leaves Variant as it was, so a caller must go by the return value and not by
        // this field.
        EXPECT_EQ(record.Variant, 99u);
    }
}

// ---- The probe with either type flag.

TEST(Probe, EachVariantIsFoundOnlyWithItsTypeFlag) {
    for (int variant = 0; variant <= 5; ++variant) {
        InstalledMachine machine(one_adapter(R"("variant": )" + std::to_string(variant)));
        const Controller& controller = machine->controller(0);
        // Both flags are tried on one machine, so the second probe meets whatever registers the
        // first left. For variant 5 this matters: the failed probe with flag 0 must not spoil the
        // one with flag 1.
        for (uint32_t flag : {0u, 1u}) {
            // Variant 0 is recognised by RecognizeAdapter yet matches neither flag, so it is
            // expected to be found by neither probe.
            const bool expected = flag == 0 ? (variant >= 1 && variant <= 4) : variant == 5;
            const ProbeResult result = probe(flag);
            ASSERT_EQ(result.found, expected) << "variant " << variant << " flag " << flag;
            if (!expected) {
                EXPECT_EQ(result.info.TypeCode, 4242u) << "a failed probe fills nothing";
                continue;
            }
            EXPECT_EQ(result.info.TypeCode, flag ? 1100u : 1000u);
            EXPECT_EQ(result.info.IoBase, kBase) << "the pair's first base, never the moved one";
            EXPECT_EQ(result.info.Irq, controller.irq()) << "variant " << variant;
            EXPECT_EQ(result.info.Dma, controller.dma()) << "variant " << variant;
        }
    }
}

// Every IRQ and every DMA each variant can report comes back through the module's readout.
TEST(Probe, EveryReportableIrqAndDmaRoundTrips) {
    // Starts at 1 because variant 0 reports no IRQ and is found with neither flag. IRQ and DMA are
    // crossed, not tested apart, so a readout that lets one disturb the other is caught. Each
    // combination gets a new machine, since a probe can change registers.
    for (int variant = 1; variant <= 5; ++variant) {
        const uint32_t flag = variant == 5 ? 1 : 0;
        const std::string v = R"("variant": )" + std::to_string(variant);
        for (const uint32_t irq : allowed_irqs(variant)) {
            for (const uint32_t dma : allowed_dmas(variant)) {
                InstalledMachine machine(one_adapter(v + R"(, "irq": )" + std::to_string(irq) +
                                                     R"(, "dma": )" + std::to_string(dma)));
                const ProbeResult result = probe(flag);
                ASSERT_TRUE(result.found) << variant << " " << irq << " " << dma;
                EXPECT_EQ(result.info.Irq, irq) << "variant " << variant << " dma " << dma;
                EXPECT_EQ(result.info.Dma, dma) << "variant " << variant << " irq " << irq;
            }
        }
    }
}

// The other ways a controller can say what it says: each must read back the same.
TEST(Probe, AlternativeEncodingsReadBackTheSame) {
    const char* cases[] = {
        R"("variant": 1, "irq": 10, "dma_disabled_by_window": true)",
        R"("variant": 4, "irq": 15, "dma": 6, "config_select": "register6")",
        R"("variant": 4, "irq": 5, "dma": 1, "config_select": "register0")",
        R"("variant": 4, "irq": 3, "dma": 0, "dma_off": "field6")",
        R"("variant": 4, "irq": 7, "dma": 0, "dma_off": "field7")",
        R"("variant": 4, "irq": 12, "dma": 0, "dma_off": "register6")",
        R"("variant": 4, "irq": 11, "dma": 0, "dma_off": "register6", "config_select": "register0")",
    };
    for (const char* fields : cases) {
        InstalledMachine machine(one_adapter(fields));
        const ProbeResult result = probe(0);
        ASSERT_TRUE(result.found) << fields;
        // The expected values come from the controller because the text does not always spell them
        // out: the first case gives no dma, yet a channel disabled through the window must read
        // back as 0.
        EXPECT_EQ(result.info.Irq, machine->controller(0).irq()) << fields;
        EXPECT_EQ(result.info.Dma, machine->controller(0).dma()) << fields;
    }
}

// ---- The registers each outcome leaves.

struct Registers {
    std::array<uint8_t, 4> ports{};
    std::array<uint8_t, 16> indexed{};
};

Registers snapshot(const Controller& controller) {
    Registers r;
    for (uint32_t offset = 0; offset < 4; ++offset) {
        r.ports[offset] = controller.peek(offset);
    }
    if (const auto* v4 = dynamic_cast<const IndexedController*>(&controller)) {
        for (uint32_t n = 0; n < 16; ++n) {
            r.indexed[n] = v4->indexed_register(n);
        }
    }
    // Bit 6 of a Variant 1 controller's +3 is a busy line that moves on every read.
    if (controller.variant() == 1) {
        r.ports[3] &= 0xBF;
    }
    // The Variant 4 index port's nibble rotates and its data port shows whichever register is
    // selected: the register file and the index are checked on their own.
    if (controller.variant() == 4) {
        r.ports[2] = 0;
        r.ports[3] = 0;
    }
    return r;
}

TEST(LeftRegisters, OnlyVariant3And4AreLeftChanged) {
    for (int variant = 0; variant <= 5; ++variant) {
        for (uint32_t flag : {0u, 1u}) {
            InstalledMachine machine(one_adapter(R"("variant": )" + std::to_string(variant)));
            Controller& controller = machine->controller(0);
            // This starts as the state before the probe and is then edited to hold just the
            // changes the module is meant to leave, so a different change in a compared register
            // shows up.
            Registers expected = snapshot(controller);
            const bool found = probe(flag).found;
            Registers after = snapshot(controller);
            const std::string where =
                "variant " + std::to_string(variant) + " flag " + std::to_string(flag);
            if (variant == 3) {
                ASSERT_EQ(expected.ports[1] & 0x40, 0x40) << "the flag starts set";
                // The bit is cleared with either flag: a probe with flag 1 does not find variant
                // 3, yet the attempt changes the register all the same.
                expected.ports[1] &= 0xBF;
            }
            // Variant 4 changes only after a find: with flag 0, register 6 gains bit 5 and the
            // index is left at 3, while with flag 1 its register file must come back untouched.
            if (variant == 4 && found) {
                expected.indexed[6] |= 0x20;
                EXPECT_EQ(dynamic_cast<IndexedController&>(controller).selected_index(), 3)
                    << "the index port last received k + 1";
            }
            EXPECT_EQ(after.ports, expected.ports) << where;
            EXPECT_EQ(after.indexed, expected.indexed) << where;
        }
    }
}

// ---- The window test against the window model.

TEST(Window, CounterEdgesDecideThePatternTest) {
    struct Case {
        const char* knobs;
        bool passes;
    };
    // The counter normally steps by 2. The even starts pass, 0xffee and 0xfff0 near the top
    // included, and the odd 0x0101 fails. A step of 4, or a counter that stands still, must fail
    // as well.
    for (const Case& c :
         {Case{R"("window_start": "0xffee")", true}, Case{R"("window_start": "0xfff0")", true},
          Case{R"("window_start": "0x0101")", false}, Case{R"("window_start": 0)", true},
          Case{R"("window_step": 4)", false}, Case{R"("window_step": 0)", false}}) {
        InstalledMachine machine(one_adapter(std::string(R"("variant": 2, )") + c.knobs));
        ProbeRecord record = {kWindow, kBase, 0, 0, 0, 0, kIsa, 0};
        EXPECT_EQ(LocateAdapter(&record), c.passes) << c.knobs;
    }
}

// The model's counter wraps from 0xFFFE to 0x0000 as the hardware's does; an adapter whose
// counter stands anywhere near the top is found all the same (an odd start is no counter).
TEST(Window, ACounterNearTheTopIsFound) {
    // The loop variable has to be wider than 16 bits: a uint16_t would wrap from 0xFFFF to 0 and
    // the loop would never end. Of the 32 starts, the 16 even ones must be found.
    for (unsigned start = 0xFFE0; start <= 0xFFFF; ++start) {
        InstalledMachine machine(
            one_adapter(R"("variant": 2, "window_start": )" + std::to_string(start)));
        EXPECT_EQ(probe(0).found, start % 2 == 0) << std::hex << start;
    }
}

// ---- Busy ranges and whole machines.

TEST(Probe, RangesInUseKeepTheProbeOffThePair) {
    // One port in use is enough to rule out the pair: 0xa52 lies inside the controller's four
    // ports, and 0xa6f is the last of the window's 16.
    for (const char* busy :
         {R"({"start": "0xa52", "length": 1})", R"({"start": "0xa6f", "length": 1})"}) {
        InstalledMachine machine(
            one_adapter(R"("variant": 4)", std::string(R"(, "ports_in_use": [)") + busy + "]"));
        // Reset after the machine is installed, so the count covers the probe alone.
        NdAccessCountReset();
        EXPECT_FALSE(probe(0).found) << busy;
        EXPECT_EQ(NdAccessCount(), 0u) << busy << ": no port may be touched";
    }
}

TEST(Probe, BuiltinMachineShowsItsAdaptersAndHidesThePairInUse) {
    InstalledMachine machine(netdtect::sim::builtin_machine_text());
    struct Expected {
        bool doze16, vodu32;
        uint8_t irq, dma;
    };
    // Indexed like KavIOBases, with doze16 for flag 0 and vodu32 for flag 1. Pair 7 is false in
    // both because its window, 0x1A70-0x1A7F, is marked in use. The zeros in rows without an
    // adapter are never compared.
    const Expected expected[KAV_PAIR_COUNT] = {
        {true, false, 10, 5}, {false, true, 11, 3}, {false, false, 0, 0},   {true, false, 3, 6},
        {false, false, 0, 0}, {false, false, 0, 0}, {false, true, 15, 255}, {false, false, 0, 0}};
    for (int pair = 0; pair < KAV_PAIR_COUNT; ++pair) {
        for (uint32_t flag : {0u, 1u}) {
            const ProbeResult result =
                probe(flag, KavIOBases[pair].FirstBase, KavIOBases[pair].SecondBase);
            const bool found = flag ? expected[pair].vodu32 : expected[pair].doze16;
            ASSERT_EQ(result.found, found) << "pair " << pair << " flag " << flag;
            if (found) {
                EXPECT_EQ(result.info.Irq, expected[pair].irq) << pair;
                EXPECT_EQ(result.info.Dma, expected[pair].dma) << pair;
            }
        }
    }
}

TEST(Probe, EisaMachineAnswersOnlyOnItsBus) {
    InstalledMachine machine(
        R"({"bus": {"type": "eisa", "number": 0}, "adapters": [{"pair": 2, "type": "VODU32"}]})");
    // Interface type 2 matches the machine's eisa bus. The same ports under type 1 must find
    // nothing, so the bus type is part of the address and a caller has to pass the right one.
    EXPECT_TRUE(probe(1, kBase, kWindow, 2).found);
    EXPECT_FALSE(probe(1, kBase, kWindow, kIsa).found);
}

}  // namespace
