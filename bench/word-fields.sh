#!/usr/bin/env bash
# The cost of Word fields nested in fields that show their instruction's text (EQ, MACROBUTTON), through
# the converter: for each kind of nesting, a .doc of about 30 MB of text made of blocks of nested fields,
# each under 1 MiB, beside the same text with its field marks replaced by spaces (see word-fields.cpp for
# the kinds: words innermost, buttons with an EQ beside each one inside, words at every level of EQ).
# Prints, for each kind, the ratio of CPU time and of peak memory of the two (best of several runs each);
# each field's text and each run of spaces is read once, so both stay near 1 (aim: time within 1.5x, peak
# memory within 1.2x). Each output's words are compared with the words its document must give, which the
# generator wrote beside it: a dropped or rewritten word (a lost comma) fails the run as a ratio does.
# Needs: cmake, ninja. Builds a Release tree in build-release/ (or $BUILD); writes only under bench/out/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build-release}
out=$here/bench/out/word-fields
runs=${RUNS:-7}

[ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quorvex WordFieldsBenchDocuments >/dev/null
mkdir -p "$out/docs" "$out/text"
[ -f "$out/docs/eq-words-plain.words" ] || "$build/common/ContentProvider/WordFieldsBenchDocuments" "$out/docs"

# Runs quorvex over the document $1 and over its plain twin $2 in turn, $runs times each, so that both
# meet the same load; leaves the best CPU seconds (user + system) of each in $cpu_s and $plain_cpu_s,
# and the peak resident set (KiB) of those runs in $peak_kib and $plain_peak_kib.
run_once() {  # run_once <document>: sets $cpu and $peak
  local stats
  /usr/bin/time -f '%M %U %S' -o "$out/stats" "$build/quorvex" "$1" "$out/text" >/dev/null 2>&1
  stats=$(tail -n 1 "$out/stats")
  cpu=$(echo "$stats" | awk '{ printf "%.3f", $2 + $3 }')
  peak=${stats%% *}
}
better() { [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
measure() {
  cpu_s="" plain_cpu_s=""
  for _ in $(seq "$runs"); do
    run_once "$1"
    if better "$cpu" "$cpu_s"; then cpu_s=$cpu peak_kib=$peak; fi
    run_once "$2"
    if better "$cpu" "$plain_cpu_s"; then plain_cpu_s=$cpu plain_peak_kib=$peak; fi
  done
}

# Whether the output of the document $1 (its last run) gives the words the generator wrote for it: the
# output's spaces and line breaks fold into one line break, and its first word, the file's name, goes.
words_right() {
  local name=$1 got=$out/text/$1.doc.txt
  if tr -s ' \n' '\n\n' <"$got" | awk 'NF' | tail -n +2 | cmp -s - "docs/$name.words"; then return 0; fi
  echo "WRONG WORDS in $name.doc.txt, first difference:" >&2
  tr -s ' \n' '\n\n' <"$got" | awk 'NF' | tail -n +2 | diff - "docs/$name.words" | head -n 4 | cut -c1-200 >&2
  return 1
}

cd "$out"  # quorvex writes its log into the working folder
printf '%-48s %10s %10s %12s %12s %8s %8s\n' "nesting (best of $runs)" "CPU s" "plain s" "peak MiB" "plain MiB" \
  "time" "memory"
status=0
for kind in eq button eq-if siblings eq-words; do
  measure "docs/$kind.doc" "docs/$kind-plain.doc"
  cpu=$cpu_s peak=$peak_kib plain_cpu=$plain_cpu_s plain_peak=$plain_peak_kib
  time_ratio=$(awk -v a="$cpu" -v b="$plain_cpu" 'BEGIN { printf "%.2f", a / b }')
  memory_ratio=$(awk -v a="$peak" -v b="$plain_peak" 'BEGIN { printf "%.2f", a / b }')
  case $kind in
    eq) name="64 EQ fields deep" ;;
    button) name="64 MACROBUTTON fields deep" ;;
    eq-if) name="EQ and IF with a result in turn, 64 deep" ;;
    siblings) name="62 MACROBUTTON deep, an EQ beside each" ;;
    eq-words) name="63 EQ deep, words at every level" ;;
  esac
  printf '%-48s %10.3f %10.3f %12d %12d %7sx %7sx\n' "$name" "$cpu" "$plain_cpu" $((peak / 1024)) \
    $((plain_peak / 1024)) "$time_ratio" "$memory_ratio"
  awk -v t="$time_ratio" -v m="$memory_ratio" 'BEGIN { exit !(t <= 1.5 && m <= 1.2) }' || status=1
  words_right "$kind" || status=1
  words_right "$kind-plain" || status=1
done
[ $status -eq 0 ] && echo "within bounds: time 1.5x, peak memory 1.2x; every output gives its words" ||
  echo "FAILED: a ratio out of bounds (time 1.5x, peak memory 1.2x) or an output's words wrong"
exit $status
