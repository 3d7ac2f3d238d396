#!/usr/bin/env bash
# Throughput of the binary Word and PowerPoint readers beside antiword, catdoc and catppt, in one run:
# a 500-page .doc and a 300-slide .ppt written by LibreOffice from generated text, and a folder of
# 1,000 small ones (copies of 20 small LibreOffice-written documents). Best of several runs each.
# Needs: a built build/quorvex (Release or RelWithDebInfo), libreoffice, antiword, catdoc (catppt comes
# with it), python3. Writes only under bench/out/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quorvex=${QUORVEX:-$here/build/quorvex}
out=$here/bench/out/office-binary
runs=${RUNS:-5}

for tool in soffice antiword catdoc catppt python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install libreoffice antiword catdoc)" >&2; exit 1; }
done
[ -x "$quorvex" ] || { echo "bench: $quorvex is missing: build it first" >&2; exit 1; }
mkdir -p "$out"

# Flat OpenDocument sources: one long text, one long presentation, ten short ones of each.
if [ ! -f "$out/big.doc" ] || [ ! -f "$out/big.ppt" ] || [ ! -d "$out/folder" ]; then
  src=$out/src
  rm -rf "$src" && mkdir -p "$src"
  python3 - "$src" <<'PY'
import sys
src = sys.argv[1]
words = ("the quarterly figures show steady growth in every region while costs stayed flat and the team "
         "shipped two releases on time with fewer defects than planned").split()
def sentence(i, n):
    return " ".join(words[(i + k) % len(words)] for k in range(n)).capitalize() + "."
def text_doc(paragraphs):
    body = "".join(f"<text:p>{sentence(i, 14)} {sentence(i + 3, 11)} {sentence(i + 7, 9)}</text:p>\n"
                   for i in range(paragraphs))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>\n'
            + body + "</office:text></office:body></office:document>\n")
def slides_doc(slides):
    pages = []
    for s in range(slides):
        items = "".join(f"<text:p>{sentence(s + k, 8)}</text:p>" for k in range(5))
        pages.append(f'<draw:page draw:name="p{s}">'
                     f'<draw:frame svg:x="1cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box>'
                     f'<text:p>Slide {s + 1}: {sentence(s, 4)}</text:p></draw:text-box></draw:frame>'
                     f'<draw:frame svg:x="1cm" svg:y="5cm" svg:width="24cm" svg:height="12cm"><draw:text-box>'
                     f'{items}</draw:text-box></draw:frame></draw:page>\n')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>\n'
            + "".join(pages) + "</office:presentation></office:body></office:document>\n")
# About 12 paragraphs of 34 words fill a page.
open(f"{src}/big.fodt", "w").write(text_doc(500 * 12))
open(f"{src}/big.fodp", "w").write(slides_doc(300))
for i in range(10):
    open(f"{src}/small{i}.fodt", "w").write(text_doc(3 + i))
    open(f"{src}/small{i}.fodp", "w").write(slides_doc(1 + i % 3))
PY
  soffice=(soffice "-env:UserInstallation=file://$src/profile" --headless)
  "${soffice[@]}" --convert-to 'doc:MS Word 97' --outdir "$out" "$src/big.fodt" >/dev/null 2>&1
  "${soffice[@]}" --convert-to 'ppt:MS PowerPoint 97' --outdir "$out" "$src/big.fodp" >/dev/null 2>&1
  "${soffice[@]}" --convert-to 'doc:MS Word 97' --outdir "$src" "$src"/small*.fodt >/dev/null 2>&1
  "${soffice[@]}" --convert-to 'ppt:MS PowerPoint 97' --outdir "$src" "$src"/small*.fodp >/dev/null 2>&1
  rm -rf "$out/folder" && mkdir -p "$out/folder"
  for n in $(seq 0 499); do
    cp "$src/small$((n % 10)).doc" "$out/folder/d$n.doc"
    cp "$src/small$((n % 10)).ppt" "$out/folder/p$n.ppt"
  done
  rm -rf "$src"
fi

# Runs the command $runs times; leaves the best wall-clock seconds in $best_s, and the CPU seconds (user +
# system) and peak resident set (KiB) of that run in $cpu_s and $peak_kib.
measure() {
  local s cpu rss
  best_s=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M %U %S' -o "$out/rss" "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    read -r rss cpu < <(tail -n 1 "$out/rss" | awk '{ printf "%s %.2f\n", $1, $2 + $3 }')
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$s; cpu_s=$cpu; peak_kib=$rss
    fi
  done
}
mb() { awk -v n="$1" 'BEGIN { printf "%.2f", n / 1000000 }'; }
rate() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
row() {  # row <label> <MB> <files>, from the last measure
  printf '%-40s %8.3f %8s %10s %10s %12s\n' "$1" "$best_s" "$cpu_s" "$(rate "$2" "$best_s")" "$(rate "$3" "$best_s")" \
    "$((peak_kib / 1024))"
}
# One process per file, as a user of the peer tools converts a folder.
each() { local tool=$1 pattern=$2; find "$out/folder" -name "$pattern" -print0 | xargs -0 -n 1 "$tool" >/dev/null 2>&1; }
export -f each; export out

cd "$out"  # quorvex writes its log into the working folder
mkdir -p q
doc_mb=$(mb "$(stat -c %s big.doc)")
ppt_mb=$(mb "$(stat -c %s big.ppt)")
folder_mb=$(mb "$(du -sb folder | cut -f1)")
folder_doc_mb=$(mb "$(cat folder/*.doc | wc -c)")
folder_ppt_mb=$(mb "$(cat folder/*.ppt | wc -c)")

printf '%-40s %8s %8s %10s %10s %12s\n' "run (best of $runs)" "seconds" "CPU s" "MB/s" "files/s" "peak RSS MiB"
# What every run of the program costs before any reader starts (loading, logging), on an empty text file.
: >empty.txt
measure "$quorvex" empty.txt q; row "quorvex  start-up (empty .txt)" 0 1
measure "$quorvex" big.doc q;  row "quorvex  500-page .doc ($doc_mb MB)" "$doc_mb" 1
measure antiword big.doc;      row "antiword same .doc" "$doc_mb" 1
measure catdoc big.doc;        row "catdoc   same .doc" "$doc_mb" 1
measure "$quorvex" big.ppt q;  row "quorvex  300-slide .ppt ($ppt_mb MB)" "$ppt_mb" 1
measure catppt big.ppt;        row "catppt   same .ppt" "$ppt_mb" 1
measure "$quorvex" folder q;   row "quorvex  folder of 1,000 ($folder_mb MB)" "$folder_mb" 1000
measure bash -c 'each antiword "*.doc"'; row "antiword its 500 .doc" "$folder_doc_mb" 500
measure bash -c 'each catdoc "*.doc"';   row "catdoc   its 500 .doc" "$folder_doc_mb" 500
measure bash -c 'each catppt "*.ppt"';   row "catppt   its 500 .ppt" "$folder_ppt_mb" 500
