#!/usr/bin/env bash
# Regenerates the strip decoder's fixtures: one deterministic picture
# (ImageMagick plasma with a fixed seed, plus grain) coded by cjpeg with
# restart markers at several intervals and samplings. Sizes are odd so the
# last MCU row and column are partial. The tests decode these with TurboJPEG
# at run time and compare.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert -seed 5 -size 150x197 plasma:fractal -attenuate 0.4 +noise Gaussian "ppm:$tmp/pic.ppm"

c() { cjpeg -quality 85 "$@" "$tmp/pic.ppm"; }
# sampling and restart interval (N: every N MCU rows; NB: every N MCUs)
c -sample 2x2 -restart 1    > "$here/s420_row.jpg"     # a marker per MCU row
c -sample 2x2 -restart 1B   > "$here/s420_1mcu.jpg"    # a marker per MCU
c -sample 2x2 -restart 2    > "$here/s420_2rows.jpg"   # every second row
c -sample 2x2 -restart 4B   > "$here/s420_4mcu.jpg"    # 10 MCUs a row: every 2nd row is a boundary
c -sample 2x2 -restart 15B  > "$here/s420_15mcu.jpg"   # longer than a row: every 3rd row
c -sample 2x1 -restart 1    > "$here/s422_row.jpg"
c -sample 1x2 -restart 1    > "$here/s440_row.jpg"
c -sample 1x1 -restart 3B   > "$here/s444_3mcu.jpg"    # 19 MCUs a row: every 3rd row
c -sample 4x1 -restart 1    > "$here/s411_row.jpg"
c -grayscale -restart 1     > "$here/gray_row.jpg"
c -rgb -restart 1           > "$here/rgb_row.jpg"
# Not for strips: no markers, progressive, arithmetic coding.
c -sample 2x2               > "$here/s420_none.jpg"
c -sample 2x2 -restart 1 -progressive > "$here/progressive_row.jpg"
c -sample 2x2 -restart 1 -arithmetic > "$here/arithmetic_row.jpg"
# Large enough (0.96 MP) for the decoder to split by itself: the JVM tests.
convert -seed 9 -size 600x400 plasma:fractal -resize '1200x800!' "ppm:$tmp/large.ppm"
cjpeg -quality 75 -restart 1 "$tmp/large.ppm" > "$here/large_420_row.jpg"
ls -l "$here"/*.jpg
