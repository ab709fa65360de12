// The exports that note which of the module's calls made each stretch of the trace, and the
// labels of a call (its export, its pair).
#include "session/trace_labels.h"

#include <algorithm>
#include <iterator>

#include "control.h"
#include "output/numbers.h"
#include "session/pairs.h"

namespace tarqdet {

namespace {

ModuleExports g_module;
bool g_noting = false;

// What a claim asks for, as the report names it: "ports 0x300-0x31f", "IRQ 9", "DMA 3".
std::string claimed_resource(uint32_t kind, uint32_t start, uint32_t length) {
    const char* name = kind == ND_HELD_INTERRUPT ? "IRQ " : kind == ND_HELD_DMA ? "DMA " : nullptr;
    if (kind == ND_HELD_PORTS) {
        return "ports " + port_range(start, length);
    }
    const std::string what = name != nullptr ? std::string(name) + std::to_string(start)
                                             : "kind " + std::to_string(kind) + " " + hex(start);
    return length == 1 ? what : what + ", length " + std::to_string(length);
}
std::vector<ExportSpan> g_spans;

// Runs one export and notes the trace entries it made.  The forwarding exports below keep the
// exports' calling convention, so that they stand in for them on every target.
template <typename Call>
uint32_t noted(const char* name, std::string detail, Call call) {
    const size_t first = NdTraceCount();
    const uint32_t status = call();
    const size_t end = NdTraceCount();
    if (g_noting && end > first) {
        g_spans.push_back({name, std::move(detail), first, end});
    }
    return status;
}

uint32_t NCDETECT_CALL first_next(int32_t id, uint32_t type, uint32_t bus, uint32_t first,
                                  uint32_t* token, uint32_t* confidence) {
    const std::string detail =
        "netcard " + std::to_string(id) + ", " + (first != 0 ? "first" : "next");
    return noted("NcDetectFirstNext", detail,
                 [&] { return g_module.FirstNext(id, type, bus, first, token, confidence); });
}

uint32_t NCDETECT_CALL open_handle(uint32_t token, void** handle) {
    return noted("NcDetectOpenHandle", "token " + std::to_string(token),
                 [&] { return g_module.OpenHandle(token, handle); });
}

uint32_t NCDETECT_CALL create_handle(int32_t id, uint32_t type, uint32_t bus, void** handle) {
    return noted("NcDetectCreateHandle", "netcard " + std::to_string(id),
                 [&] { return g_module.CreateHandle(id, type, bus, handle); });
}

uint32_t NCDETECT_CALL close_handle(void* handle) {
    return noted("NcDetectCloseHandle", "", [&] { return g_module.CloseHandle(handle); });
}

uint32_t NCDETECT_CALL query_cfg(void* handle, NcDetectChar* buffer, int32_t size) {
    return noted("NcDetectQueryCfg", "", [&] { return g_module.QueryCfg(handle, buffer, size); });
}

uint32_t NCDETECT_CALL verify_cfg(void* handle, const NcDetectChar* configuration) {
    return noted("NcDetectVerifyCfg", "",
                 [&] { return g_module.VerifyCfg(handle, configuration); });
}

uint32_t NCDETECT_CALL resource_claim(uint32_t type, uint32_t bus, uint32_t kind, uint32_t start,
                                      uint32_t length, uint32_t attributes, uint32_t keep) {
    const std::string detail =
        claimed_resource(kind, start, length) + (keep != 0 ? ", keep" : ", test");
    return noted("NcDetectResourceClaim", detail, [&] {
        return g_module.ResourceClaim(type, bus, kind, start, length, attributes, keep);
    });
}

}  // namespace

ModuleExports labelled_exports(const ModuleExports& module) {
    g_module = module;
    ModuleExports labelled = module;
    // The queries of the type catalogue make no platform calls; they go to the module directly.
    labelled.FirstNext = module.FirstNext != nullptr ? first_next : nullptr;
    labelled.OpenHandle = module.OpenHandle != nullptr ? open_handle : nullptr;
    labelled.CreateHandle = module.CreateHandle != nullptr ? create_handle : nullptr;
    labelled.CloseHandle = module.CloseHandle != nullptr ? close_handle : nullptr;
    labelled.QueryCfg = module.QueryCfg != nullptr ? query_cfg : nullptr;
    labelled.VerifyCfg = module.VerifyCfg != nullptr ? verify_cfg : nullptr;
    labelled.ResourceClaim = module.ResourceClaim != nullptr ? resource_claim : nullptr;
    return labelled;
}

void start_noting_exports() {
    g_spans.clear();
    g_noting = true;
}

std::vector<ExportSpan> stop_noting_exports() {
    g_noting = false;
    return std::move(g_spans);
}

CallLabel label_call(const NdCallRecord& call, const std::vector<NdResourceRecord>& records,
                     const std::vector<ExportSpan>& spans, size_t index) {
    CallLabel label;
    // The spans follow one another in the order of the trace: the last that starts at or before
    // the call is the only one that can hold it.
    const auto after =
        std::upper_bound(spans.begin(), spans.end(), index,
                         [](size_t at, const ExportSpan& span) { return at < span.first; });
    if (after != spans.begin() && index < std::prev(after)->end) {
        label.span = static_cast<size_t>(std::prev(after) - spans.begin());
    }
    if (call.Kind == ND_CALL_CLAIM) {
        if (!records.empty()) {
            label.pair = pair_of_port(records.front().Start);
        }
    } else {
        label.pair = pair_of_port(call.Port);
    }
    return label;
}

std::string export_name(const CallLabel& label, const std::vector<ExportSpan>& spans) {
    return label.span < spans.size() ? spans[label.span].name : "";
}

std::string export_heading(const CallLabel& label, const std::vector<ExportSpan>& spans) {
    if (label.span >= spans.size()) {
        return "Outside the module's exports:";
    }
    const ExportSpan& span = spans[label.span];
    return span.name + (span.detail.empty() ? "" : " (" + span.detail + ")") + ":";
}

std::string pair_text(const std::optional<size_t>& pair) {
    if (!pair) {
        return "outside the pairs";
    }
    return "pair " + std::to_string(*pair) + " (" + hex(NdCandidatePairs[*pair].io_base) + ")";
}

}  // namespace tarqdet
