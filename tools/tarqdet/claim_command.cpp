/*
 * Turns claim requests, typed as arguments or derived from adapters, into ranges, asks the module
 * for each in turn, and renders the outcomes as text, JSON and an exit status. Both sources give
 * the same ClaimRange list, which run_claim consumes to fill a ClaimReport that the output
 * functions only read. The module's status decides whether a claim was granted, in conflict or
 * refused. The party behind a conflict is worked out here, from earlier grants in the same report
 * or else from the trace of platform calls.
 */
#include "claim_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>

#include "control.h"

#include "failure.h"
#include "numbers.h"
#include "pairs.h"

namespace tarqdet {

namespace {

// One past the last port, so a range's end may equal it but not exceed it.
constexpr uint64_t kPortSpace = 0x10000;
// The interrupt lines and DMA channels of a PC.
constexpr uint32_t kLastIrq = 15;
constexpr uint32_t kLastDma = 7;

// Ranges are half-open: 0x300:32 ends at 0x320 and does not overlap a range starting there. The
// ends are summed in 64 bits so that a start near the top of uint32_t cannot wrap round. Ranges of
// different kinds never clash, since IRQ 5 and port 5 are unrelated.
bool overlap(const ClaimRange& a, const ClaimRange& b) {
    if (a.kind != b.kind) {
        return false;
    }
    const uint64_t a_end = uint64_t{a.start} + a.length;
    const uint64_t b_end = uint64_t{b.start} + b.length;
    return a.start < b_end && b.start < a_end;
}

// The fixed word for JSON, without the details that result_text adds. kGranted leaves the switch
// and shares the final return.
const char* result_name(ClaimResult result) {
    switch (result) {
        case ClaimResult::kConflict:
            return "conflict";
        case ClaimResult::kRefused:
            return "refused";
        case ClaimResult::kGranted:
            break;
    }
    return "granted";
}

// An overlap with an earlier claim of this run takes precedence over a holder. When neither is
// known, the text falls back to "another driver".
std::string result_text(const ClaimOutcome& outcome, const BusAddress& bus) {
    switch (outcome.result) {
        case ClaimResult::kGranted:
            return "granted";
        case ClaimResult::kConflict:
            if (!outcome.overlaps.empty()) {
                return "conflict: overlaps " + outcome.overlaps + " claimed above";
            }
            return "conflict: held by " +
                   (outcome.holder.empty() ? std::string("another driver") : outcome.holder) +
                   " on " + bus.name();
        case ClaimResult::kRefused:
            break;
    }
    return "refused by the platform (status " + std::to_string(outcome.status) + ")";
}

// The claims not granted: the conflicts and the refusals.
size_t failed_claims(const ClaimReport& report) {
    return static_cast<size_t>(std::count_if(
        report.claims.begin(), report.claims.end(),
        [](const ClaimOutcome& outcome) { return outcome.result != ClaimResult::kGranted; }));
}

// "irq:N" or "dma:N", or nullopt for an argument of another form.
std::optional<ClaimRange> parse_number_claim(const std::string& argument) {
    // Once a prefix matches, a bad number throws instead of giving nullopt, so "irq:16" is
    // reported as outside 0 to 15 and is not retried as a port range.
    const std::string_view text(argument);
    for (const auto& [prefix, kind, last, name] :
         {std::tuple{std::string_view("irq:"), kResourceInterrupt, kLastIrq, "an IRQ"},
          std::tuple{std::string_view("dma:"), kResourceDma, kLastDma, "a DMA channel"}}) {
        if (!text.starts_with(prefix)) {
            continue;
        }
        const auto number = parse_number(text.substr(prefix.size()));
        if (!number || *number > last) {
            throw Failure("'" + argument + "': " + name + " is a number from 0 to " +
                          std::to_string(last));
        }
        // Length 1 lets overlap treat a line or channel like a range: two of them clash only when
        // their numbers are equal.
        return ClaimRange{*number, 1, "command line", kind};
    }
    return std::nullopt;
}

std::string range_text(const ClaimRange& range) {
    switch (range.kind) {
        case kResourceInterrupt:
            return "IRQ " + std::to_string(range.start);
        case kResourceDma:
            return "DMA " + std::to_string(range.start);
        default:
            return port_range(range.start, range.length);
    }
}

// The holder named for the latest refused claim among the platform calls from index first on.
std::string holder_since(size_t first) {
    // Later claims overwrite earlier ones, and a claim without a recorded holder leaves the name
    // as it was. The result is empty when no holder was recorded at all.
    std::string owner;
    for (size_t index = first; index < NdTraceCount(); ++index) {
        NdHolder holder{};
        NdTraceEntry call{};
        if (NdTraceEntryAt(index, &call) == 0 && call.Kind == ND_CALL_CLAIM &&
            NdTraceHolder(index, &holder) == 0) {
            owner = holder.Owner;
        }
    }
    return owner;
}

}  // namespace

// The first bad argument throws, so a caller gets either the whole list, in argument order, or
// nothing.
std::vector<ClaimRange> parse_claim_ranges(const std::vector<std::string>& arguments) {
    std::vector<ClaimRange> ranges;
    for (const std::string& argument : arguments) {
        // This form must be tried first: "irq:5" also contains a colon, and would otherwise fail
        // below because "irq" is not a number.
        if (auto claim = parse_number_claim(argument)) {
            ranges.push_back(std::move(*claim));
            continue;
        }
        const size_t colon = argument.find(':');
        if (colon == std::string::npos) {
            throw Failure("'" + argument +
                          "' is not a range START:LENGTH (e.g. 0x300:32), irq:N or dma:N");
        }
        const auto start = parse_number(std::string_view(argument).substr(0, colon));
        const auto length = parse_number(std::string_view(argument).substr(colon + 1));
        if (!start || !length) {
            throw Failure("'" + argument + "': START and LENGTH must be numbers (e.g. 0x300:32)");
        }
        if (*length == 0) {
            throw Failure("'" + argument + "': a range holds at least one port");
        }
        // The 64-bit sum cannot wrap. 0xfff0:16 ends exactly at 0x10000 and passes, while
        // 0xfff0:17 is turned down.
        if (uint64_t{*start} + *length > kPortSpace) {
            throw Failure("'" + argument + "': I/O ports end at 0xffff");
        }
        ranges.push_back({*start, *length, "command line"});
    }
    return ranges;
}

// Each adapter gives its controller's range, followed by its window's range when the base belongs
// to a candidate pair. A base that pair_at does not know gives the controller's range alone.
std::vector<ClaimRange> adapter_ranges(const std::vector<Adapter>& adapters) {
    std::vector<ClaimRange> ranges;
    for (const Adapter& adapter : adapters) {
        const uint32_t base = adapter.configuration.io_base;
        const std::string owner = adapter.type + " at " + hex(base);
        ranges.push_back({base, kControllerPorts, owner});
        if (const CandidatePair* pair = pair_at(base)) {
            ranges.push_back({pair->window_base, kWindowPorts, owner + " (window)"});
        }
    }
    return ranges;
}

// A failed claim does not stop the run; the remaining ranges are still tried. The order matters
// when claims are kept, since an earlier grant can block a later range. The from_search and
// adapters fields are not set here.
ClaimReport run_claim(const ModuleExports& api, const MachineInfo& machine,
                      std::vector<ClaimRange> ranges, bool test_only) {
    ClaimReport report;
    report.machine = machine;
    report.test_only = test_only;
    for (ClaimRange& range : ranges) {
        ClaimOutcome outcome;
        outcome.range = std::move(range);
        // Taken before the call, so that holder_since looks only at the platform calls this claim
        // causes and cannot pick up the holder from an earlier one.
        const size_t calls_before = NdTraceCount();
        outcome.status = api.ResourceClaim(machine.address.interface_type, machine.address.number,
                                           outcome.range.kind, outcome.range.start,
                                           outcome.range.length, 0, test_only ? 0 : 1);
        if (outcome.status == NO_ERROR) {
            outcome.result = ClaimResult::kGranted;
        } else if (outcome.status == ERROR_SHARING_VIOLATION) {
            outcome.result = ClaimResult::kConflict;
            // The module keeps what it was granted; a clash with one of those is ours.
            if (!test_only) {
                // With 0x300:32 granted, a later 0x310:16 starts below 0x320 and is reported as
                // overlapping the first. The first overlapping grant is the one named. A test run
                // keeps nothing, so its own earlier claims cannot be the cause.
                for (const ClaimOutcome& earlier : report.claims) {
                    if (earlier.result == ClaimResult::kGranted &&
                        overlap(earlier.range, outcome.range)) {
                        outcome.overlaps = range_text(earlier.range);
                        break;
                    }
                }
            }
            if (outcome.overlaps.empty()) {
                outcome.holder = holder_since(calls_before);
            }
        } else {
            outcome.result = ClaimResult::kRefused;
        }
        report.claims.push_back(std::move(outcome));
    }
    return report;
}

std::string format_claim_text(const ClaimReport& report) {
    std::string text = machine_text(report.machine) + "\n";
    if (report.claims.empty()) {
        return text + "No adapters found, so there is nothing to claim.\n";
    }
    // A single IRQ or DMA claim changes the wording to "resources"; its row then shows 1 under
    // PORTS.
    const bool only_ports = std::all_of(
        report.claims.begin(), report.claims.end(),
        [](const ClaimOutcome& outcome) { return outcome.range.kind == kResourcePorts; });
    const std::string what = only_ports ? "I/O ports" : "resources";
    text += report.test_only ? "Testing claims of " + what + " (none is kept):\n"
                             : "Claiming " + what + ":\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-15s %-6s %-26s %s\n", "RANGE", "PORTS", "FOR", "RESULT");
    text += line;
    std::string conflicts;
    for (const ClaimOutcome& outcome : report.claims) {
        const std::string range = range_text(outcome.range);
        std::snprintf(line, sizeof line, "%-15s %-6u %-26s %s\n", range.c_str(),
                      outcome.range.length, outcome.range.purpose.c_str(),
                      result_text(outcome, report.machine.address).c_str());
        text += line;
        if (outcome.result != ClaimResult::kGranted) {
            // Refused claims are listed here too, so the names match the count from failed_claims.
            conflicts += (conflicts.empty() ? "" : ", ") + range;
        }
    }
    const size_t failed = failed_claims(report);
    if (failed == 0) {
        return text + "\nAll " + std::to_string(report.claims.size()) +
               (report.test_only ? " claims would be granted.\n" : " claims granted.\n");
    }
    return text + "\n" + std::to_string(failed) + " of " + std::to_string(report.claims.size()) +
           " claims failed: " + conflicts + ".\n";
}

// Overlaps and held_by are null when they do not apply, so every claim has the same keys. After
// run_claim at most one of them is set, because a holder is looked up only when no overlap was
// found.
nlohmann::json claim_to_json(const ClaimReport& report) {
    nlohmann::json claims = nlohmann::json::array();
    for (const ClaimOutcome& outcome : report.claims) {
        claims.push_back({
            {"start", outcome.range.start},
            {"length", outcome.range.length},
            {"kind", outcome.range.kind},
            {"range", range_text(outcome.range)},
            {"for", outcome.range.purpose},
            {"status", outcome.status},
            {"result", result_name(outcome.result)},
            {"overlaps",
             outcome.overlaps.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.overlaps)},
            {"held_by",
             outcome.holder.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.holder)},
        });
    }
    nlohmann::json doc = {
        {"machine", machine_to_json(report.machine)},
        {"test_only", report.test_only},
        {"from_search", report.from_search},
        {"claims", claims},
        {"failed", failed_claims(report)},
    };
    // The adapters key exists only for a search, where an empty array means that none were found.
    if (report.from_search) {
        nlohmann::json adapters = nlohmann::json::array();
        for (const Adapter& adapter : report.adapters) {
            adapters.push_back(adapter_to_json(adapter));
        }
        doc["adapters"] = adapters;
    }
    return doc;
}

// One failed claim is enough for kExitFound. A report with no claims gives kExitOk.
int claim_exit_status(const ClaimReport& report) {
    return failed_claims(report) == 0 ? kExitOk : kExitFound;
}

}  // namespace tarqdet
