// Does a found adapter fight with anything?  Its IRQ and DMA channel held against what the bus
// knows others to hold (the kernel's lists of interrupts and DMA channels, a machine file's
// resources held, what a recording carries) and against the other adapters found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/json.h"
#include "session/adapter.h"

namespace tarqdet {

// What the bus in use knows to be held by others (NdHeldResourceCount), as netdtect hands it
// out.  kind is the claim's resource kind: ND_HELD_PORTS, ND_HELD_INTERRUPT or ND_HELD_DMA.
struct HeldRange {
    uint32_t kind = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t depth = 0;  // a range of the kernel's table of ports: its nesting
    std::string owner;
    std::string source;  // where the bus read it, e.g. "/proc/interrupts"
};
std::vector<HeldRange> read_held_ranges();

// One conflict: the adapter, the resource ("IRQ" or "DMA") and its number, who else has it and
// where that was read ("/proc/interrupts", or kAdaptersFound for another adapter of ours).
struct Conflict {
    std::string type;
    uint32_t io_base = 0;
    std::string resource;
    uint32_t number = 0;
    std::string holder;
    std::string source;
    std::optional<uint32_t> other_base;  // the other adapter's I/O base, when one of ours
};
inline constexpr const char* kAdaptersFound = "adapters found";

// DMA 0 (no channel) and the VODU32's reserved 255 name no channel, and conflict with nothing.
bool dma_names_a_channel(uint32_t dma);

// The conflicts of each adapter, in the order of the adapters: first with the holders, in the
// order the bus lists them, then with the adapters found before it (one conflict for each two
// of ours on one IRQ or DMA channel, given at the later of the two).
std::vector<Conflict> find_conflicts(const std::vector<Adapter>& adapters,
                                     const std::vector<HeldRange>& held);

// "Conflict: DOZE16 at 0xa20 reports IRQ 10, which eth0 holds (/proc/interrupts).", one line
// each; "" for none.
std::string conflicts_text(const std::vector<Conflict>& conflicts);
Json conflicts_to_json(const std::vector<Conflict>& conflicts);

}  // namespace tarqdet
