#!/usr/bin/env bash
# Shrinks and obfuscates a small app that uses the API with ProGuard, taking
# no keep rules but the app's entry point and the ones kaimage.jar ships,
# then runs the result in this ABI's JVM against the real bridge. Shrinking
# without the shipped rules must break it: the rules are what keeps it alive.
# Arguments: java of this ABI, the bridge's folder, kaimage.jar,
# android-bitmap-desktop.jar, the build JDK's home, a JPEG.
set -euo pipefail
java="$1" libdir="$2" api_jar="$3" bitmap_jar="$4" jdk="$5" jpeg="$6"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v proguard >/dev/null || { echo "proguard is not installed; ./ka setup installs it"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$jdk/bin/javac" --release 11 -cp "$api_jar:$bitmap_jar" -d "$work/classes" "$here/proguard/ShrinkApp.java"
"$jdk/bin/jar" --create --file "$work/app.jar" -C "$work/classes" .
python3 "$here/jdk_api_jar.py" "$jdk" "$work/jdk-api.jar"
(cd "$work" && "$jdk/bin/jar" --extract --file "$api_jar" META-INF/proguard)
rules=("$work"/META-INF/proguard/*.pro)
[ -f "${rules[0]}" ] || { echo "kaimage.jar ships no META-INF/proguard/*.pro"; exit 1; }

shrink() {  # output jar, then extra options
  local out="$1"; shift
  cat > "$work/app.pro" <<PRO
-injars $work/app.jar
-injars $api_jar(!META-INF/**)
-outjars $out
-libraryjars $work/jdk-api.jar
-libraryjars $bitmap_jar
-keep public class ShrinkApp { public static void main(java.lang.String[]); }
-dontnote
PRO
  proguard @"$work/app.pro" "$@" >"$work/proguard.log" 2>&1 || { cat "$work/proguard.log"; return 1; }
}

run() {
  "$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$1:$bitmap_jar" ShrinkApp "$jpeg"
}

shrink "$work/shrunk.jar" $(printf -- '-include %s ' "${rules[@]}")
# Obfuscation really happened: the app's own helper is renamed, our API kept
# only where the natives need it.
classes=$("$jdk/bin/jar" --list --file "$work/shrunk.jar")
grep -qx 'com/qumbra/dtw/KaImageJI/CKaImageDecoder.class' <<<"$classes" ||
  { echo "CKaImageDecoder was renamed or dropped:"; echo "$classes"; exit 1; }
run "$work/shrunk.jar"

shrink "$work/unkept.jar" -dontwarn 'org.jetbrains.annotations.**'
if run "$work/unkept.jar" >"$work/unkept.log" 2>&1; then
  echo "the app also ran shrunk without the shipped rules: the test shows nothing"; exit 1
fi
grep -Eq 'UnsatisfiedLinkError|NoClassDefFoundError|NoSuchFieldError|NoSuchMethodError' "$work/unkept.log" ||
  { echo "without the rules the app failed for another reason:"; cat "$work/unkept.log"; exit 1; }
echo "proguard shrink ok"
