#!/usr/bin/env bash
# Installs what is missing, checks that the lines of the newest commit follow .clang-format,
# builds, and runs every test: in the normal build (with the benchmarks,
# briefly), with AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer; then
# builds the fuzz targets with clang and runs each briefly. Every test process runs under
# scripts/isolate.sh --net, which stops at once when this machine cannot isolate it.
#
# Each stage builds only what it runs. At the end it prints how long each stage took, and when one
# failed, which one and which did not run; the exit status is that of the failed stage.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Stop before building when the tests could not be run isolated anyway.
scripts/isolate.sh --net true

jobs=${MORVEX_JOBS:-$(nproc)}
# The test binaries spend most of their time waiting on the service, brokers and emulators they
# start (on 2 cores the normal suites use about one core between them), so CTest runs twice as
# many of them as there are jobs.
test_jobs=${MORVEX_TEST_JOBS:-$((2 * jobs))}
# Line tables are all the sanitizers' stack traces need, and build much faster than full
# debug information.
common_flags=(-G Ninja -DMORVEX_LINE_TABLES_ONLY=ON)

stages=(format normal benchmarks asan tsan fuzz)
declare -A stage_report=()
current_stage=
stage_start=0
stage_detail=

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

begin_stage() {
  current_stage=$1
  stage_start=$SECONDS
  stage_detail=
  echo "== stage $1"
}

end_stage() {
  stage_report[$current_stage]="passed in $(minutes $((SECONDS - stage_start)))${stage_detail}"
  current_stage=
}

summary() {
  local status=$?
  trap - EXIT
  if [ -n "$current_stage" ]; then
    # Failed in its tests: the build's time stands alone.
    [[ $stage_detail != *"("* || $stage_detail == *")" ]] || stage_detail+=")"
    stage_report[$current_stage]="FAILED (exit status $status) after $(minutes $((SECONDS - stage_start)))${stage_detail}"
  fi
  echo
  echo "== stages"
  local stage
  for stage in "${stages[@]}"; do
    printf '  %-10s %s\n' "$stage" "${stage_report[$stage]:-did not run}"
  done
  [ -z "$current_stage" ] || echo "test.sh: stage $current_stage failed" >&2
  exit "$status"
}
trap summary EXIT

run_prefix=()
# Configures and builds dir, then runs its tests; the build's and the tests' times go to the
# summary.
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "${common_flags[@]}" "$@"
  local start=$SECONDS
  cmake --build "$dir" -j "$jobs"
  stage_detail=" (build $(minutes $((SECONDS - start)))"
  start=$SECONDS
  "${run_prefix[@]}" ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure --no-tests=error
  stage_detail+=", tests $(minutes $((SECONDS - start))))"
}

begin_stage format
bash scripts/check_format.sh
end_stage

begin_stage normal
run_build build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_BUILD_BENCHMARKS=ON
end_stage

begin_stage benchmarks
for bench in build/default/bench/bench_*; do
  [ -x "$bench" ] || continue
  scripts/isolate.sh --net "$bench" --benchmark_min_time=0.05
done
# The HTTP benchmark against nginx isolates itself; a figure it could not take fails no test.
BENCH_SECONDS=1 bash bench/http_bench.sh || echo "http benchmark did not finish"
# A minute of the device update road with a broker killed and restarted every 10 s.
scripts/isolate.sh --net build/default/bench/bench_road --soak 60
end_stage

begin_stage asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE_ADDRESS=ON -DMORVEX_BUILD_BENCHMARKS=OFF
end_stage

begin_stage tsan
# ThreadSanitizer maps its shadow memory at fixed places, which the widest address-space
# randomisation of newer kernels can collide with: run these tests without it where allowed.
setarch "$(uname -m)" -R true 2>/dev/null && run_prefix=(setarch "$(uname -m)" -R)
# -O1 is what ThreadSanitizer and libFuzzer are documented with, and compiles a good deal faster
# than -O2.
optimize_less=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG")
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${optimize_less[@]}" -DMORVEX_SANITIZE_THREAD=ON \
    -DMORVEX_BUILD_BENCHMARKS=OFF
run_prefix=()
end_stage

begin_stage fuzz
# asio frees its per-thread memory with the function of another of its allocation set-ups, which
# the address sanitizer's mismatch check reports inside asio itself.
ASAN_OPTIONS=detect_leaks=1:alloc_dealloc_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo "${optimize_less[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMORVEX_BUILD_FUZZERS=ON -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=OFF
end_stage
