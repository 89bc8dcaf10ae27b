#!/usr/bin/env bash
# Remakes gps_ii.jpg and gps_mm.jpg: two camera samples (little- and big-endian
# EXIF, both with a MakerNote) given a GPS position and the text tags the
# camera files lack, so every tag the EXIF API names occurs in both byte
# orders. Needs exiftool (tools/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")"
tags=(
  -GPSVersionID=2.2.0.0
  -GPSLatitude=41.4140 -GPSLatitudeRef=N
  -GPSLongitude=2.1525 -GPSLongitudeRef=E
  -GPSAltitude=152.5 -GPSAltitudeRef=0
  -GPSTimeStamp=13:45:07.5 -GPSDateStamp=2026:06:21
  -Artist='Ada Lovelace' -Copyright='(c) 2026 KaTest'
  -OffsetTimeOriginal=+02:00 -SubSecTimeOriginal=042
  -ExifIFD:UserComment='A sample comment'
  -IFD0:ImageWidth=100 -IFD0:ImageHeight=68
)
exiftool -q -o gps_ii.jpg "${tags[@]}" Canon_40D.jpg
exiftool -q -o gps_mm.jpg "${tags[@]}" -IFD0:ImageWidth=59 -IFD0:ImageHeight=100 Fujifilm_FinePix_E500.jpg
