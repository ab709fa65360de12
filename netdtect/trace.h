// The record of every platform call, kept while the trace is on.
#ifndef NETDTECT_TRACE_H
#define NETDTECT_TRACE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

    const std::vector<NdTraceEntry>& entries() const { return entries_; }
    const std::vector<NdResourceRecord>& records() const { return records_; }

    // One line per call.
    std::string format() const;
    static std::string format_entry(const NdTraceEntry& entry,
                                    std::span<const NdResourceRecord> records);

  private:
    bool enabled_ = false;
    std::vector<NdTraceEntry> entries_;
    std::vector<NdResourceRecord> records_;
};

Trace& trace();

}  // namespace netdtect

#endif  // NETDTECT_TRACE_H
