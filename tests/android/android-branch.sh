#!/usr/bin/env bash
# The Android branch of the build, configured and built as Gradle would run
# it, with stand-ins for the NDK (host compilers, a sysroot of stand-in
# headers and libraries), for the libjpeg-turbo sources (which record what
# reaches their configure and install the system's static libraries) and for
# the libyuv sources. Checks what reaches the sub-builds, the link flags, the
# exports, the install, the SIMD report and the version pin.
# Arguments: source tree, JDK, annotations jar, multiarch triplet, jobs.
set -euo pipefail
src="$1" jdk="$2" annotations="$3" triplet="$4" jobs="${5:-4}"
here="$src/tests/android/standin"
tmp=$(mktemp -d)
trap 'if [ -n "${KA_KEEP_TMP:-}" ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
# CMake wraps its messages: match them with the lines joined.
says() { grep -qE -- "$2" <<<"$(tr -s ' \n' '  ' < "$1")"; }

# --- stand-in NDK: toolchain file and sysroot -----------------------------------
ndk="$tmp/ndk"
sysroot="$ndk/sysroot/usr"
mkdir -p "$sysroot/include/android" "$sysroot/lib"
cp "$here/android.toolchain.cmake" "$ndk/"
cp "$jdk/include/jni.h" "$jdk/include/linux/jni_md.h" "$sysroot/include/"
cp /usr/include/android/android/log.h "$src/platform/android/bitmap.h" "$sysroot/include/android/"
ln -s "/usr/lib/$triplet/android/liblog.so" "$sysroot/lib/liblog.so"
cc -shared -fPIC -o "$sysroot/lib/libjnigraphics.so" "$here/jnigraphics.c"

# --- stand-in sources -------------------------------------------------------------
jpeg_src="$tmp/libjpeg-turbo"
mkdir -p "$jpeg_src/standin/include"
cp "$here/libjpeg-turbo/CMakeLists.txt" "$here/libjpeg-turbo/standin.c" "$jpeg_src/"
cp /usr/include/jpegint.h "$jpeg_src/"
cp /usr/include/jpeglib.h /usr/include/jmorecfg.h /usr/include/jerror.h /usr/include/turbojpeg.h \
   "/usr/include/$triplet/jconfig.h" "$jpeg_src/standin/include/"
yuv_src="$tmp/libyuv"
mkdir -p "$yuv_src/standin" "$yuv_src/include"
cp "$here/libyuv/CMakeLists.txt" "$yuv_src/"
for lib in libyuv libturbojpeg libjpeg; do ln -s "/usr/lib/$triplet/$lib.so" "$yuv_src/standin/"; done
cp -r /usr/include/libyuv.h /usr/include/libyuv "$yuv_src/include/"

# --- what Gradle does: ninja named only as CMAKE_MAKE_PROGRAM, not on the PATH ----
sdk="$tmp/sdk-cmake/bin"
mkdir -p "$sdk" "$tmp/path"
ln -s "$(command -v ninja)" "$sdk/ninja"
for tool in /usr/bin/*; do
  [ "$(basename "$tool")" = ninja ] || ln -s "$tool" "$tmp/path/"
done
printf '#!/bin/sh\nexit 0\n' > "$tmp/nasm" && chmod +x "$tmp/nasm"

android_cmake() {
  env -i HOME="$tmp" PATH="$tmp/path" JAVA_HOME="$jdk" cmake "$@"
}
configure() {  # build-dir abi, then more cache arguments
  local dir="$1" abi="$2"; shift 2
  android_cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$sdk/ninja" \
    -DCMAKE_TOOLCHAIN_FILE="$ndk/android.toolchain.cmake" -DANDROID_ABI="$abi" \
    -DANDROID_PLATFORM=android-24 -DKA_ANNOTATIONS_JAR="$annotations" \
    -DKA_LIBYUV_SOURCE="$yuv_src" "$@"
}
expect() {  # file key value
  grep -qxF "$2=$3" "$1" || fail "$(basename "$(dirname "$1")") got $(grep "^$2=" "$1" || echo "no $2"), not $2=$3"
}

# --- configure and build from sources ------------------------------------------------
build="$tmp/build"
if ! configure "$build" x86_64 -DCMAKE_BUILD_TYPE=MinSizeRel -DKA_LIBJPEG_TURBO_SOURCE="$jpeg_src" \
     -DCMAKE_ASM_NASM_COMPILER="$tmp/nasm" > "$tmp/configure.log" 2>&1; then
  cat "$tmp/configure.log"; echo "FAIL: the Android branch does not configure"; exit 1
fi
says "$tmp/configure.log" "libjpeg-turbo SIMD: required" ||
  fail "configure does not say that SIMD is required"
if ! env -i HOME="$tmp" PATH="$tmp/path" cmake --build "$build" -j "$jobs" > "$tmp/build.log" 2>&1; then
  tail -40 "$tmp/build.log"; echo "FAIL: the Android branch does not build"; exit 1
fi
says "$tmp/build.log" "libjpeg-turbo SIMD: on" || fail "the build does not say that SIMD is on"

record="$build/libjpeg-turbo/standin-record.txt"
expect "$record" CMAKE_MAKE_PROGRAM "$sdk/ninja"
expect "$record" CMAKE_TOOLCHAIN_FILE "$ndk/android.toolchain.cmake"
expect "$record" ANDROID_ABI x86_64
expect "$record" ANDROID_PLATFORM android-24
expect "$record" CMAKE_BUILD_TYPE MinSizeRel
expect "$record" CMAKE_ASM_NASM_COMPILER "$tmp/nasm"
expect "$record" REQUIRE_SIMD ON
record="$build/libyuv/standin-record.txt"
expect "$record" CMAKE_TOOLCHAIN_FILE "$ndk/android.toolchain.cmake"
expect "$record" ANDROID_ABI x86_64
expect "$record" ANDROID_PLATFORM android-24
expect "$record" CMAKE_BUILD_TYPE MinSizeRel

# Link flags, and what they made: 16 KB aligned segments, nothing of the
# static libraries exported.
for lib in libKaImage.so libKaImageJni.so; do
  cmd=$(env -i PATH="$tmp/path" "$sdk/ninja" -C "$build" -t commands "lib/$lib" | tail -1)
  for flag in -Wl,-z,max-page-size=16384 -Wl,--exclude-libs,ALL; do
    grep -qF -- "$flag" <<<"$cmd" || fail "$lib is linked without $flag"
  done
  bad=$(readelf -lW "$build/lib/$lib" | awk '$1 == "LOAD" && $NF != "0x4000"')
  [ -z "$bad" ] || fail "$lib has LOAD segments not aligned at 16 KB: $bad"
done
# jpegint.h, which libjpeg-turbo does not install, from the pinned sources.
cmp -s "$jpeg_src/jpegint.h" "$build/libjpeg-turbo-internal/jpegint.h" ||
  fail "jpegint.h is not the one of the libjpeg-turbo sources"
env -i PATH="$tmp/path" "$sdk/ninja" -C "$build" -t commands lib/libKaImage.so |
  awk -v dir=" $build/libjpeg-turbo-internal " \
    'index($0, "kaimage_objs.dir/src/") && !seen++ { found = index($0, dir) > 0 } END { exit !found }' ||
  fail "the library is compiled without the folder of jpegint.h"
"$src/tests/check_exports.sh" "$build/lib/libKaImageJni.so" "$build/jni-headers" \
  "$src/KaImageJI/jni" "$build/lib/libKaImage.so" "$src/imagelib" || fail "exports of the Android build"

# Install: stripped; the aar component holds only what an AAR does.
android_cmake --install "$build" --prefix "$tmp/full" > /dev/null
android_cmake --install "$build" --prefix "$tmp/aar" --component aar > /dev/null
got=$(cd "$tmp/aar" && find . -type f -o -type l | sort | paste -sd' ')
[ "$got" = "./jni/x86_64/libKaImage.so ./jni/x86_64/libKaImageJni.so ./proguard.txt" ] ||
  fail "the aar component installs: $got"
for lib in "$tmp"/aar/jni/x86_64/*.so "$tmp"/full/lib/*.so; do
  if readelf -SW "$lib" | grep -E '\.symtab|\.debug_' > /dev/null; then fail "$lib is not stripped"; fi
done
for f in include/KaImage/IKaImgDecoder.h lib/cmake/KaImage/KaImageConfig.cmake lib/pkgconfig/kaimage.pc; do
  [ -f "$tmp/full/$f" ] || fail "the full install has no $f"
done

# --- the same for every ABI: the 16 KB flag, the sub-build's ABI --------------------
for abi in x86 arm64-v8a armeabi-v7a; do
  dir="$tmp/abi-$abi"
  configure "$dir" "$abi" -DKA_LIBJPEG_TURBO_SOURCE="$jpeg_src" > "$tmp/abi.log" 2>&1 ||
    { cat "$tmp/abi.log"; fail "$abi does not configure"; continue; }
  grep -q -- "-Wl,-z,max-page-size=16384" "$dir/build.ninja" || fail "$abi links without 16 KB pages"
  grep -q -- "-DANDROID_ABI=$abi" "$dir/build.ninja" || fail "$abi is not passed to libjpeg-turbo"
done

# --- the SIMD opt-out reaches the sub-build ---------------------------------------------
dir="$tmp/nosimd"
configure "$dir" x86_64 -DKA_LIBJPEG_TURBO_SOURCE="$jpeg_src" -DKA_REQUIRE_SIMD=OFF > "$tmp/nosimd.log" 2>&1 &&
  env -i HOME="$tmp" PATH="$tmp/path" cmake --build "$dir" --target ka_libjpeg_turbo >> "$tmp/nosimd.log" 2>&1 ||
  { cat "$tmp/nosimd.log"; fail "KA_REQUIRE_SIMD=OFF does not configure and build"; }
[ -f "$dir/libjpeg-turbo/standin-record.txt" ] && expect "$dir/libjpeg-turbo/standin-record.txt" REQUIRE_SIMD OFF
says "$tmp/nosimd.log" "libjpeg-turbo SIMD: not required" || fail "configure does not say SIMD is not required"

# --- a prebuilt prefix: SIMD read from its symbols, jpegint.h required --------------------
simd_prefix="$build/libjpeg-turbo"
configure "$tmp/prefix" x86_64 -DKA_LIBJPEG_TURBO_PREFIX="$simd_prefix" \
  -DKA_LIBJPEG_TURBO_SOURCE="$jpeg_src" > "$tmp/prefix.log" 2>&1 ||
  { cat "$tmp/prefix.log"; fail "a prefix with SIMD does not configure"; }
says "$tmp/prefix.log" "libjpeg-turbo SIMD: on \([0-9]+ SIMD routines" ||
  fail "configure does not say the prefix has SIMD"
! configure "$tmp/prefix-nojpegint" x86_64 -DKA_LIBJPEG_TURBO_PREFIX="$simd_prefix" > "$tmp/nojpegint.log" 2>&1 &&
  says "$tmp/nojpegint.log" "no jpegint.h of libjpeg-turbo 2.1.5" ||
  fail "a prefix without jpegint.h is not refused"
nosimd_prefix="$tmp/nosimd-prefix"
mkdir -p "$nosimd_prefix/lib" "$nosimd_prefix/include"
cp "$jpeg_src/standin/include/"* "$jpeg_src/jpegint.h" "$nosimd_prefix/include/"
echo 'int jsimd_can_idct_islow(void) { return 0; }' > "$tmp/jsimd_none.c"
cc -c -fPIC -o "$tmp/jsimd_none.o" "$tmp/jsimd_none.c"
ar rcs "$nosimd_prefix/lib/libjpeg.a" "$tmp/jsimd_none.o"
cp "$nosimd_prefix/lib/libjpeg.a" "$nosimd_prefix/lib/libturbojpeg.a"
! configure "$tmp/prefix-nosimd" x86_64 -DKA_LIBJPEG_TURBO_PREFIX="$nosimd_prefix" > "$tmp/p.log" 2>&1 &&
  says "$tmp/p.log" "libjpeg-turbo SIMD: off" || fail "a prefix without SIMD is not refused"
configure "$tmp/prefix-nosimd-ok" x86_64 -DKA_LIBJPEG_TURBO_PREFIX="$nosimd_prefix" \
  -DKA_REQUIRE_SIMD=OFF > "$tmp/p.log" 2>&1 && says "$tmp/p.log" "libjpeg-turbo SIMD: off" ||
  fail "a prefix without SIMD and KA_REQUIRE_SIMD=OFF does not configure saying SIMD is off"

# --- the version pin ------------------------------------------------------------------------
other="$tmp/libjpeg-turbo-3"
cp -r "$jpeg_src" "$other"
sed -i 's/^set(VERSION 2.1.5)/set(VERSION 3.0.1)/' "$other/CMakeLists.txt"
! configure "$tmp/v3" x86_64 -DKA_LIBJPEG_TURBO_SOURCE="$other" > "$tmp/v3.log" 2>&1 &&
  says "$tmp/v3.log" "is libjpeg-turbo 3.0.1; the decoder needs" ||
  fail "libjpeg-turbo 3.0.1 sources are not refused"

[ $status -eq 0 ] && echo "the Android branch configures, forwards, links, exports and installs as it should"
exit $status
