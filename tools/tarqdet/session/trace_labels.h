// A trace a person can read: which export of the module was running at each platform call, and
// which candidate pair the call touched.  The commands call the module through exports that
// forward to the module's own and note, around each call, the stretch of the trace it made; the
// labels are then laid over the trace's entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "session/module.h"

namespace tarqdet {

// One call of an export that made platform calls: the entries [first, end) of the trace.
struct ExportSpan {
    std::string name;    // "NcDetectFirstNext"
    std::string detail;  // what it was asked, e.g. "netcard 1000, first", or empty
    size_t first = 0;
    size_t end = 0;
};

// Exports that forward to module's and note their spans while noting is on.  One module is
// labelled at a time (the host loads one).
ModuleExports labelled_exports(const ModuleExports& module);
void start_noting_exports();
std::vector<ExportSpan> stop_noting_exports();

// The span of a call that no export made (the host's own calls, between exports).
inline constexpr size_t kNoSpan = static_cast<size_t>(-1);

struct CallLabel {
    size_t span = kNoSpan;  // index into the spans of the export that made the call
    std::optional<size_t> pair;
};

// The label of trace entry `index`: the span that holds it, and the pair its port (a claim: its
// first record's start) lies in.
CallLabel label_call(const NdCallRecord& call, const std::vector<NdResourceRecord>& records,
                     const std::vector<ExportSpan>& spans, size_t index);

// "NcDetectFirstNext", or "" for a call outside every export.
std::string export_name(const CallLabel& label, const std::vector<ExportSpan>& spans);
// "NcDetectFirstNext (netcard 1000, first):" for the text trace.
std::string export_heading(const CallLabel& label, const std::vector<ExportSpan>& spans);

// "pair 0 (0xa20)" or "outside the pairs".
std::string pair_text(const std::optional<size_t>& pair);

}  // namespace tarqdet
