// The marker-segment structure of a JPEG file: where its EXIF APP1 lies, where
// one would go, the frame size and where the first scan starts. Reads only;
// every length is checked against the input before it is used.
#ifndef KAIMAGE_SRC_KAJPEGSEGMENTS_H
#define KAIMAGE_SRC_KAJPEGSEGMENTS_H

#include <cstddef>
#include <cstdint>

namespace kajpeg {

enum class Scope {
    // SOI, the header segments, a frame header and a complete SOS header;
    // what follows the SOS header is not looked at (it is kept as it is).
    kWholeFile,
    // SOI and the segments before the first SOS or EOI. The input may stop
    // anywhere: a segment cut off by its end is ignored, so a prefix of a
    // file is enough.
    kHeadersOnly,
};

struct JpegLayout {
    // The first APP1 before the scan whose payload starts "Exif\0\0": from
    // its 0xFF to its end. Equal offsets when there is none.
    uint32_t exifStart = 0;
    uint32_t exifEnd = 0;
    bool hasExif = false;
    // The TIFF structure inside that segment (after "Exif\0\0").
    uint32_t tiffOffset = 0;
    uint32_t tiffLength = 0;
    // Where a new EXIF APP1 goes: after SOI, or after a leading JFIF APP0
    // and the APP0 extensions directly behind it.
    uint32_t insertPos = 2;
    bool hasFrame = false;
    int width = 0;
    int height = 0;
    uint8_t frameMarker = 0;  // SOF0..SOF15 of that frame header
    int precision = 0;        // its sample precision in bits
    bool hasScan = false;
    uint32_t scanPos = 0;  // the 0xFF of the first SOS
};

// Largest input looked at: offsets stay within a signed 32-bit count.
constexpr size_t kMaxJpegBytes = 0x7FFFFFFF;

// Fills layout from the n bytes at p. False when they are not a JPEG of the
// given scope; layout is then undefined. Safe on any input.
bool ParseJpeg(const uint8_t* p, size_t n, Scope scope, JpegLayout* layout);

}  // namespace kajpeg

#endif  // KAIMAGE_SRC_KAJPEGSEGMENTS_H
