#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library and runs the whole test suite twice: a release build,
# then a debug build (libzeld.so) under AddressSanitizer and
# UndefinedBehaviorSanitizer. Last, the tests labelled "threads" and the
# fuzz corpus replays (label "fuzz") run once more in a debug build under
# ThreadSanitizer. Every build treats warnings as errors; so do the
# reference pages (the docs target), which the release build makes after its
# tests, so that an undocumented public name fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)

# run_suite build-dir [cmake-option...] [-- ctest-option...]
run_suite() {
  local dir=$1 cmake_options=()
  shift
  while (($#)) && [ "$1" != -- ]; do
    cmake_options+=("$1")
    shift
  done
  (($#)) && shift
  cmake -S . -B "$dir" -DZEL_WERROR=ON "${cmake_options[@]}"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
}

run_suite build/release -DCMAKE_BUILD_TYPE=Release
cmake -S . -B build/release -DZEL_DOCS_STRICT=ON
cmake --build build/release --target docs

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON -DZEL_BUILD_BENCH=OFF

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
run_suite build/tsan -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE_THREAD=ON -DZEL_BUILD_BENCH=OFF \
  -DZEL_BUILD_EXAMPLES=OFF -- -L 'threads|fuzz'
