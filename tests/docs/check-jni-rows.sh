#!/usr/bin/env bash
# docs/jni.md names every native: each Java_..._<Class>_<Native> of the
# headers javac -h writes must appear in it as `<Class>.<Native>`.
# Arguments: the JNI headers folder, docs/jni.md.
set -euo pipefail
headers="$1" doc="$2"
status=0 count=0
for sym in $(grep -ho 'Java_com_qumbra_dtw_KaImageJI_[A-Za-z0-9_]*' "$headers"/*.h | sort -u); do
  name="${sym#Java_com_qumbra_dtw_KaImageJI_}"
  cls="${name%%_*}" native="${name#*_}"
  count=$((count + 1))
  grep -qF "\`$cls.$native\`" "$doc" || {
    echo "docs/jni.md has no row for the native $cls.$native: add one to its table, naming it \`$cls.$native\` with the Java method that calls it and the library calls it makes"
    status=1
  }
done
[ $count -gt 0 ] || { echo "no native found in $headers"; exit 1; }
[ $status -eq 0 ] && echo "docs/jni.md names all $count natives"
exit $status
