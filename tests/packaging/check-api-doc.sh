#!/usr/bin/env bash
# docs/api.md names every public method of the Java API, as "name(": the
# public members of the compiled public classes, as javap lists them.
#   check-api-doc.sh JDK_BIN CLASSES_DIR API_MD
set -euo pipefail
jdk_bin="$1" classes="$2" doc="$3"
mapfile -t classes < <(find "$classes" -name '*.class' | sort)
# One javap for every class; only public classes count, since a private nested
# class's public methods are no API.
mapfile -t names < <(
  "$jdk_bin/javap" -public "${classes[@]}" 2>/dev/null | awk '
    /^Compiled from/ { public = 0; next }
    /^[a-z]/ { public = ($1 == "public"); next }
    public && /^  public .*\(/ { print }' \
    | sed -E 's/\(.*//; s/.* //' | grep -E '^[a-z][A-Za-z0-9_]*$' | sort -u)
missing=0
for name in "${names[@]}"; do
  # Enum methods every enum has.
  case "$name" in values|valueOf) continue ;; esac
  if ! grep -q "\b$name(" "$doc"; then
    echo "check-api-doc: $name is a public method that $doc does not name" >&2
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "check-api-doc: ${#names[@]} public method names, each in $doc"
