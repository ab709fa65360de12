#include "commands/detect.h"

#include <algorithm>
#include <cstdio>

#include "output/numbers.h"
#include "session/failure.h"

namespace tarqdet {

std::vector<TypeName> choose_types(const std::vector<TypeInfo>& types, const std::string& only) {
    std::vector<TypeName> chosen;
    std::string known;
    for (const TypeInfo& type : types) {
        known += (known.empty() ? "" : ", ") + type.option_name;
        if (only.empty() || type.option_name == only) {
            chosen.push_back({type.netcard_id, type.option_name});
        }
    }
    if (chosen.empty()) {
        if (only.empty()) {
            throw Failure("the module names no adapter types");
        }
        throw Failure("unknown adapter type '" + only + "' (the module knows " + known + ")");
    }
    return chosen;
}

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

void add_pair_reports(DetectReport& report, const std::vector<TraceEntry>& calls) {
    report.pairs = pair_reports(calls, report.machine.address, report.adapters);
}

void add_conflicts(DetectReport& report) {
    report.held = read_held_ranges();
    report.conflicts = find_conflicts(report.adapters, report.held);
}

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
        const uint32_t dma = adapter.configuration.dma.value_or(0);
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
    if (!in_use.empty() && !nothing_probed(report.pairs)) {
        const auto skipped =
            std::count_if(report.pairs.begin(), report.pairs.end(),
                          [](const auto& p) { return p.state == PairState::kInUse; });
        text += (report.verbose ? "" : "\n") + std::string("Left alone, in use (") +
                std::to_string(skipped) + " of " + std::to_string(report.pairs.size()) +
                " pairs): " + in_use + ".\n";
    }
    return text;
}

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

}  // namespace tarqdet
