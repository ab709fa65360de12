// A whole detection on the built-in simulated machine, the module's own share of it, and the
// simulated bus alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "detection.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarqdet_bench::DetectionTally;
using tarqdet_bench::Script;
using tarqdet_test::LoadedModule;

double nanoseconds(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

uint64_t count_accesses(const std::vector<NdTraceEntry>& entries) {
    uint64_t accesses = 0;
    for (const NdTraceEntry& e : entries) {
        accesses += e.Kind == ND_CALL_READ || e.Kind == ND_CALL_WRITE;
    }
    return accesses;
}

// The recorded calls made again straight through the platform routines, without the module: the
// cost of the platform library and the bus behind it for exactly a detection's calls.
void replay(const std::vector<NdTraceEntry>& entries, bool accesses_only) {
    for (const NdTraceEntry& e : entries) {
        switch (e.Kind) {
            case ND_CALL_READ: {
                uint8_t value = 0xFF;
                DetectReadPortUchar(e.InterfaceType, e.BusNumber, e.Port, &value);
                benchmark::DoNotOptimize(value);
                break;
            }
            case ND_CALL_WRITE:
                DetectWritePortUchar(e.InterfaceType, e.BusNumber, e.Port,
                                     static_cast<uint8_t>(e.Value));
                break;
            case ND_CALL_USAGE:
                if (!accesses_only) {
                    benchmark::DoNotOptimize(
                        DetectCheckPortUsage(e.InterfaceType, e.BusNumber, e.Port, e.Value));
                }
                break;
            default:
                break;
        }
    }
}

// 1. The whole detection on the built-in machine.
void BM_Detection(benchmark::State& state) {
    NdUseBuiltinMachine();
    LoadedModule module;
    tarqdet_bench::run_detection(module);  // the first call sets the bus up
    NdAccessCountReset();
    uint64_t detections = 0;
    DetectionTally total;
    const auto start = Clock::now();
    for (auto _ : state) {
        const DetectionTally tally = tarqdet_bench::run_detection(module);
        total.adapters += tally.adapters;
        total.search_allocations += tally.search_allocations;
        total.allocations += tally.allocations;
        ++detections;
    }
    const double elapsed = nanoseconds(Clock::now() - start);
    const double accesses = static_cast<double>(NdAccessCount()) / detections;
    const double per_detection = elapsed / detections;
    state.counters["detection_ns"] = per_detection;
    state.counters["accesses"] = accesses;
    state.counters["ns_per_access"] = per_detection / accesses;
    state.counters["adapters"] = static_cast<double>(total.adapters) / detections;
    // The searches are the probes: they must not allocate.  Open and close allocate the handle.
    state.counters["probe_allocs"] = static_cast<double>(total.search_allocations) / detections;
    state.counters["allocs"] = static_cast<double>(total.allocations) / detections;
    if (total.search_allocations != 0) {
        state.SkipWithError("the probe path allocated");
    }
}
BENCHMARK(BM_Detection)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 2. The detection over a bus that only answers from a script of the calls the built-in
// machine answered: the module and the platform routines with next to no bus behind them.  The
// module's own share is not taken from timings (the difference of two noisy timings is noisier
// still, and came out negative under load): tests/bench/perf.sh counts it in instructions.
void BM_ModuleWork(benchmark::State& state) {
    constexpr int kBatch = 64;
    NdUseBuiltinMachine();
    LoadedModule module;
    tarqdet_bench::run_detection(module);
    // The script is whatever this one detection saw; the detections played on it must find the
    // same adapters and use it up exactly.
    DetectionTally recorded;
    Script script{tarqdet_bench::record_detection(module, &recorded), 0};
    const uint32_t expected = recorded.adapters;
    const double accesses = static_cast<double>(count_accesses(script.entries));
    tarqdet_bench::install_script_bus(script);
    if (tarqdet_bench::run_detection(module).adapters != expected || script.next != 0) {
        state.SkipWithError("the detection did not follow its own script");
        NdUseBuiltinMachine();
        return;
    }
    double detect_ns = 0;
    bool followed = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            tarqdet_bench::run_detection(module);
            followed = followed && script.next == 0;
        }
        detect_ns += nanoseconds(Clock::now() - t0);
    }
    NdUseBuiltinMachine();
    if (!followed) {
        state.SkipWithError("the detection strayed from its script");
        return;
    }
    const double runs = static_cast<double>(state.iterations()) * kBatch;
    state.counters["accesses"] = accesses;
    state.counters["scripted_detection_ns"] = detect_ns / runs;
    // Module and platform together: an upper bound on the module's share.
    state.counters["scripted_ns_per_access"] = detect_ns / runs / accesses;
}
BENCHMARK(BM_ModuleWork)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 3. The simulated bus alone: the reads and writes of a detection, in its order, made straight
// on the built-in machine; then one port read over and over.
void BM_SimulatedBus(benchmark::State& state) {
    NdUseBuiltinMachine();
    std::vector<NdTraceEntry> entries;
    {
        LoadedModule module;
        tarqdet_bench::run_detection(module);
        entries = tarqdet_bench::record_detection(module);
    }
    const double accesses = static_cast<double>(count_accesses(entries));
    const auto start = Clock::now();
    for (auto _ : state) {
        replay(entries, true);
    }
    const double per_access = nanoseconds(Clock::now() - start) / accesses / state.iterations();
    state.counters["accesses"] = accesses;
    state.counters["ns_per_access"] = per_access;
    state.counters["accesses_per_second"] = 1e9 / per_access;
}
BENCHMARK(BM_SimulatedBus)->UseRealTime();

void BM_SimulatedBusOnePort(benchmark::State& state) {
    NdUseBuiltinMachine();
    const auto port = static_cast<uint32_t>(state.range(0));
    constexpr int kReads = 256;
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            uint8_t value = 0xFF;
            DetectReadPortUchar(NCDETECT_BUS_ISA, 0, port, &value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.counters["accesses_per_second"] = benchmark::Counter(
        static_cast<double>(kReads * state.iterations()), benchmark::Counter::kIsRate);
}
// A controller's first register (pair 0), and a port where nothing answers.
BENCHMARK(BM_SimulatedBusOnePort)->Arg(0xA20)->Arg(0x300)->UseRealTime();

// The platform routines' slow path, which every bus without a port table takes: the
// detection's reads and writes over a bus whose routines are left empty (reads answer 0xFF).
void BM_DispatchFloor(benchmark::State& state) {
    NdUseBuiltinMachine();
    std::vector<NdTraceEntry> entries;
    {
        LoadedModule module;
        tarqdet_bench::run_detection(module);
        entries = tarqdet_bench::record_detection(module);
    }
    const NdBusOps ops = {"nothing", nullptr, nullptr, nullptr, nullptr, nullptr};
    NdInstallBus(&ops, nullptr);
    const double accesses = static_cast<double>(count_accesses(entries));
    const auto start = Clock::now();
    for (auto _ : state) {
        replay(entries, true);
    }
    const double per_access = nanoseconds(Clock::now() - start) / accesses / state.iterations();
    NdUseBuiltinMachine();
    state.counters["ns_per_access"] = per_access;
    state.counters["accesses_per_second"] = 1e9 / per_access;
}
BENCHMARK(BM_DispatchFloor)->UseRealTime();

}  // namespace
