#!/usr/bin/env bash
# Installs what the build, the tests and the tools need, on Debian 12.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Packages per architecture. The i386 ones give the 32-bit target its JVM,
# codecs and logger (and valgrind its 32-bit ld.so symbols); the rest are
# host tools.
host_pkgs=(
  gcc-multilib g++-multilib cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  openjdk-17-jdk-headless
  libturbojpeg0-dev libjpeg62-turbo-dev libyuv-dev android-liblog-dev
  libgtest-dev libbenchmark-dev
  junit5 libturbojpeg-java libmetadata-extractor-java libjetbrains-annotations-java
  libjpeg-turbo-progs imagemagick libimage-exiftool-perl exiv2
  valgrind file binutils python3 proguard-cli gnuplot-nox
)
i386_pkgs=(
  openjdk-17-jdk-headless:i386
  libturbojpeg0-dev:i386 libjpeg62-turbo-dev:i386 libyuv-dev:i386 android-liblog-dev:i386
  libgtest-dev:i386 libbenchmark-dev:i386
  libc6-dbg:i386
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${host_pkgs[@]}" "${i386_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
