#!/usr/bin/env bash
# Installs what the build, the tests and the tools need, on Debian 12.
# Idempotent: only packages that are missing are installed. Prints one line
# per step; apt's output goes to $KA_LOG (build/logs/setup.log by default).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LOG="${KA_LOG:-}"
if [ -z "$LOG" ]; then
  mkdir -p "$ROOT/build/logs"
  LOG="$ROOT/build/logs/setup.log"
  : > "$LOG"
fi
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
all=("${host_pkgs[@]}" "${i386_pkgs[@]}")

# run "what" command...: into the log; on failure, its last lines.
run() {
  local what="$1"; shift
  echo "==== setup: $*" >> "$LOG"
  if ! "$@" >> "$LOG" 2>&1; then
    echo "setup: $what failed; last lines of $LOG:"
    tail -n 30 "$LOG"
    exit 1
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  run "adding the i386 architecture" $SUDO dpkg --add-architecture i386
  echo "setup: i386 packages enabled (dpkg --add-architecture i386)"
fi

missing=()
for p in "${all[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#all[@]} packages are installed"
  exit 0
fi

t0=$SECONDS
echo "setup: ${#missing[@]} of ${#all[@]} packages to install: ${missing[*]}"
printf 'setup: apt-get update ... '
run "apt-get update" $SUDO apt-get update -q
echo "done in $((SECONDS - t0)) s"
t1=$SECONDS
printf 'setup: apt-get install of %d packages (and what they need) ... ' "${#missing[@]}"
run "apt-get install" $SUDO env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
new=$(grep -oE '[0-9]+ newly installed' "$LOG" | tail -1 || true)
echo "done in $((SECONDS - t1)) s${new:+: $new}"
