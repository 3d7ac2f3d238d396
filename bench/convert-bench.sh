#!/usr/bin/env bash
# Converts a generated folder of 2,000 small text files, one 100 MB text file and one 20 MB WordStar
# file, and prints files/s and MB/s. Usage: bench/convert-bench.sh [path to quorvex]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quorvex=${1:-$here/build/quorvex}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
os.makedirs(f"{root}/small")
for i in range(2000):
    with open(f"{root}/small/f{i}.txt", "w") as f:
        f.write(" ".join(random.choice(words) for _ in range(200)))
os.makedirs(f"{root}/big")
line = (" ".join(words) + "\n").encode()
with open(f"{root}/big/big.txt", "wb") as f:
    f.write(line * (100_000_000 // len(line)))
ws = b"Some WordStar text\r\n.pa\r\n\x1b\x02\x01bold\x1d\x02\x00xy more\r\n"
with open(f"{root}/big/doc.wsd", "wb") as f:
    f.write(ws * (20_000_000 // len(ws)) + b"\x1a")
PY

measure() {  # measure <label> <folder> <files> <bytes>
  local start end
  start=$(date +%s.%N)
  (cd "$work" && "$quorvex" "$2" >/dev/null 2>&1)
  end=$(date +%s.%N)
  python3 -c 'import sys; l, s, e, n, b = sys.argv[1:]; t = float(e) - float(s)
print(f"{l:<30} {t:6.2f} s {int(n) / t:10.1f} files/s {int(b) / 1e6 / t:8.1f} MB/s")' "$1" "$start" "$end" "$3" "$4"
}

small_bytes=$(du -sb "$work/small" | cut -f1)
measure "2,000 small text files" small 2000 "$small_bytes"
rm -f "$work"/small/*.txt.txt
measure "100 MB text + 20 MB WordStar" big 2 "$(du -sb "$work/big" | cut -f1)"
