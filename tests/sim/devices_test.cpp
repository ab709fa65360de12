// The device models on their own.  The module's recognition and readout tests are only as good
// as the registers they run against: a window whose counter drifts, a register that keeps a bit
// it should drop, or an index port that selects the wrong register would let a faulty module
// pass, so each behaviour the module relies on is pinned down here.
#include <gtest/gtest.h>

#include <string>

#include "sim/machine_file.h"

namespace {

using netdtect::sim::IndexedController;
using netdtect::sim::load_machine_text;
using netdtect::sim::Machine;

constexpr uint32_t kIsa = 1;

// The text names no bus, and the helpers below reach the adapter on ISA bus 0. In these tests pair
// 0 has its controller at 0xA20 to 0xA23, and pairs 2 and 3 have their windows at 0xA60 and 0xA70.
std::unique_ptr<Machine> machine_with(const std::string& adapter) {
    return load_machine_text(R"({"adapters": [)" + adapter + "]}", "test");
}

// The byte starts at 0, so the 0xFF expected of an unmapped port must come from the read itself.
uint8_t in(Machine& machine, uint32_t port) {
    uint8_t value = 0;
    machine.read(kIsa, 0, port, &value);
    return value;
}

void out(Machine& machine, uint32_t port, uint8_t value) {
    machine.write(kIsa, 0, port, value);
}

// The low byte is read in a statement of its own because C++ does not fix the order of the two
// operands of an OR. The order matters at the window counter, where a high byte read alone does
// not advance it. Bytes 0x34 and 0x12 give 0x1234.
uint16_t word(Machine& machine, uint32_t port) {
    const uint8_t low = in(machine, port);
    return static_cast<uint16_t>(low | in(machine, port + 1) << 8);
}

TEST(PortMap, UnmappedPortsFloatHighAndOtherBusesAreEmpty) {
    auto machine = machine_with(R"({"pair": 0, "variant": 2})");
    EXPECT_EQ(in(*machine, 0x300), 0xFF);
    out(*machine, 0x300, 0x12);
    EXPECT_EQ(in(*machine, 0x300), 0xFF);
    // Cut to 16 bits, this port would be 0xA21, the register used below.
    EXPECT_EQ(in(*machine, 0x10000 + 0xA21), 0xFF) << "ports beyond 64K alias nothing";

    // The Variant 2 read/write register at 0xA21, seen from bus 0 and from elsewhere.
    out(*machine, 0xA21, 0x5A);
    EXPECT_EQ(in(*machine, 0xA21), 0x5A);
    uint8_t value = 0;
    machine->read(2, 0, 0xA21, &value);
    EXPECT_EQ(value, 0xFF) << "EISA bus 0 is another bus";
    machine->read(kIsa, 1, 0xA21, &value);
    EXPECT_EQ(value, 0xFF) << "ISA bus 1 is another bus";
    // The value differs from the 0x5A already stored, so a write that leaked across buses would
    // show.
    machine->write(kIsa, 1, 0xA21, 0x00);
    EXPECT_EQ(in(*machine, 0xA21), 0x5A) << "a write on another bus reached this one";
}

// The block at 0x100 ends at 0x10F, so even one port there overlaps. A block at 0xFFF8 would run
// to 0x10007, past the last port 0xFFFF, while 0xFFF0 + 16 ends exactly on it.
TEST(PortMap, RefusesOverlapsUnalignedBlocksAndRangesBeyondThePortSpace) {
    netdtect::sim::PortMap map;
    netdtect::sim::Window window({});
    EXPECT_TRUE(map.map(0x100, 16, window));
    EXPECT_FALSE(map.map(0x10F, 1, window));
    EXPECT_FALSE(map.map(0xFFF8, 16, window));
    EXPECT_FALSE(map.map(0x204, 16, window)) << "a block starts at a multiple of its size";
    EXPECT_FALSE(map.map(0x200, 12, window)) << "a block is a power of two ports";
    // The first eight ports of the refused block do exist, so a map that filled entries before
    // checking the end would leave them behind.
    EXPECT_FALSE(map.is_mapped(0xFFF8)) << "a refused range must leave nothing mapped";
    EXPECT_TRUE(map.map(0xFFF0, 16, window));
    EXPECT_EQ(map.device_at(0x105), &window);
    EXPECT_EQ(map.device_at(0x110), nullptr);
}

// ---- Window.

TEST(Window, CounterStepsByTwoPerWordAndTheMirrorRepeatsIt) {
    auto machine = machine_with(R"({"pair": 2, "variant": 2, "window_start": "0x1234"})");
    const uint32_t wb = 0xA60;
    uint16_t expected = 0x1234;
    // Offset 4 is the counter and offset 10 its mirror. Each round reads the counter once, then
    // the mirror twice, which must repeat the word just read. A mirror that advanced the counter
    // would spoil the next round, where 0x1234 must be followed by 0x1236.
    for (int read = 0; read < 20; ++read) {
        ASSERT_EQ(word(*machine, wb + 4), expected) << "read " << read;
        ASSERT_EQ(word(*machine, wb + 10), expected) << "mirror after read " << read;
        ASSERT_EQ(word(*machine, wb + 10), expected) << "the mirror itself must not advance";
        expected = static_cast<uint16_t>(expected + 2);
    }
}

TEST(Window, HighByteAloneDoesNotAdvanceAndTheCounterWraps) {
    auto machine = machine_with(R"({"pair": 2, "variant": 2, "window_start": "0xfffe"})");
    const uint32_t wb = 0xA60;
    EXPECT_EQ(word(*machine, wb + 4), 0xFFFE);
    // Two extra reads of the high byte lie between the word reads. Had either one advanced the
    // counter, the next word would not be 0x0000, which is 0xFFFE + 2 in 16 bits.
    EXPECT_EQ(in(*machine, wb + 5), 0xFF);
    EXPECT_EQ(in(*machine, wb + 5), 0xFF);
    EXPECT_EQ(word(*machine, wb + 4), 0x0000) << "a 16-bit counter wraps";
}

TEST(Window, FaultyStepKnob) {
    // The knob replaces the normal step of 2. The start is left to the machine, so only the
    // difference between two reads is checked.
    auto machine = machine_with(R"({"pair": 2, "variant": 2, "window_step": 4})");
    const uint16_t first = word(*machine, 0xA64);
    EXPECT_EQ(word(*machine, 0xA64), first + 4);
}

TEST(Window, IdentificationWordsAgreeAndOffset8CarriesTheDmaSwitch) {
    auto on = machine_with(R"({"pair": 3, "variant": 1, "dma_disabled_by_window": true})");
    auto off = machine_with(R"({"pair": 3, "variant": 1, "dma": 6})");
    for (Machine* machine : {on.get(), off.get()}) {
        const uint32_t wb = 0xA70;
        EXPECT_EQ(word(*machine, wb + 0), word(*machine, wb + 2));
        EXPECT_EQ(word(*machine, wb + 0), word(*machine, wb + 0)) << "stable";
        // Writes to the window must not disturb the switch: with 0xFF written to offset 8, bit 1
        // must still read 0 on the adapter whose DMA is not disabled.
        out(*machine, wb + 8, 0xFF);
        out(*machine, wb + 4, 0x00);
    }
    EXPECT_EQ(in(*on, 0xA78) & 0x02, 0x02);
    EXPECT_EQ(in(*off, 0xA78) & 0x02, 0x00);
    EXPECT_EQ(in(*on, 0xA79), 0x00) << "the high byte carries nothing";
}

// ---- Controllers: which bits each register keeps.

// The bits of a register that follow what is written, as the register holds them (peek, so a
// bit that moves on its own on every read does not count as written).
uint8_t writable_bits(Machine& machine, uint32_t port) {
    auto* device = machine.ports().device_at(port);
    // Controller blocks are four ports long and start at a multiple of 4, so the low two bits are
    // the offset: 0xA23 gives 3.
    const uint32_t offset = port & 3;
    out(machine, port, 0x00);
    const uint8_t after_zero = device->peek(offset);
    out(machine, port, 0xFF);
    const uint8_t after_ones = device->peek(offset);
    out(machine, port, 0x00);
    const uint8_t after_zero_again = device->peek(offset);
    // A bit counts only if it is set after 0xFF and clear after both zero writes. The second zero
    // write rules out a bit that sets and then sticks. The power-on flag 0x40 of Variant 3 is
    // cleared by the first zero write and cannot be set again, which leaves 0xBF.
    return static_cast<uint8_t>(after_ones & ~after_zero & ~after_zero_again);
}

struct RegisterCase {
    int variant;
    uint8_t writable[4];  // per offset from the I/O base
};

// GoogleTest finds this function through the namespace of RegisterCase and uses it to print the
// parameter; without it a failure would show raw bytes.
void PrintTo(const RegisterCase& c, std::ostream* os) {
    *os << "variant " << c.variant;
}

class ControllerRegisters : public testing::TestWithParam<RegisterCase> {};

TEST_P(ControllerRegisters, KeepExactlyTheirWritableBits) {
    const RegisterCase& c = GetParam();
    auto machine = machine_with(R"({"pair": 0, "variant": )" + std::to_string(c.variant) + "}");
    for (uint32_t offset = 0; offset < 4; ++offset) {
        EXPECT_EQ(writable_bits(*machine, 0xA20 + offset), c.writable[offset])
            << "variant " << c.variant << " offset " << offset;
    }
}

// Variant 4 is left to its own tests below, because what its data port shows depends on the
// selected index. The 0xBF of Variant 1 leaves out bit 6, its busy bit.
INSTANTIATE_TEST_SUITE_P(Variants, ControllerRegisters,
                         testing::Values(RegisterCase{0, {0x00, 0x00, 0x3F, 0x00}},
                                         RegisterCase{1, {0x00, 0x00, 0x00, 0xBF}},
                                         RegisterCase{2, {0x00, 0xFF, 0x00, 0x00}},
                                         RegisterCase{3, {0x00, 0xBF, 0x3F, 0x00}},
                                         RegisterCase{5, {0x00, 0x00, 0x3F, 0x00}}));

TEST(Variant1, BusyBitTogglesOnEveryReadAndTheOthersHold) {
    auto machine = machine_with(R"({"pair": 0, "variant": 1})");
    const uint8_t first = in(*machine, 0xA23);
    const uint8_t second = in(*machine, 0xA23);
    // The XOR equals 0x40 only if bit 6 changed and the other seven bits did not.
    EXPECT_EQ(first ^ second, 0x40);
    out(*machine, 0xA23, 0x00);
    EXPECT_EQ(in(*machine, 0xA23) & 0xBF, 0x00);
    EXPECT_EQ(in(*machine, 0xA22), in(*machine, 0xA22)) << "the setup byte is steady";
}

// The steps depend on each other: the flag has to survive a write of 1 before a write of 0 clears
// it. After that, 0x45 must read back as 0x05.
TEST(Variant3, PowerOnFlagClearsOnceAndStaysClear) {
    auto machine = machine_with(R"({"pair": 0, "variant": 3})");
    EXPECT_EQ(in(*machine, 0xA21) & 0x40, 0x40) << "set at reset";
    out(*machine, 0xA21, 0x40 | 0x05);
    EXPECT_EQ(in(*machine, 0xA21) & 0x40, 0x40) << "writing 1 keeps it";
    out(*machine, 0xA21, 0x05);
    EXPECT_EQ(in(*machine, 0xA21), 0x05);
    out(*machine, 0xA21, 0x45);
    EXPECT_EQ(in(*machine, 0xA21), 0x05) << "writing 1 must not set it again";
}

TEST(StatusByte, SteadyUnlessToldToFlicker) {
    for (const auto& [variant, status] : {std::pair{0, 0x04}, std::pair{5, 0x08}}) {
        const std::string v = std::to_string(variant);
        auto steady = machine_with(R"({"pair": 0, "variant": )" + v + "}");
        auto flicker =
            machine_with(R"({"pair": 0, "variant": )" + v + R"(, "status_flicker": true})");
        for (int read = 0; read < 12; ++read) {
            EXPECT_EQ(in(*steady, 0xA23), status) << "variant " << variant;
        }
        // Flicker means that bit 0 differs between two consecutive reads while the other bits
        // agree.
        const uint8_t a = in(*flicker, 0xA23);
        const uint8_t b = in(*flicker, 0xA23);
        EXPECT_EQ(a ^ b, 0x01) << "variant " << variant;
    }
}

TEST(Variant5, ConfigurationByteCarriesTheFields) {
    auto machine = machine_with(R"({"pair": 0, "variant": 5, "irq": 10, "dma": 255})");
    // IRQ 10 is field 4, DMA 255 field 6.
    EXPECT_EQ(in(*machine, 0xA21) & 0x3F, 4 | 6 << 3);
    out(*machine, 0xA21, 0x00);
    EXPECT_EQ(in(*machine, 0xA21) & 0x3F, 4 | 6 << 3) << "read-only";
}

// ---- Variant 4: identification nibbles and the index/data pair.

TEST(Variant4, IndexPortAnswersRotatingNibblesAndTheIndex) {
    // The phase sets where the cycle starts: phase 3 reads 6, 9, 2, 4. Eight reads go round twice,
    // and the index write before them must not move the cycle. The low nibble returns the index
    // written.
    for (uint32_t phase = 0; phase < 4; ++phase) {
        auto machine =
            machine_with(R"({"pair": 0, "variant": 4, "id_phase": )" + std::to_string(phase) + "}");
        static constexpr uint8_t kCycle[4] = {9, 2, 4, 6};
        out(*machine, 0xA22, 0x0B);
        for (uint32_t read = 0; read < 8; ++read) {
            const uint8_t value = in(*machine, 0xA22);
            EXPECT_EQ(value >> 4, kCycle[(phase + read) % 4]) << "phase " << phase;
            EXPECT_EQ(value & 0x0F, 0x0B);
        }
    }
}

TEST(Variant4, DataPortReadsAndWritesTheSelectedRegister) {
    auto machine = machine_with(R"({"pair": 0, "variant": 4})");
    // The cast to a reference throws if pair 0 does not hold an indexed controller, so the test
    // cannot go on with the wrong model.
    auto& controller = dynamic_cast<IndexedController&>(machine->controller(0));
    // All sixteen registers are written before any is read back, each with its own value from 0xC0
    // to 0xCF. A write that landed in the wrong register would then be seen.
    for (uint8_t n = 0; n < 16; ++n) {
        out(*machine, 0xA22, n);
        out(*machine, 0xA23, static_cast<uint8_t>(0xC0 | n));
    }
    for (uint8_t n = 0; n < 16; ++n) {
        EXPECT_EQ(controller.indexed_register(n), 0xC0 | n);
        out(*machine, 0xA22, n);
        EXPECT_EQ(in(*machine, 0xA23), 0xC0 | n);
        EXPECT_EQ(in(*machine, 0xA23), 0xC0 | n) << "reading the data port changes nothing";
    }
    out(*machine, 0xA22, 0x13);
    EXPECT_EQ(controller.selected_index(), 3) << "sixteen registers: the index keeps 4 bits";
}

struct SelectCase {
    const char* select;
    uint8_t register6;
    uint8_t register5_bit0;
    uint32_t config_register;
};

// The byte is in register 2 when bit 7 of register 6 or bit 0 of register 5 is set, and in
// register 0 when neither is. Each layout sets at most one of the two bits, so each route is
// tested alone.
TEST(Variant4, ConfigSelectionLayoutsPutTheByteWhereTheSelectionPoints) {
    for (const SelectCase& c :
         {SelectCase{"register5", 0x00, 1, 2}, SelectCase{"register6", 0x80, 0, 2},
          SelectCase{"register0", 0x00, 0, 0}}) {
        auto machine = machine_with(R"({"pair": 0, "variant": 4, "irq": 12, "dma": 1,
                                        "config_select": ")" +
                                    std::string(c.select) + "\"}");
        auto& controller = dynamic_cast<IndexedController&>(machine->controller(0));
        EXPECT_EQ(controller.indexed_register(6), c.register6) << c.select;
        EXPECT_EQ(controller.indexed_register(5) & 1, c.register5_bit0) << c.select;
        // IRQ 12 is field 3, DMA 1 field 4.
        EXPECT_EQ(controller.indexed_register(c.config_register), 3 | 4 << 3) << c.select;
        // 2 minus the selected register gives the other candidate, 0 for 2 and 2 for 0. If both
        // held the same byte, code that ignored the selection would still read the right
        // configuration.
        EXPECT_NE(controller.indexed_register(2 - c.config_register), 3 | 4 << 3)
            << c.select << ": the register not selected must disagree";
    }
}

}  // namespace
