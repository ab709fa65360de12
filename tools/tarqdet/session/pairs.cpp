// What a search did at each candidate pair, read from the usage checks of the trace, as text
// and JSON.
#include "session/pairs.h"

#include <algorithm>
#include <cstdio>

#include "output/numbers.h"
#include "output/printable.h"

namespace tarqdet {

// Matches the base port exactly: a port inside a pair's range, or its window base, gives null. The
// pointer leads into NdCandidatePairs itself, so the caller frees nothing.
const NdCandidatePair* pair_at(uint32_t io_base) {
    for (const NdCandidatePair& pair : NdCandidatePairs) {
        if (pair.io_base == io_base) {
            return &pair;
        }
    }
    return nullptr;
}

// Gives the index of the pair in NdCandidatePairs whose controller or window range holds the port,
// and nothing for a port outside those ranges, including the gaps between them.
std::optional<size_t> pair_of_port(uint32_t port) {
    // Asked once for every call of a trace: the pair of each port between the lowest and the
    // highest candidate port, looked up rather than searched.
    struct Table {
        uint32_t low = UINT32_MAX;
        // Each entry is a byte holding index + 1, so the encoding has room for 255 pairs at most.
        std::vector<uint8_t> pair_plus_one;  // 0: no pair
        Table() {
            uint32_t high = 0;
            for (const NdCandidatePair& pair : NdCandidatePairs) {
                // low and high begin at the opposite extremes so that the first pair sets both.
                // high is one past the last port, which makes high - low the exact table size.
                low = std::min({low, pair.io_base, pair.window_base});
                high = std::max(
                    {high, pair.io_base + kControllerPorts, pair.window_base + kWindowPorts});
            }
            pair_plus_one.assign(high - low, 0);
            // The first pair that holds a port names it, as a search in the table's order would.
            for (size_t index = std::size(NdCandidatePairs); index-- > 0;) {
                // Going from the last pair to the first lets an earlier pair overwrite a later one
                // where their ranges overlap. The test before the decrement ends the loop at 0
                // without the unsigned index wrapping.
                const NdCandidatePair& pair = NdCandidatePairs[index];
                std::fill_n(pair_plus_one.begin() + (pair.io_base - low), kControllerPorts,
                            static_cast<uint8_t>(index + 1));
                std::fill_n(pair_plus_one.begin() + (pair.window_base - low), kWindowPorts,
                            static_cast<uint8_t>(index + 1));
            }
        }
    };
    // Built on the first call and only read after that.
    static const Table table;
    // The lower bound has to be tested first: for a port below low the unsigned subtraction would
    // wrap to a huge number.
    if (port < table.low || port - table.low >= table.pair_plus_one.size()) {
        return std::nullopt;
    }
    const uint8_t entry = table.pair_plus_one[port - table.low];
    return entry == 0 ? std::nullopt : std::optional<size_t>(entry - 1);
}

// Merges the ranges of the pairs into a few blocks for display. Ends are exclusive while merging
// and inclusive in the result, so a block may also cover small gaps that belong to no pair.
std::vector<std::pair<uint32_t, uint32_t>> candidate_blocks() {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // [first, end) of each pair's two ranges
    for (const NdCandidatePair& pair : NdCandidatePairs) {
        ranges.emplace_back(pair.io_base, pair.io_base + kControllerPorts);
        ranges.emplace_back(pair.window_base, pair.window_base + kWindowPorts);
    }
    // Sorting by first port is what allows each range to be compared with the latest block alone.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& range : ranges) {
        // Ranges join when the gap between them is smaller than kWindowPorts. After a block with
        // exclusive end 0x320, a range starting at 0x320 + kWindowPorts - 1 joins it, and one
        // starting a port later opens a new block.
        if (!blocks.empty() && range.first < blocks.back().second + kWindowPorts) {
            // A range may lie wholly inside the block, so the end must not move back.
            blocks.back().second = std::max(blocks.back().second, range.second);
        } else {
            blocks.push_back(range);
        }
    }
    for (auto& block : blocks) {
        block.second -= 1;
    }
    return blocks;
}

std::string candidate_blocks_text() {
    const std::vector<std::pair<uint32_t, uint32_t>> blocks = candidate_blocks();
    std::string text;
    for (size_t index = 0; index < blocks.size(); ++index) {
        char block[32];
        std::snprintf(block, sizeof block, "0x%X-0x%X", blocks[index].first, blocks[index].second);
        // The first block is tested before the last, so a single block gets no separator. Two read
        // "A and B", three "A, B and C".
        text += (index == 0                   ? ""
                 : index + 1 == blocks.size() ? " and "
                                              : ", ") +
                std::string(block);
    }
    return text;
}

namespace {

// The usage checks made on the bus, in the order of the trace: the only calls a pair's state
// reads.
std::vector<const TraceEntry*> usage_checks(const std::vector<TraceEntry>& trace,
                                            const BusAddress& bus) {
    // These point into the trace, which must outlive them and stay unchanged meanwhile.
    std::vector<const TraceEntry*> checks;
    for (const TraceEntry& entry : trace) {
        const NdCallRecord& call = entry.call;
        if (call.Kind == ND_CALL_USAGE && call.InterfaceType == bus.interface_type &&
            call.BusNumber == bus.number) {
            checks.push_back(&entry);
        }
    }
    return checks;
}

// Judges one pair in order of precedence: a refused check makes it in use, else an adapter at its
// base makes it found, else two free ranges make it probed. If none applies, the report keeps its
// initial state. Checks count only when they start exactly at the pair's I/O base or window base.
PairReport report_of(const NdCandidatePair& pair, const std::vector<const TraceEntry*>& checks,
                     const std::vector<Adapter>& found) {
    PairReport report;
    report.pair = pair;
    bool base_free = false;
    bool window_free = false;
    for (const TraceEntry* check : checks) {
        const TraceEntry& entry = *check;
        const NdCallRecord& call = entry.call;
        if (call.Port != pair.io_base && call.Port != pair.window_base) {
            continue;
        }
        // A check that succeeded means the range was free. The two ranges are remembered apart,
        // since one free range alone does not show that the pair was probed.
        if (call.Status == NO_ERROR) {
            (call.Port == pair.io_base ? base_free : window_free) = true;
        } else if (report.state != PairState::kInUse) {
            // Only the first refusal in trace order is recorded; later ones leave its range and
            // holder in place. A refusal with no known holder, or one without a name, is put down
            // to kUnnamedHolder.
            report.state = PairState::kInUse;
            report.in_use_start = call.Port;
            report.in_use_length = call.Value;
            report.held = entry.holder;
            report.owner =
                entry.holder && !entry.holder->owner.empty() ? entry.holder->owner : kUnnamedHolder;
        }
    }
    if (report.state == PairState::kInUse) {
        return report;
    }
    // Adapters are matched by I/O base alone; the window base is not compared.
    const auto adapter = std::find_if(found.begin(), found.end(), [&](const Adapter& a) {
        return a.configuration.io_base == pair.io_base;
    });
    if (adapter != found.end()) {
        report.state = PairState::kFound;
        report.type = adapter->type;
        report.token = adapter->token;
    } else if (base_free && window_free) {
        report.state = PairState::kProbed;
    }
    return report;
}

}  // namespace

// Filters the whole trace on each call. For the full table pair_reports does that once and shares
// the result.
PairReport pair_report(const NdCandidatePair& pair, const std::vector<TraceEntry>& trace,
                       const BusAddress& bus, const std::vector<Adapter>& found) {
    return report_of(pair, usage_checks(trace, bus), found);
}

std::vector<PairReport> pair_reports(const std::vector<TraceEntry>& trace, const BusAddress& bus,
                                     const std::vector<Adapter>& found) {
    const std::vector<const TraceEntry*> checks = usage_checks(trace, bus);
    std::vector<PairReport> reports;
    // One report for each candidate, in table order, so a report's position is also its pair's
    // index.
    for (const NdCandidatePair& pair : NdCandidatePairs) {
        reports.push_back(report_of(pair, checks, found));
    }
    return reports;
}

const char* pair_state_name(PairState state) {
    switch (state) {
        case PairState::kInUse:
            return "in-use";
        case PairState::kProbed:
            return "probed";
        case PairState::kFound:
            return "found";
        case PairState::kNotSearched:
            break;
    }
    return "not-searched";
}

std::string pair_name(const NdCandidatePair& pair) {
    return hex(pair.io_base) + "/" + hex(pair.window_base);
}

// Meant for a report in state kInUse, as report_of sets the range and owner for that state only.
std::string in_use_text(const PairReport& report) {
    // The holder's name comes from the machine (a file, the kernel's tables): shown escaped.
    std::string text = port_range(report.in_use_start, report.in_use_length) + " held by " +
                       printable(report.owner);
    // The holder's own range is added only when it differs from the one checked. Last ports are
    // inclusive: start 0x300 with length 0x20 ends at 0x31F, so a holder of 0x300 to 0x31F adds
    // nothing.
    if (report.held && (report.held->first != report.in_use_start ||
                        report.held->last != report.in_use_start + report.in_use_length - 1)) {
        text += " (" + report.held->range() + ")";
    }
    return text;
}

Json pair_to_json(const PairReport& report) {
    Json doc = {
        {"io_base", report.pair.io_base},
        {"io_base_hex", hex(report.pair.io_base)},
        {"window_base", report.pair.window_base},
        {"state", pair_state_name(report.state)},
    };
    // The keys from here on depend on the state, so a reader must look at "state" before expecting
    // them.
    if (report.state == PairState::kInUse) {
        doc["in_use_range"] = port_range(report.in_use_start, report.in_use_length);
        // The owner is stored as it came, whereas the text forms pass it through printable.
        doc["owner"] = report.owner;
        if (report.held) {
            doc["held_range"] = report.held->range();
        }
    }
    if (report.state == PairState::kFound) {
        // A verification without --identify probes the base alone: the module names no type
        // and hands out no token there.
        doc["type"] = report.type.empty() ? Json(nullptr) : Json(report.type);
        // The test is on the type, not the token, so a token of 0 with a named type is still
        // written as a number.
        doc["token"] = report.type.empty() ? Json(nullptr) : Json(report.token);
    }
    return doc;
}

std::string pair_detail(const PairReport& report) {
    switch (report.state) {
        case PairState::kInUse:
            return in_use_text(report);
        case PairState::kProbed:
            return "nothing of ours answers";
        case PairState::kFound:
            return report.type + ", token " + std::to_string(report.token);
        case PairState::kNotSearched:
            break;
    }
    return "no type searched for lives here";
}

std::string format_pair_table(const std::vector<PairReport>& reports) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-5s %-9s %-7s %-12s %s\n", "PAIR", "I/O BASE", "WINDOW",
                  "STATE", "DETAIL");
    text += line;
    for (size_t index = 0; index < reports.size(); ++index) {
        const PairReport& report = reports[index];
        // The detail is appended as a string instead of being formatted into line, so a long
        // holder name is not cut at the buffer's size.
        const std::string detail = pair_detail(report);
        std::snprintf(line, sizeof line, "%-5u %-9s %-7s %-12s ", static_cast<unsigned>(index),
                      hex(report.pair.io_base).c_str(), hex(report.pair.window_base).c_str(),
                      pair_state_name(report.state));
        text += line + detail + "\n";
    }
    return text;
}

// Groups the pairs in use by holder, in the order the holders first appear: "A, B held by x; C
// held by y". The text is empty when no pair is in use.
std::string pairs_in_use_text(const std::vector<PairReport>& reports) {
    std::vector<std::pair<std::string, std::string>> groups;  // owner, pairs
    for (const PairReport& report : reports) {
        if (report.state != PairState::kInUse) {
            continue;
        }
        // Compared by the raw name, which is escaped only when the text is put together.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == report.owner; });
        if (group == groups.end()) {
            groups.emplace_back(report.owner, pair_name(report.pair));
        } else {
            group->second += ", " + pair_name(report.pair);
        }
    }
    std::string text;
    for (const auto& [owner, pairs] : groups) {
        text += (text.empty() ? "" : "; ") + pairs + " held by " + printable(owner);
    }
    return text;
}

// True when at least one pair was in use and none was probed or found. An empty list, or one where
// no pair is in use, gives false: there nothing was blocked.
bool nothing_probed(const std::vector<PairReport>& reports) {
    bool searched = false;
    for (const PairReport& report : reports) {
        if (report.state == PairState::kProbed || report.state == PairState::kFound) {
            return false;
        }
        searched = searched || report.state == PairState::kInUse;
    }
    return searched;
}

}  // namespace tarqdet
