// The decoder's view of a run or a recording (`explain`, --explain): its options, its run and
// its report as text and JSON.
#include "commands/explain.h"

#include <algorithm>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/table.h"
#include "control.h"
#include "output/numbers.h"
#include "output/status_names.h"
#include "request.h"
#include "session/failure.h"

namespace tarqdet {

namespace {

// The export a span of the run is, as the decoder knows exports: its name, and the type a search
// looked for.
explain::Export export_of(const ExportSpan& span) {
    // A netcard of 0 stands for no known type, and it stays so for every export but a search whose
    // detail names one.
    explain::Export exported{.name = span.name, .detail = span.detail, .netcard = 0};
    if (span.name == "NcDetectFirstNext") {
        // "netcard 1000, first"
        unsigned netcard = 0;
        // The count is 1 only if the detail begins with "netcard" and a number follows; "netcard
        // 1000, first" gives 1000 and the rest is ignored. The detail exports_shown writes for a
        // search has no number, so such a span keeps 0.
        if (std::sscanf(span.detail.c_str(), "netcard %u", &netcard) == 1) {
            exported.netcard = netcard;
        }
    }
    return exported;
}

// For display only: a word that contains a space is not quoted, so the result can't be split back
// into the same words.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// "calls 2-75", "call 4", or "no call" for a step that made none.
std::string call_range(const explain::Step& step) {
    if (!step.first_call) {
        return "no call";
    }
    // A step that has a first call must also have a last call; the code here and in probe_calls
    // reads last_call without testing it.
    if (*step.first_call == *step.last_call) {
        return "call " + std::to_string(*step.first_call);
    }
    return "calls " + std::to_string(*step.first_call) + "-" + std::to_string(*step.last_call);
}

std::string probe_heading(const explain::Probe& probe) {
    if (!probe.pair) {
        return "outside the pairs";
    }
    std::string text = "pair " + std::to_string(*probe.pair) + " (" + hex(probe.io_base) + ")";
    // An unknown type is left out of the heading, and a type worked out from the calls is marked
    // as such.
    if (probe.type != explain::ProbeType::Unknown) {
        text += ", " + std::string(explain::probe_type_name(probe.type)) + " probe" +
                (probe.type_inferred ? " (as its calls show)" : "");
    }
    return text;
}

std::string call_line(const TraceEntry& entry) {
    return entry.passed() + entry.answer() + " (" + platform_status_name(entry.call.Status) + ")" +
           entry.held_by();
}

std::string export_title(const ExplainReport& report, uint32_t label) {
    // A label is an index into report.spans, as explain_trace assigned it. The range test also
    // covers an explanation made without spans, where no label can be looked up.
    if (label == explain::kNoLabel || label >= report.spans.size()) {
        return "Calls that name no export (a recording holds none):";
    }
    const ExportSpan& span = report.spans[label];
    return span.name + (span.detail.empty() ? "" : " (" + span.detail + ")") + ":";
}

Json step_to_json(const explain::Step& step) {
    Json values = Json::object();
    for (const explain::Value& value : step.values) {
        // A value with a number is written as a JSON number, and its text is used only when it has
        // none.
        values[value.name] = value.number ? Json(*value.number) : Json(value.text);
    }
    Json json = {
        {"name", explain::step_kind(step.kind).id},
        {"title", explain::step_kind(step.kind).title},
        {"first_call", step.first_call ? Json(*step.first_call) : Json(nullptr)},
        {"last_call", step.last_call ? Json(*step.last_call) : Json(nullptr)},
        {"passed", step.passed},
        {"outcome", step.outcome},
        {"values", values},
    };
    // The "words" and "iterations" keys exist only for steps that have some, so a reader has to
    // test for the key rather than expect an empty list.
    if (!step.words.empty()) {
        Json words = Json::array();
        for (const explain::Word& word : step.words) {
            words.push_back({{"word", "W(" + std::to_string(word.offset) + ")"},
                             {"value", word.value},
                             {"first_call", word.first_call}});
        }
        json["words"] = words;
    }
    if (!step.iterations.empty()) {
        Json iterations = Json::array();
        for (const explain::Iteration& it : step.iterations) {
            iterations.push_back({{"iteration", it.index},
                                  {"mask", it.mask},
                                  {"written", it.written},
                                  {"read", it.read},
                                  {"compared", it.compared},
                                  {"passed", it.passed},
                                  {"first_call", it.first_call}});
        }
        json["iterations"] = iterations;
    }
    return json;
}

template <typename T>
Json optional_json(const std::optional<T>& value) {
    // Tests whether a value is present, not whether it is zero: a stored 0 is written as 0, and
    // only an absent value becomes null.
    return value ? Json(*value) : Json(nullptr);
}

// The details -v shows under a step: each window word, each iteration.
std::string step_details(const explain::Step& step, const std::string& indent) {
    std::string text;
    char line[160];
    for (const explain::Word& word : step.words) {
        // A word takes two consecutive calls and only the first is stored, so first_call 10 prints
        // as "calls 10-11". The casts match %llu whatever the width of the stored type.
        std::snprintf(line, sizeof line, "W(%u) = 0x%04x (calls %llu-%llu)", word.offset,
                      word.value, static_cast<unsigned long long>(word.first_call),
                      static_cast<unsigned long long>(word.first_call + 1));
        text += indent + line + "\n";
    }
    for (const explain::Iteration& it : step.iterations) {
        // An iteration also takes two calls, so the second number is again first_call + 1.
        std::snprintf(line, sizeof line,
                      "iteration %u: mask 0x%x, wrote 0x%02x, read 0x%02x, bits 0x%02x compared: "
                      "%s (calls %llu-%llu)",
                      it.index, it.mask, it.written, it.read, it.compared,
                      it.passed ? "passed" : "failed",
                      static_cast<unsigned long long>(it.first_call),
                      static_cast<unsigned long long>(it.first_call + 1));
        text += indent + line + "\n";
    }
    return text;
}

// The calls [first, end) of a probe.
std::pair<size_t, size_t> probe_calls(const explain::Probe& probe) {
    // The starting values are the extremes, so the first step with calls replaces both. Steps
    // covering calls 2-5 and 6-9 give [2, 10): last_call is inclusive and end is not. A probe
    // whose steps made no calls gives an end of 0 below its first, which is an empty range.
    size_t first = static_cast<size_t>(-1);
    size_t end = 0;
    for (const explain::Step& step : probe.steps) {
        if (step.first_call) {
            first = std::min(first, *step.first_call);
            end = std::max(end, *step.last_call + 1);
        }
    }
    return {first, end};
}

// A recording names no export, but a run that follows the dialogue shows them: a verification
// probes its list's pair first (as VODU32, then at pairs 0 to 3 as DOZE16), a search call probes
// consecutive pairs up to the one it finds, and a claim is a call of its own.  Empty when the
// probes do not fall into export calls that way.
std::vector<ExportSpan> exports_shown(const explain::Explanation& explanation,
                                      const std::optional<Configuration>& verify) {
    // The groups are flattened in order because a recording's calls carry no export label; the
    // boundaries have to be found from the probes themselves.
    std::vector<const explain::Probe*> probes;
    for (const explain::ExportCall& group : explanation.exports) {
        for (const explain::Probe& probe : group.probes) {
            probes.push_back(&probe);
        }
    }
    std::vector<ExportSpan> spans;
    size_t at = 0;
    // The verification is recognised only at the very start, and only if the first probe is at the
    // I/O base of the list being verified. Otherwise all probes are read as searches and claims.
    if (verify && !probes.empty() && probes[0]->pair && probes[0]->io_base == verify->io_base) {
        size_t count = 1;
        // A second probe belongs to the same verification only if it is at the same pair, that
        // pair is 0 to 3, and the first did not find anything. For a list at pair 1, a failed
        // first probe and another at pair 1 become one span, and the loop below starts at the
        // third probe.
        if (probes.size() > 1 && probes[1]->pair == probes[0]->pair && *probes[0]->pair < 4 &&
            probes[0]->verdict != explain::Verdict::Found) {
            count = 2;
        }
        spans.push_back({"NcDetectVerifyCfg", "as the calls show", probe_calls(*probes[0]).first,
                         probe_calls(*probes[count - 1]).second});
        at = count;
    }
    // The last probe of the search in progress. It is null at the start, after a verification and
    // after a claim, so that the next pair probed opens a new search even if its number happens to
    // follow on.
    const explain::Probe* previous = nullptr;
    for (; at < probes.size(); ++at) {
        const explain::Probe& probe = *probes[at];
        const auto [first, end] = probe_calls(probe);
        if (!probe.pair) {
            // Calls outside the pairs that are not a claim fit none of the exports, so the whole
            // grouping is given up rather than returned in part.
            if (probe.verdict != explain::Verdict::Claim) {
                return {};
            }
            // One claim export makes a claim and, to give it up again, another.
            if (!spans.empty() && spans.back().name == "NcDetectResourceClaim") {
                // Consecutive claims extend one span; a claim that follows a search opens its own.
                spans.back().end = end;
            } else {
                spans.push_back({"NcDetectResourceClaim", "claims, as the calls show", first, end});
            }
            previous = nullptr;
            continue;
        }
        // A search goes on only to the next pair up, and only while nothing was found. Probes at
        // pairs 0, 1 and 2 with an adapter found at 2, then one at pair 3, give two spans: 0 to 2,
        // and a new one from 3. A search that starts over at pair 0 also opens a span.
        const bool goes_on = previous != nullptr && previous->verdict != explain::Verdict::Found &&
                             *probe.pair == *previous->pair + 1;
        if (goes_on) {
            // The last span is sure to be the search in progress, because previous is set only
            // after a search span was opened or extended.
            spans.back().end = end;
        } else {
            spans.push_back({"NcDetectFirstNext", "a search, as the calls show", first, end});
        }
        previous = &probe;
    }
    return spans;
}

}  // namespace

// Has the decoder explain the calls and returns its explanation with the spans and calls it refers
// to. The labels go through the trace netdtect holds, which is shared state, so calls must be that
// same trace in the same order: one index is used for both. Labelling comes before reading the
// records back, or the decoder would get records without labels.
ExplainReport explain_trace(const std::vector<TraceEntry>& calls,
                            const std::vector<ExportSpan>& spans,
                            const std::optional<Configuration>& verify) {
    ExplainReport report;
    report.spans = spans;
    report.calls = calls;
    // The labels go onto netdtect's trace, and the calls come back from it as records.
    for (size_t index = 0; index < spans.size(); ++index) {
        // Each span marks its calls [first, end) with its own index. That index is later used to
        // find the span's name again.
        NdTraceSetLabels(spans[index].first, spans[index].end, static_cast<uint32_t>(index),
                         ND_NO_LABEL);
    }
    for (size_t index = 0; index < calls.size(); ++index) {
        if (const CallLabel label = trace_label(calls, spans, index); label.pair) {
            // NdTraceSetLabels takes both labels at once, so the export label set above is read
            // first and handed back with the pair. Passing ND_NO_LABEL in its place would lose the
            // export.
            NdCallRecord record{};
            NdTraceCall(index, &record);
            NdTraceSetLabels(index, index + 1, record.ExportLabel,
                             static_cast<uint32_t>(*label.pair));
        }
    }
    std::vector<explain::Call> records;
    // Stops at the shorter of the trace and calls, so that each record also has an entry in
    // report.calls when the text shows the calls.
    for (size_t index = 0; index < NdTraceCount() && index < calls.size(); ++index) {
        NdCallRecord record{};
        NdTraceCall(index, &record);
        records.push_back({.kind = record.Kind,
                           .interface_type = record.InterfaceType,
                           .bus_number = record.BusNumber,
                           .port = record.Port,
                           .value = record.Value,
                           .status = record.Status,
                           .holder = record.HasHolder != 0 ? record.Holder.Owner : "",
                           .export_label = record.ExportLabel,
                           .pair_label = record.PairLabel});
    }
    explain::Input input{.calls = records, .exports = {}, .verify = std::nullopt};
    for (const ExportSpan& span : spans) {
        // One export for each span, in the same order, because an export label is a position in
        // this list. Leaving a span out would shift the labels after it.
        input.exports.push_back(export_of(span));
    }
    if (verify) {
        // A list without a DMA value stays without one here instead of becoming channel 0, so the
        // decoder can tell the two apart.
        input.verify = explain::Expected{
            .io_base = verify->io_base,
            .irq = static_cast<uint8_t>(verify->irq),
            .dma = verify->dma ? std::optional<uint8_t>(static_cast<uint8_t>(*verify->dma))
                               : std::nullopt};
    }
    report.explanation = explain::explain(input);
    // A default that fits a live run; explain_run replaces it with the recording's path and
    // command.
    report.source = "the run's " + std::to_string(records.size()) + " platform calls";
    return report;
}

// The list is flat, with one entry for each probe, and an export that made several probes is
// repeated in each of their entries.
Json explain_to_json(const ExplainReport& report) {
    Json list = Json::array();
    for (const explain::ExportCall& group : report.explanation.exports) {
        // Without a matching span the export is written as null. With one, "export_call" gives the
        // span's index, which tells apart two calls to the same export.
        const bool labelled = group.export_label < report.spans.size();
        for (const explain::Probe& probe : group.probes) {
            Json steps = Json::array();
            for (const explain::Step& step : probe.steps) {
                steps.push_back(step_to_json(step));
            }
            // The two bases are null for a probe outside the pairs, so a reader can't take an
            // unset base for a port. "export_inferred" is true only where the grouping came from
            // exports_shown.
            list.push_back({
                {"export", labelled ? Json(report.spans[group.export_label].name) : Json(nullptr)},
                {"export_call", labelled ? Json(group.export_label) : Json(nullptr)},
                {"export_inferred", labelled && report.exports_inferred},
                {"pair", optional_json(probe.pair)},
                {"io_base", probe.pair ? Json(probe.io_base) : Json(nullptr)},
                {"window_base", probe.pair ? Json(probe.window_base) : Json(nullptr)},
                {"probe_type", probe.type == explain::ProbeType::Unknown
                                   ? Json(nullptr)
                                   : Json(explain::probe_type_name(probe.type))},
                {"probe_type_inferred", probe.type_inferred},
                {"verdict", explain::verdict_word(probe.verdict)},
                {"sentence", probe.sentence},
                {"variant", optional_json(probe.variant)},
                {"irq", optional_json(probe.irq)},
                {"dma", optional_json(probe.dma)},
                {"not_followed_at", optional_json(probe.not_followed_at)},
                {"steps", steps},
            });
        }
    }
    return list;
}

// The text begins with a blank line because add_explanation appends it to a command's own report.
// explain_run, which has nothing before it, cuts that first character off.
std::string format_explain_text(const ExplainReport& report) {
    std::string text = "\nExplained: " + report.source + "\n";
    for (const explain::ExportCall& group : report.explanation.exports) {
        text += "\n" + export_title(report, group.export_label) + "\n";
        for (const explain::Probe& probe : group.probes) {
            // A claim's sentence says what it is.
            text += probe.verdict == explain::Verdict::Claim
                        ? "  " + probe.sentence + "\n"
                        : "  " + probe_heading(probe) + ": " +
                              std::string(explain::verdict_word(probe.verdict)) + ": " +
                              probe.sentence + "\n";
            for (const explain::Step& step : probe.steps) {
                char range[32];
                // Padding the range to 15 characters lines up the step titles: "calls 2-75" is 10
                // long and gets five spaces.
                std::snprintf(range, sizeof range, "%-15s", call_range(step).c_str());
                text += "    " + std::string(range) + " " +
                        std::string(explain::step_kind(step.kind).title) + ": " + step.outcome +
                        "\n";
                if (report.verbose) {
                    text += step_details(step, "                   ");
                }
                // A step that made no call has nothing to list. The last call is included, and the
                // loop also stops at the end of report.calls.
                if (report.with_calls && step.first_call) {
                    for (size_t i = *step.first_call;
                         i <= *step.last_call && i < report.calls.size(); ++i) {
                        text += "                   call " + std::to_string(i) + ": " +
                                call_line(report.calls[i]) + "\n";
                    }
                }
            }
        }
    }
    const auto& left = report.explanation.not_followed;
    if (left.empty()) {
        text += "\nEvery call follows the dialogue.\n";
    } else {
        // Joins the call numbers as a sentence would: 4, 9 and 12 read "calls 4, 9 and 12", two
        // read "calls 4 and 9", and a single one reads "call 4".
        std::string where;
        for (size_t i = 0; i < left.size(); ++i) {
            where += (i == 0                 ? ""
                      : i + 1 == left.size() ? " and "
                                             : ", ") +
                     std::to_string(left[i]);
        }
        text += "\nThe calls do not follow the dialogue at call" +
                std::string(left.size() == 1 ? " " : "s ") + where + ".\n";
    }
    return text;
}

// One call that does not follow the dialogue is enough for kExitMismatch; what the probes found
// has no influence.
int explain_exit_status(const ExplainReport& report) {
    return report.explanation.not_followed.empty() ? kExitOk : kExitMismatch;
}

// Matches probes to the page's pairs by index, across all exports. The collected pointers refer
// into the report, so it has to stay unchanged while they are in use.
void add_page_explanations(ResourcePage& page, const ExplainReport& report) {
    for (PagePair& pair : page.pairs) {
        std::vector<const explain::Probe*> probes;
        for (const explain::ExportCall& group : report.explanation.exports) {
            for (const explain::Probe& probe : group.probes) {
                // A probe outside the pairs holds no index and so equals none, which keeps claims
                // off the page's pairs.
                if (probe.pair == pair.index) {
                    probes.push_back(&probe);
                }
            }
        }
        // A pair that no probe reached keeps the explanation it had.
        if (probes.empty()) {
            continue;
        }
        const auto found = std::find_if(probes.begin(), probes.end(), [](const auto* probe) {
            return probe->verdict == explain::Verdict::Found ||
                   probe->verdict == explain::Verdict::Match;
        });
        // The first probe that found or matched an adapter decides the verdict; if none did, the
        // last one does. When a pair is probed for one type without success and then found as the
        // other, the verdict is the found one, while the steps still list both probes.
        const explain::Probe& decided = found != probes.end() ? **found : *probes.back();
        PairExplanation explanation;
        explanation.verdict =
            std::string(explain::verdict_word(decided.verdict)) + ": " + decided.sentence;
        for (const explain::Probe* probe : probes) {
            // With more than one probe (one search per type), each says what it looked for.
            if (probes.size() > 1) {
                explanation.steps.push_back(probe_heading(*probe) + ": " +
                                            std::string(explain::verdict_word(probe->verdict)) +
                                            ": " + probe->sentence);
            }
            for (const explain::Step& step : probe->steps) {
                explanation.steps.push_back(call_range(step) + " " +
                                            std::string(explain::step_kind(step.kind).title) +
                                            ": " + step.outcome);
            }
        }
        pair.explanation = std::move(explanation);
    }
}

void add_explain_option(CLI::App& command, Request& line) {
    command.add_flag("--explain", line.explain,
                     "Also explain the platform calls: each one named by the step of the port "
                     "dialogue it belongs to, and a verdict for each pair probed (with -v each "
                     "step's words and iterations, with --trace each call under its step)");
}

// The page comes in by value because the explanations are written into it before it is rendered.
// The other results are added to the output's existing text or JSON, so the command has to render
// its report first.
void add_explanation(CommandOutput& output, const CommandRun& run,
                     const std::optional<Configuration>& verify, std::optional<ResourcePage> page) {
    // A page needs the explanation too, so the calls are decoded if either is wanted and the work
    // is skipped only if neither is.
    if (!run.request.explain && !page) {
        return;
    }
    ExplainReport report = explain_trace(run.calls, run.trace.spans(), verify);
    if (page) {
        add_page_explanations(*page, report);
        output.html = render_resource_page(*page);
    }
    // Reached without --explain when only the page was asked for; the text and JSON then stay as
    // the command made them.
    if (!run.request.explain) {
        return;
    }
    report.verbose = run.request.verbose;
    report.with_calls = run.show_trace;
    if (run.json) {
        output.json["explain"] = explain_to_json(report);
    } else {
        output.text += format_explain_text(report);
        // Each call is shown under its step already.
        output.trace_shown = run.show_trace;
    }
}

void explain_options(CLI::App& command, Request& line) {
    command
        .add_option("FILE", line.arguments, "The recording to explain (format version 1, 2 or 3)")
        ->required();
    command.add_flag("-v,--verbose", line.verbose,
                     "Also show each step's window words and test iterations");
}

CommandOutput explain_run(CommandRun& run) {
    // FILE is read into a list, so the parser lets extra names through and they are refused here.
    // Since the option is required, a count other than one means at least two, which is why at(1)
    // can be read.
    if (run.request.arguments.size() != 1) {
        throw Failure("explain takes one recording: '" + run.request.arguments.at(1) +
                      "' is one too many; see tarqdet explain --help");
    }
    const std::string path = run.request.arguments.front();
    // The recording's calls take the trace's place; nothing runs and nothing is played back.
    run.trace.start();
    char error[1024] = "";
    const int failed = NdTraceLoadRecording(path.c_str(), error, sizeof error);
    // The trace is stopped before the result is tested, so a recording that fails to load does not
    // leave it running.
    run.calls = run.trace.stop();
    if (failed != 0) {
        throw Failure(error);
    }
    NdRecordingHeader header{};
    NdReplayHeader(&header);
    RecordedRun recorded;
    recorded.version = header.Version;
    recorded.bus = {header.InterfaceType, header.BusNumber};
    // One buffer serves the program name and every command word, so each is copied out before the
    // next call overwrites it.
    char word[512];
    NdReplayProgram(word, sizeof word);
    recorded.program = word;
    for (uint32_t i = 0; i < header.CommandWords; ++i) {
        NdReplayCommandWord(i, word, sizeof word);
        recorded.words.emplace_back(word);
    }
    // A verification's list, for the comparison; a command that does not read is explained
    // without one.
    std::optional<Configuration> verify;
    std::string note;
    if (!recorded.words.empty()) {
        // A recorded command line that can't be read does not stop the explanation: the reason
        // goes into the source line, and the calls are decoded with nothing to compare. Only
        // Failure is handled this way.
        try {
            const Request request = recorded_request(recorded, path);
            if (request.command == "verify") {
                verify = request.configuration;
            }
        } catch (const Failure& failure) {
            note = "; " + std::string(failure.what());
        }
    }
    // The first pass has no spans. Its probes are what exports_shown needs to work out where the
    // export calls lie.
    ExplainReport report = explain_trace(run.calls, {}, verify);
    // Grouped by the export calls the probes show, when they show them and the calls follow the
    // dialogue that way too.
    if (report.explanation.not_followed.empty()) {
        const std::vector<ExportSpan> shown = exports_shown(report.explanation, verify);
        if (!shown.empty()) {
            // The spans give the decoder more to go by, so the calls are decoded again from the
            // start. The grouped result is used only if every call still follows the dialogue;
            // otherwise the first, ungrouped report stands.
            ExplainReport grouped = explain_trace(run.calls, shown, verify);
            if (grouped.explanation.not_followed.empty()) {
                report = std::move(grouped);
                report.exports_inferred = true;
            }
        }
    }
    // Set only now because the grouped report may have replaced the first one, and explain_trace
    // starts each report afresh with its own source text.
    report.verbose = run.request.verbose;
    report.with_calls = run.show_trace;
    // The program and command appear only if the recording holds command words, for example
    // "(format version 3, tarqdet: detect -v)". The note, if there is one, comes after the number
    // of calls.
    report.source =
        "recording " + path + " (format version " + std::to_string(header.Version) +
        (recorded.words.empty() ? "" : ", " + recorded.program + ": " + joined(recorded.words)) +
        "), " + std::to_string(run.calls.size()) + " platform calls" + note;
    CommandOutput output;
    if (run.json) {
        output.json["recording"] = {{"file", path},
                                    {"version", header.Version},
                                    {"program", recorded.program},
                                    {"command", recorded.words}};
        output.json["explain"] = explain_to_json(report);
    } else {
        output.text = format_explain_text(report).substr(1);
        output.trace_shown = run.show_trace;
    }
    output.status = explain_exit_status(report);
    return output;
}

}  // namespace tarqdet
