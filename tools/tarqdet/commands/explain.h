// The decoder's view of a run: `detect --explain` and `verify ... --explain` explain the calls
// they made, `tarqdet explain FILE` those of a recording, without the module: each platform call
// named by the step of the port dialogue it belongs to, and a verdict for each pair probed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <explain.h>  // the decoder (explain/), not this folder's explain.h
#include "output/json.h"

#include "commands/table.h"
#include "output/html_page.h"
#include "session/adapter.h"
#include "session/bus.h"
#include "session/trace.h"

namespace tarqdet {

struct ExplainReport {
    explain::Explanation explanation;
    std::vector<ExportSpan> spans;  // the export calls the labels index
    std::vector<TraceEntry> calls;  // the calls, for their lines
    std::string source;             // "the run's" or "recording FILE (...)"
    bool verbose = false;           // -v: each step's words and iterations
    bool with_calls = false;        // --trace: each call under its step
    bool exports_inferred = false;  // a recording's export calls, as its probes show them
};

// The decoder over the calls of netdtect's trace (which `calls` are, read back), labelled with
// the export calls of `spans`; `verify` is the verification's list, when one ran.
ExplainReport explain_trace(const std::vector<TraceEntry>& calls,
                            const std::vector<ExportSpan>& spans,
                            const std::optional<Configuration>& verify);

// The `explain` array of the JSON document.
Json explain_to_json(const ExplainReport& report);
// Grouped by export call, then probe, then step, one line each, the verdict first.
std::string format_explain_text(const ExplainReport& report);
// 1 when some call does not follow the dialogue, else 0.
int explain_exit_status(const ExplainReport& report);

// --explain on detect and verify: the explanation after the command's report.  With --html
// (page given) also the page, each pair with what the decoder says of it (add_page_explanations);
// the decoder runs once for both.
void add_explain_option(CLI::App& command, Request& line);
void add_explanation(CommandOutput& output, const CommandRun& run,
                     const std::optional<Configuration>& verify, std::optional<ResourcePage> page);

// The resource page's pairs (html_page.h) given what the decoder says of each: the verdict of
// the probe that decided the pair (the one that found an adapter there, else the last), and the
// steps of every probe of it, each as its one line.
void add_page_explanations(ResourcePage& page, const ExplainReport& report);

// `tarqdet explain FILE`.
void explain_options(CLI::App& command, Request& line);
CommandOutput explain_run(CommandRun& run);

}  // namespace tarqdet
