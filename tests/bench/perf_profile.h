// The instruction counts of the perf measure: one callgrind dump split by the object that ran
// each instruction, the figures of a workload, and the budget they are held against.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarqdet_perf {

// Instructions of one dump, by the object whose code ran them: the module's library, the
// platform library (with the simulated machine), and everything else (the driver, the C and
// C++ runtime: malloc is the rest's, whoever calls it, because what it costs depends on the
// state of the whole program's heap and not on the caller's code).
struct ObjectSplit {
    uint64_t module = 0;
    uint64_t platform = 0;
    uint64_t rest = 0;
    std::string description;  // the dump's "desc: Trigger: ..." text, without the prefix
};

// Which of the three an object file belongs to, by its file name.
enum class Owner { Module, Platform, Rest };
Owner owner_of(const std::string& object_path);

// Reads a callgrind output file (one dump, event Ir; compressed names and positions allowed).
// Throws std::runtime_error on a file it cannot follow.
ObjectSplit parse_callgrind(std::istream& in);

// The unit of a workload that is a whole process of the host (tarqdet detect, ...), counted from
// its first instruction to its last: its budget holds its instructions in all.
inline constexpr const char* kProcessUnit = "process";

// One workload as the driver ran it: how many units (detections, verifications, claims) and
// port accesses it made, and what they cost.
struct Workload {
    std::string name;
    std::string unit;  // "detection", "verification", "claim"
    uint64_t units = 0;
    uint64_t accesses = 0;
    ObjectSplit split;

    // Per unit of work, and per port access (0 when it made none).
    double module_per_unit() const;
    double platform_per_unit() const;
    double module_per_access() const;
    double platform_per_access() const;
    uint64_t total() const { return split.module + split.platform + split.rest; }
};

// The figures table, one workload a line, the same for the same counts.
std::string format_table(const std::vector<Workload>& workloads);

// The budget: per workload, the per-access figures (per claim for a claim run) that a change
// may not exceed by more than `tolerance` (0.10: ten per cent).
nlohmann::json make_budget(const std::vector<Workload>& workloads);
// One line for every figure above its budget by more than the tolerance, or above the ceiling
// its entry names ("at_most"), naming the workload,
// the figure, the budget and the new value; a workload the budget does not know is reported
// too.  Empty when everything holds.
std::vector<std::string> over_budget(const std::vector<Workload>& workloads,
                                     const nlohmann::json& budget, double tolerance = 0.10);

}  // namespace tarqdet_perf
