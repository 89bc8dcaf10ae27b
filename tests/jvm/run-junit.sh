#!/usr/bin/env bash
# Runs JUnit tests in one JVM under -Xcheck:jni: one class when its name is
# given (CTest runs each class so, so a native crash names the class and the
# other classes still report), else every class on the class path. Any
# -Xcheck:jni warning fails the run, even when every test passed; a crash
# prints the head of the VM's error report.
#   run-junit.sh JAVA LIBDIR CLASSPATH TESTDATA [CLASS]
set -uo pipefail
java="$1" libdir="$2" classpath="$3" data="$4" class="${5:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/log"

if [ -n "$class" ]; then
  select=(--select-class "$class")
else
  select=(--scan-class-path)
fi
"$java" -Xcheck:jni -Djava.library.path="$libdir" -Dka.testdata="$data" \
  -Djava.awt.headless=true "-XX:ErrorFile=$work/hs_err_%p.log" \
  -jar /usr/share/java/junit-platform-console-standalone.jar \
  --class-path "$classpath" "${select[@]}" --disable-banner \
  --details=summary --details-theme=ascii --fail-if-no-tests 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

for report in "$work"/hs_err_*.log; do
  [ -e "$report" ] || continue
  echo "run-junit: the JVM crashed in ${class:-the suite}; its error report begins:" >&2
  grep -m 12 -E '^#|^(Current thread|Stack:|[jJCV]  )' "$report" >&2
  status=1
done
if grep -E -n 'WARNING in native method|^WARNING: JNI|FATAL ERROR in native method' "$log"; then
  echo "run-junit: -Xcheck:jni reported the lines above" >&2
  status=1
fi
"$java" -version 2>&1 | head -1
exit "$status"
