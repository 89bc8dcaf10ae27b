#!/usr/bin/env bash
# Regenerates the fixtures of the decode engine and the parallel decoder:
# one deterministic picture (ImageMagick plasma with a fixed seed, plus
# grain) coded by cjpeg without restart markers, in every sampling, at
# several qualities, with standard and optimised Huffman tables. Sides are
# odd so the last MCU row and column are partial. The tests decode these
# with TurboJPEG at run time and compare; damaged variants are made by the
# tests from s420_q85.jpg.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 171x203 plasma:fractal -attenuate 0.4 +noise Gaussian "ppm:$tmp/pic.ppm"

c() { cjpeg "$@" "$tmp/pic.ppm"; }
c -quality 85 -sample 2x2             > "$here/s420_q85.jpg"
c -quality 85 -sample 2x1             > "$here/s422_q85.jpg"
c -quality 85 -sample 1x2             > "$here/s440_q85.jpg"
c -quality 85 -sample 1x1             > "$here/s444_q85.jpg"
c -quality 85 -sample 4x1             > "$here/s411_q85.jpg"
c -quality 85 -grayscale              > "$here/gray_q85.jpg"
c -quality 85 -rgb                    > "$here/rgb_q85.jpg"
c -quality 50 -sample 2x2             > "$here/s420_q50.jpg"
c -quality 100 -sample 2x2            > "$here/s420_q100.jpg"
c -quality 95 -sample 1x1 -optimize   > "$here/s444_q95_opt.jpg"
c -quality 90 -sample 2x2 -optimize   > "$here/s420_q90_opt.jpg"
c -quality 75 -sample 2x1 -optimize   > "$here/s422_q75_opt.jpg"
# Large enough (1.4 MP) for the decoder to split by itself: the JVM tests.
convert -seed 11 -size 700x500 plasma:fractal -resize '1400x1000!' -attenuate 0.5 +noise Gaussian "ppm:$tmp/large.ppm"
cjpeg -quality 75 -sample 2x2 "$tmp/large.ppm" > "$here/large_420_none.jpg"
ls -l "$here"/*.jpg
