// `tarqdet verify TYPE IOADDR=... IRQ=... [DMA=...]`: does the hardware match a configuration
// that a person gives?
#pragma once

#include <string>
#include <vector>

#include "output/json.h"

#include "commands/table.h"
#include "commands/types.h"
#include "output/conflicts.h"
#include "session/adapter.h"
#include "session/bus.h"
#include "session/pairs.h"
#include "session/trace.h"

namespace tarqdet {

// What a verify without both required settings is told, on the command line and in a replay.
inline constexpr const char* kVerifyNeedsSettings =
    "verify needs IOADDR=... and IRQ=... (DMA=... is optional)";

struct VerifyRequest {
    TypeName type;
    Configuration configuration;
};

// Reads the NAME=VALUE arguments: IOADDR 0 to 0xffff, IRQ 0 to 15, DMA 0 to 7, none (an
// adapter without DMA, 0 to the module) or 255.  Throws a Failure for an unknown name, a pair
// without '=', a value that is not a number or out of range, a name given twice, or IOADDR or
// IRQ missing.
Configuration parse_settings(const std::vector<std::string>& settings);

struct VerifyReport {
    MachineInfo machine;
    VerifyRequest request;
    std::vector<std::string> list;  // the configuration list handed to the module
    uint32_t status = 0;            // what NcDetectVerifyCfg answered
    bool match = false;
    bool candidate_base = true;  // the I/O base is one the module searches
    // What the module's probe read at the base (NcDetectQueryCfg on the verified handle), when
    // an adapter answered there.
    std::optional<Configuration> answer;
    std::optional<PairReport> pair;  // what happened at the base's pair
    bool identify = false;           // --identify: every type was searched for
    std::vector<Adapter> found;      // with identify: what the search finds at that I/O base
    std::vector<HeldRange> held;     // what the bus knows others to hold
    // The conflicts of the adapter that answers at the base (its IRQ and DMA as read there)
    // with those holders.
    std::vector<Conflict> conflicts;
};

// With identify, every type in all_types is searched for afterwards, to tell which type
// answers at the base (that probes every candidate pair).  candidate_bases: every I/O base
// the module's types allow, to explain a base it never probes.
VerifyReport run_verify(const ModuleExports& api, const MachineInfo& machine,
                        const VerifyRequest& request, const std::vector<TypeName>& all_types,
                        const std::vector<uint32_t>& candidate_bases, bool identify);
// Fills report.pair from the platform calls the verification made.
void add_pair_report(VerifyReport& report, const std::vector<TraceEntry>& calls);
// Fills report.held from the bus in use and report.conflicts from them.
void add_conflicts(VerifyReport& report);

std::string format_verify_text(const VerifyReport& report);
Json verify_to_json(const VerifyReport& report);
int verify_exit_status(const VerifyReport& report);

// The command's own options, and its run (commands/table.h has the table of commands).
void verify_options(CLI::App& command, Request& line);
CommandOutput verify_run(CommandRun& run);

}  // namespace tarqdet
