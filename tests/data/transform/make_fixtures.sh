#!/usr/bin/env bash
# Remakes the lossless transformer's fixtures in this folder (canon_40d.jpg is
# a real sample, see NOTICE.md, and is only read). Needs ImageMagick, cjpeg,
# djpeg and jpegtran, and exiftool: tools/setup.sh installs them all.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# An upright scene that looks different under each of the eight orientations.
scene() {
  convert -size "$1" xc:'#3050a0' -fill '#f0d020' -draw 'rectangle 4,4 27,19' \
    -fill '#d03030' -draw 'polygon 40,30 60,44 40,44' -blur 0x1 -depth 8 ppm:-
}

scene 64x48 >"$tmp/up.ppm"
# 64 x 48 holds whole MCUs in every sampling, so every transform is perfect.
cjpeg -quality 90 -sample 2x2 "$tmp/up.ppm" >upright_420.jpg
cjpeg -quality 90 -sample 1x1 "$tmp/up.ppm" >upright_444.jpg
cjpeg -quality 90 -grayscale "$tmp/up.ppm" >upright_gray.jpg
# Partial MCUs on the right and at the bottom: for -trim and -perfect.
scene 61x45 | cjpeg -quality 90 -sample 2x2 >odd_61x45.jpg

# orientation_N.jpg stores the upright scene so that Orientation N turns it
# upright again, with a half-size thumbnail stored the same way, as cameras
# write them. The thumbnail is 4:4:4 so its MCUs stay whole when it turns.
stored_by=("" "" "-flip horizontal" "-rotate 180" "-flip vertical" "-transpose"
           "-rotate 270" "-transverse" "-rotate 90")
for n in 1 2 3 4 5 6 7 8; do
  out="orientation_$n.jpg"
  # shellcheck disable=SC2086
  jpegtran -perfect -copy none ${stored_by[$n]} upright_420.jpg >"$out"
  djpeg "$out" | convert - -resize 50% ppm:- | cjpeg -quality 85 -sample 1x1 >"$tmp/thumb.jpg"
  w=$(identify -format '%w' "$out")
  h=$(identify -format '%h' "$out")
  exiftool -q -overwrite_original -n -Orientation="$n" -ExifImageWidth="$w" \
    -ExifImageHeight="$h" '-ThumbnailImage<='"$tmp/thumb.jpg" "$out"
done

# The real sample, told it was shot turned a quarter.
exiftool -q -n -Orientation=6 -o canon_40d_orientation_6.jpg canon_40d.jpg
