// The module's own probe and exports over the real-ports bus, with a file in place of the port
// device: the probe asks about both ranges of a pair, reads the window's registers at the right
// ports and gets the file's bytes, and leaves a pair alone when the kernel's table holds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "control.h"
#include "kavadp.h"
#include "loaded_module.h"
#include "port_files.h"

using ports_test::fixture;
using ports_test::PortFile;
using ports_test::TempDir;

namespace {

std::vector<NdTraceEntry> trace_entries() {
    std::vector<NdTraceEntry> entries(NdTraceCount());
    for (size_t i = 0; i < entries.size(); ++i) {
        NdTraceEntryAt(i, &entries[i]);
    }
    return entries;
}

class ProbeOverPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        char error[256];
        ASSERT_EQ(NdUsePortsBus(port.path().c_str(), fixture("isa_machine.txt").c_str(), error,
                                sizeof error),
                  0)
            << error;
        NdTraceClear();
        NdTraceEnable(1);
    }
    TempDir dir;
    PortFile port{dir};
};

}  // namespace

TEST_F(ProbeOverPorts, ReadsTheWindowCounterAtTheRightPorts) {
    // An even counter at window offset 4, so the window test goes on to the next register
    // and then finds the counter standing still, as a file's bytes do.
    port.poke(0x0A34, 0x10);
    port.poke(0x0A35, 0x00);
    AdapterInfo info{};
    info.InterfaceType = 1;
    EXPECT_FALSE(KavCheckAdapterAt(&info, 0x0A20, 0x0A30, 0));

    const std::vector<NdTraceEntry> trace = trace_entries();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0].Kind, static_cast<uint32_t>(ND_CALL_USAGE));
    EXPECT_EQ(trace[0].Port, 0x0A20u);
    EXPECT_EQ(trace[0].Value, 4u);
    EXPECT_EQ(trace[0].Status, 0u);
    EXPECT_EQ(trace[1].Kind, static_cast<uint32_t>(ND_CALL_USAGE));
    EXPECT_EQ(trace[1].Port, 0x0A30u);
    EXPECT_EQ(trace[1].Value, 16u);
    EXPECT_EQ(trace[1].Status, 0u);

    // Words are read low byte first: offset 4, offset 2, offset 4 again.
    const std::vector<uint32_t> expected_ports{0x0A34, 0x0A35, 0x0A32, 0x0A33, 0x0A34, 0x0A35};
    std::vector<uint32_t> ports;
    const std::vector<uint8_t> bytes = port.bytes();
    for (size_t i = 2; i < trace.size(); ++i) {
        ASSERT_EQ(trace[i].Kind, static_cast<uint32_t>(ND_CALL_READ));
        EXPECT_EQ(trace[i].Status, 0u);
        EXPECT_EQ(trace[i].Value, bytes[trace[i].Port]) << trace[i].Port;
        ports.push_back(trace[i].Port);
    }
    EXPECT_EQ(ports, expected_ports);
}

TEST_F(ProbeOverPorts, LeavesAHeldPairAlone) {
    AdapterInfo info{};
    info.InterfaceType = 1;
    // The pair's 4-port range is free, its window is held by a driver.
    EXPECT_FALSE(KavCheckAdapterAt(&info, 0x0A24, 0x0A40, 0));
    // Here the 4-port range itself is held (by a nested entry's parent).
    EXPECT_FALSE(KavCheckAdapterAt(&info, 0x1A54, 0x1A70, 1));
    const std::vector<NdTraceEntry> trace = trace_entries();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].Port, 0x0A24u);
    EXPECT_EQ(trace[0].Status, 0u);
    EXPECT_EQ(trace[1].Port, 0x0A40u);
    EXPECT_EQ(trace[1].Status, STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(trace[2].Port, 0x1A54u);
    EXPECT_EQ(trace[2].Status, STATUS_CONFLICTING_ADDRESSES);
    for (const NdTraceEntry& entry : trace) {
        EXPECT_EQ(entry.Kind, static_cast<uint32_t>(ND_CALL_USAGE));
    }
}

TEST_F(ProbeOverPorts, SearchThroughTheExportsTouchesOnlyFreeWindows) {
    tarqdet_test::LoadedModule module;
    uint32_t token = 0, confidence = 100;
    EXPECT_EQ(module.FirstNext(1100, 1, 0, 1, &token, &confidence), 0u);
    EXPECT_EQ(confidence, 0u);

    // Pairs 1 (0a24/0a40) and 7 (1a54/1a70) are held in the table; the others are free.
    const std::set<uint32_t> free_windows{0x0A30, 0x0A60, 0x0A70, 0x1A30, 0x1A40, 0x1A60};
    const std::vector<uint8_t> bytes = port.bytes();
    std::set<uint32_t> windows_read;
    size_t checks = 0;
    for (const NdTraceEntry& entry : trace_entries()) {
        ASSERT_NE(entry.Kind, static_cast<uint32_t>(ND_CALL_WRITE)) << entry.Port;
        if (entry.Kind == ND_CALL_USAGE) {
            ++checks;
            continue;
        }
        ASSERT_EQ(entry.Kind, static_cast<uint32_t>(ND_CALL_READ));
        const uint32_t window = entry.Port & ~0xFu;
        EXPECT_TRUE(free_windows.count(window)) << std::hex << entry.Port;
        EXPECT_EQ(entry.Value, bytes[entry.Port]) << std::hex << entry.Port;
        windows_read.insert(window);
    }
    EXPECT_EQ(windows_read, free_windows);
    // Two checks for each pair whose 4-port range is free, one for pair 7.
    EXPECT_EQ(checks, 15u);
    EXPECT_EQ(port.bytes(), PortFile::fresh_bytes());
}

TEST_F(ProbeOverPorts, ClaimsThroughTheExportsMeetTheTable) {
    tarqdet_test::LoadedModule module;
    EXPECT_EQ(module.ResourceClaim(1, 0, 1, 0x0A30, 16, 0, 1), 0u);
    // The held window: the platform reports the conflict, the module re-states its one claim.
    EXPECT_EQ(module.ResourceClaim(1, 0, 1, 0x0A40, 16, 0, 1), ERROR_SHARING_VIOLATION);
    const std::vector<NdTraceEntry> trace = trace_entries();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].Status, 0u);
    EXPECT_EQ(trace[1].Value, 2u);
    EXPECT_EQ(trace[1].Status, STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(trace[2].Value, 1u);
    EXPECT_EQ(trace[2].Status, 0u);
}
