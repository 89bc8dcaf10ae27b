#!/usr/bin/env bash
# ./ka bench: makes the inputs, runs every harness in the JVM of each ABI
# (one JVM per harness, so no harness inherits another's heap or JIT state),
# prints one table per ABI and keeps the latest tables in docs/benchmarks.md;
# the parallel decode and encode (P1 rows) get a table of their own there.
# Benchmarks, never tests: nothing here decides whether a build is good.
# KA_BENCH_ABIS="x86_64" runs one ABI only (the docs then show just it).
# KA_BENCH_HARNESSES="decode-parallel encode-parallel" runs only those
# harnesses and leaves docs/benchmarks.md alone (its tables would be partial).
# No -e: a harness that fails leaves a note and the others still run.
set -uo pipefail
BUILD="$1"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ABIS=(${KA_BENCH_ABIS:-i686 x86_64})
inputs="$BUILD/bench/inputs"
logs="$BUILD/bench/logs"
mkdir -p "$logs"

"$ROOT/bench/make-inputs.sh" "$inputs" || { echo "bench: could not make the inputs" >&2; exit 1; }

# A fixed, pre-touched heap: the heap's own growth stays out of the timings
# and out of the RSS that the memory harness reads.
JVM_FLAGS=(-Xms1g -Xmx1g -XX:+AlwaysPreTouch -Djava.awt.headless=true
           "-XX:ErrorFile=$logs/hs_err_%p.log")

# Rows of the harness output (T1|..., T2|...) as Markdown table rows.
rows() {
  local tag="$1" file="$2"
  grep "^$tag|" "$file" | cut -d'|' -f2- | sed -e 's/|/ | /g' -e 's/^/| /' -e 's/$/ |/' \
    -e 's/  */ /g'
}

# One ABI's section: both tables, the notes, the library's own benchmarks.
section() {
  local abi="$1" raw="$2" native="$3"
  echo "### $abi"
  echo
  echo "| Operation | Through the bridge | Against, in the same run | Ratio | Goal | Result |"
  echo "|---|---|---|---|---|---|"
  rows T1 "$raw"
  echo
  echo "Breakdowns, pinning copies and call costs:"
  echo
  echo "| What | Measured | Against | Difference |"
  echo "|---|---|---|---|"
  rows T2 "$raw"
  echo
  if grep '^NOTE ' "$raw" | grep -qv '^NOTE parallel '; then
    grep '^NOTE ' "$raw" | grep -v '^NOTE parallel ' | sed 's/^NOTE /- /'
    echo
  fi
  if [ -s "$native" ]; then
    echo "The image library alone (Google Benchmark, \`bench/native/*_bench.cpp\`; the"
    echo "library's own choice of path, where a benchmark offers several; speed = memcpy's"
    echo "time over the operation's):"
    echo
    echo '```'
    grep -v -E '/path:[0-9]' "$native"
    echo '```'
    echo
  fi
}

report="$BUILD/bench/report.md"
: > "$report"
: > "$BUILD/bench/parallel.md"
for abi in "${ABIS[@]}"; do
  env_file="$BUILD/$abi/bench.env"
  if [ ! -f "$env_file" ]; then
    echo "bench: $env_file is missing; build with -DKA_BENCH=ON first" >&2
    exit 1
  fi
  # shellcheck disable=SC1090
  source "$env_file"
  raw="$BUILD/bench/$abi.raw"
  native="$BUILD/bench/$abi.native"
  : > "$raw"
  : > "$native"
  java=("$KA_BENCH_JAVA" "${JVM_FLAGS[@]}"
        # Our libraries, then the system's of this ABI, where TurboJPEG's Java
        # API finds its JNI part (libturbojpeg.so carries it).
        "-Djava.library.path=$KA_BENCH_LIBDIR:$KA_BENCH_SYSLIBDIR"
        -cp "$KA_BENCH_CLASSPATH" com.qumbra.dtw.KaImageJI.bench.KaBench)
  echo "== bench $abi ($("$KA_BENCH_JAVA" -version 2>&1 | head -1))"
  for harness in ${KA_BENCH_HARNESSES:-$("${java[@]}" --list)}; do
    echo "-- $harness"
    "${java[@]}" "$inputs" "$harness" 2>"$logs/$abi-$harness.err" | tee -a "$raw"
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
      echo "NOTE $harness: the JVM exited with status $status (see $logs/$abi-$harness.err)" \
        | tee -a "$raw"
    fi
  done
  for exe in $KA_BENCH_NATIVE; do
    [ -x "$exe" ] || continue
    echo "-- $(basename "$exe") (Google Benchmark)"
    KA_BENCH_INPUTS="$inputs" "$exe" --benchmark_min_time=0.1 --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>/dev/null \
      | grep -E '^(Benchmark|-{10}|.*_median )' | tee -a "$native"
  done
  section "$abi" "$raw" "$native" >> "$report"
  if grep -q '^P1|' "$raw"; then
    {
      echo "### $abi"
      echo
      echo "| Operation | Ours | Against, in the same run | Ratio | Goal | Result |"
      echo "|---|---|---|---|---|---|"
      rows P1 "$raw"
      echo
      grep '^NOTE parallel ' "$raw" | sed 's/^NOTE parallel /- /'
      echo
    } >> "$BUILD/bench/parallel.md"
  fi
done

echo
echo "================================================================"
# Only some harnesses ran: their tables would be partial.
[ -z "${KA_BENCH_HARNESSES:-}" ] && cat "$report"

if [ -s "$BUILD/bench/parallel.md" ]; then
  echo "Parallel decode and encode ($(date -u +%Y-%m-%d), $(nproc) cores," \
       "load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  echo
  cat "$BUILD/bench/parallel.md"
fi
[ -n "${KA_BENCH_HARNESSES:-}" ] && exit 0

# docs/benchmarks.md keeps the latest run between two markers, both ABIs side
# by side; docs/benchmarks.png charts each ratio against its goal. What is
# written around the markers (how to read the figures, what the misses mean)
# is left alone.
header="Latest \`./ka bench\`: $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')). Figures are medians; ratios compare two sides measured side by side in one process, interleaved after warm-up, on a shared machine: read the ratios, not the absolute times. Ratio: the other side's time over the bridge's (the median of the rounds' own ratios), so above 1 the bridge is faster."
specs=()
for abi in "${ABIS[@]}"; do specs+=("$abi:$BUILD/bench/$abi.raw:$BUILD/bench/$abi.native"); done
python3 "$ROOT/bench/report.py" "$ROOT/docs/benchmarks.md" "$ROOT/docs/benchmarks.png" \
  "$header" "${specs[@]}" && echo "bench: docs/benchmarks.md and docs/benchmarks.png updated"
