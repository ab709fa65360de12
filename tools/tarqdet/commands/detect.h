// `tarqdet detect`: every adapter the module finds on one bus.
#pragma once

#include <string>
#include <vector>

#include "output/json.h"

#include "commands/table.h"
#include "output/conflicts.h"
#include "session/adapter.h"
#include "session/bus.h"
#include "session/pairs.h"
#include "session/trace.h"
#include "session/types.h"

namespace tarqdet {

struct DetectReport {
    MachineInfo machine;
    std::vector<std::string> types_searched;
    std::vector<Adapter> adapters;
    std::vector<PairReport> pairs;    // what happened at each candidate pair
    bool verbose = false;             // the text shows the table of pairs
    std::vector<HeldRange> held;      // what the bus knows others to hold
    std::vector<Conflict> conflicts;  // the adapters' IRQ and DMA against those and each other
};

DetectReport run_detect(const ModuleExports& api, const MachineInfo& machine,
                        const std::vector<TypeName>& types);

// Fills report.pairs from the platform calls the search made.
void add_pair_reports(DetectReport& report, const std::vector<TraceEntry>& calls);
// Fills report.held from the bus in use and report.conflicts from them.
void add_conflicts(DetectReport& report);

std::string format_detect_text(const DetectReport& report);
Json detect_to_json(const DetectReport& report);
// kExitNothingSearched when no candidate pair could be probed, else kExitOk.
int detect_exit_status(const DetectReport& report);
// The one line for standard error when nothing could be searched.
std::string nothing_searched_text(const DetectReport& report);

// The adapter table that detect prints, shared with the commands that show adapters.
std::string format_adapter_table(const std::vector<Adapter>& adapters);

// The command's own options, and its run (commands/table.h has the table of commands).
void detect_options(CLI::App& command, Request& line);
CommandOutput detect_run(CommandRun& run);

}  // namespace tarqdet
