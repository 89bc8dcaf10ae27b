#!/usr/bin/env bash
# Remakes the limit fixtures in this folder: tiny files that declare a huge
# image (decompression bombs) and one damaged photo. Needs ImageMagick, cjpeg,
# jpegtran and python3 (tools/setup.sh installs the first three).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 32x32 plasma:fractal -seed 3 ppm:"$tmp/src.ppm"
cjpeg -progressive -sample 1x1 "$tmp/src.ppm" >"$tmp/p444.jpg"
convert "$tmp/src.ppm" -colorspace CMYK -interlace JPEG -quality 80 "$tmp/pcmyk.jpg"
cjpeg -sample 2x2 "$tmp/src.ppm" >"$tmp/b420.jpg"
jpegtran -arithmetic -progressive "$tmp/p444.jpg" >"$tmp/a444.jpg"

# Keeps every segment, gives the frame a new size, and keeps only the first
# two bytes of each scan's entropy-coded data.
bomb() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
src, dst, side = sys.argv[1], sys.argv[2], int(sys.argv[3])
d = open(src, 'rb').read()
out = bytearray(d[:2]); i = 2
while i < len(d):
    assert d[i] == 0xFF
    m = d[i + 1]
    if m == 0xD9:
        break
    n = (d[i + 2] << 8) | d[i + 3]
    seg = bytearray(d[i:i + 2 + n])
    if m in (0xC0, 0xC1, 0xC2, 0xC9, 0xCA):
        seg[5:9] = bytes([side >> 8, side & 255, side >> 8, side & 255])
    out += seg; i += 2 + n
    if m == 0xDA:
        j = i
        while not (d[j] == 0xFF and d[j + 1] not in (0x00,) and not 0xD0 <= d[j + 1] <= 0xD7):
            j += 1
        out += bytes(b for b in d[i:j] if b != 0xFF)[:2]
        i = j
out += b'\xff\xd9'
open(dst, 'wb').write(out)
PY
}

bomb "$tmp/p444.jpg" progressive_444_10000.jpg 10000
bomb "$tmp/pcmyk.jpg" progressive_cmyk_10000.jpg 10000
bomb "$tmp/b420.jpg" baseline_420_10000.jpg 10000
bomb "$tmp/a444.jpg" arithmetic_444_10000.jpg 10000

# A large flat photo, sequential and arithmetic-coded (SOF9): 36 MP in a few
# hundred bytes, far below what a Huffman-coded file of its size must hold,
# and a real image that must decode.
convert -size 6000x6000 xc:'#607080' ppm:"$tmp/flat.ppm"
cjpeg -arithmetic -sample 2x2 "$tmp/flat.ppm" >arithmetic_seq_420_6000.jpg

# A real photo (../exif/Canon_40D.jpg) with one AC Huffman symbol turned from
# run 0 / size 1 into run 0 / size 15, cut off halfway through its scan: it
# decodes with warnings into coefficients no encoder may write, so a lossless
# transform ends in "DCT coefficient out of range" after its markers are out.
python3 - ../exif/Canon_40D.jpg damaged_canon_40d.jpg <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
i, done = 2, False
while True:
    m, n = d[i + 1], (d[i + 2] << 8) | d[i + 3]
    if m == 0xC4:
        j = i + 4
        while j < i + 2 + n:
            total = sum(d[j + 1:j + 17])
            if d[j] >> 4 == 1 and not done:
                k = d.index(0x01, j + 17, j + 17 + total)
                d[k], done = 0x0F, True
            j += 17 + total
    if m == 0xDA:
        sos = i + 2 + n
        break
    i += 2 + n
open(sys.argv[2], 'wb').write(d[:sos + (len(d) - sos) // 2])
PY
