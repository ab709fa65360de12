// The real-ports bus behind the four platform routines, with a 64 KiB file in place of the port
// device: bytes at the right offsets, refusals inside claimed ranges and outside the port space,
// usage answers, claims, and the one-line reasons when the bus cannot be set up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "control.h"
#include "port_files.h"

using ports_test::fixture;
using ports_test::PortFile;
using ports_test::TempDir;
using ports_test::write_file;

namespace {

constexpr uint32_t kIsa = 1;
constexpr uint32_t kEisa = 2;
// Reads and writes inside a listed range answer with this status, whereas usage checks and claims
// answer STATUS_CONFLICTING_ADDRESSES for the same ports.
constexpr uint32_t kAccessDenied = 5;

std::string bus_description() {
    char text[256];
    NdBusDescription(text, sizeof text);
    return text;
}

// Installs the ports bus over the given files, with copies of a kernel's lists of interrupts
// and DMA channels; fails the test when it cannot.
void use_ports(const std::string& device, const std::string& table) {
    // The buffer starts with a text so that the last check shows a successful setup clearing it. A
    // failed ASSERT leaves this helper but not the test that called it, which then goes on with
    // the bus that was in place before.
    char error[256] = "unset";
    ASSERT_EQ(
        NdUsePortsBusFiles(device.c_str(), table.c_str(), fixture("interrupts_xtpic.txt").c_str(),
                           fixture("dma_isa.txt").c_str(), error, sizeof error),
        0)
        << error;
    EXPECT_STREQ(error, "");
}

// The one-line reason NdUsePortsBus gives; expects it to fail and leave the bus alone.
std::string refusal(const std::string& device, const std::string& table) {
    // Starting from the empty bus gives a known description to compare with afterwards. A setup
    // that installed itself before it failed would show there.
    NdUseEmptyBus();
    char error[256] = "";
    EXPECT_NE(NdUsePortsBus(device.c_str(), table.c_str(), error, sizeof error), 0);
    EXPECT_EQ(bus_description(), "empty bus");
    return error;
}

struct Read {
    uint32_t status;
    uint8_t value;
};
// The value starts at 0x00, so a 0xFF found after a refused read was put there by the call itself.
Read read_port(uint32_t port, uint32_t interface_type = kIsa, uint32_t bus = 0) {
    Read r{0, 0x00};
    r.status = DetectReadPortUchar(interface_type, bus, port, &r.value);
    return r;
}

// Members are built before SetUp runs and in the order they are declared, so the directory must
// stay ahead of the port file that is created in it. Each test gets its own fixture object, and
// with it a fresh port file and a newly installed bus.
class PortsBus : public ::testing::Test {
  protected:
    void SetUp() override { use_ports(port.path(), fixture("isa_machine.txt")); }
    TempDir dir;
    PortFile port{dir};
};

}  // namespace

TEST_F(PortsBus, DescribesItself) {
    EXPECT_EQ(bus_description(), "real ports via " + port.path() + " (ioports from " +
                                     fixture("isa_machine.txt") + ")");
}

TEST_F(PortsBus, ReadsTheByteAtThePortsOffset) {
    // 0x0A3F and 0x0A50 are the neighbours of the held window 0x0A40-0x0A4F, and 0x1A53 lies just
    // below the nested holder. As an example of the expected byte, port 0x0100 gives 0x0700 ^ 0x01
    // ^ 0x5A = 0x075B, of which the low byte 0x5B is kept.
    for (uint32_t p : {0x0100u, 0x0A20u, 0x0A23u, 0x0A3Fu, 0x0A50u, 0x1234u, 0x1A53u, 0xFFFFu}) {
        SCOPED_TRACE(p);
        const Read r = read_port(p);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.value, ports_test::pattern_byte(p));
    }
    // Both bus types lead to the same port space, so the byte is the one that an ISA read of this
    // port gives.
    const Read eisa = read_port(0x1234, kEisa);
    EXPECT_EQ(eisa.status, 0u);
    EXPECT_EQ(eisa.value, ports_test::pattern_byte(0x1234));
}

TEST_F(PortsBus, WritesOneByteAtThePortsOffset) {
    // The expected image covers the whole port space. Comparing it with the file at the end finds
    // a write that went to a wrong offset or spilled into the next port, not just one that is
    // absent.
    std::vector<uint8_t> expected = PortFile::fresh_bytes();
    const std::pair<uint32_t, uint8_t> writes[] = {
        {0x0100, 0xA5}, {0x0A3F, 0x00}, {0x0A50, 0xFF}, {0x1A53, 0x3C}, {0xFFFF, 0x81}};
    for (const auto& [p, value] : writes) {
        EXPECT_EQ(DetectWritePortUchar(kIsa, 0, p, value), 0u) << p;
        expected[p] = value;
    }
    EXPECT_EQ(DetectWritePortUchar(kEisa, 0, 0x0A21, 0x42), 0u);
    expected[0x0A21] = 0x42;
    EXPECT_EQ(port.bytes(), expected);
    // A read sees the write before it.
    EXPECT_EQ(read_port(0x0100).value, 0xA5);
}

TEST_F(PortsBus, NeverTouchesAPortInAListedRange) {
    // dma1, the keyboard, both ends of a held window, a nested holder.
    for (uint32_t p : {0x0000u, 0x001Fu, 0x0060u, 0x0A40u, 0x0A4Fu, 0x1A54u, 0x1A55u, 0x1A57u}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(DetectWritePortUchar(kIsa, 0, p, 0x00), kAccessDenied);
        const Read r = read_port(p);
        EXPECT_EQ(r.status, kAccessDenied);
        EXPECT_EQ(r.value, 0xFF);
    }
    // The status alone would not show that the device was left alone. The comparison proves that
    // none of the refused writes reached the file.
    EXPECT_EQ(port.bytes(), PortFile::fresh_bytes());
}

TEST_F(PortsBus, RefusesPortsPastTheTopOfThePortSpace) {
    // Cut to 16 bits, 0x10000 and 0x10001 would become ports 0 and 1 in the dma1 range and answer
    // kAccessDenied. ERROR_INVALID_PARAMETER therefore shows that the full number is tested before
    // the table is consulted.
    for (uint32_t p : {0x10000u, 0x10001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(p);
        const Read r = read_port(p);
        EXPECT_EQ(r.status, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(r.value, 0xFF);
        EXPECT_EQ(DetectWritePortUchar(kIsa, 0, p, 0x00), ERROR_INVALID_PARAMETER);
    }
    // A write there would have grown the file.
    EXPECT_EQ(std::filesystem::file_size(port.path()), ports_test::kPortFileSize);
    EXPECT_EQ(port.bytes(), PortFile::fresh_bytes());
}

TEST_F(PortsBus, OnlyIsaAndEisaBusZeroAreThisMachine) {
    // Each pair is an interface type and a bus number. Port 0x0A20 is free on ISA bus 0, so a
    // refusal below can come only from the pair. The usage check has to refuse as well, or a
    // caller would take the range for free.
    const std::pair<uint32_t, uint32_t> others[] = {{0, 0}, {kIsa, 1}, {kEisa, 1}, {5, 0}, {15, 0}};
    for (const auto& [interface_type, bus] : others) {
        SCOPED_TRACE(std::to_string(interface_type) + "/" + std::to_string(bus));
        const Read r = read_port(0x0A20, interface_type, bus);
        EXPECT_EQ(r.status, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(r.value, 0xFF);
        EXPECT_EQ(DetectWritePortUchar(interface_type, bus, 0x0A20, 0), ERROR_INVALID_PARAMETER);
        EXPECT_NE(DetectCheckPortUsage(interface_type, bus, 0x0A20, 4), 0u);
    }
    EXPECT_EQ(port.bytes(), PortFile::fresh_bytes());
}

// A range runs from first to first + length - 1. Thus 0x0A30 with 16 ports ends at 0x0A3F and is
// free, while 0x0A31 with 16 ends at 0x0A40 and meets the held window. An empty range is free even
// inside a held one, but its start must still lie in the port space, so 0x10000 with length 0
// counts as in use. 0xFFFFFFFF with 2 would wrap round to port 0 in 32-bit arithmetic and must not
// pass as a low range.
TEST_F(PortsBus, UsageAtTheEdgesOfListedRanges) {
    struct Case {
        uint32_t first, length;
        bool in_use;
    } cases[] = {
        {0x0A20, 4, false},  {0x0A30, 16, false},  // ends where the held window starts
        {0x0A31, 16, true},  {0x0A40, 16, true},  {0x0A4F, 1, true},
        {0x0A50, 16, false},                                              // starts just past it
        {0x1A50, 4, false},  {0x1A51, 4, true},                           // a nested holder
        {0x0A44, 0, false},                                               // no ports at all
        {0xFFFC, 4, false},                                               // ends at 0xFFFF
        {0xFFF0, 16, false}, {0xFFFD, 4, true},                           // runs past 0xFFFF
        {0xFFFF, 2, true},   {0x10000, 0, true},  {0xFFFFFFFF, 2, true},  // wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.length));
        EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, c.first, c.length) != 0, c.in_use);
    }
    // The loop only tells zero from nonzero, so the exact status of a conflict is checked here.
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A40, 16), STATUS_CONFLICTING_ADDRESSES);
}

TEST(PortsBusTable, InsideRootBusWindowsOnlyWhatLiesBelowIsInUse) {
    // A PCI machine's table lists the root bus windows 0000-0cf7 and 0d00-ffff.  They are not
    // claims: the candidate ranges inside them are free, and the guard of every access follows
    // the same rule, so a device below a window stays untouched.
    TempDir dir;
    PortFile port(dir);
    use_ports(port.path(), fixture("pc_nested.txt"));
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A20, 4), 0u);
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x1A70, 16), 0u);
    // These 16 ports end at 0x0CFF, past the end of the first window at 0x0CF7 and short of the
    // second at 0x0D00. Being partly inside a window does not make a range free. Port 0x0CF7
    // alone, read below, is still allowed.
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0CF0, 16), STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(DetectWritePortUchar(kIsa, 0, 0x0A20, 0x11), 0u);
    EXPECT_EQ(DetectWritePortUchar(kIsa, 0, 0x0060, 0), kAccessDenied);
    EXPECT_EQ(read_port(0xE000).status, kAccessDenied);  // behind a bridge
    EXPECT_EQ(read_port(0x0CF7).status, 0u);
    std::vector<uint8_t> expected = PortFile::fresh_bytes();
    expected[0x0A20] = 0x11;
    EXPECT_EQ(port.bytes(), expected);
}

// The holder of a refused check or claim goes into the trace with the call.
TEST(PortsBusTable, RefusedChecksAndClaimsNameTheirHolder) {
    TempDir dir;
    PortFile port(dir);
    char error[256] = "";
    ASSERT_EQ(NdUsePortsBusFiles(port.path().c_str(), fixture("pc_qemu_reserved.txt").c_str(),
                                 fixture("interrupts_xtpic.txt").c_str(),
                                 fixture("dma_isa.txt").c_str(), error, sizeof error),
              0)
        << error;
    // Entries left by earlier calls would shift the indexes, and the checks below rely on entry i
    // being the i-th call made here.
    NdTraceClear();
    NdTraceEnable(1);
    // The third field is the kind of resource: 1 for ports, 2 for an interrupt and 4 for a DMA
    // channel. The fourth is where it starts.
    const NdResourceRecord irq{kIsa, 0, 2, 5, 1, 0};
    const NdResourceRecord dma{kIsa, 0, 4, 2, 2, 0};
    const NdResourceRecord free_dma{kIsa, 0, 4, 5, 3, 0};
    // Ports 0x1A24 to 0x1A27 lie inside the reserved range 0x1A20-0x1A2F, and the trace has to
    // report that whole range instead of the part asked for. The next check starts just past it at
    // 0x1A30 and so has no holder.
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x1A24, 4), STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x1A30, 16), 0u);
    EXPECT_EQ(DetectClaimResource(1, const_cast<NdResourceRecord*>(&irq)),
              STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(DetectClaimResource(1, const_cast<NdResourceRecord*>(&dma)),
              STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(DetectClaimResource(1, const_cast<NdResourceRecord*>(&free_dma)), 0u);
    NdTraceEnable(0);
    // One row for each traced call, in the order of the calls. An interrupt or a DMA channel is a
    // single number, so its first and last are equal.
    struct Expected {
        bool named;
        uint32_t first, last;
        const char* owner;
    } expected[] = {{true, 0x1A20, 0x1A2F, "reserved"},
                    {false, 0, 0, ""},
                    {true, 5, 5, "eth0"},
                    {true, 2, 2, "floppy"},
                    {false, 0, 0, ""}};
    ASSERT_EQ(NdTraceCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        NdHolder holder{};
        // A nonzero answer means that the call has no holder to name, in which case the holder
        // must not be read.
        ASSERT_EQ(NdTraceHolder(i, &holder) == 0, expected[i].named);
        if (expected[i].named) {
            EXPECT_EQ(holder.First, expected[i].first);
            EXPECT_EQ(holder.Last, expected[i].last);
            EXPECT_STREQ(holder.Owner, expected[i].owner);
        }
    }
    // The first call, without a buffer, returns the length without the terminator. One more
    // character is reserved for the second call to write it, and the resize then drops it from the
    // string.
    std::string text(NdTraceFormat(nullptr, 0) + 1, '\0');
    text.resize(NdTraceFormat(text.data(), text.size()));
    EXPECT_NE(text.find("usage bus 1/0 port 0x1a24 length 0x4 -> in-use status 0xc0000018 held "
                        "0x1a20-0x1a2f by reserved\n"),
              std::string::npos)
        << text;
    // The line of each call in its parts, as the host shows it: joined, they are that call's
    // line of the trace; the holder's part is there only for a named holder.
    const auto part = [](size_t index, NdLinePart which) {
        std::string out(NdTraceLine(index, which, nullptr, 0) + 1, '\0');
        out.resize(NdTraceLine(index, which, out.data(), out.size()));
        return out;
    };
    std::string joined;
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(part(i, ND_LINE_HOLDER).empty(), !expected[i].named) << i;
        joined += part(i, ND_LINE_CALL) + part(i, ND_LINE_ANSWER) + part(i, ND_LINE_HOLDER) + "\n";
    }
    // The whole trace is the lines of the calls followed by a closing line with their number in
    // hex. An index past the last call gives an empty line, as the next check shows.
    EXPECT_EQ(joined + "end calls 0x5\n", text);
    EXPECT_EQ(NdTraceLine(std::size(expected), ND_LINE_CALL, nullptr, 0), 0u);
    // Refusals are ordinary answers. A bus failure is reported when the table itself could not be
    // read again, which did not happen here.
    EXPECT_EQ(NdBusFailure(error, sizeof error), 0);
}

TEST(PortsBusSetup, ListsOfInterruptsAndDmaMustBeReadable) {
    TempDir dir;
    PortFile port(dir);
    NdUseEmptyBus();
    char error[256] = "";
    // The port file and the table of ranges are both usable, so the missing interrupt list is
    // enough by itself to fail the setup and leave the empty bus in place.
    EXPECT_NE(NdUsePortsBusFiles(port.path().c_str(), fixture("isa_machine.txt").c_str(),
                                 dir.file("none").c_str(), nullptr, error, sizeof error),
              0);
    EXPECT_EQ(std::string(error),
              "cannot read " + dir.file("none") + ": No such file or directory");
    EXPECT_EQ(bus_description(), "empty bus");
}

TEST(PortsBusTable, ATableThatGoesBadPutsEveryRangeInUse) {
    TempDir dir;
    PortFile port(dir);
    // The test overwrites and deletes its table, so it works on a copy and leaves the shared
    // fixture as it was.
    const std::string table = dir.copy(ports_test::fixture("isa_machine.txt"));
    use_ports(port.path(), table);
    ASSERT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A20, 4), 0u);

    const NdResourceRecord claim{kIsa, 0, 1, 0x0A20, 4, 0};
    // The removal must stay last. The copy further down uses copy_file without options, which
    // reports an error when its target exists.
    for (const char* bad :
         std::initializer_list<const char*>{"garbage\n", "0000-0000 : hidden\n", nullptr}) {
        SCOPED_TRACE(bad ? bad : "removed");
        if (bad) {
            write_file(table, bad);
        } else {
            std::filesystem::remove(table);
        }
        // Before the table went bad this same range was free. With no readable table the bus must
        // assume that others hold the ports, so checks, writes and reads are all refused. The
        // claim has no status of its own for this and answers as for a conflict.
        EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A20, 4), ERROR_INVALID_DATA);
        EXPECT_EQ(DetectWritePortUchar(kIsa, 0, 0x0A20, 0), ERROR_INVALID_DATA);
        EXPECT_EQ(read_port(0x0A20).value, 0xFF);
        EXPECT_EQ(DetectClaimResource(1, const_cast<NdResourceRecord*>(&claim)),
                  STATUS_CONFLICTING_ADDRESSES);
    }
    EXPECT_EQ(port.bytes(), PortFile::fresh_bytes());
    // The run cannot be trusted any more: the first re-read that failed is kept, with why.
    char failure[256] = "";
    EXPECT_NE(NdBusFailure(failure, sizeof failure), 0);
    // The text belongs to the first round, whose table was one malformed line. The hidden table
    // and the removed one that followed did not replace it.
    EXPECT_EQ(std::string(failure), "the table of I/O ports could not be read again: " + table +
                                        " lists no I/O port ranges (1 malformed lines)");

    // A good table again: back to normal at the next check, and the failure stays said.
    std::filesystem::copy_file(fixture("isa_machine.txt"), table);
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A20, 4), 0u);
    EXPECT_EQ(DetectWritePortUchar(kIsa, 0, 0x0A20, 0x11), 0u);
    EXPECT_NE(NdBusFailure(failure, sizeof failure), 0);
}

TEST(PortsBusTable, ARangeClaimedAfterSetupIsSeenAtTheNextCheck) {
    TempDir dir;
    PortFile port(dir);
    const std::string table = dir.copy(ports_test::fixture("isa_machine.txt"));
    use_ports(port.path(), table);
    ASSERT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A30, 16), 0u);
    // The new range lies wholly inside the 16 ports from 0x0A30 that were free a moment ago. The
    // old lines are written back with it, so the added line is what turns the answer.
    write_file(table, ports_test::read_file(table) + "0a38-0a39 : loaded later\n");
    EXPECT_EQ(DetectCheckPortUsage(kIsa, 0, 0x0A30, 16), STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(DetectWritePortUchar(kIsa, 0, 0x0A38, 0), kAccessDenied);
    EXPECT_EQ(port.bytes(), PortFile::fresh_bytes());
}

TEST_F(PortsBus, ClaimsAnsweredFromTheTable) {
    // The kind decides which of the kernel's lists is asked. Number 0x0060 is a held port, yet an
    // interrupt with that number is free. DMA channels appear below as kind 4.
    constexpr uint32_t kPort = 1, kInterrupt = 2;
    struct Case {
        const char* what;
        std::vector<NdResourceRecord> records;
        uint32_t status;
    } cases[] = {
        {"nothing", {}, 0},
        {"free ports", {{kIsa, 0, kPort, 0x0A20, 4, 0}, {kEisa, 0, kPort, 0x0A30, 16, 0}}, 0},
        {"touching a held window", {{kIsa, 0, kPort, 0x0A50, 16, 0}}, 0},
        {"overlapping a held window",
         {{kIsa, 0, kPort, 0x0A20, 4, 0}, {kIsa, 0, kPort, 0x0A3C, 8, 0}},
         STATUS_CONFLICTING_ADDRESSES},
        {"inside a nested holder", {{kIsa, 0, kPort, 0x1A55, 1, 0}}, STATUS_CONFLICTING_ADDRESSES},
        {"no ports inside a held range", {{kIsa, 0, kPort, 0x0A44, 0, 0}}, 0},
        {"running past 0xFFFF", {{kIsa, 0, kPort, 0xFFFE, 4, 0}}, STATUS_CONFLICTING_ADDRESSES},
        {"ports on another bus", {{kIsa, 1, kPort, 0x0A20, 4, 0}}, STATUS_CONFLICTING_ADDRESSES},
        {"ports on a PCI bus", {{5, 0, kPort, 0x0A20, 4, 0}}, STATUS_CONFLICTING_ADDRESSES},
        {"an interrupt numbered like a held port", {{kIsa, 0, kInterrupt, 0x0060, 1, 0}}, 0},
        {"an interrupt the kernel lists",
         {{kIsa, 0, kInterrupt, 14, 1, 0}},
         STATUS_CONFLICTING_ADDRESSES},
        {"a free interrupt", {{kIsa, 0, kInterrupt, 10, 2, 0}}, 0},
        {"a DMA channel the kernel lists", {{kIsa, 0, 4, 4, 1, 0}}, STATUS_CONFLICTING_ADDRESSES},
        {"a free DMA channel", {{kIsa, 0, 4, 5, 3, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DetectClaimResource(static_cast<uint32_t>(c.records.size()),
                                      const_cast<NdResourceRecord*>(c.records.data())),
                  c.status);
    }
}

TEST(PortsBusSetup, AnUnopenablePortDeviceIsNamed) {
    TempDir dir;
    const std::string table = fixture("isa_machine.txt");
    EXPECT_EQ(refusal(dir.file("absent"), table),
              "cannot open " + dir.file("absent") + ": No such file or directory");
    // An empty name gives the directory itself. Linux answers with this error when a directory is
    // opened for writing.
    EXPECT_EQ(refusal(dir.file(""), table), "cannot open " + dir.file("") + ": Is a directory");
}

TEST(PortsBusSetup, AskForRootWhenThePortDeviceIsDenied) {
    TempDir dir;
    PortFile port(dir);
    // The file stays readable, so the refusal comes from the missing write permission. The mode is
    // set before the user changes, because afterwards the process no longer owns the file.
    ASSERT_EQ(chmod(port.path().c_str(), 0444), 0);
    // Root opens any file; give up root in this test's own process to see the refusal.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
        GTEST_SKIP() << "running as root and cannot drop privileges";
    }
    EXPECT_EQ(refusal(port.path(), fixture("isa_machine.txt")),
              "cannot open " + port.path() + ": Permission denied (run as root)");
}

TEST(PortsBusSetup, AnUnusableTableIsNamed) {
    TempDir dir;
    PortFile port(dir);
    EXPECT_EQ(refusal(port.path(), dir.file("absent")),
              "cannot read " + dir.file("absent") + ": No such file or directory");
    EXPECT_EQ(refusal(port.path(), fixture("garbage.txt")),
              fixture("garbage.txt") + " lists no I/O port ranges (3 malformed lines)");
    // The kernel shows zeros for all addresses to readers without privileges. Such a table parses
    // well but says nothing, so it gets a reason of its own with the advice to run as root.
    EXPECT_EQ(refusal(port.path(), fixture("hidden.txt")),
              fixture("hidden.txt") + " shows every range as 0000-0000 (run as root)");
}

TEST(PortsBusSetup, ErrorBufferIsBoundedAndOptional) {
    TempDir dir;
    char small[12];
    std::fill(std::begin(small), std::end(small), 'x');
    EXPECT_NE(NdUsePortsBus(dir.file("absent").c_str(), nullptr, small, sizeof small), 0);
    // Eleven characters and the terminator fill the 12 bytes exactly. The buffer was filled with x
    // beforehand, so the terminator must come from the call.
    EXPECT_STREQ(small, "cannot open");
    EXPECT_NE(NdUsePortsBus(dir.file("absent").c_str(), nullptr, nullptr, 0), 0);
    EXPECT_NE(NdUsePortsBus(dir.file("absent").c_str(), nullptr, small, 0), 0);
    // With a size of 0 not even a terminator may be written, since it would have replaced this
    // character.
    EXPECT_EQ(small[0], 'c');
}

TEST(PortsBusSetup, AFailedSetupKeepsTheBusInUse) {
    TempDir dir;
    PortFile first(dir);
    use_ports(first.path(), fixture("isa_machine.txt"));
    // The description names the table, so a switch to the second table would change it even though
    // the port device is the same. The read at the end shows that the old device is still open and
    // in use.
    const std::string before = bus_description();
    char error[256];
    EXPECT_NE(
        NdUsePortsBus(first.path().c_str(), fixture("garbage.txt").c_str(), error, sizeof error),
        0);
    EXPECT_EQ(bus_description(), before);
    EXPECT_EQ(read_port(0x0A20).value, ports_test::pattern_byte(0x0A20));
}

// What the bus knows others to hold, without a claim: every range of the kernel's table with its
// nesting, every interrupt and DMA channel listed, each with the file it came from.
// NdResourceHolder answers for one number; a number nobody lists has no holder.
TEST(PortsBusHolders, TheKernelsTablesAreTheHolders) {
    const TempDir dir;
    const PortFile port(dir);
    const std::string interrupts = fixture("interrupts_conflict.txt");
    const std::string dma = fixture("dma_conflict.txt");
    char error[256] = "";
    ASSERT_EQ(NdUsePortsBusFiles(port.path().c_str(), fixture("isa_machine.txt").c_str(),
                                 interrupts.c_str(), dma.c_str(), error, sizeof error),
              0)
        << error;
    const size_t count = NdHeldResourceCount();
    // 19 ranges, 7 interrupts (NMI and ERR are no device's), 3 DMA channels.
    ASSERT_EQ(count, 19u + 7u + 3u);
    NdHeldResource held{};
    // Index 18 is the last of the 19 port ranges. Its depth of 1 means that it is nested in
    // another range.
    ASSERT_EQ(NdHeldResourceAt(18, &held), 0);
    EXPECT_EQ(held.Kind, uint32_t{ND_HELD_PORTS});
    EXPECT_EQ(held.First, 0x1A54u);
    EXPECT_EQ(held.Last, 0x1A55u);
    EXPECT_EQ(held.Depth, 1u);
    EXPECT_STREQ(held.Owner, "tarquel");
    EXPECT_EQ(held.Source, fixture("isa_machine.txt"));
    // Valid indexes end at count - 1, so the count itself is refused.
    EXPECT_NE(NdHeldResourceAt(count, &held), 0);

    struct Case {
        uint32_t kind;
        uint32_t number;
        const char* owner;  // null: nobody holds it
        std::string source;
    };
    // Port 0x1A54 lies in the nested range of tarquel seen above, but the answer for a single
    // number names the enclosing holder, pnp 00:05. A null owner marks a number that is on no
    // list, where the call must return nonzero.
    const std::vector<Case> cases = {
        {ND_HELD_INTERRUPT, 10, "eth0", interrupts},
        {ND_HELD_INTERRUPT, 12, "i8042", interrupts},
        {ND_HELD_INTERRUPT, 11, nullptr, ""},
        {ND_HELD_DMA, 1, "snd-sb16", dma},
        {ND_HELD_DMA, 4, "cascade", dma},
        {ND_HELD_DMA, 5, nullptr, ""},
        {ND_HELD_PORTS, 0x1A54, "pnp 00:05", fixture("isa_machine.txt")},
        {ND_HELD_PORTS, 0x0A20, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.number));
        NdHeldResource one{};
        if (c.owner == nullptr) {
            EXPECT_NE(NdResourceHolder(c.kind, c.number, &one), 0);
            continue;
        }
        ASSERT_EQ(NdResourceHolder(c.kind, c.number, &one), 0);
        EXPECT_STREQ(one.Owner, c.owner);
        EXPECT_EQ(one.Source, c.source);
    }
    // The empty bus knows nobody.
    NdUseEmptyBus();
    EXPECT_EQ(NdHeldResourceCount(), 0u);
    // Interrupt 10 belonged to eth0 a moment ago. The answer has to come from the bus now in use,
    // with nothing kept from the previous one.
    EXPECT_NE(NdResourceHolder(ND_HELD_INTERRUPT, 10, &held), 0);
}
