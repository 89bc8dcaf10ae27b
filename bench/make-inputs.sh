#!/usr/bin/env bash
# Makes the benchmark inputs in <dir>, once: a 12-megapixel photo-like JPEG
# (4:2:0, quality 90), two with restart markers (below) and a 1920 x 1080
# NV21 frame of the same scene; and copies of the decompression bombs the
# limits tests use.
# Deterministic (fixed seed); nothing here is committed.
set -euo pipefail
dir="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$dir"
cd "$dir"
# The decompression bombs of the limits tests, for the peak-RSS harness.
mkdir -p bombs
cp "$root/tests/data/limits/"*_10000.jpg bombs/
# The small fixture of the forgotten-object loops: 8 KB, with EXIF.
cp "$root/tests/data/exif/gps_ii.jpg" small.jpg
# Restart-marker variants for the parallel decode: the same photo with a
# marker per MCU row (added losslessly), and a phone-style 4032 x 3024 one
# with a marker every 4 MCUs.
# Inputs of the decode goals table without markers, re-saved from the photo:
# an 8 MP 4:2:2 camera-style file, 4:4:4 q95 with optimised tables, 1 MP.
goal_inputs() {
  local t
  [ -s photo8mp-422.jpg ] && [ -s photo12mp-444-q95opt.jpg ] && [ -s photo1mp.jpg ] && return 0
  t=$(mktemp -d)
  djpeg -ppm photo12mp.jpg > "$t/photo.ppm"
  convert "$t/photo.ppm" -resize '3264x2448!' "ppm:$t/8mp.ppm"
  cjpeg -quality 90 -sample 2x1 "$t/8mp.ppm" > photo8mp-422.jpg
  cjpeg -quality 95 -sample 1x1 -optimize "$t/photo.ppm" > photo12mp-444-q95opt.jpg
  convert "$t/photo.ppm" -resize '1152x864!' "ppm:$t/1mp.ppm"
  cjpeg -quality 90 -sample 2x2 "$t/1mp.ppm" > photo1mp.jpg
  rm -rf "$t"
}
restart_inputs() {
  goal_inputs
  [ -s photo12mp-rows.jpg ] || jpegtran -copy all -restart 1 photo12mp.jpg > photo12mp-rows.jpg
  if [ ! -s phone12mp-4mcu.jpg ]; then
    local t
    t=$(mktemp -d)
    convert -seed 8 -size 2016x1512 plasma:fractal -resize '4032x3024!' \
      -attenuate 0.6 +noise Gaussian -blur 0x0.5 "ppm:$t/phone.ppm"
    cjpeg -quality 90 -sample 2x2 -restart 4B "$t/phone.ppm" > "$t/phone12mp-4mcu.jpg"
    mv "$t/phone12mp-4mcu.jpg" .
    rm -rf "$t"
  fi
}
if [ -s photo12mp.jpg ] && [ -s frame1080p.nv21 ]; then
  restart_inputs
  exit 0
fi

# 4288 x 2848 is a 12 MP camera size (3:2) whose sides are multiples of 16,
# so rotating it is lossless without trimming, and whose 1/4 scale is wider
# than 1024: the default scaled decode picks 1/8.
# Plasma gives smooth colour regions at several scales; noise and a slight
# blur give grain like a sensor's, so the entropy coder has real work.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -seed 8 -size 2144x1424 plasma:fractal -resize '4288x2848!' \
  -attenuate 0.6 +noise Gaussian -blur 0x0.5 "ppm:$tmp/photo.ppm"
cjpeg -quality 90 -sample 2x2 "$tmp/photo.ppm" > "$tmp/photo12mp.jpg"

# Full-range Y, Cb, Cr samples from ImageMagick (its YUV writer is unreliable
# at 8 bits), luma at full size and chroma at half, then packed as NV21.
convert "$tmp/photo.ppm" -resize '1920x1080!' -colorspace YCbCr -set colorspace sRGB \
  -depth 8 "rgb:$tmp/full.ycc"
convert "$tmp/photo.ppm" -resize '960x540!' -colorspace YCbCr -set colorspace sRGB \
  -depth 8 "rgb:$tmp/half.ycc"
python3 - "$tmp/full.ycc" "$tmp/half.ycc" "$tmp/frame1080p.nv21" <<'PY'
import sys
full = open(sys.argv[1], "rb").read()
half = open(sys.argv[2], "rb").read()
assert len(full) == 1920 * 1080 * 3 and len(half) == 960 * 540 * 3
vu = bytearray(960 * 540 * 2)
vu[0::2] = half[2::3]  # Cr (V) first: NV21
vu[1::2] = half[1::3]
open(sys.argv[3], "wb").write(full[0::3] + bytes(vu))
PY
mv "$tmp/photo12mp.jpg" "$tmp/frame1080p.nv21" .
restart_inputs
