#!/usr/bin/env bash
# Throughput of the binary Excel reader through the converter, beside xls2csv (catdoc) on the same
# files, in one run: a workbook of 1,000,000 cells (4 worksheets, shared strings, labels, numbers) and a
# folder of 1,000 small workbooks, written by our own record writer (build/xls/XlsBenchWorkbooks). Best
# of several runs each; xls2csv converts the folder one process per file, as it is used.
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
mkdir -p "$out/text"

# Runs the command $runs times; leaves the best wall-clock seconds in $best_s and the peak resident
# set (KiB) of that run in $peak_kib.
measure() {
  local s rss t0 t1
  best_s=""
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    /usr/bin/time -f %M -o "$out/rss" "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    rss=$(tail -n 1 "$out/rss")
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; peak_kib=$rss; fi
  done
}

mb() { du -b --apparent-size -s "$1" | awk '{ printf "%.2f", $1 / 1000000 }'; }
rate() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

cd "$out"  # quorvex writes its log into the working folder
big_mb=$(mb big.xls)
folder_mb=$(mb small)

measure "$quorvex" big.xls "$out/text"; q_big=$best_s; q_big_rss=$peak_kib
measure xls2csv big.xls; x_big=$best_s; x_big_rss=$peak_kib
measure "$quorvex" small "$out/text"; q_dir=$best_s; q_dir_rss=$peak_kib
measure sh -c 'for f in small/*.xls; do xls2csv "$f"; done'; x_dir=$best_s; x_dir_rss=$peak_kib

printf '%-40s %8s %9s %8s %12s\n' "run (best of $runs)" "seconds" "files/s" "MB/s" "peak RSS MiB"
row() { printf '%-40s %8.3f %9s %8s %12s\n' "$1" "$2" "$(rate "$3" "$2")" "$(rate "$4" "$2")" "$(($5 / 1024))"; }
row "quorvex  1,000,000 cells ($big_mb MB)" "$q_big" 1 "$big_mb" "$q_big_rss"
row "xls2csv  same workbook" "$x_big" 1 "$big_mb" "$x_big_rss"
row "quorvex  1,000 workbooks ($folder_mb MB)" "$q_dir" 1000 "$folder_mb" "$q_dir_rss"
row "xls2csv  same, one process per file" "$x_dir" 1000 "$folder_mb" "$x_dir_rss"
echo "speed-up: $(rate "$x_big" "$q_big")x on the workbook, $(rate "$x_dir" "$q_dir")x on the folder"
