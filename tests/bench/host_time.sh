#!/usr/bin/env bash
# Whole-process time of `tarqdet detect` on the built-in simulated machine against the floor,
# tarqdet_load_only (loads the module and exits).  Uses hyperfine when installed, else
# /usr/bin/time over a loop of runs.
# Usage: tests/bench/host_time.sh [BUILD_DIR]     (default: build/bench; build it with the bench
# preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/bench}
host=$build/bin/tarqdet
floor=$build/bin/tarqdet_load_only
runs=${RUNS:-300}
for program in "$host" "$floor"; do
    [ -x "$program" ] || { echo "host_time.sh: $program is missing; build the bench preset" >&2; exit 2; }
done
unset NETDTECT_MACHINE  # the built-in machine

if command -v hyperfine >/dev/null 2>&1; then
    # No shell between hyperfine and the program (-N): the shell's start-up would swamp the floor.
    exec hyperfine -N --warmup 30 --runs "$runs" "$floor" "$host detect"
fi

loop() {
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
}
export -f loop
export runs
for command in "$floor" "$host detect"; do
    # shellcheck disable=SC2086  # the command splits into program and arguments on purpose
    /usr/bin/time -f "$command: %e s for $runs runs" bash -c 'loop "$@"' loop $command
done
