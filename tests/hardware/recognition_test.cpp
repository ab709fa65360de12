// Controller recognition: the identification nibbles, the count-down write-back tests, the
// stability test and the bit-6 toggle, with the registers each outcome leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavadp.h"
#include "register_bus.h"

using namespace tarqdet_test;

namespace {

// Drives RecognizeAdapter against a simulated register bus and checks both the probe record it
// leaves and the exact port traffic. The stages run in a fixed order: four reads of B+2 for the
// identification nibbles, the three-bit test at B+3, the six-bit test at B+2, the stability reads
// of B+3, then the three-bit and toggle tests at B+1. To reach a later stage, a case must mount
// registers that steer the earlier ones there. Each case takes a fresh bus, since the access log
// and read counters accumulate.
constexpr uint32_t B = 0x0A20;
// The outcomes checked here use 0 to 5, so finding 77 after a call shows that a failed recognition
// left Variant alone. Zero would not show this, because it is a real result for status 0x04.
constexpr uint32_t kUntouchedVariant = 77;

ProbeRecord probe_at(uint32_t base = B) {
    ProbeRecord probe{};
    probe.WindowBase = 0x0A30;
    probe.IoBase = static_cast<uint16_t>(base);
    probe.InterfaceType = 1;
    probe.Variant = kUntouchedVariant;
    probe.VariantFlag = 9;  // recognition must clear it
    return probe;
}

// Keeps the log's order, so one register's sequence can be compared exactly while traffic to other
// ports interleaves. An empty result means the port was not touched, which several tests rely on.
std::vector<Access> at(const RegisterBus& bus, uint32_t port) {
    std::vector<Access> out;
    for (const Access& a : bus.log()) {
        if (a.port == port) {
            out.push_back(a);
        }
    }
    return out;
}

// Controllers for each outcome, built from plain registers.
void status_controller(RegisterBus& bus, uint8_t status) {
    // The high nibble 0xD is also outside the identification cycle, so the four reads of this byte
    // do not end recognition as Variant 4.
    bus.reg(B + 2, 0xD5);          // six-bit test passes; saved byte has bits 6 and 7 set
    // The write of status ^ 7 is dropped and the old status reads back, so the three-bit test ends
    // in its first iteration. The stability reads later see the same byte.
    bus.reg(B + 3, status, 0x00);  // read-only: the three-bit test at B+3 fails
}
void toggle_controller(RegisterBus& bus, bool bit6_holds) {
    bus.reg(B + 2, 0x00, 0x00);  // six-bit test fails
    bus.reg(B + 3, 0x00, 0x00);  // three-bit test at B+3 fails
    // Bits 0 to 2 store what is written, so the three-bit test passes here, and bit 6 starts set,
    // so the toggle test begins by clearing it. The lambda below keeps this reference, so the
    // register must stay in place while the bus is used.
    Register& control = bus.reg(B + 1, 0x4B);
    if (!bit6_holds) {
        // A latch: writes clear bit 6 but cannot set it.
        control.on_write = [&control](uint8_t byte) {
            // Bit 6 survives only if it is set in both the written byte and the old value. From
            // 0x4B, writing 0x0B stores 0x0B, and writing 0x4B then stores 0x0B again. The
            // three-bit writes keep bit 6 set, so they do not trip the latch.
            control.value = static_cast<uint8_t>((byte & 0xBF) | (byte & control.value & 0x40));
        };
    }
}

}  // namespace

TEST(RecognizeAdapter, IdentificationNibblesInAnyRotationGiveVariant4WithoutWrites) {
    // The high nibbles must follow the cycle 9, 2, 4, 6 from any starting point: 0x60, 0x90, 0x2A,
    // 0x45 starts at 6 and wraps to 9. The low nibbles vary freely.
    const std::vector<std::vector<uint8_t>> rotations = {{0x9F, 0x21, 0x40, 0x6E},
                                                         {0x60, 0x90, 0x2A, 0x45},
                                                         {0x4C, 0x6C, 0x9C, 0x2C},
                                                         {0x20, 0x40, 0x60, 0x90}};
    for (const auto& reads : rotations) {
        RegisterBus bus;
        bus.script(B + 2, reads);
        ProbeRecord probe = probe_at();
        ASSERT_TRUE(RecognizeAdapter(&probe));
        EXPECT_EQ(probe.Variant, 4u);
        EXPECT_EQ(probe.VariantFlag, 0u);
        EXPECT_EQ(probe.IoBase, B + 2);
        // The whole log is compared, not just B+2, so a write or an access to any other port would
        // fail here.
        EXPECT_EQ(bus.log(), (std::vector<Access>{Rd(B + 2, reads[0]), Rd(B + 2, reads[1]),
                                                  Rd(B + 2, reads[2]), Rd(B + 2, reads[3])}));
    }
}

TEST(RecognizeAdapter, NibblesOutOfCycleGoOnToTheThreeBitTestAtB3) {
    // The first row ends in a wrong nibble, the second has the right nibbles in the wrong order,
    // and the third has them in the low half of the byte.
    for (const std::vector<uint8_t>& reads : {std::vector<uint8_t>{0x90, 0x20, 0x40, 0x70},
                                              std::vector<uint8_t>{0x90, 0x40, 0x20, 0x60},
                                              std::vector<uint8_t>{0x09, 0x02, 0x04, 0x06}}) {
        RegisterBus bus;
        bus.script(B + 2, reads);
        bus.reg(B + 3, 0x00);  // plain register: Variant 1
        ProbeRecord probe = probe_at();
        ASSERT_TRUE(RecognizeAdapter(&probe));
        EXPECT_EQ(probe.Variant, 1u);
        ASSERT_GE(bus.log().size(), 5u);
        EXPECT_EQ(bus.log()[4], Rd(B + 3, 0x00));
    }
}

TEST(RecognizeAdapter, ThreeBitTestAtB3WritesTheCountDownAndRestores) {
    RegisterBus bus;
    bus.reg(B + 3, 0x00);
    ProbeRecord probe = probe_at();
    ASSERT_TRUE(RecognizeAdapter(&probe));
    EXPECT_EQ(probe.Variant, 1u);
    EXPECT_EQ(probe.VariantFlag, 0u);
    EXPECT_EQ(probe.IoBase, B + 2);
    std::vector<Access> expected = {Rd(B + 3, 0x00)};
    for (uint8_t mask = 7; mask >= 1; --mask) {
        // The byte written is the saved byte with its low three bits XORed with the mask. The
        // saved byte is 0x00 here, so it equals the mask.
        expected.push_back(Wr(B + 3, mask));
        expected.push_back(Rd(B + 3, mask));
    }
    expected.push_back(Wr(B + 3, 0x00));
    EXPECT_EQ(at(bus, B + 3), expected);
    EXPECT_EQ(bus.reg(B + 3).value, 0x00);
}

TEST(RecognizeAdapter, DriftingBit6PassesTheThreeBitTestAndIsCarriedForward) {
    RegisterBus bus;
    auto reads = std::make_shared<int>(0);
    bus.reg(B + 3, 0x00).on_read = [reads](uint8_t value) {
        return static_cast<uint8_t>(value ^ ((*reads)++ % 2 == 1 ? 0x40 : 0x00));
    };
    ProbeRecord probe = probe_at();
    ASSERT_TRUE(RecognizeAdapter(&probe));
    EXPECT_EQ(probe.Variant, 1u);
    std::vector<uint8_t> writes;
    for (const Access& a : at(bus, B + 3)) {
        if (a.kind == ND_CALL_WRITE) {
            writes.push_back(static_cast<uint8_t>(a.value));
        }
    }
    // The upper bits of each write come from the latest read. Writing 0x07 reads back 0x47, so the
    // next write is 0x46; that reads back unchanged and gives 0x45, which reads as 0x05 and gives
    // 0x04. The final 0x00 is the byte saved at the start, not the drifted one.
    EXPECT_EQ(writes, (std::vector<uint8_t>{0x07, 0x46, 0x45, 0x04, 0x03, 0x42, 0x41, 0x00}));
}

TEST(RecognizeAdapter, DriftingBit3FailsTheThreeBitTest) {
    RegisterBus bus;
    auto reads = std::make_shared<int>(0);
    bus.reg(B + 3, 0x00).on_read = [reads](uint8_t value) {
        // The count starts at one: the first read saves the byte, the next two answer masks 7 and
        // 6, and the fourth answers mask 5. Bit 3 is outside the mask, but unlike bit 6 it must
        // come back as written.
        return static_cast<uint8_t>(value ^ (++*reads == 4 ? 0x08 : 0x00));
    };
    ProbeRecord probe = probe_at();
    EXPECT_FALSE(RecognizeAdapter(&probe));  // B+2 and B+1 are empty bus: nothing else passes
    EXPECT_EQ(probe.Variant, kUntouchedVariant);
    EXPECT_EQ(probe.VariantFlag, 0u);
    // The test stops at the failing third iteration and puts the saved byte back.
    const std::vector<Access> b3 = at(bus, B + 3);
    // One saving read, three write/read pairs and the restoring write make eight.
    ASSERT_EQ(b3.size(), 8u);
    EXPECT_EQ(b3.back(), Wr(B + 3, 0x00));
}

TEST(RecognizeAdapter, SixBitTestNeedsEveryBitBackAndBit7StuckFailsIt) {
    for (bool stuck : {false, true}) {
        RegisterBus bus;
        status_controller(bus, 0x00);
        if (stuck) {
            // The saved byte 0xD5 already has bit 7 set, so it reads the same. The first test
            // write, 0x2A, reads back as 0xAA and ends the test.
            bus.reg(B + 2).on_read = [](uint8_t value) {
                return static_cast<uint8_t>(value | 0x80);
            };
        }
        ProbeRecord probe = probe_at();
        const bool result = RecognizeAdapter(&probe);
        std::vector<Access> b2;
        for (const Access& a : at(bus, B + 2)) {
            b2.push_back(a);
        }
        if (!stuck) {
            EXPECT_TRUE(result);
            EXPECT_EQ(probe.Variant, 5u);
            // Four identification reads, the saved byte, the starting byte, 63 write/read pairs
            // and the saved byte written back.
            ASSERT_EQ(b2.size(), 4u + 1 + 1 + 2 * 63 + 1);
            // The starting byte is 0xD5 with bits 6 and 7 cleared. Later writes XOR it with a mask
            // that counts down from 0x3F, giving 0x2A, then 0x2B.
            EXPECT_EQ(b2[5], Wr(B + 2, 0x15));
            EXPECT_EQ(b2[6], Wr(B + 2, 0x15 ^ 0x3F));
            EXPECT_EQ(b2[8], Wr(B + 2, 0x15 ^ 0x3E));
            EXPECT_EQ(b2.back(), Wr(B + 2, 0xD5));
            // Writes sit at the even indexes from 6. The bound leaves out the restoring write,
            // whose 0xD5 has bits 6 and 7 set and would fail the check.
            for (size_t i = 6; i + 1 < b2.size(); i += 2) {
                EXPECT_EQ(b2[i].value & 0xC0, 0u) << b2[i];
            }
        } else {
            EXPECT_FALSE(result);  // goes on to B+1, which is empty bus
            EXPECT_FALSE(at(bus, B + 1).empty());
            ASSERT_EQ(b2.size(), 4u + 1 + 1 + 2 + 1);
            EXPECT_EQ(b2.back(), Wr(B + 2, 0xD5));
        }
        EXPECT_EQ(bus.reg(B + 2).value, 0xD5);
    }
}

TEST(RecognizeAdapter, StableStatusByteDecidesAtB3) {
    // Bits 1 and 2 decide. Both clear gives Variant 5, as in 0xF9 (1111 1001); bit 2 set gives
    // Variant 0 whether or not bit 1 is set; bit 1 alone leads on to B+1, which is empty bus here,
    // so the result is false.
    struct Case {
        uint8_t status;
        bool result;
        uint32_t variant;
        uint32_t flag;
        bool reaches_b1;
    } cases[] = {
        {0x00, true, 5, 1, false}, {0x08, true, 5, 1, false},
        {0xF9, true, 5, 1, false}, {0x04, true, 0, 0, false},
        {0x06, true, 0, 0, false}, {0x02, false, kUntouchedVariant, 0, true},
    };
    for (const Case& c : cases) {
        RegisterBus bus;
        status_controller(bus, c.status);
        ProbeRecord probe = probe_at();
        EXPECT_EQ(RecognizeAdapter(&probe), c.result) << int(c.status);
        EXPECT_EQ(probe.Variant, c.variant) << int(c.status);
        EXPECT_EQ(probe.VariantFlag, c.flag) << int(c.status);
        EXPECT_EQ(probe.IoBase, B);
        EXPECT_EQ(!at(bus, B + 1).empty(), c.reaches_b1) << int(c.status);
        EXPECT_TRUE(at(bus, B).empty());
        EXPECT_EQ(bus.reg(B + 2).value, 0xD5);
    }
}

TEST(RecognizeAdapter, StatusByte02WithAWorkingB1GivesVariant2) {
    RegisterBus bus;
    status_controller(bus, 0x02);
    bus.reg(B + 1, 0x4B);
    ProbeRecord probe = probe_at();
    ASSERT_TRUE(RecognizeAdapter(&probe));
    EXPECT_EQ(probe.Variant, 2u);
    EXPECT_EQ(probe.VariantFlag, 1u);
}

TEST(RecognizeAdapter, OneDifferingStabilityReadGivesFalseWithoutTryingB1) {
    for (int odd_one : {1, 5, 10}) {
        RegisterBus bus;
        status_controller(bus, 0x00);
        auto reads = std::make_shared<int>(0);
        // Reads of B+3: the saved byte and the failing first iteration of the three-bit test,
        // then S and ten more.
        bus.reg(B + 3).on_read = [reads, odd_one](uint8_t value) {
            // The counter starts at zero and S is read number 2, so an odd_one of 1 flips read 3
            // and an odd_one of 10 flips read 12, the last.
            return static_cast<uint8_t>(value ^ ((*reads)++ == 2 + odd_one ? 0x01 : 0x00));
        };
        // A working B+1 would yield Variant 2 if it were tried, so the false result can only come
        // from the stability test.
        bus.reg(B + 1, 0x4B);
        ProbeRecord probe = probe_at();
        EXPECT_FALSE(RecognizeAdapter(&probe)) << odd_one;
        EXPECT_EQ(probe.Variant, kUntouchedVariant);
        EXPECT_EQ(probe.VariantFlag, 0u);
        EXPECT_TRUE(at(bus, B + 1).empty());
        // Two reads for the three-bit test and eleven for stability. The total is the same when
        // the first comparison already differs, so the loop does not stop early.
        EXPECT_EQ(*reads, 13);
    }
}

TEST(RecognizeAdapter, ToggleTestAtB1) {
    {
        RegisterBus bus;
        toggle_controller(bus, true);
        ProbeRecord probe = probe_at();
        ASSERT_TRUE(RecognizeAdapter(&probe));
        EXPECT_EQ(probe.Variant, 2u);
        EXPECT_EQ(probe.VariantFlag, 1u);
        EXPECT_EQ(probe.IoBase, B);
        EXPECT_EQ(bus.reg(B + 1).value, 0x4B);
        // After the three-bit test: eight write/read pairs alternating bit 6, then O1 again.
        std::vector<Access> b1 = at(bus, B + 1);
        // The three-bit test makes 16 accesses: a saving read, seven pairs and a restore. The
        // toggle adds 17 with no saving read of its own, so it reuses the byte the three-bit test
        // saved.
        ASSERT_EQ(b1.size(), 16u + 17u);
        std::vector<Access> toggle(b1.begin() + 16, b1.end());
        std::vector<Access> expected;
        for (int k = 1; k <= 8; ++k) {
            const uint8_t byte = k % 2 == 1 ? 0x0B : 0x4B;
            expected.push_back(Wr(B + 1, byte));
            expected.push_back(Rd(B + 1, byte));
        }
        expected.push_back(Wr(B + 1, 0x4B));
        EXPECT_EQ(toggle, expected);
    }
    {
        RegisterBus bus;
        toggle_controller(bus, false);
        ProbeRecord probe = probe_at();
        ASSERT_TRUE(RecognizeAdapter(&probe));
        EXPECT_EQ(probe.Variant, 3u);
        EXPECT_EQ(probe.VariantFlag, 2u);
        EXPECT_EQ(probe.IoBase, B);
        std::vector<Access> b1 = at(bus, B + 1);
        std::vector<Access> toggle(b1.begin() + 16, b1.end());
        // The second step writes 0x4B but reads 0x0B, which ends the test. The saved byte is then
        // written, followed by the same byte with bit 6 cleared.
        EXPECT_EQ(toggle, (std::vector<Access>{Wr(B + 1, 0x0B), Rd(B + 1, 0x0B), Wr(B + 1, 0x4B),
                                               Rd(B + 1, 0x0B), Wr(B + 1, 0x4B), Wr(B + 1, 0x0B)}));
        EXPECT_EQ(bus.reg(B + 1).value, 0x0B);  // bit 6 left cleared
    }
}

TEST(RecognizeAdapter, ToggleFailingLateStillGivesVariant3) {
    RegisterBus bus;
    toggle_controller(bus, true);
    auto reads = std::make_shared<int>(0);
    // Bit 6 reads inverted from the seventh toggle read on (reads 0 to 7 belong to the
    // three-bit test; the toggle's reads start at 8).
    bus.reg(B + 1).on_read = [reads](uint8_t value) {
        // Read 14 answers the seventh toggle write, 0x0B, and returns 0x4B. Six good steps do not
        // save the result.
        return static_cast<uint8_t>((*reads)++ >= 8 + 6 ? value ^ 0x40 : value);
    };
    ProbeRecord probe = probe_at();
    ASSERT_TRUE(RecognizeAdapter(&probe));
    EXPECT_EQ(probe.Variant, 3u);
    EXPECT_EQ(probe.VariantFlag, 2u);
    EXPECT_EQ(*reads, 8 + 7);
    EXPECT_EQ(bus.reg(B + 1).value, 0x0B);
}

TEST(RecognizeAdapter, FailingThreeBitTestAtB1GivesFalseAndRestores) {
    RegisterBus bus;
    bus.reg(B + 2, 0x00, 0x00);
    bus.reg(B + 3, 0x00, 0x00);
    bus.reg(B + 1, 0x5A, 0xF8);  // bits 0-2 cannot be written
    ProbeRecord probe = probe_at();
    EXPECT_FALSE(RecognizeAdapter(&probe));
    EXPECT_EQ(probe.Variant, kUntouchedVariant);
    EXPECT_EQ(probe.VariantFlag, 0u);
    EXPECT_EQ(bus.reg(B + 1).value, 0x5A);
    const std::vector<Access> b1 = at(bus, B + 1);
    // 0x5A ^ 7 is 0x5D, but the low bits 010 cannot change, so 0x5A reads back and the first
    // iteration fails. The last write restores the saved byte.
    EXPECT_EQ(b1, (std::vector<Access>{Rd(B + 1, 0x5A), Wr(B + 1, 0x5D), Rd(B + 1, 0x5A),
                                       Wr(B + 1, 0x5A)}));
    EXPECT_TRUE(at(bus, B).empty());
}
