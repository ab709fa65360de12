// The control interface for hosts and tests.
#define NETDTECT_BUILDING_LIBRARY 1
#include "control.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform.h"
#include "text_out.h"
#include "trace.h"

using netdtect::copy_out;

extern "C" {

NETDTECT_API void NdUseEmptyBus(void) {
    netdtect::install_bus(netdtect::make_empty_bus());
}

// A null ops selects the empty bus and returns before *ops is dereferenced; context goes unused on
// that path.
NETDTECT_API void NdInstallBus(const NdBusOps* ops, void* context) {
    if (ops == nullptr) {
        NdUseEmptyBus();
        return;
    }
    netdtect::install_bus(netdtect::make_custom_bus(*ops, context));
}

NETDTECT_API size_t NdBusDescription(char* buffer, size_t size) {
    return copy_out(netdtect::active_bus().description(), buffer, size);
}

// Both outputs are optional, so a caller may pass two nulls just to learn whether the bus has a
// home. On a return of 1 neither output is written.
NETDTECT_API int NdBusHome(uint32_t* interface_type, uint32_t* bus_number) {
    const auto home = netdtect::active_bus().home();
    if (!home) {
        return 1;
    }
    if (interface_type != nullptr) {
        *interface_type = home->interface_type;
    }
    if (bus_number != nullptr) {
        *bus_number = home->bus_number;
    }
    return 0;
}

NETDTECT_API void NdTraceEnable(int enabled) {
    netdtect::enable_trace(enabled != 0);
}

NETDTECT_API void NdTraceClear(void) {
    netdtect::trace().clear();
}

NETDTECT_API size_t NdTraceCount(void) {
    return netdtect::trace().entries().size();
}

NETDTECT_API int NdTraceEntryAt(size_t index, NdTraceEntry* entry) {
    const auto& entries = netdtect::trace().entries();
    if (entry == nullptr || index >= entries.size()) {
        return 1;
    }
    *entry = entries[index];
    return 0;
}

NETDTECT_API size_t NdTraceRecords(size_t first, size_t count, NdResourceRecord* records) {
    const auto& store = netdtect::trace().records();
    if (records == nullptr || first >= store.size()) {
        return 0;
    }
    // The guard above ensures first < store.size(), so the subtraction cannot wrap. With 5 records
    // stored, first 3 and count 10 copy 2.
    const size_t n = std::min(count, store.size() - first);
    std::copy_n(store.begin() + static_cast<std::ptrdiff_t>(first), n, records);
    return n;
}

NETDTECT_API int NdTraceHolder(size_t index, NdHolder* holder) {
    const netdtect::Holder* held = netdtect::trace().holder_at(index);
    if (holder == nullptr || held == nullptr) {
        return 1;
    }
    // The bus side keeps 64-bit bounds while NdHolder has 32-bit fields, so only the low 32 bits
    // cross the C interface.
    holder->First = static_cast<uint32_t>(held->first);
    holder->Last = static_cast<uint32_t>(held->last);
    copy_out(held->owner, holder->Owner, sizeof holder->Owner);
    return 0;
}

// Flattens one trace entry, its claim records, its holder and its labels into a single struct. On
// a return of 1 *record is untouched; otherwise it is zeroed first, so parts that do not apply
// stay null or 0.
NETDTECT_API int NdTraceCall(size_t index, NdCallRecord* record) {
    const netdtect::Trace& trace = netdtect::trace();
    if (record == nullptr || index >= trace.entries().size()) {
        return 1;
    }
    const NdTraceEntry& entry = trace.entries()[index];
    *record = NdCallRecord{};
    record->Kind = entry.Kind;
    record->InterfaceType = entry.InterfaceType;
    record->BusNumber = entry.BusNumber;
    record->Port = entry.Port;
    record->Value = entry.Value;
    record->Status = entry.Status;
    if (entry.Kind == ND_CALL_CLAIM) {
        const auto& store = trace.records();
        // Both values are clamped to the record store, so the span never runs past its end and the
        // subtraction never wraps. With 5 records stored, FirstRecord 3 and Value 4 give first 3
        // and count 2; FirstRecord 9 gives first 5 and count 0.
        const size_t first = std::min<size_t>(entry.FirstRecord, store.size());
        const size_t count = std::min<size_t>(entry.Value, store.size() - first);
        // Points into the trace's own store instead of copying. The count test also keeps
        // store[first] below from being read when no record is there.
        record->Records = count > 0 ? store.data() + first : nullptr;
        record->RecordCount = static_cast<uint32_t>(count);
        // Replaces the Port copied from the entry above, so this assignment has to come after that
        // one.
        record->Port = count > 0 ? store[first].ResourceKind : 0;
    }
    if (const netdtect::Holder* held = trace.holder_at(index); held != nullptr) {
        record->HasHolder = 1;
        record->Holder.First = static_cast<uint32_t>(held->first);
        record->Holder.Last = static_cast<uint32_t>(held->last);
        copy_out(held->owner, record->Holder.Owner, sizeof record->Holder.Owner);
    }
    const auto [export_label, pair_label] = trace.labels_at(index);
    record->ExportLabel = export_label;
    record->PairLabel = pair_label;
    return 0;
}

NETDTECT_API void NdTraceSetLabels(size_t first, size_t end, uint32_t export_label,
                                   uint32_t pair_label) {
    netdtect::trace().set_labels(first, end, export_label, pair_label);
}

NETDTECT_API int NdBusFailure(char* message, size_t size) {
    // A state of the bus, not a failure of this call: the latest routine's error stays.
    const std::string failure = netdtect::active_bus().run_failure();
    // Copied even when the text is empty, so the caller's buffer does not depend on the return
    // value to be filled.
    copy_out(failure, message, size);
    return failure.empty() ? 0 : 1;
}

NETDTECT_API size_t NdTraceLine(size_t index, NdLinePart part, char* buffer, size_t size) {
    const netdtect::Trace& trace = netdtect::trace();
    std::string text;
    // An index past the end, or a part matching no case, leaves text empty, and the copy below
    // still runs.
    if (index < trace.entries().size()) {
        const NdTraceEntry& entry = trace.entries()[index];
        const netdtect::Holder* holder = trace.holder_at(index);
        switch (part) {
            case ND_LINE_CALL:
                text = netdtect::Trace::format_call(entry, trace.records());
                break;
            case ND_LINE_ANSWER:
                text = netdtect::Trace::format_answer(entry);
                break;
            case ND_LINE_HOLDER:
                text = holder ? netdtect::Trace::format_holder(*holder) : "";
                break;
        }
    }
    return copy_out(text, buffer, size);
}

NETDTECT_API size_t NdTraceFormat(char* buffer, size_t size) {
    // The whole trace is formatted on each call, so asking for the length first and then fetching
    // the text does the work twice.
    return copy_out(netdtect::trace().format(), buffer, size);
}

NETDTECT_API size_t NdPlatformFailure(char* buffer, size_t size) {
    return copy_out(netdtect::last_failure(), buffer, size);
}

NETDTECT_API uint64_t NdAccessCount(void) {
    return netdtect::access_count();
}

NETDTECT_API void NdAccessCountReset(void) {
    netdtect::reset_access_count();
}

}  // extern "C"

namespace {

// The lists of the latest NdHeldResourceCount.
std::vector<netdtect::HeldResource>& held_snapshot() {
    // One snapshot for the whole process: a new count replaces the entries that an earlier caller
    // may still be walking.
    static std::vector<netdtect::HeldResource> held;
    return held;
}

// Shared by the indexed walk and the direct lookup, so both hand out entries in the same form. The
// names are copied into the caller's struct, which therefore outlives the source entry.
void fill_held(const netdtect::HeldResource& from, NdHeldResource* to) {
    *to = {};
    to->Kind = from.kind;
    to->First = static_cast<uint32_t>(from.first);
    to->Last = static_cast<uint32_t>(from.last);
    to->Depth = from.depth;
    copy_out(from.owner, to->Owner, sizeof to->Owner);
    copy_out(from.source, to->Source, sizeof to->Source);
}

}  // namespace

extern "C" {

NETDTECT_API size_t NdHeldResourceCount(void) {
    try {
        held_snapshot() = netdtect::active_bus().held_resources();
    } catch (const std::exception&) {
        // If reading the lists throws, the assignment never happens and the previous snapshot is
        // still in place; clearing it keeps stale holders from being reported.
        held_snapshot().clear();  // out of memory: nobody known, rather than a throw into C
    }
    return held_snapshot().size();
}

// Until the first NdHeldResourceCount the snapshot is empty, so every index is refused.
NETDTECT_API int NdHeldResourceAt(size_t index, NdHeldResource* held) {
    if (held == nullptr || index >= held_snapshot().size()) {
        return 1;
    }
    fill_held(held_snapshot()[index], held);
    return 0;
}

NETDTECT_API int NdResourceHolder(uint32_t kind, uint32_t number, NdHeldResource* held) {
    try {
        // Reads its own temporary list, which lives until the loop ends, and leaves the snapshot
        // that NdHeldResourceAt walks unchanged.
        for (const netdtect::HeldResource& each : netdtect::active_bus().held_resources()) {
            // Both ends are inclusive: an entry 0x60 to 0x6f covers 0x6f but not 0x70. Where
            // entries overlap, the earliest in the list wins.
            if (each.kind == kind && each.first <= number && number <= each.last) {
                // A null held is accepted and turns the call into a plain yes or no question.
                if (held != nullptr) {
                    fill_held(each, held);
                }
                return 0;
            }
        }
    } catch (const std::exception&) {
    }
    // A caught exception also ends here, so a failed lookup looks the same to the caller as a
    // number nobody holds.
    return 1;
}

}  // extern "C"
