#!/usr/bin/env bash
# Installs a build into a fresh prefix, then builds and runs a small program
# against it twice: through find_package(KaImage CONFIG) and through
# pkg-config; and runs the installed tool, which prints no log line.
# Arguments: build folder, toolchain file, a JPEG, the version, this ABI's
# java, the jar folder (empty when the build makes no jars).
set -euo pipefail
build="$1" toolchain="$2" jpeg="$3" version="$4" java="$5" jars="${6:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="lib/libKaImage.so lib/libKaImageJni.so lib/libjnigraphics.so lib/libKaToolLog.so
          include/KaImage/IKaImgDecoder.h include/KaImage/KaApi.h
          lib/cmake/KaImage/KaImageConfig.cmake lib/pkgconfig/kaimage.pc"
[ -z "$jars" ] || expected="$expected share/java/kaimage.jar share/java/android-bitmap-desktop.jar
          share/java/kaimage-desktop.jar share/java/kaimage-tool.jar"
for f in $expected; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
soname=$(objdump -p "$work/prefix/lib/libKaImage.so" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libKaImage.so ] || { echo "libKaImage SONAME: '$soname'"; exit 1; }

cmake -S "$here/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/cmake-build/consumer" "$jpeg"

# The same program from the pkg-config file, with the toolchain's flags.
flags="-m64"
case "$toolchain" in *i686*) flags="-m32" ;; esac
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --exact-version="$version" kaimage
# shellcheck disable=SC2046
g++ $flags -std=c++17 "$here/consumer/main.cpp" -o "$work/pc-consumer" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs kaimage)
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer" "$jpeg"
# The installed tool, as docs/desktop.md runs it: its output only.
if [ -n "$jars" ]; then
  "$java" -Djava.library.path="$work/prefix/lib" -jar "$work/prefix/share/java/kaimage-tool.jar" \
      info "$jpeg" > "$work/tool.out" 2> "$work/tool.err" || { cat "$work/tool.err"; exit 1; }
  [ ! -s "$work/tool.err" ] || { echo "the installed tool printed on stderr:"; cat "$work/tool.err"; exit 1; }
  [ "$(wc -l < "$work/tool.out")" -eq 1 ] || { echo "the installed tool printed:"; cat "$work/tool.out"; exit 1; }
fi
echo "install and consume ok"
