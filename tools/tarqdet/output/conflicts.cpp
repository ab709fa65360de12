// The conflicts of the adapters found: their IRQ and DMA channel against what others hold and
// against each other, as text and JSON.
#include "output/conflicts.h"

#include "control.h"
#include "output/numbers.h"
#include "output/printable.h"

namespace tarqdet {

namespace {

// Everything but "IRQ" maps to "dma", which holds because find_conflicts writes only "IRQ" and
// "DMA".
const char* resource_key(const std::string& resource) {
    return resource == "IRQ" ? "irq" : "dma";
}

}  // namespace

// An index whose query does not return 0 is skipped, so the result can be shorter than the count.
std::vector<HeldRange> read_held_ranges() {
    std::vector<HeldRange> ranges;
    const size_t count = NdHeldResourceCount();
    for (size_t index = 0; index < count; ++index) {
        NdHeldResource held{};
        if (NdHeldResourceAt(index, &held) == 0) {
            ranges.push_back(
                {held.Kind, held.First, held.Last, held.Depth, held.Owner, held.Source});
        }
    }
    return ranges;
}

// Zero, which also stands for an absent setting in find_conflicts, and kDmaReserved name no
// channel, so two adapters sharing either value do not conflict.
bool dma_names_a_channel(uint32_t dma) {
    return dma != 0 && dma != kDmaReserved;
}

// Results follow the order of the adapters; within one, IRQ comes before DMA, and outside holders
// before other adapters.
std::vector<Conflict> find_conflicts(const std::vector<Adapter>& adapters,
                                     const std::vector<HeldRange>& held) {
    std::vector<Conflict> conflicts;
    for (size_t index = 0; index < adapters.size(); ++index) {
        const Adapter& adapter = adapters[index];
        const Configuration& mine = adapter.configuration;
        const uint32_t dma = mine.dma.value_or(0);
        // The resources the adapter uses: its interrupt line always, its DMA channel if any.
        std::vector<std::pair<std::string, uint32_t>> uses = {{"IRQ", mine.irq}};
        if (dma_names_a_channel(dma)) {
            uses.emplace_back("DMA", dma);
        }
        for (const auto& [resource, number] : uses) {
            const uint32_t kind = resource == "IRQ" ? ND_HELD_INTERRUPT : ND_HELD_DMA;
            for (const HeldRange& range : held) {
                // Both ends of a held range belong to it, and each range that matches adds its own
                // conflict.
                if (range.kind == kind && range.first <= number && number <= range.last) {
                    conflicts.push_back({adapter.type, mine.io_base, resource, number, range.owner,
                                         range.source, std::nullopt});
                }
            }
            // Looking back only at earlier adapters reports each pair once per shared resource.
            // Three adapters on IRQ 5 give three conflicts: the second with the first, the third
            // with both.
            for (size_t before = 0; before < index; ++before) {
                const Adapter& other = adapters[before];
                // The other adapter's DMA needs no check of its own: number is a real channel
                // here, so it cannot equal 0 or kDmaReserved.
                const uint32_t theirs = resource == "IRQ" ? other.configuration.irq
                                                          : other.configuration.dma.value_or(0);
                if (theirs == number) {
                    conflicts.push_back({adapter.type, mine.io_base, resource, number,
                                         other.type + " at " + hex(other.configuration.io_base),
                                         kAdaptersFound, other.configuration.io_base});
                }
            }
        }
    }
    return conflicts;
}

// One line per conflict, and an empty string when there are none. A set other_base marks the
// holder as another adapter found, which selects the "reports too" ending instead of naming a
// source.
std::string conflicts_text(const std::vector<Conflict>& conflicts) {
    std::string text;
    for (const Conflict& conflict : conflicts) {
        text += "Conflict: " + conflict.type + " at " + hex(conflict.io_base) + " reports " +
                conflict.resource + " " + std::to_string(conflict.number) + ", which " +
                printable(conflict.holder) +
                (conflict.other_base ? " reports too.\n"
                                     : " holds (" + printable(conflict.source) + ").\n");
    }
    return text;
}

// Holder and source go in unescaped, unlike in the text form. Starting from an explicit array
// makes an empty result [] rather than null, and holder_io_base is null when the holder is not one
// of the adapters.
Json conflicts_to_json(const std::vector<Conflict>& conflicts) {
    Json list = Json::array();
    for (const Conflict& conflict : conflicts) {
        Json adapter = {{"type", conflict.type},
                        {"io_base", conflict.io_base},
                        {"io_base_hex", hex(conflict.io_base)}};
        list.push_back(
            {{"adapter", adapter},
             {"resource", resource_key(conflict.resource)},
             {"number", conflict.number},
             {"holder", conflict.holder},
             {"source", conflict.source},
             {"holder_io_base", conflict.other_base ? Json(*conflict.other_base) : Json(nullptr)}});
    }
    return list;
}

}  // namespace tarqdet
