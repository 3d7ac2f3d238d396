#!/usr/bin/env bash
# Throughput of the PDF and CSV readers through the converter, beside pdftotext on the same PDF, in
# one run: a generated 300-page PDF and a generated 20 MB CSV, best of several runs each.
# Needs: a built build/quorvex (Release or RelWithDebInfo), ghostscript and poppler-utils
# (apt-get install ghostscript poppler-utils), python3. Writes only under bench/out/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quorvex=${QUORVEX:-$here/build/quorvex}
out=$here/bench/out
runs=${RUNS:-5}
pages=300
csv_mb=20

for tool in gs pdftotext python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install ghostscript poppler-utils)" >&2; exit 1; }
done
[ -x "$quorvex" ] || { echo "bench: $quorvex is missing: build it first" >&2; exit 1; }

mkdir -p "$out"
pdf=$out/pages-$pages.pdf
csv=$out/table-${csv_mb}mb.csv

if [ ! -f "$pdf" ]; then
  # Each page: 50 lines of ordinary words, as in a report.
  python3 - "$out/pages.ps" "$pages" <<'PY'
import sys
path, pages = sys.argv[1], int(sys.argv[2])
words = "the quick brown fox jumps over a lazy dog while seven wizards quietly judge boxing".split()
with open(path, "w") as ps:
    ps.write("%!PS\n/Helvetica findfont 9 scalefont setfont\n")
    for p in range(pages):
        for line in range(50):
            text = " ".join(words[(p + line + i) % len(words)] for i in range(14))
            ps.write(f"40 {760 - 14 * line} moveto (Page {p + 1} line {line + 1}: {text}) show\n")
        ps.write("showpage\n")
PY
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$pdf" "$out/pages.ps"
  rm -f "$out/pages.ps"
fi

if [ ! -f "$csv" ]; then
  python3 - "$csv" "$csv_mb" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="") as f:
    f.write('"id","name","city","amount","note"\r\n')
    i = 0
    while f.tell() < mb * 1000 * 1000:
        i += 1
        f.write(f'{i},"Customer {i}","City {i % 97}",{i * 7 % 10007}.{i % 100:02d},"note, with a comma"\r\n')
PY
fi

# Runs the command $runs times; leaves the best wall-clock seconds in $best_s and the peak resident
# set (KiB) of that run in $peak_kib.
measure() {
  local s rss
  best_s=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f %M -o "$out/rss" "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    rss=$(tail -n 1 "$out/rss")
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; peak_kib=$rss; fi
  done
}

mb() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", n / 1000000 }'; }
rate() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

cd "$out"  # quorvex writes its log into the working folder
pdf_mb=$(mb "$pdf")
csv_size_mb=$(mb "$csv")

measure "$quorvex" "$pdf"; q_pdf=$best_s; q_pdf_rss=$peak_kib
measure pdftotext "$pdf" "$out/pdftotext.txt"; p_pdf=$best_s; p_pdf_rss=$peak_kib
measure "$quorvex" "$csv"; q_csv=$best_s; q_csv_rss=$peak_kib

printf '%-34s %8s %10s %10s %12s\n' "run (best of $runs)" "seconds" "pages/s" "MB/s" "peak RSS MiB"
printf '%-34s %8.3f %10s %10s %12s\n' "quorvex  $pages-page PDF ($pdf_mb MB)" "$q_pdf" "$(rate $pages "$q_pdf")" \
  "$(rate "$pdf_mb" "$q_pdf")" "$((q_pdf_rss / 1024))"
printf '%-34s %8.3f %10s %10s %12s\n' "pdftotext same PDF" "$p_pdf" "$(rate $pages "$p_pdf")" \
  "$(rate "$pdf_mb" "$p_pdf")" "$((p_pdf_rss / 1024))"
printf '%-34s %8.3f %10s %10s %12s\n' "quorvex  CSV ($csv_size_mb MB)" "$q_csv" "-" \
  "$(rate "$csv_size_mb" "$q_csv")" "$((q_csv_rss / 1024))"
