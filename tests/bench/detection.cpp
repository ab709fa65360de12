/*
 * Runs adapter detection while counting heap allocations, and can capture the platform calls of
 * one run for playback. The script bus answers from the captured entries strictly in order and
 * ignores the arguments it is passed, so a replayed run has to make the same calls in the same
 * sequence. The granting bus needs no script and accepts every claim.
 */
#include "detection.h"

#include <stdexcept>

#include "allocation_counter.h"

namespace tarqdet_bench {

DetectionTally run_detection(const tarqdet_test::LoadedModule& module) {
    DetectionTally tally;
    const uint64_t start = allocation_count();
    for (int32_t type : {NCDETECT_TYPE_DOZE16, NCDETECT_TYPE_VODU32}) {
        // Passed as 1 for a type's first search and 0 afterwards, so each type starts its own
        // search.
        uint32_t first = 1;
        for (;;) {
            uint32_t token = 0;
            uint32_t confidence = 0;
            const uint64_t before = allocation_count();
            const uint32_t status =
                module.FirstNext(type, NCDETECT_BUS_ISA, 0, first, &token, &confidence);
            // Counts the search call alone; opening, querying and closing show up only in the
            // overall total.
            tally.search_allocations += allocation_count() - before;
            first = 0;
            // A failed search and one with zero confidence both end this type, and the loop moves
            // to the next.
            if (status != NO_ERROR || confidence == 0) {
                break;
            }
            void* handle = nullptr;
            if (module.OpenHandle(token, &handle) != NO_ERROR) {
                throw std::runtime_error("NcDetectOpenHandle failed on a found adapter");
            }
            NcDetectChar configuration[128];
            if (module.QueryCfg(handle, configuration, 128) != NO_ERROR) {
                throw std::runtime_error("NcDetectQueryCfg failed on a found adapter");
            }
            module.CloseHandle(handle);
            ++tally.adapters;
        }
    }
    tally.allocations = allocation_count() - start;
    return tally;
}

std::vector<NdTraceEntry> record_detection(const tarqdet_test::LoadedModule& module,
                                           DetectionTally* tally) {
    // Drops earlier calls, so the entries hold this run alone.
    NdTraceClear();
    NdTraceEnable(1);
    const DetectionTally recorded = run_detection(module);
    if (tally != nullptr) {
        *tally = recorded;
    }
    NdTraceEnable(0);
    // Copied out before the trace is cleared again below.
    std::vector<NdTraceEntry> entries(NdTraceCount());
    for (size_t i = 0; i < entries.size(); ++i) {
        NdTraceEntryAt(i, &entries[i]);
    }
    NdTraceClear();
    return entries;
}

namespace {

// Hands out the current entry and steps on: three entries are served as 0, 1, 2, 0. The script
// must not be empty, which install_script_bus checks.
const NdTraceEntry& next_entry(void* context) {
    auto* script = static_cast<Script*>(context);
    const NdTraceEntry& entry = script->entries[script->next];
    // Wrap instead of running off the end; the benchmark checks the count per detection.
    if (++script->next == script->entries.size()) {
        script->next = 0;
    }
    return entry;
}

uint32_t script_read(void* context, uint32_t, uint32_t, uint32_t, uint8_t* value) {
    const NdTraceEntry& entry = next_entry(context);
    *value = static_cast<uint8_t>(entry.Value);
    return entry.Status;
}

uint32_t script_write(void* context, uint32_t, uint32_t, uint32_t, uint8_t) {
    return next_entry(context).Status;
}

uint32_t script_usage(void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
    return next_entry(context).Status;
}

uint32_t script_claim(void* context, uint32_t, const NdResourceRecord*) {
    return next_entry(context).Status;
}

uint32_t grant_claim(void*, uint32_t, const NdResourceRecord*) {
    return 0;
}

}  // namespace

// Rewinds the script to its first entry. The bus keeps a pointer to it, so the script must outlive
// its use.
void install_script_bus(Script& script) {
    if (script.entries.empty()) {
        throw std::runtime_error("empty script");
    }
    static const NdBusOps ops = {"script",     script_read,  script_write,
                                 script_usage, script_claim, nullptr};
    script.next = 0;
    NdInstallBus(&ops, &script);
}

void install_granting_bus() {
    static const NdBusOps ops = {"granting", nullptr, nullptr, nullptr, grant_claim, nullptr};
    NdInstallBus(&ops, nullptr);
}

}  // namespace tarqdet_bench
