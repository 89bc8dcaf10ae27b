#!/usr/bin/env bash
# Compiles the README's Java example as a user would copy it, runs it in this
# ABI's JVM against the real bridge, and checks what it printed and wrote.
# Arguments: javac, java of this ABI, the bridge's folder, the class path of
# the API (and the Bitmap), README.md, a photo with EXIF date and GPS.
set -euo pipefail
javac="$1" java="$2" libdir="$3" cp="$4" readme="$5" photo="$6"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

awk '/^```java$/ {on = 1; next} /^```$/ {on = 0} on' "$readme" > "$work/Example.java"
[ -s "$work/Example.java" ] || { echo "README.md has no java example"; exit 1; }
"$javac" --release 11 -Xlint:all -Werror -cp "$cp" -d "$work" "$work/Example.java"
"$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$work:$cp" Example "$photo" "$work/out.jpg" \
  > "$work/stdout" 2>"$work/stderr" || { cat "$work/stdout" "$work/stderr"; exit 1; }
cat "$work/stdout"
grep -q '^preview [0-9]*x[0-9]*$' "$work/stdout" || { echo "no preview line"; exit 1; }
grep -q '^thumb 160x120$' "$work/stdout" || { echo "no thumb line"; exit 1; }
grep -q '^tile 32x32$' "$work/stdout" || { echo "no tile line"; exit 1; }
grep -q '^taken [0-9]' "$work/stdout" || { echo "no date line"; exit 1; }
grep -q '^at -\?[0-9]' "$work/stdout" || { echo "no position line"; exit 1; }
[ "$(head -c 2 "$work/out.jpg" | od -An -tx1 | tr -d ' ')" = ffd8 ] || { echo "out.jpg is no JPEG"; exit 1; }
echo "README example ok"
