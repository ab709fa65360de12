// The window test: the counter word at offsets 4-5, its mirror at 10-11, and the pair of
// agreeing words at 0 and 2, read in a fixed order and never written.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "adapter_fakes.h"
#include "kavadp.h"
#include "register_bus.h"

using namespace tarqdet_test;

namespace {

constexpr uint32_t kWindow = 0x0A30;

ProbeRecord window_probe() {
    ProbeRecord probe{};
    probe.WindowBase = kWindow;
    probe.IoBase = 0x0A20;
    probe.InterfaceType = 1;
    probe.BusNumber = 0;
    return probe;
}

std::vector<uint32_t> ports_read(const RegisterBus& bus) {
    std::vector<uint32_t> ports;
    for (const Access& a : bus.log()) {
        EXPECT_EQ(a.kind, static_cast<uint32_t>(ND_CALL_READ)) << a;
        ports.push_back(a.port - kWindow);
    }
    return ports;
}

// Offsets read by the first two steps and then by each of n full iterations.
std::vector<uint32_t> offsets_for(int iterations) {
    std::vector<uint32_t> offsets = {4, 5, 2, 3};
    for (int i = 0; i < iterations; ++i) {
        offsets.insert(offsets.end(), {4, 5, 10, 11, 0, 1, 2, 3});
    }
    return offsets;
}

}  // namespace

TEST(LocateAdapter, PassingWindowIsReadInTheFixedOrder) {
    RegisterBus bus;
    mount_window(bus, kWindow, 0x0100);
    ProbeRecord probe = window_probe();
    EXPECT_TRUE(LocateAdapter(&probe));
    EXPECT_EQ(ports_read(bus), offsets_for(8));
}

TEST(LocateAdapter, OddFirstWordFailsAfterTwoReads) {
    RegisterBus bus;
    mount_window(bus, kWindow, 0x0101);
    ProbeRecord probe = window_probe();
    EXPECT_FALSE(LocateAdapter(&probe));
    EXPECT_EQ(bus.log(), (std::vector<Access>{Rd(kWindow + 4, 0x01), Rd(kWindow + 5, 0x01)}));
}

// The counter is a free-running 16-bit register: wherever it stands when the probe comes, the
// window passes, also when it steps from 0xFFFE to 0x0000 during the test.  An odd start still
// fails at its first word, after two reads.
TEST(LocateAdapter, CounterWrapsFromTheTopOfItsRange) {
    for (uint32_t start = 0xFFE0; start <= 0xFFFF; ++start) {
        RegisterBus bus;
        mount_window(bus, kWindow, static_cast<uint16_t>(start));
        ProbeRecord probe = window_probe();
        const bool even = (start & 1) == 0;
        EXPECT_EQ(LocateAdapter(&probe), even) << std::hex << start;
        const std::vector<uint32_t> expected = even ? offsets_for(8) : std::vector<uint32_t>{4, 5};
        EXPECT_EQ(ports_read(bus), expected) << std::hex << start;
    }
}

namespace {

// A counter word that is scripted reading by reading.  As on the window, the read of the low
// byte moves the counter on and latches the word, and the high byte and the mirror give the
// latched word.
void mount_counter_script(RegisterBus& bus, std::vector<uint16_t> words) {
    mount_window(bus, kWindow);
    auto script = std::make_shared<std::vector<uint16_t>>(std::move(words));
    auto next = std::make_shared<size_t>(0);
    auto latched = std::make_shared<uint16_t>(0);
    bus.reg(kWindow + 4).on_read = [script, next, latched](uint8_t) {
        *latched = script->at((*next)++);
        return static_cast<uint8_t>(*latched & 0xFF);
    };
    bus.reg(kWindow + 5).on_read = [latched](uint8_t) {
        return static_cast<uint8_t>(*latched >> 8);
    };
    bus.reg(kWindow + 10).on_read = [latched](uint8_t) {
        return static_cast<uint8_t>(*latched & 0xFF);
    };
    bus.reg(kWindow + 11).on_read = [latched](uint8_t) {
        return static_cast<uint8_t>(*latched >> 8);
    };
}

}  // namespace

// Across the wrap the step must still be exactly 2: the difference is taken in 16 bits, not
// forgiven.  Each bad step ends the test at its own iteration, with the same reads as anywhere
// else in the counter's range.
TEST(LocateAdapter, AStepOtherThanTwoFailsAcrossTheWrapToo) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;  // the counter word, read by read
        int failing_iteration;        // 0 for a pass
    } cases[] = {
        {"0xFFFE to 0x0000", {0xFFFC, 0xFFFE, 0x0000, 2, 4, 6, 8, 10, 12}, 0},
        {"0xFFFE to 0x0001", {0xFFFC, 0xFFFE, 0x0001}, 2},
        {"0xFFFE to 0x0002", {0xFFFC, 0xFFFE, 0x0002}, 2},
        {"0xFFFC to 0x0000", {0xFFFC, 0x0000}, 1},
        {"0xFFFE to 0xFFFC", {0xFFFC, 0xFFFE, 0xFFFC}, 2},
        {"0x0000 to 0xFFFE", {0x0000, 0xFFFE}, 1},
        {"0xFFFE to 0xFFFE", {0xFFFE, 0xFFFE}, 1},
    };
    for (const Case& c : cases) {
        RegisterBus bus;
        mount_counter_script(bus, c.words);
        ProbeRecord probe = window_probe();
        EXPECT_EQ(LocateAdapter(&probe), c.failing_iteration == 0) << c.what;
        std::vector<uint32_t> expected =
            offsets_for(c.failing_iteration == 0 ? 8 : c.failing_iteration - 1);
        if (c.failing_iteration != 0) {
            expected.insert(expected.end(), {4, 5});
        }
        EXPECT_EQ(ports_read(bus), expected) << c.what;
    }
}

TEST(LocateAdapter, EachComparisonEndsTheTestWhereItFails) {
    struct Case {
        const char* what;
        void (*spoil)(RegisterBus&);
        std::vector<uint32_t> offsets;
    } cases[] = {
        {"counter stands still",
         [](RegisterBus& bus) {
             bus.reg(kWindow + 5).on_read = nullptr;  // word 4-5 constant 0x0000
             bus.reg(kWindow + 4).on_read = nullptr;
         },
         {4, 5, 2, 3, 4, 5}},
        {"counter advances by 4",
         [](RegisterBus& bus) {
             netdtect::sim::WindowConfig faulty;
             faulty.counter_start = 0x0200;
             faulty.counter_step = 4;
             mount_window(bus, kWindow, faulty);
         },
         {4, 5, 2, 3, 4, 5}},
        {"mirror low byte differs",
         [](RegisterBus& bus) {
             bus.reg(kWindow + 10).on_read = [](uint8_t) -> uint8_t { return 0x77; };
         },
         {4, 5, 2, 3, 4, 5, 10, 11}},
        {"mirror high byte differs",
         [](RegisterBus& bus) {
             bus.reg(kWindow + 11).on_read = [](uint8_t) -> uint8_t { return 0x77; };
         },
         {4, 5, 2, 3, 4, 5, 10, 11}},
        {"word 2 differs from word 0",
         [](RegisterBus& bus) { bus.reg(kWindow + 3).value = 0x01; },
         {4, 5, 2, 3, 4, 5, 10, 11, 0, 1, 2, 3}},
        {"word 0 changes at the fifth iteration",
         [](RegisterBus& bus) {
             auto reads = std::make_shared<int>(0);
             bus.reg(kWindow + 1).on_read = [reads](uint8_t value) -> uint8_t {
                 return ++*reads == 5 ? value ^ 0x10 : value;
             };
         },
         {}},
    };
    for (Case& c : cases) {
        RegisterBus bus;
        mount_window(bus, kWindow, 0x0100);
        c.spoil(bus);
        ProbeRecord probe = window_probe();
        EXPECT_FALSE(LocateAdapter(&probe)) << c.what;
        if (c.offsets.empty()) {
            c.offsets = offsets_for(4);
            c.offsets.insert(c.offsets.end(), {4, 5, 10, 11, 0, 1, 2, 3});
        }
        EXPECT_EQ(ports_read(bus), c.offsets) << c.what;
    }
}

TEST(LocateAdapter, OffsetsSixToNineAndTwelveToFifteenAreNeverRead) {
    RegisterBus bus;
    mount_window(bus, kWindow, 0x4000);
    ProbeRecord probe = window_probe();
    probe.InterfaceType = 2;
    probe.BusNumber = 7;
    ASSERT_TRUE(LocateAdapter(&probe));
    for (const Access& a : bus.log()) {
        const uint32_t offset = a.port - kWindow;
        EXPECT_TRUE(offset <= 5 || offset == 10 || offset == 11) << a;
        EXPECT_EQ(a.interface_type, 2u);
        EXPECT_EQ(a.bus_number, 7u);
    }
}
