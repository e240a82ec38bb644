#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal build and once with
# AddressSanitizer and UndefinedBehaviorSanitizer. The benchmarks run briefly in the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
}

run_build build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
for bench in build/default/bench/bench_*; do
  [ -x "$bench" ] || continue
  scripts/isolate.sh --net "$bench" --benchmark_min_time=0.05
done
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE_ADDRESS=ON -DMORVEX_BUILD_BENCHMARKS=OFF
