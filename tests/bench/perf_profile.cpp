/*
 * Turns callgrind's text dumps into instruction counts split between the module, the platform
 * library and everything else, and holds those counts against a JSON budget. parse_callgrind reads
 * one dump, charging each self cost to the object file named last, and the resulting split goes
 * into a Workload. From there format_table prints the figures, make_budget stores them, and
 * over_budget compares them with stored ones. The last two take their figures and keys from
 * held_figures, so what is written and what is checked stay in step. Malformed dumps throw, while
 * figures over budget come back as text.
 */
#include "perf_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace tarqdet_perf {

namespace {

// Splits at either kind of slash; a path without one is returned whole.
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const std::string& text, const std::string& prefix) {
    // compare clamps the length to the text, so a text shorter than the prefix is simply unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Callgrind writes a name once as "(id) name" and afterwards as "(id)" alone; names of one
// kind (objects, files, functions) share one space of ids.
class NameTable {
  public:
    // "(3) /lib/x.so" stores the path under id "3" and returns it, and a later "(3)" returns the
    // same path. A spec without a leading parenthesis is a plain name and passes through unstored.
    std::string resolve(const std::string& spec) {
        if (spec.empty() || spec[0] != '(') {
            return spec;
        }
        const size_t close = spec.find(')');
        if (close == std::string::npos) {
            throw std::runtime_error("callgrind output: bad name " + spec);
        }
        const std::string id = spec.substr(1, close - 1);
        if (close + 1 < spec.size()) {
            const std::string name = spec.substr(spec.find_first_not_of(' ', close + 1));
            names_[id] = name;
            return name;
        }
        const auto found = names_.find(id);
        if (found == names_.end()) {
            // Going on with an unknown id would charge costs to the wrong owner, so the parse
            // stops here.
            throw std::runtime_error("callgrind output: name (" + id + ") used before it is named");
        }
        return found->second;
    }

  private:
    std::map<std::string, std::string> names_;
};

// The Ir of a cost line: its positions come first (as many as the "positions:" header names),
// then one cost per event; Ir is the only event we ask for.
uint64_t cost_of(const std::string& line, size_t positions) {
    std::istringstream fields(line);
    std::string field;
    // With two positions, "0x1000 12 5" skips the address and the line number and yields 5. The
    // positions are dropped as text, so hexadecimal and relative forms such as "+3" or "*" need no
    // decoding.
    for (size_t i = 0; i < positions; ++i) {
        if (!(fields >> field)) {
            throw std::runtime_error("callgrind output: bad cost line: " + line);
        }
    }
    uint64_t cost = 0;
    fields >> cost;  // a line without costs costs nothing
    return cost;
}

double per(uint64_t count, uint64_t divisor) {
    // A zero divisor gives 0 instead of infinity or NaN, which would spoil the table and the JSON
    // budget.
    return divisor == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(divisor);
}

}  // namespace

// Goes by the file name alone, so the install directory does not matter. The dot ending the "lib"
// prefixes admits versioned names such as libtarqdet.so.1 but not a library whose name merely
// begins the same way.
Owner owner_of(const std::string& object_path) {
    const std::string name = base_name(object_path);
    if (starts_with(name, "libtarqdet.") || starts_with(name, "tarqdet.dll")) {
        return Owner::Module;
    }
    if (starts_with(name, "libnetdtect.") || starts_with(name, "netdtect.dll")) {
        return Owner::Platform;
    }
    return Owner::Rest;
}

ObjectSplit parse_callgrind(std::istream& in) {
    // Ids hold within one dump only, so each parse starts with an empty table.
    NameTable objects;
    size_t positions = 1;
    // Stays in force until the next "ob=" line; costs met before the first one count as Rest.
    Owner current = Owner::Rest;
    bool inclusive_next = false;  // the line after "calls=" is the call's inclusive cost
    bool events_checked = false;
    // Indexed by the numeric value of Owner, so a further owner needs a further slot here.
    uint64_t self[3] = {0, 0, 0};
    ObjectSplit split;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const char first = line[0];
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*') {
            const uint64_t cost = cost_of(line, positions);
            // The callee's instructions also appear as its own self cost. If the module spends 10
            // and calls a platform routine that spends 40, adding the call's inclusive 40 to the
            // module would make 90 out of 50.
            if (!inclusive_next) {
                self[static_cast<int>(current)] += cost;
            }
            inclusive_next = false;
            continue;
        }
        const size_t equals = line.find('=');
        const size_t colon = line.find(':');
        // Whichever separator comes first decides: "cmd: x --a=b" is a header, while "fn=(3) a::b"
        // is a name line. Headers that are not handled below, totals among them, are skipped and
        // so add nothing to the counts.
        if (colon != std::string::npos && (equals == std::string::npos || colon < equals)) {
            const std::string key = line.substr(0, colon);
            const size_t start = line.find_first_not_of(' ', colon + 1);
            const std::string value = start == std::string::npos ? "" : line.substr(start);
            if (key == "positions") {
                // Names are separated by single spaces, so "line" gives 1 and "instr line" gives
                // 2.
                positions = static_cast<size_t>(std::count(value.begin(), value.end(), ' ') + 1);
            } else if (key == "events") {
                // cost_of reads just the first cost after the positions, which is Ir for certain
                // only when no other event was collected.
                if (value != "Ir") {
                    throw std::runtime_error("callgrind output: expected the event Ir alone, got " +
                                             value);
                }
                events_checked = true;
            } else if (key == "desc" && starts_with(value, "Trigger: ")) {
                // Drops the nine characters of "Trigger: ". The driver compares the end of what
                // remains with the workload's name to tell that a dump belongs to it.
                split.description = value.substr(9);
            }
            continue;
        }
        if (equals == std::string::npos) {
            throw std::runtime_error("callgrind output: cannot read line: " + line);
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "ob") {
            current = owner_of(objects.resolve(value));
        } else if (key == "cob") {
            // The result is dropped because a call does not change whose self costs follow, but
            // the name must be stored: a later "ob=" may give the id alone.
            objects.resolve(value);  // may name an object for the first time
        } else if (key == "calls") {
            inclusive_next = true;
        } else if (key == "jump" || key == "jcnd") {
            throw std::runtime_error(
                "callgrind output: jumps were collected; run without "
                "--collect-jumps");
        }
        // fl, fi, fe, fn, cfi, cfl, cfn: files and functions do not change the object.
    }
    // Without this check an empty file would parse as all zeros and pass any budget.
    if (!events_checked) {
        throw std::runtime_error("callgrind output: no events line (not a callgrind file?)");
    }
    split.module = self[static_cast<int>(Owner::Module)];
    split.platform = self[static_cast<int>(Owner::Platform)];
    split.rest = self[static_cast<int>(Owner::Rest)];
    return split;
}

double Workload::module_per_unit() const {
    return per(split.module, units);
}
double Workload::platform_per_unit() const {
    return per(split.platform, units);
}
// Gives 0 when there were no accesses, so format_table and held_figures test for that case first
// and use the per-unit figures instead.
double Workload::module_per_access() const {
    return per(split.module, accesses);
}
double Workload::platform_per_access() const {
    return per(split.platform, accesses);
}

std::string format_table(const std::vector<Workload>& workloads) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-28s %-13s %9s %12s %12s %14s %16s\n", "WORKLOAD", "PER",
                  "ACCESSES", "MODULE", "PLATFORM", "MODULE/ACCESS", "PLATFORM/ACCESS");
    text += line;
    for (const Workload& w : workloads) {
        // Whole-number division for display: 7 accesses over 2 units show as 3. The per-access
        // columns divide by the full access count and are not affected.
        const uint64_t per_unit = w.units == 0 ? 0 : w.accesses / w.units;
        // Tested before the zero-access case, because a process row may have no accesses either
        // and would lose its total.
        if (w.unit == kProcessUnit) {
            std::snprintf(line, sizeof line,
                          "%-28s %-13s %9s %12llu %12llu %14s %16s  (%llu in all)\n",
                          w.name.c_str(), w.unit.c_str(), "-",
                          static_cast<unsigned long long>(w.split.module),
                          static_cast<unsigned long long>(w.split.platform), "-", "-",
                          static_cast<unsigned long long>(w.total()));
        } else if (w.accesses == 0) {
            std::snprintf(line, sizeof line, "%-28s %-13s %9s %12.1f %12.1f %14s %16s\n",
                          w.name.c_str(), w.unit.c_str(), "-", w.module_per_unit(),
                          w.platform_per_unit(), "-", "-");
        } else {
            std::snprintf(line, sizeof line, "%-28s %-13s %9llu %12.1f %12.1f %14.2f %16.2f\n",
                          w.name.c_str(), w.unit.c_str(), static_cast<unsigned long long>(per_unit),
                          w.module_per_unit(), w.platform_per_unit(), w.module_per_access(),
                          w.platform_per_access());
        }
        text += line;
    }
    return text;
}

namespace {

// The figures a budget holds for one workload: per access, or per unit when it makes none.
std::vector<std::pair<std::string, double>> held_figures(const Workload& w) {
    // The keys end up in the budget file. A claim run without accesses gets "module_per_claim" and
    // "platform_per_claim", so renaming a unit orphans the stored figures.
    if (w.unit == kProcessUnit) {
        return {{"instructions", static_cast<double>(w.total())}};
    }
    if (w.accesses == 0) {
        return {{"module_per_" + w.unit, w.module_per_unit()},
                {"platform_per_" + w.unit, w.platform_per_unit()}};
    }
    return {{"module_per_access", w.module_per_access()},
            {"platform_per_access", w.platform_per_access()}};
}

double rounded(double value) {
    // Two decimals: 12.347 becomes 1235 / 100, that is 12.35.
    return std::round(value * 100.0) / 100.0;
}

}  // namespace

nlohmann::json make_budget(const std::vector<Workload>& workloads) {
    // Made an object at once so that an empty list is written as {} and not as null.
    nlohmann::json entries = nlohmann::json::object();
    for (const Workload& w : workloads) {
        for (const auto& [key, value] : held_figures(w)) {
            entries[w.name][key] = rounded(value);
        }
    }
    // nlohmann::json reads a braced list of pairs that each begin with a string as an object, so
    // this has the two keys "comment" and "workloads".
    return {{"comment",
             "Instructions per port access (per claim for a claim run) of the module and of the "
             "platform side, and the instructions of a whole process of the host (\"... "
             "process\"), as tests/bench/perf.sh counts them; the perf leg fails when one rises "
             "more than 10 % above its figure here, or above its \"at_most\".  Raise a figure "
             "only in a commit of its own that says why."},
            {"workloads", entries}};
}

std::vector<std::string> over_budget(const std::vector<Workload>& workloads,
                                     const nlohmann::json& budget, double tolerance) {
    std::vector<std::string> problems;
    // at() throws when the budget has no "workloads", so a wrong file is an error and not a clean
    // pass.
    const nlohmann::json& entries = budget.at("workloads");
    char line[256];
    for (const Workload& w : workloads) {
        if (!entries.contains(w.name)) {
            problems.push_back(w.name + ": no budget (add it to the budget file)");
            continue;
        }
        const nlohmann::json& entry = entries.at(w.name);
        // Measured values are compared unrounded with the rounded stored ones. An "at_most"
        // belongs to the whole entry and is applied to each of the workload's figures.
        for (const auto& [key, value] : held_figures(w)) {
            if (!entry.contains(key)) {
                problems.push_back(w.name + ": no budget for " + key);
                continue;
            }
            // A ceiling the figure may never pass, whatever its budget allows.
            if (entry.contains("at_most") && value > entry.at("at_most").get<double>()) {
                std::snprintf(line, sizeof line, "%s: %s is %.0f, above its ceiling of %.0f",
                              w.name.c_str(), key.c_str(), value,
                              entry.at("at_most").get<double>());
                problems.emplace_back(line);
            }
            // Checked even after a ceiling was passed, so one figure can add two problems. With a
            // tolerance of 0.1, a budget of 20.00 lets 22.00 pass and reports 22.50 as +12.5 %.
            const double old_value = entry.at(key).get<double>();
            if (value > old_value * (1.0 + tolerance)) {
                std::snprintf(line, sizeof line,
                              "%s: %s rose from %.2f to %.2f (%+.1f %%; at most %+.0f %% allowed)",
                              w.name.c_str(), key.c_str(), old_value, value,
                              (value / old_value - 1.0) * 100.0, tolerance * 100.0);
                problems.emplace_back(line);
            }
        }
    }
    // The opposite direction: entries that no workload matches. A renamed workload therefore shows
    // up twice, as missing from the budget under its new name and as not run under its old one.
    for (const auto& item : entries.items()) {
        bool ran = false;
        for (const Workload& w : workloads) {
            ran = ran || w.name == item.key();
        }
        if (!ran) {
            problems.push_back(item.key() + ": in the budget, but no such workload ran");
        }
    }
    return problems;
}

}  // namespace tarqdet_perf
