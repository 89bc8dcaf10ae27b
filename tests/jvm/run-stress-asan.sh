#!/usr/bin/env bash
# The sharing stress test in the amd64 JVM against the sanitizer build's
# libraries (AddressSanitizer and UBSan preloaded into the JVM), N times its
# usual rounds. Not part of CTest: the sanitizers stay out of the JVM there.
#   tests/jvm/run-stress-asan.sh [build dir, default build] [scale, default 10]
# Needs build/x86_64 (test classes, log capture) and build/x86_64-asan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scale="${2:-10}"
plain="$build/x86_64" asan="$build/x86_64-asan"
jdk=/usr/lib/jvm/java-17-openjdk-amd64
libasan="$(gcc -print-file-name=libasan.so)"
for need in "$plain/tests/jvm-classes" "$plain/lib/libKaTestSupport.so" "$asan/lib/libKaImageJni.so"; do
  [ -e "$need" ] || { echo "run-stress-asan: $need is missing; build both first" >&2; exit 2; }
done

# The sanitizer build's libraries, and the plain build's log capture (not
# instrumented, and needing none).
lib=$(mktemp -d)
report=$(mktemp -d)
trap 'rm -rf "$lib" "$report"' EXIT
ln -s "$asan"/lib/*.so "$lib/"
ln -s "$plain/lib/libKaTestSupport.so" "$lib/"

cp="$plain/tests/jvm-classes:$plain/classes/api:$plain/classes/bitmap:$plain/classes/desktop"
cp+=":/usr/share/java/junit-jupiter-api.jar:/usr/share/java/junit-jupiter-params.jar"
cp+=":/usr/share/java/opentest4j.jar:/usr/share/java/junit-platform-commons.jar"

# The JVM's own signal use (SIGSEGV for null checks and safepoints) stays
# the JVM's; its heap is not malloc's, so leaks are not looked for.
status=0
LD_PRELOAD="$libasan" \
ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:halt_on_error=1:log_path=$report/asan" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$report/ubsan" \
  "$jdk/bin/java" -Xcheck:jni -Dka.stress.scale="$scale" -Djava.library.path="$lib" \
  -Dka.testdata="$root/tests/data" -Djava.awt.headless=true \
  -jar /usr/share/java/junit-platform-console-standalone.jar --class-path "$cp" \
  --select-class com.qumbra.dtw.KaImageJI.SharingStressTest --disable-banner \
  --details=tree --details-theme=ascii || status=$?
if compgen -G "$report/*" >/dev/null; then
  cat "$report"/* >&2
  echo "run-stress-asan: the sanitizers reported the above" >&2
  status=1
fi
exit "$status"
