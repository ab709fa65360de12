// What the benchmarks share: one detection run exactly as a host runs it, and buses of the
// benchmarks' own.
#pragma once

#include <cstdint>
#include <vector>

#include "control.h"
#include "loaded_module.h"

namespace tarqdet_bench {

struct DetectionTally {
    uint32_t adapters = 0;            // adapters found, both types
    uint64_t search_allocations = 0;  // heap allocations during the searches (the probes)
    uint64_t allocations = 0;         // heap allocations during the whole detection
};

// Both adapter types on ISA bus 0: the search with the first flag, then without it until the
// confidence is 0; for every adapter found a handle is opened, its configuration read and the
// handle closed.
DetectionTally run_detection(const tarqdet_test::LoadedModule& module);

// The platform calls of one detection, recorded from the bus in use with the trace; the
// detection's own tally in *tally when given.
std::vector<NdTraceEntry> record_detection(const tarqdet_test::LoadedModule& module,
                                           DetectionTally* tally = nullptr);

// A bus that answers every call with the next entry of a recorded script, and nothing else:
// reads deliver the recorded byte, every call returns the recorded status.
struct Script {
    std::vector<NdTraceEntry> entries;
    size_t next = 0;
};
void install_script_bus(Script& script);

// A bus with nothing on it that grants every claim.
void install_granting_bus();

}  // namespace tarqdet_bench
