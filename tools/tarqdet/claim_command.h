// `tarqdet claim [START:LENGTH...]`: claims I/O port ranges through the module, those of the
// adapters a search finds or those given, and reports every range that conflicts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapter.h"
#include "session.h"

namespace tarqdet {

// The resource kinds of a claim: I/O port ranges, interrupt lines, DMA channels.
inline constexpr uint32_t kResourcePorts = 1;
inline constexpr uint32_t kResourceInterrupt = 2;
inline constexpr uint32_t kResourceDma = 4;

struct ClaimRange {
    uint32_t start = 0;
    uint32_t length = 0;
    std::string purpose;  // whose range it is: "DOZE16 at 0xa20", "command line"
    uint32_t kind = kResourcePorts;
};

// Reads START:LENGTH, irq:N and dma:N arguments.  Throws a Failure for anything else, for a
// length of 0, for a range that runs past port 0xFFFF and for an IRQ past 15 or a DMA channel
// past 7.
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
    std::string holder;    // a conflict with a holder the bus named: its name
};

struct ClaimReport {
    MachineInfo machine;
    bool test_only = false;
    bool from_search = false;       // the ranges are those of the adapters found
    std::vector<Adapter> adapters;  // when from_search
    std::vector<ClaimOutcome> claims;
};

ClaimReport run_claim(const ModuleExports& api, const MachineInfo& machine,
                      std::vector<ClaimRange> ranges, bool test_only);

std::string format_claim_text(const ClaimReport& report);
nlohmann::json claim_to_json(const ClaimReport& report);
int claim_exit_status(const ClaimReport& report);

}  // namespace tarqdet
