// The kernel's table of claimed I/O port ranges (/proc/ioports on Linux), as the real-ports bus
// reads it.  One range a line, children indented below their parent:
//
//   0000-0cf7 : PCI Bus 0000:00
//     0000-001f : dma1
//     0020-0021 : pic1
//   0cf8-0cff : PCI conf1
//
// Bounds are hexadecimal and inclusive.  A line that does not have that shape is skipped and
// counted, never fatal: the table comes from whatever kernel the machine runs.
//
// Which ports are in use follows the kernel's own resource tree, the rule request_region()
// applies: a top-level entry named "PCI Bus ..." is a root bus window, not a claim, and a range
// wholly inside one is free unless an entry below the window overlaps it.  Every other entry is
// in use where it overlaps, whatever its name (devices, "reserved", "PCI conf1", ACPI and pnp
// ranges, and the nested "PCI Bus" windows of bridges to secondary buses).  A range that
// overlaps a root window without lying wholly inside it is in use.
//
// The same file also reads the kernel's lists of interrupts and DMA channels in use
// (/proc/interrupts, /proc/dma): the numbers listed there are held, by the names listed.
#ifndef NETDTECT_IOPORTS_TABLE_H
#define NETDTECT_IOPORTS_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace netdtect {

struct IoportsEntry {
    uint64_t first = 0;            // first port of the range
    uint64_t last = 0;             // last port of the range, inclusive
    size_t indent = 0;             // leading white space, in columns (a tab counts as one)
    size_t depth = 0;              // 0 for a top-level range, parent's depth + 1 below it
    std::optional<size_t> parent;  // index of the enclosing entry
    std::string name;              // the holder, white space trimmed; may be empty
    size_t line = 0;               // 1-based line number in the text
};

class IoportsTable {
  public:
    // Parses the text of the table.  Never fails: malformed lines are skipped and counted.
    static IoportsTable parse(std::string_view text);

    const std::vector<IoportsEntry>& entries() const { return entries_; }
    // 1-based numbers of the lines that were neither blank nor a range.
    const std::vector<size_t>& skipped_lines() const { return skipped_; }

    // The entry that makes [first, first + length) in use under the rule above, or null when
    // the range is free.  An empty range is free.
    const IoportsEntry* holder(uint64_t first, uint64_t length) const;
    bool in_use(uint64_t first, uint64_t length) const { return holder(first, length) != nullptr; }

    // True when every entry reads 0000-0000: the kernel hides the addresses from a reader
    // without the rights to see them, and such a table says nothing about the machine.
    bool addresses_hidden() const;

  private:
    std::vector<IoportsEntry> entries_;
    std::vector<size_t> skipped_;
};

// Parses one line; nullopt for a line that is not a range.  Exposed for tests.
std::optional<IoportsEntry> parse_ioports_line(std::string_view line);

// Reads and parses the table at path.  Throws the Error of a file that cannot be read
// (read_file.h), or of kind Content for one that lists no range at all or hides its addresses.
IoportsTable load_ioports_table(const std::string& path);

// A top-level entry of this name is a root PCI bus window.
bool is_root_window(const IoportsEntry& entry);

// One line of /proc/interrupts or /proc/dma: a number and the name of what holds it.
struct NumberHolder {
    uint32_t number = 0;
    std::string name;  // may be empty when the kernel names nobody
};

// "  1:   9   0   IO-APIC   1-edge   i8042": lines whose first field is a decimal number and a
// colon; the name is what follows the per-CPU counts, the chip and the trigger.  Other lines
// (the CPU header, "NMI:", "ERR:") are not interrupts of a device and are skipped.
std::vector<NumberHolder> parse_interrupts(std::string_view text);
// " 4: cascade": a channel and its holder.
std::vector<NumberHolder> parse_dma_channels(std::string_view text);

// Reads one of the two lists; throws the Error of a file that cannot be read (read_file.h).
std::vector<NumberHolder> load_interrupts(const std::string& path);
std::vector<NumberHolder> load_dma_channels(const std::string& path);

}  // namespace netdtect

#endif  // NETDTECT_IOPORTS_TABLE_H
