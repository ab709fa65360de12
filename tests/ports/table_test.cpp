// The parser of the kernel's table of claimed I/O ranges: nesting, odd spacing, malformed lines,
// the overlap rule at the edges of ranges, and the reasons a table is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ioports_table.h"
#include "port_files.h"

using netdtect::IoportsEntry;
using netdtect::IoportsTable;
using netdtect::load_ioports_table;
using netdtect::parse_ioports_line;
using ports_test::fixture;
using ports_test::read_file;
using ports_test::TempDir;
using ports_test::write_file;

namespace {

IoportsTable parse_fixture(const std::string& name) {
    return IoportsTable::parse(read_file(fixture(name)));
}

const IoportsEntry& entry_named(const IoportsTable& table, const std::string& name) {
    for (const IoportsEntry& entry : table.entries()) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::runtime_error("no entry " + name);
}

// The names from an entry up through its parents.
std::vector<std::string> ancestry(const IoportsTable& table, const IoportsEntry& start) {
    std::vector<std::string> names{start.name};
    const IoportsEntry* entry = &start;
    while (entry->parent) {
        entry = &table.entries().at(*entry->parent);
        names.push_back(entry->name);
    }
    return names;
}

}  // namespace

TEST(IoportsTableParse, FollowsTheKernelsNesting) {
    const IoportsTable table = parse_fixture("pc_nested.txt");
    EXPECT_TRUE(table.skipped_lines().empty());
    ASSERT_EQ(table.entries().size(), 25u);

    const IoportsEntry& nic = entry_named(table, "r8169");
    EXPECT_EQ(nic.first, 0xE000u);
    EXPECT_EQ(nic.last, 0xE07Fu);
    EXPECT_EQ(nic.depth, 3u);
    EXPECT_EQ(nic.line, 23u);
    EXPECT_EQ(
        ancestry(table, nic),
        (std::vector<std::string>{"r8169", "0000:01:00.0", "PCI Bus 0000:01", "PCI Bus 0000:00"}));
    // The ancestor is the second root window, not the first one of the same name.
    EXPECT_EQ(table.entries().at(*table.entries().at(*nic.parent).parent).parent, 19u);

    const IoportsEntry& timer = entry_named(table, "ACPI PM_TMR");
    EXPECT_EQ(ancestry(table, timer),
              (std::vector<std::string>{"ACPI PM_TMR", "pnp 00:01", "PCI Bus 0000:00"}));
    const IoportsEntry& conf = entry_named(table, "PCI conf1");
    EXPECT_EQ(conf.depth, 0u);
    EXPECT_FALSE(conf.parent.has_value());
    // A child that follows a deeper one goes back to its own level.
    EXPECT_EQ(ancestry(table, entry_named(table, "i801_smbus")),
              (std::vector<std::string>{"i801_smbus", "0000:00:1f.4", "PCI Bus 0000:00"}));
}

TEST(IoportsTableParse, TakesOddSpacing) {
    const IoportsTable table = parse_fixture("odd_spacing.txt");
    EXPECT_TRUE(table.skipped_lines().empty());
    struct Expected {
        uint64_t first, last;
        size_t depth;
        std::string name;
        std::string parent;
    } expected[] = {
        {0x0000, 0x001F, 0, "dma1", ""},
        {0x0020, 0x0021, 1, "pic1", "dma1"},  // a tab is indent too
        {0x0040, 0x0043, 0, "timer0", ""},
        {0x0060, 0x0060, 1, "keyboard", "timer0"},
        {0x0070, 0x0077, 0, "", ""},  // no holder after the colon
        {0x0080, 0x008F, 0, "", ""},  // no colon at all
        {0x0400, 0x041F, 0, "parent", ""},
        {0x0A50, 0x0A53, 1, "stray child", "parent"},
        {0x0A52, 0x0A52, 2, "grandchild", "stray child"},
        {0x0500, 0x0507, 1, "shallow child", "parent"},
        {0xFFF0, 0xFFFF, 0, "top", ""},
    };
    ASSERT_EQ(table.entries().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const IoportsEntry& entry = table.entries()[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(entry.first, expected[i].first);
        EXPECT_EQ(entry.last, expected[i].last);
        EXPECT_EQ(entry.depth, expected[i].depth);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.parent ? table.entries()[*entry.parent].name : "", expected[i].parent);
    }
    // A nested entry counts even where its parent does not cover it.
    EXPECT_TRUE(table.in_use(0x0A52, 1));
}

TEST(IoportsTableParse, SkipsMalformedLinesAndKeepsTheRest) {
    const IoportsTable table = parse_fixture("malformed.txt");
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].name, "pic1");
    EXPECT_EQ(table.entries()[1].name, "after the junk");
    EXPECT_EQ(table.entries()[1].line, 13u);
    EXPECT_EQ(table.skipped_lines(), (std::vector<size_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}));
}

TEST(IoportsTableParse, OneLine) {
    struct Case {
        const char* line;
        bool range;
        uint64_t first, last;
    } cases[] = {
        {"0cf8-0cff : PCI conf1", true, 0x0CF8, 0x0CFF},
        {"ffff-ffff : last port", true, 0xFFFF, 0xFFFF},
        {"1-2", true, 1, 2},
        {"0000000000000cf8-0000000000000cff : wide", true, 0x0CF8, 0x0CFF},
        {"FFFFFFFFFFFFFFFF-FFFFFFFFFFFFFFFF : widest", true, UINT64_MAX, UINT64_MAX},
        {"10000-1ffff : beyond the x86 space", true, 0x10000, 0x1FFFF},
        {"10000000000000000-ffff : 17 digits", false, 0, 0},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"0cf8 0cff : no dash", false, 0, 0},
        {"0cf8-0cffg : glued", false, 0, 0},
        {"0cff-0cf8 : reversed", false, 0, 0},
        {"+0cf8-0cff : sign", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto entry = parse_ioports_line(c.line);
        ASSERT_EQ(entry.has_value(), c.range);
        if (entry) {
            EXPECT_EQ(entry->first, c.first);
            EXPECT_EQ(entry->last, c.last);
        }
    }
}

TEST(IoportsTableParse, SurvivesArbitraryBytes) {
    std::string junk;
    uint32_t state = 12345;
    for (int i = 0; i < 1 << 16; ++i) {
        state = state * 1103515245u + 12345u;
        // Mostly characters the parser looks at, so that near-miss lines are common.
        const char alphabet[] = "0123456789abcdefABCDEF-: \t\r\n\n\nxz";
        junk.push_back((state >> 24) % 4 == 0 ? static_cast<char>(state >> 16)
                                              : alphabet[(state >> 16) % (sizeof alphabet - 1)]);
    }
    const IoportsTable table = IoportsTable::parse(junk);
    for (const IoportsEntry& entry : table.entries()) {
        ASSERT_LE(entry.first, entry.last);
        if (entry.parent) {
            ASSERT_LT(*entry.parent, static_cast<size_t>(&entry - table.entries().data()));
        }
    }
    EXPECT_FALSE(table.entries().empty());
    EXPECT_FALSE(table.skipped_lines().empty());
}

TEST(IoportsTableOverlap, RangeEdges) {
    const IoportsTable table = IoportsTable::parse(
        "0100-0100 : single port\n"
        "0a30-0a3f : window\n"
        "  0a34-0a37 : inside\n"
        "fff0-ffff : top\n");
    struct Case {
        uint64_t first, length;
        bool in_use;
    } cases[] = {
        {0x0A20, 0x10, false},  // ends where the window starts
        {0x0A21, 0x10, true},   // its last port is the window's first
        {0x0A40, 4, false},     // starts just past the window
        {0x0A3F, 1, true},      // the window's last port
        {0x0A3C, 8, true},      // straddles the end
        {0x0A00, 0x100, true},  // covers the window
        {0x0A34, 0, false},     // no ports at all
        {0x00FF, 1, false},
        {0x0100, 1, true},
        {0x0101, 1, false},
        {0x00FF, 2, true},
        {0xFFEC, 4, false},  // ends where the top range starts
        {0xFFFC, 4, true},   // ends at 0xFFFF inside the top range
        {0xFFFF, 1, true},
        {0xFFFFFFFFFFFFFFF0u, 0x20, false},  // would wrap; held to the top of the numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.length));
        EXPECT_EQ(table.in_use(c.first, c.length), c.in_use);
    }
    EXPECT_EQ(table.holder(0x0A35, 1)->name, "window");
}

TEST(IoportsTableLoad, RefusesTablesThatSayNothing) {
    TempDir dir;
    const std::string empty = dir.file("empty");
    write_file(empty, "");
    // Past the cap of 1 MiB, and a FIFO, which would block the read until a writer came.
    const std::string large = dir.file("large");
    write_file(large, std::string((size_t{1} << 20) + 1, '\n'));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.file("absent"), "cannot read " + dir.file("absent") + ": No such file or directory"},
        {dir.file(""), "cannot read " + dir.file("") + ": it is a directory"},
        {fifo, "cannot read " + fifo + ": it is a FIFO, not a regular file"},
        {large, "cannot read " + large + ": it is 1048577 bytes, more than the limit of 1 MiB"},
        {empty, empty + " lists no I/O port ranges"},
        {fixture("garbage.txt"),
         fixture("garbage.txt") + " lists no I/O port ranges (3 malformed lines)"},
        {fixture("hidden.txt"),
         fixture("hidden.txt") + " shows every range as 0000-0000 (run as root)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            load_ioports_table(c.path);
            ADD_FAILURE() << "the table was taken";
        } catch (const netdtect::Error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.path(), c.path);
        }
    }
    EXPECT_EQ(load_ioports_table(fixture("malformed.txt")).entries().size(), 2u);
}

// The kernel's resource tree: root PCI bus windows are not claims; what lies below them, and
// every other entry, is.  Each case names the entry that holds the range, or "" for free.
TEST(IoportsTableRule, RootWindowsAreFreeInsideUnlessSomethingBelowOverlaps) {
    struct Case {
        const char* table;
        uint64_t first, length;
        const char* holder;
    } cases[] = {
        // This machine's kind of table: root windows whose children are the legacy devices.
        {"pc_nested.txt", 0x0A20, 4, ""},
        {"pc_nested.txt", 0x1A70, 16, ""},
        {"pc_nested.txt", 0x0060, 1, "keyboard"},
        {"pc_nested.txt", 0x0404, 2, "pnp 00:01"},           // named at the level below the window
        {"pc_nested.txt", 0x0CF8, 4, "PCI conf1"},           // top-level, between the windows
        {"pc_nested.txt", 0x0CF4, 4, ""},                    // ends with the first window
        {"pc_nested.txt", 0x0CF6, 4, "PCI Bus 0000:00"},     // runs out of it
        {"pc_nested.txt", 0x0CF0, 0x20, "PCI Bus 0000:00"},  // straddles 0xcf7/0xd00
        {"pc_nested.txt", 0x0CFC, 8, "PCI conf1"},
        {"pc_nested.txt", 0xE080, 4, "PCI Bus 0000:01"},  // a bridge: the secondary bus's ports
        {"pc_nested.txt", 0xF000, 1, "0000:00:1f.4"},
        // A bridge window over 0x1000-0x1fff covers the upper candidate pairs.
        {"pc_bridges.txt", 0x1A20, 4, "PCI Bus 0000:02"},
        {"pc_bridges.txt", 0x1A54, 4, "PCI Bus 0000:02"},
        {"pc_bridges.txt", 0x0A50, 4, "pnp 00:0a"},
        {"pc_bridges.txt", 0x0A60, 16, ""},
        {"pc_bridges.txt", 0x2000, 4, ""},
        // reserve=0x1a20,0x10 inside the upper root window.
        {"pc_qemu_reserved.txt", 0x1A20, 4, "reserved"},
        {"pc_qemu_reserved.txt", 0x1A24, 4, "reserved"},
        {"pc_qemu_reserved.txt", 0x1A30, 16, ""},
        {"pc_qemu_reserved.txt", 0x1A2C, 8, "reserved"},
        // No root windows at all: every entry is a claim, nested ones too.
        {"isa_machine.txt", 0x0A40, 16, "tarquel window"},
        {"isa_machine.txt", 0x1A54, 1, "pnp 00:05"},
        {"isa_machine.txt", 0x0A20, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.first) + "+" +
                     std::to_string(c.length));
        const IoportsTable table = parse_fixture(c.table);
        const IoportsEntry* holder = table.holder(c.first, c.length);
        EXPECT_EQ(holder ? holder->name : "", c.holder);
    }
}

TEST(IoportsTableRule, OnlyTopLevelPciBusEntriesAreWindows) {
    const IoportsTable table = IoportsTable::parse(
        "0000-ffff : PCI Bus 0000:00\n"
        "  0a00-0aff : PCI Bus 0000:03\n"  // nested: a bridge, in use
        "1a00-1aff : PCI Busy device\n"    // not "PCI Bus " followed by a name
        "2000-2fff : pci bus 0000:04\n");  // the kernel's spelling only
    EXPECT_EQ(table.holder(0x0A20, 4)->name, "PCI Bus 0000:03");
    EXPECT_EQ(table.holder(0x1A20, 4)->name, "PCI Busy device");
    EXPECT_EQ(table.holder(0x2A20, 4)->name, "pci bus 0000:04");
    EXPECT_EQ(table.holder(0x3A20, 4), nullptr);
    EXPECT_EQ(table.holder(0x3A20, 0), nullptr);
}

TEST(KernelLists, InterruptsAndDmaChannelsWithTheirHolders) {
    using Listed = std::vector<std::pair<uint32_t, std::string>>;
    const auto flat = [](const std::vector<netdtect::NumberHolder>& list) {
        Listed out;
        for (const auto& entry : list) {
            out.emplace_back(entry.number, entry.name);
        }
        return out;
    };
    EXPECT_EQ(flat(netdtect::parse_interrupts(read_file(fixture("interrupts_ioapic.txt")))),
              (Listed{{0, "timer"},
                      {1, "i8042"},
                      {4, "ttyS0"},
                      {8, "rtc0"},
                      {9, "acpi"},
                      {10, "virtio0"},
                      {11, "uhci_hcd:usb1, virtio1"},
                      {12, "i8042"},
                      {14, "ata_piix"},
                      {15, "ata_piix"},
                      {24, "virtio2-config"}}));
    EXPECT_EQ(
        flat(netdtect::parse_interrupts(read_file(fixture("interrupts_xtpic.txt")))),
        (Listed{
            {0, "timer"}, {1, "i8042"}, {2, "cascade"}, {5, "eth0"}, {8, "rtc"}, {14, "ide0"}}));
    // A line the kernel leaves without a name still holds the interrupt.
    EXPECT_EQ(flat(netdtect::parse_interrupts("  7:  3  IO-APIC   7-fasteoi\r\n")),
              (Listed{{7, ""}}));
    EXPECT_EQ(flat(netdtect::parse_dma_channels(read_file(fixture("dma_isa.txt")))),
              (Listed{{2, "floppy"}, {3, "parport0"}, {4, "cascade"}}));
    EXPECT_EQ(flat(netdtect::parse_dma_channels("garbage\n 99999999999: x\n")), Listed{});

    try {
        netdtect::load_interrupts("/nonexistent/interrupts");
        ADD_FAILURE() << "a missing list was read";
    } catch (const netdtect::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot read /nonexistent/interrupts: No such file or directory");
    }
}
