#!/usr/bin/env bash
# Throughput of the binary Excel reader through the converter, beside xls2csv (catdoc) on the same
# files, in one run: a workbook of 1,000,000 cells (4 worksheets, shared strings, labels, numbers) and a
# folder of 1,000 small workbooks, written by our own record writer (build/xls/XlsBenchWorkbooks). Best
# of several runs each (wall clock, and the CPU time of that run: on a shared machine the wall clock
# also counts waiting for a core); both tools write their text to files, xls2csv one process per file
# of the folder, as it is used.
# Needs: a configured build/ (Release or RelWithDebInfo) and catdoc. Writes only under bench/out/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
quorvex=$build/quorvex
out=$here/bench/out/xls
runs=${RUNS:-3}

command -v xls2csv >/dev/null || { echo "bench: xls2csv is missing (apt-get install catdoc)" >&2; exit 1; }
cmake --build "$build" --target quorvex XlsBenchWorkbooks >/dev/null
[ -f "$out/big.xls" ] || "$build/xls/XlsBenchWorkbooks" "$out"
mkdir -p "$out/text" "$out/csv"

# Runs the command $runs times; leaves the best wall-clock seconds in $best_s, and the CPU seconds
# (user + system, children included) and the peak resident set (KiB) of that run in $cpu_s and $peak_kib.
measure() {
  local s t0 t1 stats
  best_s=""
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M %U %S' -o "$out/stats" "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    stats=$(tail -n 1 "$out/stats")
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$s
      peak_kib=${stats%% *}
      cpu_s=$(echo "$stats" | awk '{ printf "%.3f", $2 + $3 }')
    fi
  done
}

mb() { du -b --apparent-size -s "$1" | awk '{ printf "%.2f", $1 / 1000000 }'; }
rate() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

cd "$out"  # quorvex writes its log into the working folder
big_mb=$(mb big.xls)
folder_mb=$(mb small)

measure "$quorvex" big.xls "$out/text"; q_big=$best_s; q_big_cpu=$cpu_s; q_big_rss=$peak_kib
measure sh -c 'xls2csv big.xls >csv/big.csv'; x_big=$best_s; x_big_cpu=$cpu_s; x_big_rss=$peak_kib
measure "$quorvex" small "$out/text"; q_dir=$best_s; q_dir_cpu=$cpu_s; q_dir_rss=$peak_kib
measure sh -c 'for f in small/*.xls; do xls2csv "$f" >"csv/${f#small/}.csv"; done'
x_dir=$best_s; x_dir_cpu=$cpu_s; x_dir_rss=$peak_kib

printf '%-40s %8s %8s %9s %8s %12s\n' "run (best of $runs)" "seconds" "CPU s" "files/s" "MB/s" "peak RSS MiB"
row() {
  printf '%-40s %8.3f %8.3f %9s %8s %12s\n' "$1" "$2" "$3" "$(rate "$4" "$2")" "$(rate "$5" "$2")" "$(($6 / 1024))"
}
row "quorvex  1,000,000 cells ($big_mb MB)" "$q_big" "$q_big_cpu" 1 "$big_mb" "$q_big_rss"
row "xls2csv  same workbook" "$x_big" "$x_big_cpu" 1 "$big_mb" "$x_big_rss"
row "quorvex  1,000 workbooks ($folder_mb MB)" "$q_dir" "$q_dir_cpu" 1000 "$folder_mb" "$q_dir_rss"
row "xls2csv  same, one process per file" "$x_dir" "$x_dir_cpu" 1000 "$folder_mb" "$x_dir_rss"
echo "speed-up: $(rate "$x_big" "$q_big")x on the workbook ($(rate "$x_big_cpu" "$q_big_cpu")x in CPU time)," \
  "$(rate "$x_dir" "$q_dir")x on the folder ($(rate "$x_dir_cpu" "$q_dir_cpu")x in CPU time)"
