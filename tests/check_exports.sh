#!/usr/bin/env bash
# The bridge exports exactly its JNI natives and the six tracing operations:
# every native of a class whose source exists, and nothing else.
set -euo pipefail
lib="$1" headers="$2" jni_src="$3"

exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort -u)
declared=$(grep -ho 'Java_com_qumbra_dtw_KaImageJI_[A-Za-z0-9_]*' "$headers"/*.h | sort -u)
tracing="_Z17KaErrCodeToStringi
_Z20GetCurTimeMillionSecv
_ZN10CKaAutoLogC1EPKciS1_
_ZN10CKaAutoLogC2EPKciS1_
_ZN10CKaAutoLogD0Ev
_ZN10CKaAutoLogD1Ev
_ZN10CKaAutoLogD2Ev
_ZN12CKaAutoTimerC1EPKciS1_
_ZN12CKaAutoTimerC2EPKciS1_
_ZN12CKaAutoTimerD0Ev
_ZN12CKaAutoTimerD1Ev
_ZN12CKaAutoTimerD2Ev"

status=0
for sym in $tracing; do
  grep -qx "$sym" <<<"$exported" || { echo "missing tracing export: $sym"; status=1; }
done
for sym in $exported; do
  grep -qx "$sym" <<<"$declared" || grep -qx "$sym" <<<"$tracing" ||
    { echo "unexpected export: $sym"; status=1; }
done
for src in "$jni_src"/*_jni.cpp; do
  # CKaImageDecoder's source is KaImageDecoder_jni; a class named without the
  # C prefix (KaExif) keeps its name.
  name="$(basename "$src" _jni.cpp)"
  for sym in $(grep -oE "Java_com_qumbra_dtw_KaImageJI_C?${name}_[A-Za-z0-9_]*" <<<"$declared"); do
    grep -qx "$sym" <<<"$exported" || { echo "native not exported: $sym"; status=1; }
  done
done
[ $status -eq 0 ] && echo "exports ok: $(wc -l <<<"$exported") symbols"
exit $status
