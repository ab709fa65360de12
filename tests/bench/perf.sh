#!/usr/bin/env bash
# The instruction-count measure: every workload of tests/bench/perf_driver.cpp run under
# callgrind, twice, the figures of the two runs compared (they must be equal), then held against
# tests/bench/budget.json.  Usage: tests/bench/perf.sh [BUILD_DIR] [--write-budget]
# BUILD_DIR defaults to build/perf (cmake --preset perf && cmake --build --preset perf).
# --write-budget writes the figures of this build into the budget file instead of checking.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/perf
write=0
for arg in "$@"; do
    case $arg in
        --write-budget) write=1 ;;
        *) build=$arg ;;
    esac
done
driver=$build/bin/tarqdet_perf
budget=tests/bench/budget.json
[ -x "$driver" ] || { echo "perf: no $driver (cmake --build --preset perf)" >&2; exit 2; }

work=$build/perf-runs
rm -rf "$work"
mkdir -p "$work/1" "$work/2"
machines=(examples/*.json)

# The two runs side by side: each is one process, and they share nothing.
start=$SECONDS
for run in 1 2; do
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/$run/callgrind.out" \
        --log-file="$work/$run/valgrind.log" "$driver" run "$work/$run" "${machines[@]}" &
done
failed=0
for run in 1 2; do
    wait -n || failed=1
done
if [ "$failed" -ne 0 ]; then
    echo "perf: a run under callgrind failed:" >&2
    tail -n 20 "$work"/*/valgrind.log >&2
    exit 1
fi
echo "perf: two runs under callgrind in $((SECONDS - start)) s"

# Whole processes of the host on the built-in machine, from the first instruction to the last
# (the dynamic loader, the command line, the module's load, the run and the report), in an
# environment of their own so that the counts do not depend on the caller's.
host=$build/bin/tarqdet
[ -x "$host" ] || { echo "perf: no $host (cmake --build --preset perf)" >&2; exit 2; }
host=$(realpath "$host")
processes=(
    "detect builtin process|detect"
    "verify builtin process|verify DOZE16 IOADDR=0xa20 IRQ=10 DMA=5"
    "claim --test builtin process|claim --test"
)
start=$SECONDS
pids=()
for run in 1 2; do
    : >"$work/$run/processes.tsv"
    index=0
    for each in "${processes[@]}"; do
        index=$((index + 1))
        name=${each%%|*}
        read -r -a words <<<"${each#*|}"
        printf '%s\t%s\n' "$name" "${each#*|}" >>"$work/$run/processes.tsv"
        (cd "$work/$run" && env -i PATH=/usr/bin:/bin valgrind --tool=callgrind \
            --callgrind-out-file="process.out.$index" --log-file="process.log.$index" \
            "$host" "${words[@]}" >"process.stdout.$index") &
        pids+=($!)
    done
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
if [ "$failed" -ne 0 ]; then
    echo "perf: a process under callgrind failed:" >&2
    tail -n 20 "$work"/*/process.log.* >&2
    exit 1
fi
echo "perf: ${#processes[@]} whole processes of the host, twice, under callgrind in $((SECONDS - start)) s"

"$driver" report "$work/1" >"$work/1/figures.txt"
"$driver" report "$work/2" >"$work/2/figures.txt"
if ! diff -u "$work/1/figures.txt" "$work/2/figures.txt"; then
    echo "perf: the two runs counted different figures; the measure is not deterministic" >&2
    exit 1
fi
echo "perf: both runs counted the same instructions"

if [ "$write" -eq 1 ]; then
    "$driver" report "$work/1" --write-budget "$budget"
else
    "$driver" report "$work/1" --budget "$budget"
fi
