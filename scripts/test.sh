#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: in the normal build (with the benchmarks,
# briefly), with AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer; then
# builds the fuzz targets with clang and runs each briefly. Every test process runs under
# scripts/isolate.sh --net, which stops at once when this machine cannot isolate it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Stop before building when the tests could not be run isolated anyway.
scripts/isolate.sh --net true

jobs=${MORVEX_JOBS:-$(nproc)}
run_prefix=()
run_build() {
  local dir=$1; shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  "${run_prefix[@]}" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
}

run_build build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
for bench in build/default/bench/bench_*; do
  [ -x "$bench" ] || continue
  scripts/isolate.sh --net "$bench" --benchmark_min_time=0.05
done
# The HTTP benchmark against nginx isolates itself; a figure it could not take fails no test.
BENCH_SECONDS=1 bash bench/http_bench.sh || echo "http benchmark did not finish"
# A minute of the device update road with a broker killed and restarted every 10 s.
scripts/isolate.sh --net build/default/bench/bench_road --soak 60

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE_ADDRESS=ON -DMORVEX_BUILD_BENCHMARKS=OFF

# ThreadSanitizer maps its shadow memory at fixed places, which the widest address-space
# randomisation of newer kernels can collide with: run these tests without it where allowed.
setarch "$(uname -m)" -R true 2>/dev/null && run_prefix=(setarch "$(uname -m)" -R)
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_SANITIZE_THREAD=ON -DMORVEX_BUILD_BENCHMARKS=OFF

run_prefix=()
# asio frees its per-thread memory with the function of another of its allocation set-ups, which
# the address sanitizer's mismatch check reports inside asio itself.
ASAN_OPTIONS=detect_leaks=1:alloc_dealloc_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMORVEX_BUILD_FUZZERS=ON -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=OFF
