#!/usr/bin/env bash
# Builds the fuzz targets (clang + libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer, in
# build-fuzz/) and runs them.
#   scripts/fuzz.sh [SECONDS]   fuzzes every target for its share of SECONDS (default 600)
#   scripts/fuzz.sh --regress   runs every target once over its seed corpus (also: SECONDS=0)
# Seeds are collected from the folders each target names in fuzz/CMakeLists.txt. Inputs a run finds
# stay in build-fuzz/fuzz/corpus/<target>; findings land in build-fuzz/fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=600
case "${1:-}" in
  --regress) seconds=0 ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS|--regress]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  echo "fuzz.sh needs clang and libFuzzer: apt-get install clang libclang-rt-14-dev" >&2
  exit 2
fi
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUORVEX_FUZZ=ON -DQUORVEX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz -j "${FUZZ_JOBS:-$(nproc)}" >/dev/null

manifest=$build/fuzz/targets.tsv
count=$(grep -c . "$manifest")
share=$(( seconds / count ))
[ "$seconds" -gt 0 ] && [ "$share" -lt 1 ] && share=1
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Copies the regular files a corpus entry names (a file, a folder or a glob, relative to the
# repository) into a folder; generator scripts and notes beside fixtures are not inputs.
collect() {
  local into=$1 entry=$2 path f
  [[ $entry = /* ]] || entry="$root/$entry"
  for path in $entry; do
    if [ -d "$path" ]; then
      for f in "$path"/*; do
        [ -f "$f" ] || continue
        case "$f" in *.sh|*.py|*.md) continue ;; esac
        cp "$f" "$into/"
      done
    elif [ -f "$path" ]; then
      cp "$path" "$into/"
    fi
  done
}

failed=0
printf '%-14s %12s %8s %10s  %s\n' target executions seconds exec/s result
while IFS=$'\t' read -r name binary maxlen dict corpus; do
  seeds=$build/fuzz/seeds/$name
  work=$build/fuzz/corpus/$name
  findings=$build/fuzz/findings
  log=$build/fuzz/$name.log
  rm -rf "$seeds"
  mkdir -p "$seeds" "$work" "$findings"
  for entry in $corpus; do collect "$seeds" "$entry"; done
  if [ -z "$(ls -A "$seeds")" ]; then
    echo "$name: no seed inputs found in: $corpus" >&2
    failed=1
    continue
  fi
  start=$(date +%s%N)
  if [ "$seconds" -eq 0 ]; then
    # Each seed once: a sanitizer report or a crash fails the run.
    set +e
    "$binary" -max_len="$maxlen" -timeout=20 -artifact_prefix="$findings/$name-" "$seeds"/* >"$log" 2>&1
    rc=$?
    set -e
    runs=$(grep -c '^Executed ' "$log" || true)
  else
    set +e
    "$binary" -max_len="$maxlen" -dict="$dict" -max_total_time="$share" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "$work" "$seeds" >"$log" 2>&1
    rc=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  fi
  elapsed=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc, see $log)"
    failed=1
  fi
  rate=$(awk -v n="${runs:-0}" -v t="$elapsed" 'BEGIN { printf "%d", n / (t + 0.05) }')
  printf '%-14s %12s %8s %10s  %s\n' "$name" "${runs:-0}" "$elapsed" "$rate" "$result"
done <"$manifest"
exit "$failed"
