#!/usr/bin/env bash
# Regenerates KaSelfTestJpeg.inc, the engine's built-in file: a 40 x 24
# gradient, 4:2:0 at quality 75 with a restart marker every 2 MCUs, without
# its JFIF segment. Deterministic: no randomness, cjpeg of libjpeg-turbo.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp/pic.ppm" <<'PY'
import math, sys
w, h = 40, 24
d = bytearray()
for y in range(h):
    for x in range(w):
        d += bytes([(x * 6 + y * 3) % 256, int(128 + 100 * math.sin(x / 3.0 + y / 5.0)),
                    (x * y * 2) % 256])
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + d)
PY
cjpeg -quality 75 -sample 2x2 -restart 2B "$tmp/pic.ppm" > "$tmp/pic.jpg"
python3 - "$tmp/pic.jpg" "$here/KaSelfTestJpeg.inc" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
assert b[2:4] == b'\xff\xe0'          # drop the JFIF APP0: it says nothing to the test
n = (b[4] << 8) | b[5]
b = b[:2] + b[4 + n:]
lines = ['// Made by make_selftest_jpeg.sh; do not edit.',
         'const unsigned char kSelfTestJpeg[%d] = {' % len(b)]
for i in range(0, len(b), 16):
    lines.append('    ' + ', '.join('0x%02x' % c for c in b[i:i + 16]) + ',')
lines.append('};')
open(sys.argv[2], 'w').write('\n'.join(lines) + '\n')
PY
