#!/usr/bin/env bash
# One product version: the build's (project(VERSION)) is the first three of
# the bridge's five version fields and stands in every jar's manifest.
# Arguments: the product version, the version natives' source, jars...
set -euo pipefail
version="$1" src="$2"; shift 2
fields=$(grep -oE '\{"[A-Za-z_]+", [0-9]+\}' "$src" | grep -oE '[0-9]+\}' | tr -d '}' | paste -sd.)
[ "${fields%.*.*}" = "$version" ] ||
  { echo "the bridge says $fields, the build says $version"; exit 1; }
for jar in "$@"; do
  got=$(unzip -p "$jar" META-INF/MANIFEST.MF | tr -d '\r' | sed -n 's/^Implementation-Version: //p')
  [ "$got" = "$version" ] || { echo "$jar: Implementation-Version '$got', not $version"; exit 1; }
done
echo "version $version everywhere (bridge fields $fields)"
