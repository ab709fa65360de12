// `tarqdet claim [RANGE...]`: claims I/O port ranges, interrupt lines and DMA channels through
// the module, those of the adapters a search finds or those given, and reports every claim that
// conflicts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/json.h"

#include "commands/table.h"
#include "session/adapter.h"
#include "session/bus.h"
#include "session/pairs.h"
#include "session/trace.h"

namespace tarqdet {

struct ClaimRange {
    uint32_t start = 0;
    uint32_t length = 0;
    std::string purpose;  // whose range it is: "DOZE16 at 0xa20", "command line"
    std::string typed;    // as the person typed it, for a range from the command line
    uint32_t kind = ND_HELD_PORTS;
};

// The most claims one run makes.  Each claim hands the module's whole list of kept claims to
// the platform again, so a run's calls, its trace and its recording grow with the square of
// its claims: 256 keep the worst run (kept claims on a machine that refuses a third of them,
// with --trace --json) within a fraction of a second and its recording near 2 MiB, far below
// the 16 MiB a replay reads, while a machine's 16 IRQs, 8 DMA channels and every adapter's
// ranges fit many times over.
inline constexpr size_t kMostClaims = 256;

// Reads ranges as a person types them: START-END (END included, the form the program prints),
// START:LENGTH or START+LENGTH, and irq:N and dma:N; a number is decimal unless it starts with
// 0x.  Throws a Failure for anything else, for a length of 0, an end before the start, a range
// that runs past port 0xFFFF, for an IRQ past 15 or a DMA channel past 7, and for more than
// kMostClaims ranges.
std::vector<ClaimRange> parse_claim_ranges(const std::vector<std::string>& arguments);

// The port ranges each adapter decodes: its 4 controller ports at the I/O base and its 16-port
// window.
std::vector<ClaimRange> adapter_ranges(const std::vector<Adapter>& adapters);

enum class ClaimResult { kGranted, kConflict, kRefused };

struct ClaimOutcome {
    ClaimRange range;
    uint32_t status = 0;  // what NcDetectResourceClaim answered
    ClaimResult result = ClaimResult::kGranted;
    std::string overlaps;  // a conflict with an earlier claim of this run: that range
    // With --test, where each claim is tested alone: an earlier range of the command line this
    // one overlaps, which claimed together would be refused.
    std::string overlaps_given;
    std::string holder;  // a conflict with a holder the bus named: its name
    // The platform calls this claim made, [first_call, end_call) in the command's trace; a
    // conflict's holder is looked up among them once the trace is in (add_claim_holders).
    size_t first_call = 0;
    size_t end_call = 0;
};

// How long the claims that are kept last: as long as the process that made them.
inline constexpr const char* kClaimLifetimeNote =
    "Claims last only while tarqdet runs: they end when it exits.";

struct ClaimReport {
    MachineInfo machine;
    bool test_only = false;
    bool from_search = false;       // the ranges are those of the adapters found
    std::vector<Adapter> adapters;  // when from_search
    std::vector<ClaimOutcome> claims;
    std::vector<PairReport> pairs;  // when from_search: what happened at each candidate pair
};

ClaimReport run_claim(const ModuleExports& api, const MachineInfo& machine,
                      std::vector<ClaimRange> ranges, bool test_only);
// Names the holder of each conflict that no earlier claim of the run explains, from the calls
// of the command (those the trace collected while run_claim ran).
void add_claim_holders(ClaimReport& report, const std::vector<TraceEntry>& calls);

std::string format_claim_text(const ClaimReport& report);
Json claim_to_json(const ClaimReport& report);
// 3 when a search found every candidate pair in use, as detect; else 1 on any failed claim.
int claim_exit_status(const ClaimReport& report);
// The one line of a search that could probe no pair ("every candidate pair is in use ..."), or
// "" when it could.
std::string claim_nothing_searched(const ClaimReport& report);

// The command's own options, and its run (commands/table.h has the table of commands).
void claim_options(CLI::App& command, Request& line);
CommandOutput claim_run(CommandRun& run);

}  // namespace tarqdet
