// The candidate base pairs the adapters can be jumpered to, and what a search did at each of
// them, read from the platform calls the module made: left alone because a range was in use (and
// who holds it), probed with nothing answering, or found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "output/json.h"
#include "session/adapter.h"
#include "session/bus.h"
#include "session/trace.h"

namespace tarqdet {

// The candidate pairs are the platform's NdCandidatePairs (control.h), whose index is the
// number the trace and the table show.
inline constexpr uint32_t kControllerPorts = 4;
inline constexpr uint32_t kWindowPorts = 16;

// The blocks of ports the candidate pairs lie in, in order, each its first and last port (ports
// less than a window apart are one block); and as a message names them: "0xA20-0xA7F and
// 0x1A20-0x1A7F".
std::vector<std::pair<uint32_t, uint32_t>> candidate_blocks();
std::string candidate_blocks_text();

// Who holds a range when the bus does not name its holder: the platform's name for one.
inline constexpr const char* kUnnamedHolder = ND_UNNAMED_HOLDER;

// The pair whose I/O base this is, or null.
const NdCandidatePair* pair_at(uint32_t io_base);
// The index of the pair whose controller ports or window hold the port; nothing outside them.
std::optional<size_t> pair_of_port(uint32_t port);

// kNotSearched: the module made no usage check there (a search for a type that never uses it).
enum class PairState { kNotSearched, kInUse, kProbed, kFound };

struct PairReport {
    NdCandidatePair pair{};
    PairState state = PairState::kNotSearched;
    // kInUse: the pair's range that was in use, who holds it, and the range the holder has.
    uint32_t in_use_start = 0;
    uint32_t in_use_length = 0;
    std::string owner;
    std::optional<HolderInfo> held;
    // kFound: what answers there.
    std::string type;
    uint32_t token = 0;
};

// The state of one pair from the usage checks on the bus; found when an adapter of found sits at
// its I/O base.
PairReport pair_report(const NdCandidatePair& pair, const std::vector<TraceEntry>& trace,
                       const BusAddress& bus, const std::vector<Adapter>& found);
// The same for every candidate pair.
std::vector<PairReport> pair_reports(const std::vector<TraceEntry>& trace, const BusAddress& bus,
                                     const std::vector<Adapter>& found);

const char* pair_state_name(PairState state);  // "found", "probed", "in-use", "not-searched"
Json pair_to_json(const PairReport& report);
std::string format_pair_table(const std::vector<PairReport>& reports);
// The table's DETAIL column for one pair: "DOZE16, token 0", "nothing of ours answers", ...
std::string pair_detail(const PairReport& report);
// "0xa20/0xa30" and "0x1a20-0x1a23 held by a sound card (0x1a20-0x1a2f)"-style pieces.
std::string pair_name(const NdCandidatePair& pair);
std::string in_use_text(const PairReport& report);
// The pairs in use, grouped by holder in the order met:
// "0xa20/0xa30, 0xa24/0xa40 held by PCI Bus 0000:00; 0x1a20/0x1a30 held by reserved".
std::string pairs_in_use_text(const std::vector<PairReport>& reports);
// True when at least one pair was searched for and none could be probed.
bool nothing_probed(const std::vector<PairReport>& reports);

}  // namespace tarqdet
