// The host as a whole process: `tarqdet detect` on the built-in machine against a program that
// only loads the module and exits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the program with its output thrown away; the wall time in nanoseconds, or a negative
// value when it could not be run or failed.
double run_process(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr,
                                    const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_HostProcess(benchmark::State& state) {
#ifndef TARQDET_HOST_PATH
    state.SkipWithError("built without the host program");
#else
    unsetenv("NETDTECT_MACHINE");  // the built-in machine
    double load_only_ns = 0;
    double detect_ns = 0;
    for (auto _ : state) {
        const double floor = run_process({TARQDET_LOAD_ONLY_PATH});
        const double detect = run_process({TARQDET_HOST_PATH, "detect"});
        if (floor < 0 || detect < 0) {
            state.SkipWithError("tarqdet_load_only or `tarqdet detect` failed");
            return;
        }
        load_only_ns += floor;
        detect_ns += detect;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["load_only_ms"] = load_only_ns / runs / 1e6;
    state.counters["detect_ms"] = detect_ns / runs / 1e6;
    state.counters["detect_over_load_only"] = detect_ns / load_only_ns;
#endif
}
BENCHMARK(BM_HostProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
