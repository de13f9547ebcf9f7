#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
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
# ZEL_BENCH_REPETITIONS times (default 7); the benchmarks of one family and
# operation run together, interleaved in random order, so libzel and its
# peer see the same machine; the table shows medians and the median of the
# per-repetition ratios. Benchmarks whose names do not follow the
# family/operation/side convention are not run.
#
# ZEL_BENCH_CPU picks the processor (default: the last one);
# ZEL_BENCH_BUILD the build folder (default build/release);
# ZEL_BENCH_ARGS adds options for every program (a --benchmark_filter picks
# the families/operations that run, each then run whole);
# the JSON results and each program's messages stay in bench-results/ inside
# the build folder. A throw-away PostgreSQL server (scripts/postgres.sh) runs
# while the benchmarks do, for the database benchmark's PostgreSQL rows.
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

postgres_state=$build/bench-postgres
scripts/postgres.sh start "$postgres_state" >&2
trap 'scripts/postgres.sh stop "$postgres_state"' EXIT
[ -f "$postgres_state/server.env" ] && export ZEL_BENCH_POSTGRES=$postgres_state/server.env

export GLIBC_TUNABLES=glibc.malloc.trim_threshold=17179869184:glibc.malloc.mmap_threshold=33554432
run_pinned() {
  taskset -c "$cpu" "$@"
}

for program in "${programs[@]}"; do
  echo "running $program on processor $cpu" >&2
  # One run per family/operation, so that libzel and its peers alternate
  # within seconds of each other rather than across the whole program.
  # shellcheck disable=SC2086  # ZEL_BENCH_ARGS holds several options
  operations=$(run_pinned "$build/bench/$program" ${ZEL_BENCH_ARGS:-} --benchmark_list_tests 2>/dev/null |
    awk -F/ 'NF >= 3 { print $1 "/" $2 }' | sort -u)
  index=0
  for operation in $operations; do
    index=$((index + 1))
    pattern="^$(printf '%s' "$operation" | sed 's/[][\.*^$+?(){}|]/\\&/g')/"
    # The family's filter comes last: it wins over one in ZEL_BENCH_ARGS,
    # which only picked the families.
    # shellcheck disable=SC2086  # ZEL_BENCH_ARGS holds several options
    run_pinned "$build/bench/$program" \
      ${ZEL_BENCH_ARGS:-} \
      --benchmark_filter="$pattern" \
      --benchmark_repetitions="$repetitions" \
      --benchmark_enable_random_interleaving=true \
      --benchmark_out="$results/$program.$index.json" --benchmark_out_format=json \
      >/dev/null 2>>"$results/$program.log" ||
      echo "$program $operation failed: see $results/$program.log" >&2
  done
done

python3 scripts/bench_table.py "$results"/*.json
