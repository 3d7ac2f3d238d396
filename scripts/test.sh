#!/usr/bin/env bash
# Builds quorvex twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs every
# test in both builds, then runs every fuzz target once over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
run() {  # run <build dir> [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

run build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -DQUORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# Every fuzz target over its seeds: a crash or sanitizer report on a known input fails the run.
scripts/fuzz.sh --regress
