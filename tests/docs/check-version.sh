#!/usr/bin/env bash
# The product version typed in the docs and the tests is project(VERSION):
# the five-field bridge version (its first three), "Version X", the tool's
# "kaimage-tool X", an AAR's "kaimage-X.aar" and pkg-config's --exact-version.
# Arguments: project(VERSION), the source tree.
set -euo pipefail
version="$1" root="$2"
cd "$root"
files=$(ls README.md docs/*.md; find tests bench tools -type f \( -name '*.java' -o -name '*.sh' \
        -o -name '*.cpp' -o -name '*.py' -o -name '*.md' \) -not -path 'tests/data/*' | sort)
status=0 count=0
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  count=$((count + 1))
  where="${hit%%:*}"; rest="${hit#*:}"; line="${rest%%:*}"; text="${rest#*:}"
  got=$(grep -oE '[0-9]+\.[0-9]+\.[0-9]+' <<<"$text" | head -1)
  [ "$got" = "$version" ] ||
    { echo "$where:$line says $got where the version is $version (project(VERSION)): '$text'"; status=1; }
done < <(grep -noE '([0-9]+\.[0-9]+\.[0-9]+)\.[0-9]+\.[0-9]+|(Version|kaimage-tool|kaimage-|--exact-version=) ?[0-9]+\.[0-9]+\.[0-9]+' \
         $files /dev/null || true)
[ $count -gt 0 ] || { echo "no version found in the docs: has the pattern gone stale?"; exit 1; }
[ $status -eq 0 ] && echo "the $count versions typed in docs and tests are $version"
exit $status
