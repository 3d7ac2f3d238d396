#!/usr/bin/env bash
# Converts one small text file (wall time per run, through hyperfine when present), a generated folder
# of 2,000 small text files (files/s), and one 100 MB text file with one 20 MB WordStar file (MB/s).
# Given a second program (an earlier build), runs everything with both, the earlier one first.
# Usage: bench/convert-bench.sh [path to quorvex [path to an earlier quorvex]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quorvex=$(realpath "${1:-$here/build/quorvex}")
before=${2:+$(realpath "$2")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
os.makedirs(f"{root}/one")
with open(f"{root}/one/one.txt", "w") as f:
    f.write(" ".join(random.choice(words) for _ in range(200)))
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

measure() {  # measure <program> <label> <folder> <files> <bytes>: wall and CPU time (user + system)
  rm -f "$work/$3"/*.txt.txt
  (cd "$work" && python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time
program, label, folder, files, size = sys.argv[1:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.perf_counter()
subprocess.run([program, folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
t = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
print(f"{label:<30} {t:6.2f} s {int(files) / t:10.1f} files/s {int(size) / 1e6 / t:8.1f} MB/s   CPU {cpu:6.2f} s")
PY
  )
}

one_file() {  # one_file <program>: mean wall time of converting one small file
  if command -v hyperfine >/dev/null 2>&1; then
    (cd "$work" && hyperfine -N --warmup 5 --runs 50 --export-json "$work/one.json" "$1 one/one.txt" >/dev/null 2>&1)
    python3 - "$work/one.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
cpu = (r["user"] + r["system"]) * 1e3
print(f"{'one small text file':<30} {r['mean'] * 1e3:6.1f} ms per run (± {r['stddev'] * 1e3:.1f} ms, 50 runs)   CPU {cpu:5.1f} ms")
PY
  else
    local start end
    start=$(date +%s.%N)
    for _ in $(seq 50); do (cd "$work" && "$1" one/one.txt >/dev/null 2>&1); done
    end=$(date +%s.%N)
    python3 - "$start" "$end" <<'PY'
import sys
t = (float(sys.argv[2]) - float(sys.argv[1])) / 50
print(f"{'one small text file':<30} {t * 1e3:6.1f} ms per run (50 runs)")
PY
  fi
}

small_bytes=$(du -sb "$work/small" | cut -f1)
big_bytes=$(du -sb "$work/big" | cut -f1)
for program in ${before:+"$before"} "$quorvex"; do
  echo "== $program"
  one_file "$program"
  measure "$program" "2,000 small text files" small 2000 "$small_bytes"
  measure "$program" "100 MB text + 20 MB WordStar" big 2 "$big_bytes"
done
