#!/usr/bin/env bash
# Converts every committed fixture of the Office and PDF readers with two builds and compares the outputs
# byte for byte: shows what a change to the readers changes for users, and that it changes nothing else.
# Usage: scripts/compare-outputs.sh BEFORE_QUORVEX [AFTER_QUORVEX] (AFTER defaults to build/quorvex).
# Prints one line per fixture (same / DIFFERS, with both texts); exits 1 when any output differs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "${1:?usage: $0 BEFORE_QUORVEX [AFTER_QUORVEX]}")
after=$(realpath "${2:-$here/build/quorvex}")
fixtures=$here/common/ContentProvider/tests/fixtures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Each build converts a copy of every fixture in a folder of its own, spaces kept ("noreplace").
for side in before after; do
  mkdir -p "$tmp/$side"
  for dir in office xls doc ppt pdf; do
    for f in "$fixtures/$dir"/*; do
      case $f in *.sh | *.txt) continue ;; esac
      cp "$f" "$tmp/$side/$dir-$(basename "$f")"
    done
  done
done
(cd "$tmp/before" && "$before" "$tmp/before" "$tmp/before" noreplace >/dev/null 2>&1)
(cd "$tmp/after" && "$after" "$tmp/after" "$tmp/after" noreplace >/dev/null 2>&1)

status=0
for out in "$tmp/before"/*.txt; do
  name=$(basename "$out")
  if cmp -s "$out" "$tmp/after/$name"; then
    echo "same     ${name%.txt}"
  else
    status=1
    echo "DIFFERS  ${name%.txt}"
    echo "  before: $(cat "$out")"
    echo "  after:  $(cat "$tmp/after/$name")"
  fi
done
exit $status
