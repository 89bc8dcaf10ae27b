#!/usr/bin/env bash
# Remakes alltags_ii.jpg and alltags_mm.jpg: ../reliability/small.jpg, its
# metadata stripped, given every EXIF tag of ExifInterface's list that
# exiftool writes (alltags.args: IFD0, Exif, GPS and Interoperability IFD)
# and a thumbnail (IFD1), one file in each byte order. Needs exiftool
# (tools/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
exiftool -q -o "$tmp/bare.jpg" -all= ../reliability/small.jpg
for order in ii mm; do
  rm -f "alltags_$order.jpg"
  exiftool -q -n -o "alltags_$order.jpg" -api ByteOrder="${order^^}" \
    "-ThumbnailImage<=../reliability/thumb.jpg" -@ alltags.args "$tmp/bare.jpg"
done
