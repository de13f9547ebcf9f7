#!/usr/bin/env bash
# Builds the Release tree, runs the benchmarks and prints one table of libzel
# against its peers: family, operation, libzel's time, the peer's time and
# the ratio libzel / peer.
#
#   scripts/bench.sh [PROGRAM...]      e.g. scripts/bench.sh string_bench
#
# Every program in build/release/bench/ runs (or only those named), pinned to
# one processor with taskset, on a warm heap: glibc neither trims the heap
# nor maps large blocks of their own, so that a benchmark does not pay for
# the system calls that depend on what ran before it. Each benchmark runs
# ZEL_BENCH_REPETITIONS times (default 7) with the benchmarks of a program
# interleaved in random order, so libzel and its peer see the same machine;
# the table shows medians and the median of the per-repetition ratios.
#
# ZEL_BENCH_CPU picks the processor (default: the last one);
# ZEL_BENCH_BUILD the build folder (default build/release);
# ZEL_BENCH_ARGS adds options for every program (e.g. a --benchmark_filter);
# the JSON results and each program's messages stay in bench-results/ inside
# the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=${ZEL_BENCH_BUILD:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

cpu=${ZEL_BENCH_CPU:-$(($(nproc) - 1))}
repetitions=${ZEL_BENCH_REPETITIONS:-7}
results=$build/bench-results
rm -rf -- "$results"
mkdir -p "$results"

if (($#)); then
  programs=("$@")
else
  programs=()
  for program in "$build"/bench/*; do
    [ -f "$program" ] && [ -x "$program" ] && programs+=("$(basename "$program")")
  done
fi

export GLIBC_TUNABLES=glibc.malloc.trim_threshold=17179869184:glibc.malloc.mmap_threshold=33554432
for program in "${programs[@]}"; do
  echo "running $program on processor $cpu" >&2
  # shellcheck disable=SC2086  # ZEL_BENCH_ARGS holds several options
  taskset -c "$cpu" "$build/bench/$program" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results/$program.json" --benchmark_out_format=json \
    ${ZEL_BENCH_ARGS:-} >/dev/null 2>"$results/$program.log" ||
    echo "$program failed: see $results/$program.log" >&2
done

python3 scripts/bench_table.py "$results"/*.json
