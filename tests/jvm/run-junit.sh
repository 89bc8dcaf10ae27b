#!/usr/bin/env bash
# Runs the JUnit suites in one JVM under -Xcheck:jni. Any -Xcheck:jni warning
# fails the run, even when every test passed.
set -uo pipefail
java="$1" libdir="$2" classpath="$3" data="$4"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$java" -Xcheck:jni -Djava.library.path="$libdir" -Dka.testdata="$data" \
  -Djava.awt.headless=true \
  -jar /usr/share/java/junit-platform-console-standalone.jar \
  --class-path "$classpath" --scan-class-path --disable-banner \
  --details=summary --details-theme=ascii --fail-if-no-tests 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

if grep -E -n 'WARNING in native method|^WARNING: JNI|FATAL ERROR in native method' "$log"; then
  echo "run-junit: -Xcheck:jni reported the lines above" >&2
  status=1
fi
"$java" -version 2>&1 | head -1
exit "$status"
