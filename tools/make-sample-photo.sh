#!/usr/bin/env bash
# Makes the demo's embedded sample photo from a generated picture: a JPEG
# stored on its side as a camera held upright writes it (EXIF Orientation 6),
# with camera-like EXIF tags and an EXIF thumbnail of the stored pixels.
#
#   tools/make-sample-photo.sh [output.jpg]
#
# The result is committed; run this again only to change the picture.
# Needs ImageMagick (convert) and exiftool. Draws shapes only, so no font is
# needed and the output does not depend on the fonts installed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/java/tool/resources/com/qumbra/dtw/KaImageJI/tool/sample-photo.jpg}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The scene as a person sees it: 768 x 1024, upright. Every shape is
# asymmetric, so a wrong turn or mirror shows at a glance: the arrow points
# up, the sun is top right, the house stands on the left.
convert -size 768x1024 gradient:'#4a90d9-#cfe8ff' \
  -fill '#ffd23f' -draw 'circle 600,170 600,260' \
  -fill '#3c8d2f' -draw 'rectangle 0,760 767,1023' \
  -fill '#b5523b' -draw 'rectangle 90,560 330,760' \
  -fill '#7a2e1f' -draw 'polygon 70,560 210,430 350,560' \
  -fill '#ffffff' -draw 'rectangle 150,620 210,680' \
  -fill '#1b1b1b' -draw 'polygon 560,420 640,540 590,540 590,720 530,720 530,540 480,540' \
  -fill '#e04040' -draw 'rectangle 0,0 95,47' \
  -fill '#4040e0' -draw 'rectangle 0,976 47,1023' \
  "$WORK/upright.png"

# Stored as the sensor saw it: turned a quarter counter-clockwise, 1024 x 768
# (both sides multiples of 16, so every lossless turn is exact). Orientation 6
# tells a viewer to turn it a quarter clockwise again.
convert "$WORK/upright.png" -rotate -90 -strip -sampling-factor 2x2 -quality 85 "$WORK/stored.jpg"
convert "$WORK/stored.jpg" -resize 160x120 -strip -quality 75 "$WORK/thumb.jpg"

exiftool -q -overwrite_original -n \
  -Make='KaImage' -Model='Sample generator' -Software='tools/make-sample-photo.sh' \
  -Orientation=6 -XResolution=72 -YResolution=72 -ResolutionUnit=2 \
  -DateTimeOriginal='2024:05:01 12:00:00' -CreateDate='2024:05:01 12:00:00' \
  -ExifImageWidth=1024 -ExifImageHeight=768 -ColorSpace=1 \
  '-ThumbnailImage<='"$WORK/thumb.jpg" \
  "$WORK/stored.jpg"

mkdir -p "$(dirname "$OUT")"
cp "$WORK/stored.jpg" "$OUT"
echo "wrote $OUT ($(stat -c %s "$OUT") bytes)"
exiftool -s -Orientation -ImageSize -ThumbnailLength "$OUT"
