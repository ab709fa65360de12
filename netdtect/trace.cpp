// The record of every platform call.  Its text is the body of a recording (see
// docs/recording-format.md and recording.cpp, which reads it back): every number in
// hexadecimal, one call a line, the arguments first and the answer after them.
#include "trace.h"

#include <algorithm>
#include <cstdio>

#include "recording.h"

namespace netdtect {

// Built on the first call and shared by every later caller in the process.
Trace& trace() {
    static Trace instance;
    return instance;
}

// The four lists go together: holders and labels are found by entry index, and claim entries point
// into the records by position. Whether the trace is on stays unchanged.
void Trace::clear() {
    entries_.clear();
    records_.clear();
    holders_.clear();
    labels_.clear();
}

// The range is cut to the calls already recorded: with 5 entries, labels for [3, 9) reach calls 3
// and 4, and a range starting at 5 or later changes nothing.
void Trace::set_labels(size_t first, size_t end, uint32_t export_label, uint32_t pair_label) {
    end = std::min(end, entries_.size());
    if (first >= end) {
        return;
    }
    // Grows only as far as this range needs; calls before first that had no labels yet are filled
    // with ND_NO_LABEL.
    if (labels_.size() < end) {
        labels_.resize(end, {ND_NO_LABEL, ND_NO_LABEL});
    }
    std::fill(labels_.begin() + static_cast<std::ptrdiff_t>(first),
              labels_.begin() + static_cast<std::ptrdiff_t>(end),
              std::pair<uint32_t, uint32_t>(export_label, pair_label));
}

// The list may be shorter than the entries, so an index past its end reads as unlabelled.
std::pair<uint32_t, uint32_t> Trace::labels_at(size_t index) const {
    return index < labels_.size() ? labels_[index]
                                  : std::pair<uint32_t, uint32_t>(ND_NO_LABEL, ND_NO_LABEL);
}

void Trace::load(const Recording& recording) {
    clear();
    for (const RecordedCall& call : recording.calls) {
        // A claim is rebuilt from its records, so its count and first record are worked out anew
        // for this trace.
        if (call.kind == ND_CALL_CLAIM) {
            add_claim(call.records, call.status);
        } else {
            add(call.kind, call.interface_type, call.bus_number, call.port, call.value,
                call.status);
        }
        // Must follow the add, because hold attaches to the last entry.
        if (call.holder) {
            hold(*call.holder);
        }
    }
}

// Using the last entry's index keeps the list sorted, which the search in holder_at relies on.
// With no entry yet, the holder is dropped.
void Trace::hold(const Holder& holder) {
    if (!entries_.empty()) {
        holders_.emplace_back(entries_.size() - 1, holder);
    }
}

// Binary search by entry index; if a call was given two holders, the first one is found.
const Holder* Trace::holder_at(size_t index) const {
    const auto at = std::lower_bound(holders_.begin(), holders_.end(), index,
                                     [](const auto& held, size_t i) { return held.first < i; });
    return at != holders_.end() && at->first == index ? &at->second : nullptr;
}

std::string Trace::format_holder(const Holder& holder) {
    std::string owner = holder.owner;
    for (char& c : owner) {
        // The cast keeps bytes from 0x80 up out of the control range where char is signed, so they
        // pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '#') {
            c = '_';
        }
    }
    char range[64];
    std::snprintf(range, sizeof range, " held 0x%llx-0x%llx by ",
                  static_cast<unsigned long long>(holder.first),
                  static_cast<unsigned long long>(holder.last));
    return range + (owner.empty() ? std::string(kUnnamedHolder) : owner);
}

// The final 0 is the first-record position, which only claim entries use.
void Trace::add(uint32_t kind, uint32_t interface_type, uint32_t bus_number, uint32_t port,
                uint32_t value, uint32_t status) {
    entries_.push_back({kind, interface_type, bus_number, port, value, status, 0});
}

void Trace::add_claim(std::span<const NdResourceRecord> records, uint32_t status) {
    // Taken before the insert, so it is where this claim's records begin: claims of 2 and then 3
    // records get 0 and 2. The span must not view this trace's own records, since the insert may
    // move them.
    const auto first = static_cast<uint32_t>(records_.size());
    records_.insert(records_.end(), records.begin(), records.end());
    entries_.push_back(
        {ND_CALL_CLAIM, 0, 0, 0, static_cast<uint32_t>(records.size()), status, first});
}

// A read's value belongs to its answer and is left out here, while a write's value and a usage
// query's length are arguments and stay in.
std::string Trace::format_call(const NdTraceEntry& e, std::span<const NdResourceRecord> records) {
    char line[160];
    switch (e.Kind) {
        case ND_CALL_READ:
            std::snprintf(line, sizeof line, "read  bus %x/%x port 0x%04x", e.InterfaceType,
                          e.BusNumber, e.Port);
            return line;
        case ND_CALL_WRITE:
            std::snprintf(line, sizeof line, "write bus %x/%x port 0x%04x <- 0x%02x",
                          e.InterfaceType, e.BusNumber, e.Port, e.Value);
            return line;
        case ND_CALL_USAGE:
            std::snprintf(line, sizeof line, "usage bus %x/%x port 0x%04x length 0x%x",
                          e.InterfaceType, e.BusNumber, e.Port, e.Value);
            return line;
        case ND_CALL_CLAIM: {
            std::snprintf(line, sizeof line, "claim records 0x%x", e.Value);
            std::string text = line;
            // A start past the end would make subspan undefined; a start equal to the size is
            // allowed and lists nothing.
            if (e.FirstRecord > records.size()) {
                return text;
            }
            const auto listed = records.subspan(e.FirstRecord);
            // Lists no more records than are there, though the count printed above remains the
            // entry's own.
            for (const NdResourceRecord& r :
                 listed.first(std::min<size_t>(e.Value, listed.size()))) {
                std::snprintf(
                    line, sizeof line, " [%x/%x kind 0x%x start 0x%x length 0x%x attr 0x%x]",
                    r.InterfaceType, r.BusNumber, r.ResourceKind, r.Start, r.Length, r.Attributes);
                text += line;
            }
            return text;
        }
        default:
            std::snprintf(line, sizeof line, "unknown call kind 0x%x", e.Kind);
            return line;
    }
}

std::string Trace::format_answer(const NdTraceEntry& e) {
    char answer[64];
    switch (e.Kind) {
        case ND_CALL_READ:
            std::snprintf(answer, sizeof answer, " -> 0x%02x status 0x%x", e.Value, e.Status);
            break;
        case ND_CALL_USAGE:
            // Only status 0 reads as free; any other status reads as in-use, with the number kept
            // beside it.
            std::snprintf(answer, sizeof answer, " -> %s status 0x%x",
                          e.Status == 0 ? "free" : "in-use", e.Status);
            break;
        default:
            std::snprintf(answer, sizeof answer, " status 0x%x", e.Status);
            break;
    }
    return answer;
}

std::string Trace::format_entry(const NdTraceEntry& e, std::span<const NdResourceRecord> records,
                                const Holder* holder) {
    return format_call(e, records) + format_answer(e) + (holder ? format_holder(*holder) : "");
}

std::string Trace::format_end(size_t calls) {
    char line[48];
    std::snprintf(line, sizeof line, "end calls 0x%llx", static_cast<unsigned long long>(calls));
    return line;
}

// Each call is matched with its holder by index, and the end line carries the number of entries,
// so an empty trace still yields "end calls 0x0".
std::string Trace::format() const {
    std::string text;
    for (size_t index = 0; index < entries_.size(); ++index) {
        text += format_entry(entries_[index], records_, holder_at(index));
        text += '\n';
    }
    return text + format_end(entries_.size()) + '\n';
}

}  // namespace netdtect
