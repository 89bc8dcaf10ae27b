#!/usr/bin/env bash
# Installs a build into a fresh prefix, then builds and runs a small program
# against it twice: through find_package(KaImage CONFIG) and through
# pkg-config. Arguments: build folder, toolchain file, a JPEG.
set -euo pipefail
build="$1" toolchain="$2" jpeg="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in lib/libKaImage.so lib/libKaImageJni.so include/KaImage/IKaImgDecoder.h \
         lib/cmake/KaImage/KaImageConfig.cmake lib/pkgconfig/kaimage.pc; do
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
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --exact-version=1.1.0 kaimage
# shellcheck disable=SC2046
g++ $flags -std=c++17 "$here/consumer/main.cpp" -o "$work/pc-consumer" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs kaimage)
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer" "$jpeg"
echo "install and consume ok"
