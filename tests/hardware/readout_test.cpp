// IRQ and DMA readout: every entry of the five tables, the rules that turn DMA into "none",
// and the exact register dialogue of the indexed (Variant 4) controller.
#include <gtest/gtest.h>

#include <vector>

#include "adapter_fakes.h"
#include "kavadp.h"
#include "register_bus.h"

using namespace tarqdet_test;

namespace {

// The two bases are 16 ports apart, so the four controller ports, 0x0A50 to 0x0A53, never overlap
// the window registers that start at 0x0A60.
constexpr uint32_t B = 0x0A50;
constexpr uint32_t WB = 0x0A60;

// Builds the record that recognition would hand to the readout. Irq and Dma start with values
// found in none of the tables, so a test can tell "not written" from "written as 0". The io
// argument is narrowed to 16 bits, which the bases used here fit.
ProbeRecord readout_probe(uint32_t variant, uint32_t flag, uint32_t io) {
    ProbeRecord probe{};
    probe.WindowBase = WB;
    probe.IoBase = static_cast<uint16_t>(io);
    probe.Variant = variant;
    probe.VariantFlag = flag;
    probe.InterfaceType = 2;
    probe.BusNumber = 1;
    probe.Irq = 0xDEAD;
    probe.Dma = 0xBEEF;
    return probe;
}

// The indexed controller of Variant 4, the simulated machine's model, with its index port at io
// and its data port at io + 1.  The test's bytes go into registers 0 to 7 through the model's
// own ports before the module comes (writes the bus does not log); the rest keep the model's.
netdtect::sim::IndexedController& mount_indexed(RegisterBus& bus, uint32_t io,
                                                const std::vector<uint8_t>& registers) {
    using namespace netdtect::sim;
    // The caller names the index port, but mount_controller takes the controller's base, so the
    // offset is subtracted here. The cast is to a reference and throws if variant 4 ever yields a
    // different model.
    const uint32_t base = io - kIndexPort;
    auto& controller = dynamic_cast<IndexedController&>(mount_controller(bus, base, 4, 10, 5));
    for (size_t number = 0; number < registers.size(); ++number) {
        // The index must be written before the data, because the data port reaches whichever
        // register was selected last. A list of seven bytes fills registers 0 to 6 and leaves
        // register 7 as the model set it.
        controller.write(base + kIndexPort, static_cast<uint8_t>(number));
        controller.write(base + kDataPort, registers[number]);
    }
    return controller;
}

}  // namespace

// Each readout must judge the variant before touching a port. The 16-bit one refuses 0, 5 and
// anything above; the 32-bit one refuses everything tried here but 5, which is left out of its
// list.
TEST(AiGetConfig, WrongVariantsAnswerFalseWithoutAnyAccess) {
    RegisterBus bus;
    for (uint32_t variant : {0u, 5u, 6u, 0xFFFFFFFFu}) {
        ProbeRecord probe = readout_probe(variant, 0, B);
        EXPECT_FALSE(AiGetConfig16(&probe)) << variant;
        EXPECT_EQ(probe.Irq, 0xDEADu);
        EXPECT_EQ(probe.Dma, 0xBEEFu);
    }
    for (uint32_t variant : {0u, 1u, 2u, 3u, 4u, 6u}) {
        // Variant 2 gets the flag it carries in its own readout test, so the refusal is shown for
        // a plausible record too.
        ProbeRecord probe = readout_probe(variant, variant == 2 ? 1 : 0, B);
        EXPECT_FALSE(AiGetConfig32(&probe)) << variant;
        EXPECT_EQ(probe.Irq, 0xDEADu);
        EXPECT_EQ(probe.Dma, 0xBEEFu);
    }
    // One check covers both loops, since they share the bus.
    EXPECT_TRUE(bus.log().empty());
}

TEST(AiGetConfig16, Variants2And3ReadTwoPortsAndReportNoDma) {
    const unsigned irq_table[] = {9, 3, 10, 11};
    for (auto [variant, flag] : {std::pair{2u, 1u}, std::pair{3u, 2u}}) {
        for (uint8_t s0 = 0; s0 < 8; ++s0) {
            RegisterBus bus;
            // The upper bits are set as noise, and bit 2 varies with s0, because only the low two
            // bits choose the IRQ. For s0 = 5 the port holds 0xF5, index 1, IRQ 3.
            const uint8_t byte0 = static_cast<uint8_t>(s0 | 0xF0);
            bus.reg(B, byte0);
            // On Variant 1 this byte together with a zero at WB + 8 would decode to DMA 6. Here
            // DMA must stay 0, and the log shows that the window is not read at all.
            bus.reg(B + 1, 0x10);
            bus.reg(WB + 8, 0x00);
            ProbeRecord probe = readout_probe(variant, flag, B);
            ASSERT_TRUE(AiGetConfig16(&probe));
            EXPECT_EQ(probe.Irq, irq_table[s0 & 3]);
            EXPECT_EQ(probe.Dma, 0u);
            EXPECT_EQ(bus.log(), (std::vector<Access>{Rd(B, byte0), Rd(B + 1, 0x10)}));
            for (const Access& a : bus.log()) {
                EXPECT_EQ(a.interface_type, 2u);
                EXPECT_EQ(a.bus_number, 1u);
            }
        }
    }
}

TEST(AiGetConfig16, Variant1DecodesDmaAndHonoursTheWindowBit) {
    // S0 bits 0-1 pick the IRQ and S1 bits 4-5 the DMA. Row 2 has 0x01 and 0x10, giving IRQ 3 and
    // DMA 6; the row with the same bytes but 0x02 at WB + 8 has bit 1 set, which forces DMA to 0.
    struct Case {
        uint8_t s0, s1, wb8, wb9;
        uint32_t irq, dma;
    } cases[] = {
        {0x00, 0x00, 0x00, 0x00, 9, 5},  {0x01, 0x10, 0xFD, 0x00, 3, 6},
        {0x02, 0x20, 0x00, 0xFF, 10, 7}, {0x03, 0x30, 0x00, 0x00, 11, 0},
        {0xFD, 0x30, 0xFD, 0x00, 3, 0},  {0x01, 0x10, 0x02, 0x00, 3, 0},
        {0x00, 0xCF, 0xFD, 0x02, 9, 5},  // only bits 4-5 of S1 and bit 1 of WB+8 count
    };
    for (const Case& c : cases) {
        RegisterBus bus;
        const uint32_t io = B + 2;
        bus.reg(io, c.s0);
        bus.reg(io + 1, c.s1);
        bus.reg(WB + 8, c.wb8);
        bus.reg(WB + 9, c.wb9);
        ProbeRecord probe = readout_probe(1, 0, io);
        ASSERT_TRUE(AiGetConfig16(&probe));
        EXPECT_EQ(probe.Irq, c.irq) << int(c.s0);
        EXPECT_EQ(probe.Dma, c.dma) << int(c.s1) << "/" << int(c.wb8);
        // WB + 9 has no effect on the result, yet its read is part of the required sequence and
        // comes last.
        EXPECT_EQ(bus.log(), (std::vector<Access>{Rd(io, c.s0), Rd(io + 1, c.s1), Rd(WB + 8, c.wb8),
                                                  Rd(WB + 9, c.wb9)}));
    }
}

TEST(AiGetConfig16, Variant4EveryTableEntry) {
    const unsigned irq_table[] = {9, 10, 11, 12, 15, 3, 5, 7};
    const unsigned dma_table[] = {5, 6, 7, 0, 1, 3, 0, 0};  // 255 is reported as no DMA
    for (uint8_t field = 0; field < 8; ++field) {
        RegisterBus bus;
        // The same field goes into bits 0-2 for the IRQ and bits 3-5 for the DMA, with the top two
        // bits set as noise. Field 5 gives 0xED, so IRQ 3 and DMA 3.
        const auto config = static_cast<uint8_t>(field | (field << 3) | 0xC0);
        // Register 6 holds 0x80 so that the readout goes straight to register 2, the third byte,
        // without consulting register 5.
        mount_indexed(bus, B + 2, {0x00, 0x00, config, 0x00, 0x00, 0x00, 0x80});
        ProbeRecord probe = readout_probe(4, 0, B + 2);
        ASSERT_TRUE(AiGetConfig16(&probe));
        EXPECT_EQ(probe.Irq, irq_table[field]) << int(field);
        EXPECT_EQ(probe.Dma, dma_table[field]) << int(field);
    }
}

TEST(AiGetConfig16, Variant4RegisterDialogue) {
    struct Case {
        const char* what;
        uint8_t r6, r5, cb;
        std::vector<Access> expected;
        uint32_t irq, dma;
        uint8_t r6_after;
    };
    const uint32_t io = B + 2;
    // Register 6 is read first and written back with 0x20 added. If its bit 7 is clear, bit 0 of
    // register 5 chooses the configuration register: 2 when set, 0 when clear. The register after
    // the chosen one is read as well. Byte 0x0A has IRQ field 2 and DMA field 1, so IRQ 11 and DMA
    // 6; 0x0C from register 0 has IRQ field 4, so IRQ 15. Bit 6 of register 6 turns DMA into 0
    // whatever the field says.
    const Case cases[] = {
        {"R6 0x80 never selects register 5",
         0x80,
         0x00,
         0x0A,
         {Wr(io, 6), Rd(io + 1, 0x80), Wr(io + 1, 0xA0), Wr(io, 2), Rd(io + 1, 0x0A), Wr(io, 3),
          Rd(io + 1, 0x33)},
         11,
         6,
         0xA0},
        {"R6 0x00, R5 0x01 selects register 2",
         0x00,
         0x01,
         0x0A,
         {Wr(io, 6), Rd(io + 1, 0x00), Wr(io + 1, 0x20), Wr(io, 5), Rd(io + 1, 0x01), Wr(io, 2),
          Rd(io + 1, 0x0A), Wr(io, 3), Rd(io + 1, 0x33)},
         11,
         6,
         0x20},
        {"R6 0x00, R5 0xFE selects register 0",
         0x00,
         0xFE,
         0x0A,
         {Wr(io, 6), Rd(io + 1, 0x00), Wr(io + 1, 0x20), Wr(io, 5), Rd(io + 1, 0xFE), Wr(io, 0),
          Rd(io + 1, 0x0C), Wr(io, 1), Rd(io + 1, 0x11)},
         15,
         6,
         0x20},
        {"R6 0x40 disables DMA",
         0x40,
         0x01,
         0x0A,
         {Wr(io, 6), Rd(io + 1, 0x40), Wr(io + 1, 0x60), Wr(io, 5), Rd(io + 1, 0x01), Wr(io, 2),
          Rd(io + 1, 0x0A), Wr(io, 3), Rd(io + 1, 0x33)},
         11,
         0,
         0x60},
        {"configuration byte 0x30 gives DMA field 6",
         0x80,
         0x00,
         0x30,
         {Wr(io, 6), Rd(io + 1, 0x80), Wr(io + 1, 0xA0), Wr(io, 2), Rd(io + 1, 0x30), Wr(io, 3),
          Rd(io + 1, 0x33)},
         9,
         0,
         0xA0},
    };
    for (const Case& c : cases) {
        RegisterBus bus;
        // The filler bytes differ from one another, so reading the wrong register shows as a wrong
        // value in the log.
        const auto& controller =
            mount_indexed(bus, io, {0x0C, 0x11, c.cb, 0x33, 0x44, c.r5, c.r6, 0x77});
        ProbeRecord probe = readout_probe(4, 0, io);
        ASSERT_TRUE(AiGetConfig16(&probe)) << c.what;
        EXPECT_EQ(bus.log(), c.expected) << c.what;
        EXPECT_EQ(probe.Irq, c.irq) << c.what;
        EXPECT_EQ(probe.Dma, c.dma) << c.what;
        // The added bit stays set after the readout; nothing restores register 6. For example,
        // 0x40 ends as 0x60.
        EXPECT_EQ(controller.indexed_register(netdtect::sim::kRegister6), c.r6_after) << c.what;
    }
}

TEST(AiGetConfig32, EveryTableEntryAndTwoReads) {
    const unsigned irq_table[] = {3, 5, 7, 9, 10, 11, 14, 15};
    const unsigned dma_table[] = {0, 1, 3, 5, 6, 7, 255, 255};
    for (uint8_t field = 0; field < 8; ++field) {
        for (uint8_t high : {0x00, 0xC0}) {
            RegisterBus bus;
            // The DMA field runs opposite to the IRQ field, so swapping the two would be noticed.
            // Field 3 gives 0x23, or 0xE3 with the top bits set, and both mean IRQ 9 and DMA 6.
            const uint8_t cb = static_cast<uint8_t>(field | ((7 - field) << 3) | high);
            bus.reg(B + 1, cb);
            bus.reg(B + 3, 0x5A);
            ProbeRecord probe = readout_probe(5, 1, B);
            ASSERT_TRUE(AiGetConfig32(&probe));
            EXPECT_EQ(probe.Irq, irq_table[field]);
            // Unlike Variant 4, fields 6 and 7 are reported here as 255 and not turned into 0.
            EXPECT_EQ(probe.Dma, dma_table[7 - field]);
            EXPECT_EQ(bus.log(), (std::vector<Access>{Rd(B + 1, cb), Rd(B + 3, 0x5A)}));
        }
    }
    // Literal bytes check the decoding without the shifts used above. 0x37 has IRQ field 7 and DMA
    // field 6, so 15 and 255. 0x0C gives IRQ 10 and DMA 1 here but 15 and 6 on Variant 4, because
    // the tables differ.
    const struct {
        uint8_t cb;
        uint32_t irq, dma;
    } examples[] = {{0x37, 15, 255}, {0x00, 3, 0}, {0x0C, 10, 1}};
    for (const auto& e : examples) {
        RegisterBus bus;
        bus.reg(B + 1, e.cb);
        ProbeRecord probe = readout_probe(5, 1, B);
        ASSERT_TRUE(AiGetConfig32(&probe));
        EXPECT_EQ(probe.Irq, e.irq);
        EXPECT_EQ(probe.Dma, e.dma);
    }
}
