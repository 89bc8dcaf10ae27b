#!/usr/bin/env bash
# Regenerates the decoder's JPEG fixtures from ImageMagick's built-in "rose:"
# image (70 x 46) with cjpeg, ImageMagick and, for the CMYK/YCCK pair, a few
# lines against libjpeg. Needs cjpeg, ImageMagick and a C compiler with the
# libjpeg headers, all of which tools/setup.sh installs. The tests compare
# decodes of these files against djpeg at run time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
im=/usr/bin/convert

"$im" rose: "$tmp/rose.ppm"

# Subsampling, colour spaces and coding modes, all from the same pixels.
cjpeg -quality 85 -sample 1x1 "$tmp/rose.ppm" > "$here/s444.jpg"
cjpeg -quality 85 -sample 2x1 "$tmp/rose.ppm" > "$here/s422.jpg"
cjpeg -quality 85 -sample 2x2 "$tmp/rose.ppm" > "$here/s420.jpg"
cjpeg -quality 85 -sample 1x2 "$tmp/rose.ppm" > "$here/s440.jpg"
cjpeg -quality 85 -grayscale "$tmp/rose.ppm" > "$here/gray.jpg"
cjpeg -quality 85 -rgb "$tmp/rose.ppm" > "$here/rgb.jpg"
cjpeg -quality 85 -progressive "$tmp/rose.ppm" > "$here/progressive.jpg"
cjpeg -quality 85 -restart 3B "$tmp/rose.ppm" > "$here/restart.jpg"
"$im" rose: -quality 80 -sampling-factor 2x1 "$here/magick422.jpg"

# Odd sizes: partial MCUs at the right and bottom edges.
for size in 1x1 2x3 3x3 9x17 33x45; do
  "$im" rose: -resize "${size}!" "$tmp/odd.ppm"
  cjpeg -quality 90 -sample 2x2 "$tmp/odd.ppm" > "$here/odd_${size}.jpg"
done

# CMYK (Adobe transform 0) and YCCK (transform 2), stored inverted as
# Adobe's encoders store them.
"$im" rose: -colorspace CMYK -depth 8 "cmyk:$tmp/rose.cmyk"
cat > "$tmp/cmyk.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
    const int w = 70, h = 46;
    unsigned char px[70 * 46 * 4];
    FILE* in = fopen(argv[1], "rb");
    if (!in || fread(px, 1, sizeof px, in) != sizeof px) return 1;
    fclose(in);
    for (size_t i = 0; i < sizeof px; ++i) px[i] = 255 - px[i];
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, stdout);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, atoi(argv[2]) ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = px + c.next_scanline * w * 4;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return 0;
}
C
cc -O1 -o "$tmp/cmyk" "$tmp/cmyk.c" -ljpeg
"$tmp/cmyk" "$tmp/rose.cmyk" 0 > "$here/cmyk.jpg"
"$tmp/cmyk" "$tmp/rose.cmyk" 1 > "$here/ycck.jpg"

ls -l "$here"/*.jpg
