#!/usr/bin/env bash
# Runs kaimage-tool.jar the way the README tells a user to: java -jar, with
# only the library path set. Checks that the manifest finds the API jars, and
# that a user's error is one line on stderr with exit code 1 or 2.
set -uo pipefail
java="$1" libdir="$2" jar="$3"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

expect() { # expected-code description command...
  local want="$1" what="$2"
  shift 2
  "$java" -Djava.library.path="$libdir" -jar "$jar" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $what: exit $got, expected $want"; cat "$tmp/out" "$tmp/err"; fail=1; return
  fi
  if [ "$want" -ne 0 ] && [ "$(wc -l <"$tmp/err")" -ne 1 ]; then
    echo "FAIL $what: stderr is not one line:"; cat "$tmp/err"; fail=1; return
  fi
  echo "ok   $what"
}

expect 0 "--help" --help
grep -q '^usage: kaimage-tool' "$tmp/out" || { echo "FAIL --help prints no usage"; fail=1; }
expect 0 "a command's help" demo --help
expect 0 "--version" --version
grep -q '^kaimage-tool 1\.1\.0$' "$tmp/out" || { echo "FAIL --version printed:"; cat "$tmp/out"; fail=1; }
expect 2 "unknown command" frobnicate
expect 1 "missing file" info "$tmp/missing.jpg"
expect 0 "demo" demo --out "$tmp/demo"
for f in photo.jpg decoded.png preview.png reencoded.jpg rotated-90.jpg upright.jpg \
         thumbnail.jpg new-thumbnail.jpg frame.png frame-mirrored.png contact-sheet.png; do
  [ -s "$tmp/demo/$f" ] || { echo "FAIL demo wrote no $f"; fail=1; }
done
grep -q 'wrote contact-sheet.png ([0-9]*x[0-9]*, 10 pictures)$' "$tmp/out" \
  || { echo "FAIL the contact sheet is not labelled:"; grep contact-sheet "$tmp/out"; fail=1; }
expect 0 "info on the demo's photo" info "$tmp/demo/photo.jpg"
grep -q 'photo.jpg: 1024x768, scaled 512x384, EXIF yes' "$tmp/out" \
  || { echo "FAIL info printed:"; cat "$tmp/out"; fail=1; }
exit "$fail"
