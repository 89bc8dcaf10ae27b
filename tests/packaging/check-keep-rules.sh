#!/usr/bin/env bash
# Every class the natives look up by name is kept by the shipped rules, so a
# new FindClass without its rule fails here, not in a shrunk app.
# Arguments: the bridge's sources folder, the rules file.
set -euo pipefail
jni_src="$1" rules="$2"
status=0
grep -q 'native <methods>' "$rules" || { echo "no rule keeps the native methods"; status=1; }
for cls in $(grep -ho 'FindClass("[^"]*")' "$jni_src"/*.cpp | sed 's/FindClass("\(.*\)")/\1/' | sort -u); do
  dotted="${cls//\//.}"
  case "$dotted" in
    android.*|java.*) continue ;;  # the platform's own classes are never shrunk
  esac
  grep -q -- "-keep class ${dotted//./\\.} " "$rules" ||
    { echo "the natives find $dotted by name, but no -keep class rule names it"; status=1; }
done
[ $status -eq 0 ] && echo "keep rules cover every class the natives name"
exit $status
