// The record of every platform call, kept while the trace is on.
#ifndef NETDTECT_TRACE_H
#define NETDTECT_TRACE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bus.h"
#include "control.h"

namespace netdtect {

class Trace {
  public:
    bool enabled() const { return enabled_; }
    void enable(bool on) { enabled_ = on; }
    void clear();

    void add(uint32_t kind, uint32_t interface_type, uint32_t bus_number, uint32_t port,
             uint32_t value, uint32_t status);
    void add_claim(std::span<const NdResourceRecord> records, uint32_t status);
    // Names the holder that the latest call ran into.
    void hold(const Holder& holder);
    // The holder named for the call at index, or null.
    const Holder* holder_at(size_t index) const;

    // The labels a host set for calls [first, end) (NdTraceSetLabels), and those of one call.
    void set_labels(size_t first, size_t end, uint32_t export_label, uint32_t pair_label);
    std::pair<uint32_t, uint32_t> labels_at(size_t index) const;
    // The calls of a recording in place of the trace's own, which are cleared first (a caller
    // that must keep them on a failure loads into a trace of its own and moves that in).
    void load(const Recording& recording);

    const std::vector<NdTraceEntry>& entries() const { return entries_; }
    const std::vector<NdResourceRecord>& records() const { return records_; }

    // The calls as the lines of a recording (docs/recording-format.md): one line per call, then
    // the end line with the number of calls.  Put a recording header in front and the text is a
    // recording that the replay bus plays back.
    std::string format() const;
    // One call with its answer, e.g. "read  bus 1/0 port 0x0a30 -> 0x5a status 0x0".  A claim
    // entry's records are taken from records at entry.FirstRecord.  A refused call whose holder
    // is known ends "held 0x1a70-0x1a7f by another driver".
    static std::string format_entry(const NdTraceEntry& entry,
                                    std::span<const NdResourceRecord> records,
                                    const Holder* holder = nullptr);
    // The answer of a call, e.g. " -> 0x5a status 0x0": what format_entry puts after the call.
    static std::string format_answer(const NdTraceEntry& entry);
    // " held FIRST-LAST by OWNER", with control characters and '#' in the owner replaced so
    // that the line reads back the same.
    static std::string format_holder(const Holder& holder);
    // Only what the caller passed, e.g. "read  bus 1/0 port 0x0a30": the part of a line that a
    // replay compares.
    static std::string format_call(const NdTraceEntry& entry,
                                   std::span<const NdResourceRecord> records);
    // The last line of a recording: "end calls 0x1c".
    static std::string format_end(size_t calls);

  private:
    bool enabled_ = false;
    std::vector<NdTraceEntry> entries_;
    std::vector<NdResourceRecord> records_;
    std::vector<std::pair<size_t, Holder>> holders_;  // by entry index, in order
    // By entry index, as far as a host set them: most runs set none, so the traced calls
    // themselves never pay for them.
    std::vector<std::pair<uint32_t, uint32_t>> labels_;
};

Trace& trace();

}  // namespace netdtect

#endif  // NETDTECT_TRACE_H
