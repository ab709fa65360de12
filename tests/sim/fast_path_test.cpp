// The platform routines answer the simulated machine's ports two ways: untraced, straight from
// the machine's port table to the device (the fast path), and otherwise through the machine as
// a bus.  Both must give every port the same answer, and the fast path must leave alone what is
// not its machine's: other buses, ports beyond the port space, ports nothing decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control.h"
#include "tarqdet/ncdetect.h"

namespace {

constexpr uint32_t kIsa = NCDETECT_BUS_ISA;

void load(const char* text) {
    char error[256] = {};
    ASSERT_EQ(NdLoadMachineText(text, std::strlen(text), "fast path test", error, sizeof error), 0)
        << error;
}

const char* const kMachine = R"({"adapters": [
    {"pair": 0, "type": "DOZE16", "variant": 4, "irq": 10, "dma": 5},
    {"pair": 1, "type": "VODU32", "irq": 11, "dma": 3, "status_flicker": true},
    {"pair": 3, "type": "DOZE16", "variant": 1, "irq": 3, "dma": 6}]})";

// Every port of both candidate blocks written and read three times, in one fixed order, on a
// freshly loaded machine; the bytes read, in order.
std::vector<uint8_t> exercise(bool traced) {
    load(kMachine);
    NdTraceClear();
    NdTraceEnable(traced ? 1 : 0);
    std::vector<uint8_t> seen;
    for (int round = 0; round < 3; ++round) {
        for (uint32_t base : {0x0A20u, 0x1A20u}) {
            for (uint32_t port = base; port < base + 0x60; ++port) {
                DetectWritePortUchar(kIsa, 0, port, static_cast<uint8_t>(port + round));
                uint8_t value = 0x5A;
                EXPECT_EQ(DetectReadPortUchar(kIsa, 0, port, &value), 0u);
                seen.push_back(value);
            }
        }
    }
    NdTraceEnable(0);
    return seen;
}

TEST(FastPath, AnswersEveryPortAsTheMachineDoes) {
    const std::vector<uint8_t> fast = exercise(false);
    const std::vector<uint8_t> slow = exercise(true);
    EXPECT_EQ(fast, slow);
    NdUseBuiltinMachine();
}

// One port of one bus, and what it stands for.
struct PortCase {
    uint32_t interface_type;
    uint32_t bus_number;
    uint32_t port;
    const char* what;
};

TEST(FastPath, LeavesOtherBusesAndPortsBeyondTheSpaceAlone) {
    load(kMachine);
    const PortCase cases[] = {
        {kIsa, 0, 0x300, "a port nothing decodes"},
        {kIsa, 1, 0xA35, "ISA bus 1"},
        {NCDETECT_BUS_EISA, 0, 0xA35, "EISA bus 0"},
        {kIsa, 0, 0x10000 + 0xA35, "beyond the 64K ports"},
        {0, 0, 0xA35, "interface type 0"},
    };
    for (const PortCase& c : cases) {
        uint8_t value = 0;
        EXPECT_EQ(DetectReadPortUchar(c.interface_type, c.bus_number, c.port, &value), 0u);
        EXPECT_EQ(value, 0xFF) << c.what;
        EXPECT_EQ(DetectWritePortUchar(c.interface_type, c.bus_number, c.port, 0), 0u) << c.what;
    }
    uint8_t identification = 0;
    DetectReadPortUchar(kIsa, 0, 0xA30, &identification);
    EXPECT_EQ(identification, 0x41) << "the window itself still answers";
    NdUseBuiltinMachine();
}

// The access count takes every read and write through the platform routines, whichever path
// answers it and whether or not the trace is on; usage checks and claims touch no port.  Only
// its own reset sets it back: clearing the trace and installing a bus leave it.
TEST(AccessCount, CountsEveryReadAndWriteUntilItsOwnReset) {
    load(kMachine);
    NdAccessCountReset();
    EXPECT_EQ(NdAccessCount(), 0u);
    const PortCase ports[] = {
        {kIsa, 0, 0xA30, "a window port (untraced: the fast path)"},
        {kIsa, 0, 0x300, "a port nothing decodes"},
        {NCDETECT_BUS_EISA, 0, 0xA30, "another bus"},
    };
    uint64_t expected = 0;
    for (const bool traced : {false, true}) {
        NdTraceEnable(traced ? 1 : 0);
        for (const PortCase& c : ports) {
            uint8_t value = 0;
            DetectReadPortUchar(c.interface_type, c.bus_number, c.port, &value);
            DetectWritePortUchar(c.interface_type, c.bus_number, c.port, 0);
            expected += 2;
            EXPECT_EQ(NdAccessCount(), expected) << c.what << (traced ? ", traced" : "");
        }
    }
    DetectCheckPortUsage(kIsa, 0, 0xA20, 4);
    NdResourceRecord record = {kIsa, 0, 1, 0x300, 4, 0};
    DetectClaimResource(1, &record);
    DetectClaimResource(0, nullptr);
    EXPECT_EQ(NdAccessCount(), expected) << "a usage check or a claim is no port access";
    NdTraceEnable(0);
    NdTraceClear();
    EXPECT_EQ(NdAccessCount(), expected) << "clearing the trace";
    NdUseEmptyBus();
    EXPECT_EQ(NdAccessCount(), expected) << "installing a bus";
    NdAccessCountReset();
    EXPECT_EQ(NdAccessCount(), 0u);
    NdUseBuiltinMachine();
}

}  // namespace
