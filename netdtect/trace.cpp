#include "trace.h"

#include <cstdio>

namespace netdtect {

Trace& trace() {
    static Trace instance;
    return instance;
}

void Trace::clear() {
    entries_.clear();
    records_.clear();
}

void Trace::add(uint32_t kind, uint32_t interface_type, uint32_t bus_number, uint32_t port,
                uint32_t value, uint32_t status) {
    entries_.push_back({kind, interface_type, bus_number, port, value, status, 0});
}

void Trace::add_claim(std::span<const NdResourceRecord> records, uint32_t status) {
    const auto first = static_cast<uint32_t>(records_.size());
    records_.insert(records_.end(), records.begin(), records.end());
    entries_.push_back(
        {ND_CALL_CLAIM, 0, 0, 0, static_cast<uint32_t>(records.size()), status, first});
}

std::string Trace::format_entry(const NdTraceEntry& e, std::span<const NdResourceRecord> records) {
    char line[160];
    switch (e.Kind) {
        case ND_CALL_READ:
            std::snprintf(line, sizeof line, "read  bus %x/%x port 0x%04x -> 0x%02x status 0x%x",
                          e.InterfaceType, e.BusNumber, e.Port, e.Value, e.Status);
            return line;
        case ND_CALL_WRITE:
            std::snprintf(line, sizeof line, "write bus %x/%x port 0x%04x <- 0x%02x status 0x%x",
                          e.InterfaceType, e.BusNumber, e.Port, e.Value, e.Status);
            return line;
        case ND_CALL_USAGE:
            std::snprintf(line, sizeof line,
                          "usage bus %x/%x port 0x%04x length 0x%x -> %s status 0x%x",
                          e.InterfaceType, e.BusNumber, e.Port, e.Value,
                          e.Status == 0 ? "free" : "in-use", e.Status);
            return line;
        case ND_CALL_CLAIM: {
            std::string text = "claim records " + std::to_string(e.Value);
            for (const NdResourceRecord& r : records.subspan(e.FirstRecord, e.Value)) {
                std::snprintf(line, sizeof line,
                              " [%x/%x kind %x start 0x%x length 0x%x attr 0x%x]", r.InterfaceType,
                              r.BusNumber, r.ResourceKind, r.Start, r.Length, r.Attributes);
                text += line;
            }
            std::snprintf(line, sizeof line, " status 0x%x", e.Status);
            return text + line;
        }
        default:
            return "unknown call";
    }
}

std::string Trace::format() const {
    std::string text;
    for (const NdTraceEntry& entry : entries_) {
        text += format_entry(entry, records_);
        text += '\n';
    }
    return text;
}

}  // namespace netdtect
