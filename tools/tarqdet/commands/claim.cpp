// `tarqdet claim`: its options, the ranges it claims (the adapters' or those given), its run
// and its report as text and JSON.
#include "commands/claim.h"

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/table.h"
#include "request.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>

#include "control.h"

#include "output/numbers.h"
#include "output/printable.h"
#include "output/status_names.h"
#include "session/failure.h"
#include "session/pairs.h"

namespace tarqdet {

namespace {

// Turns the words typed, or the adapters a search finds, into ranges, claims them one at a time
// through the module and reports each outcome as text or JSON. claim_run drives it: it searches
// only when no range was given, lets run_claim do the claiming, closes the bus and then has
// add_claim_holders name the holders. The outcomes carry positions in the call trace, which tie
// each claim to the platform calls made for it. The order of the ranges matters, because a later
// claim is compared with the earlier ones.
constexpr uint64_t kPortSpace = uint64_t{kLastPort} + 1;

// Whether the module refuses b beside a kept a: the module's own rule (NcDetectResourceClaim),
// the same kind and one range starting where the other does or inside it, so that even a range
// of no ports clashes with one that starts at the same place.  The test
// Claim.TheReportBlamesExactlyTheClaimsTheModuleRefuses holds the two together.
bool overlap(const ClaimRange& a, const ClaimRange& b) {
    // IRQ 5, DMA 5 and port 5 share a number but are separate resources.
    if (a.kind != b.kind) {
        return false;
    }
    // The ends are exclusive and 64 bits wide, so a start plus a length cannot wrap to a small
    // number.
    const uint64_t a_end = uint64_t{a.start} + a.length;
    const uint64_t b_end = uint64_t{b.start} + b.length;
    // With a at 0x300 for 16 ports, a_end is 0x310: b starting at 0x30f clashes, b starting at
    // 0x310 merely touches and does not.
    return a.start == b.start || (b.start < a.start && b_end > a.start) ||
           (b.start > a.start && a_end > b.start);
}

// These short words are the "result" values of the JSON report; the table uses the longer ones of
// result_text.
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

// An overlap with this run's own claim is told before any holder. A test run never sets overlaps,
// so its conflicts read "held by".
std::string result_text(const ClaimOutcome& outcome, const BusAddress& bus) {
    switch (outcome.result) {
        case ClaimResult::kGranted:
            return "granted";
        case ClaimResult::kConflict:
            if (!outcome.overlaps.empty()) {
                return "conflict: overlaps " + outcome.overlaps + " claimed above";
            }
            return "conflict: held by " +
                   (outcome.holder.empty() ? std::string(kUnnamedHolder)
                                           : printable(outcome.holder)) +
                   " on " + bus.name();
        case ClaimResult::kRefused:
            break;
    }
    return "refused by the platform: " + module_status_text(outcome.status);
}

// Whose range it is, and what the person typed when that was not the printed form ("300:16" is
// shown beside 0x12c-0x13b, so that a decimal start is seen for what it is).
std::string purpose_text(const ClaimRange& range) {
    // Adapter ranges have nothing typed, and interrupt and DMA claims print as the number given,
    // so these show the purpose alone. "0x12c-0x13b" typed that way adds nothing either, while
    // "300:16" gives "command line, typed 300:16".
    if (range.kind != ND_HELD_PORTS || range.typed.empty() ||
        range.typed == port_range(range.start, range.length)) {
        return range.purpose;
    }
    return range.purpose + ", typed " + range.typed;
}

// The claims not granted: the conflicts and the refusals.
size_t failed_claims(const ClaimReport& report) {
    // The text, the JSON and the exit status all take their count from here, so they cannot
    // disagree.
    return static_cast<size_t>(std::count_if(
        report.claims.begin(), report.claims.end(),
        [](const ClaimOutcome& outcome) { return outcome.result != ClaimResult::kGranted; }));
}

// "irq:N" or "dma:N", or nullopt for an argument of another form.
std::optional<ClaimRange> parse_number_claim(const std::string& argument) {
    const std::string_view text(argument);
    // Each row holds the prefix, the kind, the highest number allowed and the name used in a
    // failure message.
    for (const auto& [prefix, kind, last, name] :
         {std::tuple{std::string_view("irq:"), ND_HELD_INTERRUPT, kLastIrq, "IRQ"},
          std::tuple{std::string_view("dma:"), ND_HELD_DMA, kLastDma, "DMA"}}) {
        if (!text.starts_with(prefix)) {
            continue;
        }
        const uint32_t number =
            number_in_range("'" + argument + "': " + name, text.substr(prefix.size()), last);
        // A line or channel is a range of length 1, so overlap finds a clash for equal numbers
        // only: irq:5 ends at 6, where irq:6 starts.
        return ClaimRange{number, 1, "command line", argument, kind};
    }
    return std::nullopt;
}

// Used for the table, the JSON and the names of overlapped ranges, so that a range reads the same
// wherever it is mentioned.
std::string range_text(const ClaimRange& range) {
    switch (range.kind) {
        case ND_HELD_INTERRUPT:
            return "IRQ " + std::to_string(range.start);
        case ND_HELD_DMA:
            return "DMA " + std::to_string(range.start);
        default:
            return port_range(range.start, range.length);
    }
}

}  // namespace

// The ranges come back in the order given, and the first bad argument ends the reading. No
// arguments give an empty list.
std::vector<ClaimRange> parse_claim_ranges(const std::vector<std::string>& arguments) {
    std::vector<ClaimRange> ranges;
    for (const std::string& argument : arguments) {
        // This form is tried first because "irq:5" also holds a colon and would otherwise be split
        // as START:LENGTH.
        if (auto claim = parse_number_claim(argument)) {
            ranges.push_back(std::move(*claim));
            continue;
        }
        // The first separator decides the form; a later one stays in the second part and has to
        // pass as part of a number there.
        const size_t split = argument.find_first_of("-:+");
        if (split == std::string::npos) {
            throw Failure("'" + argument +
                          "' is not a range START-END, START:LENGTH or START+LENGTH (e.g. "
                          "0x300-0x31f or 0x300:32), irq:N or dma:N");
        }
        const std::string_view text(argument);
        const std::string subject = "'" + argument + "': ";
        const uint32_t start =
            number_in_range(subject + "START", text.substr(0, split), kPortSpace - 1, true);
        const char form = argument[split];
        const std::string_view second = text.substr(split + 1);
        // Kept in 64 bits until it has been checked, since a given length may be close to the
        // 32-bit limit.
        uint64_t length = 0;
        if (form == '-') {
            const uint32_t end = number_in_range(subject + "END", second, kPortSpace - 1, true);
            // An END equal to START is allowed and means one port.
            if (end < start) {
                throw Failure(subject + "the end " + hex(end) + " lies before the start " +
                              hex(start));
            }
            // END is itself part of the range, hence the 1: 0x300-0x31f is 0x31f - 0x300 + 1 = 32
            // ports.
            length = uint64_t{end} - start + 1;
        } else if (const auto given = parse_number(second)) {
            // ':' and '+' mean the same, and the value is not limited here; the checks below do
            // that for every form.
            length = *given;
        } else {
            // Digits too many for 32 bits are a length past the port space, as a smaller one
            // is; anything else is no number.
            const bool hex_digits = second.starts_with("0x") || second.starts_with("0X");
            const std::string_view digits = hex_digits ? second.substr(2) : second;
            // A bare "0x" leaves no digits, so it counts as no number.
            const bool all_digits =
                !digits.empty() &&
                digits.find_first_not_of(hex_digits ? "0123456789abcdefABCDEF" : "0123456789") ==
                    std::string_view::npos;
            if (!all_digits) {
                // Called for the failure it raises about LENGTH; the number it returns is not
                // used.
                number_in_range(subject + "LENGTH", second, UINT32_MAX);
            }
            // One more than the whole port space, so even from port 0 the sum is 65537 and the
            // check below refuses it with the same message as any other range that is too long.
            length = kPortSpace + 1;
        }
        // Only the START:LENGTH and START+LENGTH forms can get here with 0, as START-END yields at
        // least 1.
        if (length == 0) {
            throw Failure(subject + "a range holds at least one port");
        }
        // The sum may equal the port space: 0xfff0:16 ends exactly at 65536 and passes, 0xfff0:17
        // does not.
        if (start + length > kPortSpace) {
            throw Failure(subject + "the range runs past port 0xffff, where I/O ports end");
        }
        // The cast loses nothing, as the length is at most 65536 by now. The kind is left at its
        // default, ports.
        ranges.push_back({start, static_cast<uint32_t>(length), "command line", argument});
    }
    // Interrupt and DMA claims count too. The cost grows with the square of the count, because
    // each claim repeats those kept before it.
    if (ranges.size() > kMostClaims) {
        throw Failure("claim takes at most " + std::to_string(kMostClaims) +
                      " ranges in one run (each claim hands every claim kept so far to the "
                      "platform again); " +
                      std::to_string(ranges.size()) + " given");
    }
    return ranges;
}

// Gives one or two ranges for an adapter, the controller ports first. Their typed text is empty,
// which marks them as not coming from the command line.
std::vector<ClaimRange> adapter_ranges(const std::vector<Adapter>& adapters) {
    std::vector<ClaimRange> ranges;
    for (const Adapter& adapter : adapters) {
        const uint32_t base = adapter.configuration.io_base;
        const std::string owner = adapter.type + " at " + hex(base);
        ranges.push_back({base, kControllerPorts, owner, ""});
        // The window's address is looked up from the I/O base; a base that belongs to no candidate
        // pair yields the controller ports alone.
        if (const NdCandidatePair* pair = pair_at(base)) {
            ranges.push_back({pair->window_base, kWindowPorts, owner + " (window)", ""});
        }
    }
    return ranges;
}

// Makes one module call for each range, in order, and carries on after a failure, so the report
// covers every range.
ClaimReport run_claim(const ModuleExports& api, const MachineInfo& machine,
                      std::vector<ClaimRange> ranges, bool test_only) {
    ClaimReport report;
    report.machine = machine;
    report.test_only = test_only;
    for (ClaimRange& range : ranges) {
        ClaimOutcome outcome;
        outcome.range = std::move(range);
        // Taken just before the call, and end_call after it: together they bound this claim's
        // entries in the trace, the end excluded, for add_claim_holders.
        outcome.first_call = NdTraceCount();
        // The last argument is 1 to keep the claim and 0 to test it only.
        outcome.status = api.ResourceClaim(machine.address.interface_type, machine.address.number,
                                           outcome.range.kind, outcome.range.start,
                                           outcome.range.length, 0, test_only ? 0 : 1);
        if (outcome.status == NO_ERROR) {
            outcome.result = ClaimResult::kGranted;
        } else if (outcome.status == ERROR_SHARING_VIOLATION) {
            outcome.result = ClaimResult::kConflict;
            // The module keeps what it was granted; a clash with one of those is ours.
            if (!test_only) {
                // The first granted claim that overlaps is named. When none does, overlaps stays
                // empty, which tells add_claim_holders to look for an outside holder.
                for (const ClaimOutcome& earlier : report.claims) {
                    if (earlier.result == ClaimResult::kGranted &&
                        overlap(earlier.range, outcome.range)) {
                        outcome.overlaps = range_text(earlier.range);
                        break;
                    }
                }
            }
        } else {
            outcome.result = ClaimResult::kRefused;
        }
        // A test claim is given back at once, so each is tested alone; the ranges given that
        // would clash if claimed together are named.
        if (test_only) {
            // Done whatever the module answered. For --test 0x300:32 0x310:16 both may be granted,
            // yet the second notes 0x300-0x31f here.
            for (const ClaimOutcome& earlier : report.claims) {
                if (overlap(earlier.range, outcome.range)) {
                    outcome.overlaps_given = range_text(earlier.range);
                    break;
                }
            }
        }
        outcome.end_call = NdTraceCount();
        report.claims.push_back(std::move(outcome));
    }
    return report;
}

// Needs the calls of the same trace that NdTraceCount counted during run_claim, since the outcomes
// hold indexes into it.
void add_claim_holders(ClaimReport& report, const std::vector<TraceEntry>& calls) {
    for (ClaimOutcome& outcome : report.claims) {
        if (outcome.result != ClaimResult::kConflict || !outcome.overlaps.empty()) {
            continue;
        }
        // The latest refused claim among the export's calls names the holder.
        const size_t end = std::min(outcome.end_call, calls.size());
        // There is no early exit, so a later entry with a holder replaces an earlier one; with
        // none, the holder stays empty.
        for (size_t index = outcome.first_call; index < end; ++index) {
            const TraceEntry& entry = calls[index];
            if (entry.call.Kind == ND_CALL_CLAIM && entry.holder) {
                outcome.holder = entry.holder->owner;
            }
        }
    }
}

std::string format_claim_text(const ClaimReport& report) {
    std::string text = machine_text(report.machine) + "\n";
    const std::string in_use = pairs_in_use_text(report.pairs);
    const auto left_alone = [&] {
        // When nothing at all was probed, claim_nothing_searched gives the pairs in use instead,
        // so they are not listed twice.
        if (in_use.empty() || nothing_probed(report.pairs)) {
            return std::string();
        }
        const auto skipped =
            std::count_if(report.pairs.begin(), report.pairs.end(),
                          [](const auto& p) { return p.state == PairState::kInUse; });
        return "\nLeft alone, in use (" + std::to_string(skipped) + " of " +
               std::to_string(report.pairs.size()) + " pairs): " + in_use + ".\n";
    };
    if (report.claims.empty()) {
        return text + "No adapters found, so there is nothing to claim.\n" + left_alone();
    }
    const bool only_ports = std::all_of(
        report.claims.begin(), report.claims.end(),
        [](const ClaimOutcome& outcome) { return outcome.range.kind == ND_HELD_PORTS; });
    const std::string what = only_ports ? "I/O ports" : "resources";
    text += report.test_only ? "Testing claims of " + what + " (none is kept):\n"
                             : "Claiming " + what + ":\n";
    char line[256];
    // The rows below use the same column widths, so both formats have to change together.
    std::snprintf(line, sizeof line, "%-15s %-6s %-30s %s\n", "RANGE", "PORTS", "FOR", "RESULT");
    text += line;
    std::string conflicts;
    for (const ClaimOutcome& outcome : report.claims) {
        const std::string range = range_text(outcome.range);
        std::snprintf(line, sizeof line, "%-15s %-6u %-30s %s\n", range.c_str(),
                      outcome.range.length, purpose_text(outcome.range).c_str(),
                      result_text(outcome, report.machine.address).c_str());
        text += line;
        if (outcome.result != ClaimResult::kGranted) {
            conflicts += (conflicts.empty() ? "" : ", ") + range;
        }
    }
    const size_t failed = failed_claims(report);
    const size_t count = report.claims.size();
    // One claim gets its own sentence. For several, a test promises only that each would be
    // granted alone, as it never held two at once.
    if (failed == 0 && count == 1) {
        text += report.test_only ? "\nThe claim would be granted.\n" : "\nThe claim was granted.\n";
    } else if (failed == 0) {
        text += report.test_only
                    ? "\nEach of the " + std::to_string(count) + " claims would be granted alone.\n"
                    : "\nAll " + std::to_string(count) + " claims granted.\n";
    } else {
        text += "\n" + std::to_string(failed) + " of " + std::to_string(report.claims.size()) +
                " claims failed: " + conflicts + ".\n";
    }
    std::string together;
    for (const ClaimOutcome& outcome : report.claims) {
        if (!outcome.overlaps_given.empty()) {
            together += (together.empty() ? "" : ", ") + range_text(outcome.range) + " overlaps " +
                        outcome.overlaps_given;
        }
    }
    if (!together.empty()) {
        text +=
            "Each claim was tested alone; claimed together, these would clash: " + together + ".\n";
    }
    // The note on how long claims last is shown only if at least one claim was granted and kept.
    if (!report.test_only && failed < report.claims.size()) {
        text += std::string(kClaimLifetimeNote) + "\n";
    }
    return text + left_alone();
}

Json claim_to_json(const ClaimReport& report) {
    Json claims = Json::array();
    for (const ClaimOutcome& outcome : report.claims) {
        // At most one of overlaps and overlaps_given is filled, the first in a real run and the
        // second in a test, so a single "overlaps" field serves both. Absent texts become null
        // rather than empty strings.
        claims.push_back({
            {"start", outcome.range.start},
            {"length", outcome.range.length},
            {"kind", outcome.range.kind},
            {"range", range_text(outcome.range)},
            {"for", outcome.range.purpose},
            {"typed", outcome.range.typed.empty() ? Json(nullptr) : Json(outcome.range.typed)},
            {"status", module_status_name(outcome.status)},
            {"status_code", outcome.status},
            {"result", result_name(outcome.result)},
            {"overlaps", !outcome.overlaps.empty()         ? Json(outcome.overlaps)
                         : !outcome.overlaps_given.empty() ? Json(outcome.overlaps_given)
                                                           : Json(nullptr)},
            {"held_by", outcome.holder.empty() ? Json(nullptr) : Json(outcome.holder)},
        });
    }
    Json doc = {
        {"machine", machine_to_json(report.machine)},
        {"test_only", report.test_only},
        // Kept claims end with the process; a test keeps none.
        {"kept_until", report.test_only ? Json(nullptr) : Json("exit")},
        {"from_search", report.from_search},
        {"claims", claims},
        {"failed", failed_claims(report)},
    };
    // These two fields are left out altogether when the ranges were given, as no search took
    // place.
    if (report.from_search) {
        Json adapters = Json::array();
        for (const Adapter& adapter : report.adapters) {
            adapters.push_back(adapter_to_json(adapter));
        }
        doc["adapters"] = adapters;
        Json pairs = Json::array();
        for (const PairReport& pair : report.pairs) {
            pairs.push_back(pair_to_json(pair));
        }
        doc["pairs"] = pairs;
    }
    return doc;
}

int claim_exit_status(const ClaimReport& report) {
    // Checked first, because a search that probed nothing has no claims and so no failed ones, and
    // would pass for a success. A search that did probe and found no adapter exits with kExitOk.
    if (report.from_search && nothing_probed(report.pairs)) {
        return kExitNothingSearched;
    }
    return failed_claims(report) == 0 ? kExitOk : kExitMismatch;
}

std::string claim_nothing_searched(const ClaimReport& report) {
    // The same condition as in claim_exit_status, so this message goes with the
    // kExitNothingSearched status.
    if (!report.from_search || !nothing_probed(report.pairs)) {
        return "";
    }
    return "every candidate pair is in use, so no port was probed: " +
           pairs_in_use_text(report.pairs);
}

void claim_options(CLI::App& command, Request& line) {
    // The words are stored as typed. The limit in the help text is written out, while
    // parse_claim_ranges enforces kMostClaims, so a change to one needs the other.
    command.add_option("RANGE", line.arguments,
                       "Port ranges to claim instead of the adapters' ranges: START-END (as "
                       "printed), START:LENGTH or START+LENGTH, decimal unless 0x; irq:N and "
                       "dma:N claim an interrupt line or a DMA channel; at most 256 in one run");
    command.add_option("--type", line.only_type, "Claim for adapters of this type only")
        ->type_name("DOZE16|VODU32");
    command.add_flag("--test", line.test_only,
                     "Only test whether each claim would be granted alone: the module gives each "
                     "test claim back at once, so ranges given that overlap one another are "
                     "named below the table");
}

CommandOutput claim_run(CommandRun& run) {
    const auto chosen = choose_types(run.types, run.request.only_type);
    const MachineInfo machine = run.open_bus();
    std::vector<Adapter> adapters;
    std::vector<ClaimRange> ranges = run.request.ranges;
    // Noted now because the list is filled by the search and then moved away, after which its
    // emptiness would say nothing.
    const bool from_search = ranges.empty();
    if (from_search) {
        adapters = search_adapters(run.api, chosen, machine.address);
        ranges = adapter_ranges(adapters);
    }
    auto report = run_claim(run.api, machine, std::move(ranges), run.request.test_only);
    run.close_bus(machine);
    // Comes after run_claim, which sets the trace positions, and before render, which prints the
    // holders.
    add_claim_holders(report, run.calls);
    report.from_search = from_search;
    if (from_search) {
        // The adapters are needed here, so they are moved into the report only afterwards.
        report.pairs = pair_reports(run.calls, machine.address, adapters);
    }
    report.adapters = std::move(adapters);
    CommandOutput output = render(run.json, report, claim_to_json, format_claim_text);
    output.status = claim_exit_status(report);
    output.nothing_searched = claim_nothing_searched(report);
    return output;
}

}  // namespace tarqdet
