#!/usr/bin/env bash
# Converts LibreOffice-written .doc files of 3,000 to 4,500 generated characters in twelve scripts (Chinese,
# Japanese, Korean, Thai with and without spaces, Chinese without punctuation, Arabic, Hebrew, Hindi,
# Russian, Greek, emoji), each as prose, a table and a list, with one or more builds of quorvex, and shows
# for each build the share of every document's characters that came back and the number of characters
# it gave that the document does not hold (whitespace and controls aside).
# Usage: scripts/doc-scripts-check.sh QUORVEX [QUORVEX...]
# Needs: libreoffice-writer, python3. The documents are made once, under bench/out/doc-scripts.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 QUORVEX [QUORVEX...]" >&2; exit 2; }
out=$here/bench/out/doc-scripts
docs=$out/docs

if [ ! -f "$docs/chinese-prose.doc" ]; then
  rm -rf "$docs" && mkdir -p "$docs"
  python3 "$here/common/ContentProvider/tests/fixtures/doc/make-scripts-text.py" --broad "$docs"
  soffice "-env:UserInstallation=file://$out/profile" --headless --convert-to 'doc:MS Word 97' --outdir "$docs" \
    "$docs"/*.fodt >/dev/null 2>&1
  rm -f "$docs"/*.fodt
fi

builds=()
for quorvex in "$@"; do builds+=("$(realpath "$quorvex")"); done
results=()
for quorvex in "${builds[@]}"; do
  run=$out/run-${#results[@]}
  rm -rf "$run" && mkdir -p "$run"
  cp "$docs"/*.doc "$run/"
  (cd "$run" && "$quorvex" "$run" "$run" noreplace >/dev/null 2>&1)
  results+=("$run")
done

python3 - "$docs" "${builds[@]}" -- "${results[@]}" <<'PY'
import collections, glob, os, sys, unicodedata
args = sys.argv[1:]
docs, rest = args[0], args[1:]
split = rest.index("--")
builds, runs = rest[:split], rest[split + 1:]

def chars(text):
    return collections.Counter(c for c in text if not c.isspace() and unicodedata.category(c) != "Cc")

print(f"{'document':28s} {'chars':>6s}" + "".join(f"  {'kept %':>7s} {'foreign':>7s}" for _ in builds))
for i, b in enumerate(builds):
    print(f"  build {i + 1}: {b}")
worst = [100.0] * len(builds)
foreign_total = [0] * len(builds)
for source in sorted(glob.glob(f"{docs}/*.txt")):
    name = os.path.basename(source)[:-4]
    want = chars(open(source, encoding="utf-8").read())
    total = sum(want.values())
    line = f"{name:28s} {total:6d}"
    for i, run in enumerate(runs):
        path = f"{run}/{name}.doc.txt"
        text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
        text = text[len(name):] if text.startswith(name) else text  # the file's name comes first
        got = chars(text)
        kept = sum(min(n, got[c]) for c, n in want.items())
        foreign = sum(got.values()) - kept
        worst[i] = min(worst[i], 100 * kept / total)
        foreign_total[i] += foreign
        line += f"  {100 * kept / total:7.2f} {foreign:7d}"
    print(line)
print(f"{'lowest kept / all foreign':35s}" + "".join(f"  {w:7.2f} {f:7d}" for w, f in zip(worst, foreign_total)))
PY
