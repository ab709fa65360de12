// `tarqdet detect`: its options, the search for every adapter on one bus, and its report as
// text and JSON.
#include "commands/detect.h"

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/explain.h"
#include "commands/page_from_report.h"
#include "commands/table.h"
#include "request.h"

#include <algorithm>
#include <cstdio>

#include "output/numbers.h"
#include "session/failure.h"

namespace tarqdet {

// Builds a DetectReport in stages and turns it into text, JSON and an exit status. The search
// fills in the adapters. The pair reports come from the platform calls that search made, and the
// conflicts come from the adapters and the ranges the bus holds. The exit status and both formats
// read the finished report, so detect_run has to complete these stages before it asks for them. A
// report straight from run_detect has empty pairs, held ranges and conflicts.
DetectReport run_detect(const ModuleExports& api, const MachineInfo& machine,
                        const std::vector<TypeName>& types) {
    DetectReport report;
    report.machine = machine;
    for (const TypeName& type : types) {
        report.types_searched.push_back(type.option_name);
    }
    report.adapters = search_adapters(api, types, machine.address);
    return report;
}

// Needs the adapters and the machine's address already in the report, so it runs after run_detect.
// Any earlier pairs are replaced.
void add_pair_reports(DetectReport& report, const std::vector<TraceEntry>& calls) {
    report.pairs = pair_reports(calls, report.machine.address, report.adapters);
}

// The held ranges are read first because find_conflicts compares the adapters with them.
void add_conflicts(DetectReport& report) {
    report.held = read_held_ranges();
    report.conflicts = find_conflicts(report.adapters, report.held);
}

// Decided from report.pairs, so it means nothing before add_pair_reports has run. A search that
// probed pairs but found no adapter still ends with kExitOk.
int detect_exit_status(const DetectReport& report) {
    return nothing_probed(report.pairs) ? kExitNothingSearched : kExitOk;
}

std::string nothing_searched_text(const DetectReport& report) {
    return "every candidate pair is in use, so no port was probed: " +
           pairs_in_use_text(report.pairs);
}

std::string format_adapter_table(const std::vector<Adapter>& adapters) {
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "%-8s %-9s %-4s %-5s %-6s %s\n", "TYPE", "I/O BASE", "IRQ",
                  "DMA", "TOKEN", "CONFIDENCE");
    text += line;
    bool unusable = false;
    for (const Adapter& adapter : adapters) {
        // An adapter with no DMA value is treated as channel 0, for both the state test and the
        // cell text, so the two agree.
        const uint32_t dma = adapter.configuration.dma.value_or(0);
        // Once set, this stays set, so the note below the table appears once however many rows
        // call for it.
        unusable = unusable || dma_state(dma) == DmaState::kUnusable;
        std::snprintf(line, sizeof line, "%-8s %-9s %-4u %-5s %-6u %u\n", adapter.type.c_str(),
                      hex(adapter.configuration.io_base).c_str(), adapter.configuration.irq,
                      dma_text(dma).c_str(), adapter.token, adapter.confidence);
        text += line;
    }
    if (unusable) {
        text += std::string("* ") + kDma255Note + "\n";
    }
    return text;
}

std::string format_detect_text(const DetectReport& report) {
    std::string text = machine_text(report.machine);
    std::string searched;
    for (const std::string& type : report.types_searched) {
        searched += (searched.empty() ? "" : ", ") + type;
    }
    if (report.adapters.empty()) {
        text += "No adapters found (searched for " + searched + ").\n";
    } else {
        text += "\n" + format_adapter_table(report.adapters) + "\n";
        const size_t n = report.adapters.size();
        text += std::to_string(n) + (n == 1 ? " adapter" : " adapters") + " found (searched for " +
                searched + ").\n";
        text += conflicts_text(report.conflicts);
    }
    if (report.verbose) {
        text += "\n" + format_pair_table(report.pairs);
    }
    const std::string in_use = pairs_in_use_text(report.pairs);
    // When nothing could be probed, detect_run reports it through output.nothing_searched, so the
    // text leaves it out here.
    if (!in_use.empty() && !nothing_probed(report.pairs)) {
        const auto skipped =
            std::count_if(report.pairs.begin(), report.pairs.end(),
                          [](const auto& p) { return p.state == PairState::kInUse; });
        // With -v this line follows straight on from the pair table; otherwise a blank line sets
        // it apart. Two pairs in use out of eight read "2 of 8 pairs".
        text += (report.verbose ? "" : "\n") + std::string("Left alone, in use (") +
                std::to_string(skipped) + " of " + std::to_string(report.pairs.size()) +
                " pairs): " + in_use + ".\n";
    }
    return text;
}

// The pairs are written whether or not -v was given. The held ranges are not written, only the
// conflicts worked out from them.
Json detect_to_json(const DetectReport& report) {
    Json adapters = Json::array();
    for (const Adapter& adapter : report.adapters) {
        adapters.push_back(adapter_to_json(adapter));
    }
    Json pairs = Json::array();
    for (const PairReport& pair : report.pairs) {
        pairs.push_back(pair_to_json(pair));
    }
    return {
        {"machine", machine_to_json(report.machine)},
        {"types_searched", report.types_searched},
        {"adapters", adapters},
        {"pairs", pairs},
        {"conflicts", conflicts_to_json(report.conflicts)},
    };
}

// CLI11 keeps references to these fields and fills them when it parses, so line has to outlive the
// parse.
void detect_options(CLI::App& command, Request& line) {
    command.add_option("--type", line.only_type, "Search for this adapter type only")
        ->type_name("DOZE16|VODU32");
    command.add_flag("-v,--verbose", line.verbose,
                     "Also show what happened at each of the eight candidate base pairs: found, "
                     "probed with nothing answering, or left alone because a range is in use "
                     "(and who holds it)");
    add_explain_option(command, line);
    add_html_option(command, line);
}

CommandOutput detect_run(CommandRun& run) {
    const auto chosen = choose_types(run.types, run.request.only_type);
    const MachineInfo machine = run.open_bus();
    auto report = run_detect(run.api, machine, chosen);
    run.close_bus(machine);
    add_pair_reports(report, run.calls);
    add_conflicts(report);
    // Set before render, because format_detect_text reads it to decide on the pair table.
    report.verbose = run.request.verbose;
    const int status = detect_exit_status(report);
    std::string nothing_searched;
    if (status == kExitNothingSearched) {
        nothing_searched = nothing_searched_text(report);
    }
    CommandOutput output = render(run.json, report, detect_to_json, format_detect_text);
    output.status = status;
    output.nothing_searched = std::move(nothing_searched);
    // Comes after render because the explanation is added to the output already made. Detect has
    // no expected configuration to compare with, hence the first nullopt, and the page is built
    // only when an HTML file was asked for.
    add_explanation(output, run, std::nullopt,
                    run.html_to != nullptr ? std::optional(detect_page(report)) : std::nullopt);
    return output;
}

}  // namespace tarqdet
