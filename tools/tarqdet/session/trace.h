// The trace of a command's platform calls, handed over by netdtect as records: one entry per
// call, its line as a recording has it, and the trace as text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "output/json.h"
#include "session/trace_labels.h"

namespace tarqdet {

// Who holds what a refused usage check or claim ran into, as the bus named it.
struct HolderInfo {
    uint32_t first = 0;
    uint32_t last = 0;
    std::string owner;
    std::string range() const;  // "0xa68-0xa69"
};

// The platform calls made while it was active, one entry per call, as netdtect hands them over
// (NdTraceCall); the text of a call is made only when it is shown.
struct TraceEntry {
    NdCallRecord call;                      // with Records null: the entry keeps its own below
    std::vector<NdResourceRecord> records;  // the records of a claim
    std::optional<HolderInfo> holder;       // a refused usage check or claim whose holder is named
    // The holder's part of the line when the record's Owner may be cut short (a name of
    // NdHolder's full length): netdtect's own, so that the line is the recording's.
    std::string long_holder;

    // The line as a recording has it, in its three parts: what was passed, the answer, and the
    // holder named (or empty).
    std::string passed() const;
    std::string answer() const;
    std::string held_by() const;
    std::string line() const { return passed() + answer() + held_by(); }
};
// The commands that reach a bus read their report from the calls the module made (which pairs
// were left alone and who holds them), so the trace runs for them whether shown or not.
class TraceCapture {
  public:
    void start();  // clears the trace and turns it on
    std::vector<TraceEntry> stop();
    // The exports that made the calls of the last stop(), as CallLabel::span indexes them.
    const std::vector<ExportSpan>& spans() const { return spans_; }

  private:
    std::vector<ExportSpan> spans_;
    bool active_ = false;
};

// The label of the call at `index` of a trace: the export that made it, the pair it touched.
CallLabel trace_label(const std::vector<TraceEntry>& trace, const std::vector<ExportSpan>& spans,
                      size_t index);

Json trace_to_json(const std::vector<TraceEntry>& trace, const std::vector<ExportSpan>& spans);
// Under a title, a heading for each call of an export and its platform calls below it.
std::string trace_text(const std::vector<TraceEntry>& trace, const std::vector<ExportSpan>& spans);

}  // namespace tarqdet
