// The claim registry: the time of one claim against n kept claims.  Every claim walks all kept
// claims for a conflict and then hands the whole list to the platform library, so a claim costs
// O(n) and filling the registry O(n^2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "detection.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarqdet_test::LoadedModule;

constexpr uint32_t kKind = 1;     // port ranges
constexpr uint32_t kLength = 16;  // every range its own 16 units: all disjoint

// The module holding the claims of the n being measured.  A fresh load for every n: a module
// starts with an empty registry and keeps every claim until it is unloaded.
std::unique_ptr<LoadedModule> claim_module;
int64_t claimed = -1;
double fill_ns = 0;

bool load_with_claims(int64_t n) {
    claim_module.reset();
    claimed = -1;
    claim_module = std::make_unique<LoadedModule>();
    const auto start = Clock::now();
    for (int64_t i = 0; i < n; ++i) {
        const auto base = static_cast<uint32_t>(i) * kLength;
        if (claim_module->ResourceClaim(NCDETECT_BUS_ISA, 0, kKind, base, kLength, 0, 1) !=
            NO_ERROR) {
            return false;
        }
    }
    fill_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    claimed = n;
    return true;
}

// A claim that would be granted, made as a test (KeepClaim 0) so that n stays as it is: the
// conflict walk over the n kept claims, the platform call with n + 1 records and the call that
// states the n again.
void BM_Claim(benchmark::State& state) {
    const int64_t n = state.range(0);
    tarqdet_bench::install_granting_bus();
    if (claimed != n && !load_with_claims(n)) {
        state.SkipWithError("a disjoint claim was refused: the module did not start empty");
        return;
    }
    const auto base = static_cast<uint32_t>(n) * kLength;
    uint32_t status = NO_ERROR;
    const auto start = Clock::now();
    for (auto _ : state) {
        status |= claim_module->ResourceClaim(NCDETECT_BUS_ISA, 0, kKind, base, kLength, 0, 0);
    }
    const double per_claim =
        std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
        static_cast<double>(state.iterations());
    if (status != NO_ERROR) {
        state.SkipWithError("the test claim was refused");
    }
    state.counters["kept"] = static_cast<double>(n);
    state.counters["claim_ns"] = per_claim;
    state.counters["ns_per_kept_claim"] = per_claim / static_cast<double>(n);
    // The n kept claims themselves, made one after another into the fresh module.
    state.counters["fill_ns_per_claim"] = fill_ns / static_cast<double>(n);
    if (n == 100000) {
        claim_module.reset();  // the last n: unload, so later benchmarks load afresh
        claimed = -1;
    }
}
BENCHMARK(BM_Claim)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(
    benchmark::kMicrosecond);

}  // namespace
