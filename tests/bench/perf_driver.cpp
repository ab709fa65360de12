// The perf measure's driver (see tests/bench/perf.sh and README.md).
//
//   tarqdet_perf run DIR [MACHINE_FILE...]
//       Under callgrind (--collect-atstart=no): runs each workload once with collection on and
//       dumps its counts (one callgrind dump per workload, in order), after a warm-up run of the
//       same workload and a fresh bus, so that no first-call set-up is counted.  Writes
//       DIR/workloads.tsv: name, unit, units, port accesses, one workload a line.  Run alone it
//       does the same work and the dumps are not made.
//   tarqdet_perf report DIR [--budget FILE] [--write-budget FILE]
//       Reads DIR/workloads.tsv and DIR/callgrind.out.N (and the whole processes perf.sh counted:
//       DIR/processes.tsv and DIR/process.out.N), prints the figures, and with --budget holds
//       them against the budget file: exit 1 when a figure rose more than 10 % above it.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control.h"
#include "loaded_module.h"
#include "perf_profile.h"

namespace {

using tarqdet_perf::Workload;
using tarqdet_test::LoadedModule;

constexpr uint32_t kClaims = 10000;

// Every adapter of both types, as a host's detect command finds them: the search with the first
// flag, then on until the confidence is 0, and for each adapter found a handle opened, its
// configuration read and the handle closed.
uint32_t detect_all(const LoadedModule& module, uint32_t interface_type, uint32_t bus_number) {
    uint32_t found = 0;
    for (const int32_t type : {NCDETECT_TYPE_DOZE16, NCDETECT_TYPE_VODU32}) {
        for (uint32_t first = 1;; first = 0) {
            uint32_t token = 0;
            uint32_t confidence = 0;
            if (module.FirstNext(type, interface_type, bus_number, first, &token, &confidence) !=
                    NO_ERROR ||
                confidence == 0) {
                break;
            }
            void* handle = nullptr;
            NcDetectChar configuration[128];
            if (module.OpenHandle(token, &handle) != NO_ERROR ||
                module.QueryCfg(handle, configuration, 128) != NO_ERROR) {
                throw std::runtime_error("a found adapter could not be opened or read");
            }
            module.CloseHandle(handle);
            ++found;
        }
    }
    return found;
}

// The verification a host makes for "verify DOZE16 IOADDR=0xa20 IRQ=10 DMA=5" on the built-in
// machine: a created handle, the list checked against the hardware, the handle closed.
void verify_builtin(const LoadedModule& module) {
    static const NcDetectChar kList[] =
        u"IOADDR\0"
        u"0xa20\0"
        u"IRQ\0"
        u"10\0"
        u"DMA\0"
        u"5\0";
    void* handle = nullptr;
    if (module.CreateHandle(NCDETECT_TYPE_DOZE16, NCDETECT_BUS_ISA, 0, &handle) != NO_ERROR) {
        throw std::runtime_error("NcDetectCreateHandle failed");
    }
    const uint32_t status = module.VerifyCfg(handle, kList);
    module.CloseHandle(handle);
    if (status != NO_ERROR) {
        throw std::runtime_error("the built-in machine's DOZE16 at 0xa20 did not verify");
    }
}

// kClaims disjoint four-port ranges from 0x1000 up, each kept, in a module loaded afresh (its
// registry starts empty), over a bus that grants every claim: what the registry costs, and the
// platform routine that takes the claims.  (The simulated machine would add its own copy of the
// whole set at every claim, a model's cost that has nothing to do with either, and would make
// the run four times as long under callgrind.)
void fill_registry(const LoadedModule& module, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (module.ResourceClaim(NCDETECT_BUS_ISA, 0, 1, 0x1000 + 4 * i, 4, 0, 1) != NO_ERROR) {
            throw std::runtime_error("claim " + std::to_string(i) + " of disjoint ranges refused");
        }
    }
}

struct Machine {
    std::string name;
    std::string path;  // empty: the built-in machine
    uint32_t interface_type = NCDETECT_BUS_ISA;
    uint32_t bus_number = 0;
};

void install_granting_bus() {
    static const NdBusOps ops = {
        "granting",
        nullptr,
        nullptr,
        nullptr,
        [](void*, uint32_t, const NdResourceRecord*) -> uint32_t { return NO_ERROR; },
        nullptr};
    NdInstallBus(&ops, nullptr);
}

void install(const Machine& machine) {
    if (machine.path.empty()) {
        NdUseBuiltinMachine();
        return;
    }
    char error[512];
    if (NdLoadMachineFile(machine.path.c_str(), error, sizeof error) != 0) {
        throw std::runtime_error(error);
    }
}

// The machine of a file, searched on the bus the file puts its adapters on.
Machine machine_from_file(const std::string& path) {
    std::ifstream in(path);
    const nlohmann::json file = nlohmann::json::parse(in);
    Machine machine;
    const size_t slash = path.find_last_of('/');
    machine.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (machine.name.size() > 5 && machine.name.ends_with(".json")) {
        machine.name.resize(machine.name.size() - 5);
    }
    machine.path = path;
    if (file.contains("bus")) {
        const nlohmann::json& bus = file.at("bus");
        machine.interface_type =
            bus.value("type", "isa") == "eisa" ? NCDETECT_BUS_EISA : NCDETECT_BUS_ISA;
        machine.bus_number = bus.value("number", 0u);
    }
    return machine;
}

// Runs body once to warm up, sets the stage again, then runs it with callgrind collecting and
// dumps the counts.  Returns the port accesses of the measured run.
uint64_t measure(const std::string& name, const std::function<void()>& stage,
                 const std::function<void()>& body) {
    stage();
    body();
    stage();
    NdAccessCountReset();
    CALLGRIND_TOGGLE_COLLECT;
    body();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    return NdAccessCount();
}

int run(const std::string& dir, const std::vector<std::string>& files) {
    std::vector<Machine> machines = {Machine{"builtin", "", NCDETECT_BUS_ISA, 0}};
    for (const std::string& file : files) {
        machines.push_back(machine_from_file(file));
    }
    std::vector<Workload> workloads;
    {
        const LoadedModule module;
        for (const Machine& machine : machines) {
            Workload w{"detect " + machine.name, "detection", 1, 0, {}};
            w.accesses = measure(
                w.name, [&] { install(machine); },
                [&] { detect_all(module, machine.interface_type, machine.bus_number); });
            workloads.push_back(w);
        }
        Workload w{"verify builtin", "verification", 1, 0, {}};
        w.accesses = measure(
            w.name, [&] { install(machines[0]); }, [&] { verify_builtin(module); });
        workloads.push_back(w);
    }
    // A fresh module for each run of claims: a module keeps its claims until it is unloaded.
    std::unique_ptr<LoadedModule> module;
    Workload w{"claims " + std::to_string(kClaims), "claim", kClaims, 0, {}};
    bool warm = false;
    w.accesses = measure(
        w.name,
        [&] {
            module.reset();
            module = std::make_unique<LoadedModule>();
            install_granting_bus();
        },
        [&] {
            // The warm-up needs only a few claims to bind and set up everything the claim path
            // calls.
            fill_registry(*module, warm ? kClaims : 16);
            warm = true;
        });
    workloads.push_back(w);

    std::ofstream out(dir + "/workloads.tsv");
    for (const Workload& each : workloads) {
        out << each.name << '\t' << each.unit << '\t' << each.units << '\t' << each.accesses
            << '\n';
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + dir + "/workloads.tsv");
    }
    return 0;
}

std::vector<Workload> read_workloads(const std::string& dir) {
    std::ifstream list(dir + "/workloads.tsv");
    if (!list) {
        throw std::runtime_error("cannot read " + dir + "/workloads.tsv");
    }
    std::vector<Workload> workloads;
    std::string line;
    while (std::getline(list, line)) {
        Workload w;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        if (fields.size() != 4) {
            throw std::runtime_error(dir + "/workloads.tsv: bad line: " + line);
        }
        w.name = fields[0];
        w.unit = fields[1];
        w.units = std::stoull(fields[2]);
        w.accesses = std::stoull(fields[3]);
        const std::string dump = dir + "/callgrind.out." + std::to_string(workloads.size() + 1);
        std::ifstream in(dump);
        if (!in) {
            throw std::runtime_error("cannot read " + dump +
                                     " (was the driver run under "
                                     "callgrind?)");
        }
        w.split = tarqdet_perf::parse_callgrind(in);
        if (!w.split.description.ends_with(w.name)) {
            throw std::runtime_error(dump + " is the dump of \"" + w.split.description +
                                     "\", not of " + w.name);
        }
        workloads.push_back(w);
    }
    // The whole processes perf.sh ran under callgrind: DIR/processes.tsv names them, one a line,
    // and DIR/process.out.N holds the counts of the Nth, from its first instruction to its last.
    std::ifstream processes(dir + "/processes.tsv");
    for (size_t index = 1; std::getline(processes, line); ++index) {
        Workload w;
        w.name = line.substr(0, line.find('\t'));
        w.unit = tarqdet_perf::kProcessUnit;
        w.units = 1;
        const std::string dump = dir + "/process.out." + std::to_string(index);
        std::ifstream in(dump);
        if (!in) {
            throw std::runtime_error("cannot read " + dump);
        }
        w.split = tarqdet_perf::parse_callgrind(in);
        workloads.push_back(w);
    }
    return workloads;
}

int report(const std::string& dir, const std::string& budget_path, const std::string& write_path) {
    const std::vector<Workload> workloads = read_workloads(dir);
    std::cout << tarqdet_perf::format_table(workloads);
    if (!write_path.empty()) {
        nlohmann::json budget = tarqdet_perf::make_budget(workloads);
        // A ceiling ("at_most") is no measure of this build: the file's own are kept.
        if (std::ifstream old(write_path); old) {
            const nlohmann::json held = nlohmann::json::parse(old, nullptr, false);
            if (held.is_object() && held.contains("workloads")) {
                for (const auto& item : held.at("workloads").items()) {
                    if (item.value().contains("at_most") &&
                        budget.at("workloads").contains(item.key())) {
                        budget["workloads"][item.key()]["at_most"] = item.value().at("at_most");
                    }
                }
            }
        }
        std::ofstream out(write_path);
        out << budget.dump(2) << '\n';
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + write_path);
        }
        std::cout << "budget written to " << write_path << '\n';
    }
    if (budget_path.empty()) {
        return 0;
    }
    std::ifstream in(budget_path);
    if (!in) {
        throw std::runtime_error("cannot read " + budget_path);
    }
    const nlohmann::json budget = nlohmann::json::parse(in);
    std::cout << "\nBudget (" << budget_path << "), budget -> now:\n";
    const nlohmann::json now = tarqdet_perf::make_budget(workloads).at("workloads");
    for (const auto& item : now.items()) {
        for (const auto& figure : item.value().items()) {
            const nlohmann::json& held = budget.at("workloads");
            char old_value[32] = "none";
            if (held.contains(item.key()) && held.at(item.key()).contains(figure.key())) {
                std::snprintf(old_value, sizeof old_value, "%.2f",
                              held.at(item.key()).at(figure.key()).get<double>());
            }
            std::printf("  %-28s %-24s %10s -> %.2f\n", item.key().c_str(), figure.key().c_str(),
                        old_value, figure.value().get<double>());
        }
    }
    const auto problems = tarqdet_perf::over_budget(workloads, budget);
    for (const std::string& problem : problems) {
        std::cout << "perf: over budget: " << problem << '\n';
    }
    if (!problems.empty()) {
        std::cout << "perf: a rise that is meant goes into " << budget_path
                  << " (tests/bench/perf.sh --write-budget) in a commit of its own that says why\n";
        return 1;
    }
    std::cout << "perf: every figure within 10 % of its budget\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "run") {
            return run(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        }
        if (args.size() >= 2 && args[0] == "report") {
            std::string budget;
            std::string write;
            for (size_t i = 2; i + 1 < args.size(); i += 2) {
                if (args[i] == "--budget") {
                    budget = args[i + 1];
                } else if (args[i] == "--write-budget") {
                    write = args[i + 1];
                } else {
                    throw std::runtime_error("unknown option " + args[i]);
                }
            }
            if (args.size() % 2 != 0) {
                throw std::runtime_error("an option lacks its value");
            }
            return report(args[1], budget, write);
        }
        std::cerr << "usage: tarqdet_perf run DIR [MACHINE_FILE...]\n"
                     "       tarqdet_perf report DIR [--budget FILE] [--write-budget FILE]\n";
        return 2;
    } catch (const std::exception& problem) {
        std::cerr << "tarqdet_perf: " << problem.what() << '\n';
        return 2;
    }
}
