#!/usr/bin/env bash
# ./ka demo into a build folder of its own, as on a machine that never built:
# one line per step before the demo's own output (fewer than 40 in all), each
# with its time, the full output in the log it names.
# Arguments: the source tree.
set -euo pipefail
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! KA_JOBS=2 KA_BUILD_DIR="$work/build" "$src/ka" demo > out.txt 2>&1; then
  cat out.txt; echo "FAIL: ./ka demo failed"; exit 1
fi
first=$(grep -n '^KaImage demo' out.txt | head -1 | cut -d: -f1)
[ -n "$first" ] || { cat out.txt; echo "FAIL: the demo's own output is missing"; exit 1; }
before=$((first - 1))
head -n "$before" out.txt
[ "$before" -lt 40 ] || { echo "FAIL: $before lines before the demo"; exit 1; }
log=$(sed -n '1s/^ka demo: full output in //p' out.txt)
[ -s "$log" ] || { echo "FAIL: no log named on the first line, or it is empty"; exit 1; }
grep -q '^\[1/' "$log" || { echo "FAIL: the log holds no build output"; exit 1; }
steps=$(head -n "$before" out.txt | grep -cE '^build .* in [0-9]+ s$')
[ "$steps" -eq 2 ] || { echo "FAIL: $steps build lines with a time, not 2"; exit 1; }
echo "first demo: $before lines before its own output"
