#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in <build-root>/fuzz and fuzzes each
# for <seconds>. New inputs go to <build-root>/fuzz/corpus/<target> (the
# committed seeds are read, never written); crashes to
# <build-root>/fuzz/crashes/<target>. Prints runs and crashes per target and
# fails when any target crashed. Copy a crash into fuzz/regressions/<target>/
# to keep it: ./ka test replays every file there.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT_BUILD="${1:?usage: fuzz/run.sh <build-root> <seconds> [target...]}"
SECONDS_EACH="${2:?usage: fuzz/run.sh <build-root> <seconds> [target...]}"
shift 2
OUT="$ROOT_BUILD/fuzz"
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(decoder encoder jpeghead transform mirror exiftags entropy)
fi

if [ ! -f "$OUT/build.ninja" ]; then
  cmake -S "$HERE" -B "$OUT" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
fi
cmake --build "$OUT" -j "${KA_JOBS:-$(nproc)}"

summary=()
failed=0
for t in "${TARGETS[@]}"; do
  corpus="$OUT/corpus/$t"
  crashes="$OUT/crashes/$t"
  log="$OUT/$t.log"
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz $t for ${SECONDS_EACH}s"
  set +e
  # Leaks count as crashes; 2 GB and 10 s per input bound what one input may cost.
  ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
    "$OUT/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -artifact_prefix="$crashes/" "$corpus" "$HERE/corpus/$t" >"$log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$crashes" -type f | wc -l)
  kept=$(find "$corpus" -type f | wc -l)
  summary+=("$(printf '%-10s runs %-10s corpus %-6s crashes %s' "$t" "${runs:-?}" "$kept" "$found")")
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "fuzz $t: stopped with status $status; see $log and $crashes" >&2
    tail -30 "$log" >&2
  fi
done

echo "== fuzz summary (${SECONDS_EACH}s each)"
printf '%s\n' "${summary[@]}"
exit "$failed"
