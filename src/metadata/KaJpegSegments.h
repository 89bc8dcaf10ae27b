// The marker-segment structure of a JPEG file: where its EXIF APP1 lies, where
// one would go, the frame size and where the first scan starts. Reads only;
// every length is checked against the input before it is used.
#ifndef KAIMAGE_SRC_KAJPEGSEGMENTS_H
#define KAIMAGE_SRC_KAJPEGSEGMENTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Another APP1 before the scan that carries orientation: a later "Exif\0\0"
// one (some writers leave two) or the XMP packet.
struct ExtraSegment {
    enum class Kind { kExif, kXmp };
    Kind kind = Kind::kExif;
    uint32_t start = 0;  // its 0xFF
    uint32_t end = 0;
    // The TIFF structure after "Exif\0\0", or the packet after the XMP name.
    uint32_t bodyOffset = 0;
    uint32_t bodyLength = 0;
};

// Extra segments kept track of; a file with more is hostile, and says so
// through extrasOverflow.
constexpr size_t kMaxExtraSegments = 32;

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
    // In file order, all after the EXIF APP1 above when they are Exif.
    std::vector<ExtraSegment> extras;
    bool extrasOverflow = false;
};

// Largest input looked at: offsets stay within a signed 32-bit count.
constexpr size_t kMaxJpegBytes = 0x7FFFFFFF;

// Fills layout from the n bytes at p. False when they are not a JPEG of the
// given scope; layout is then undefined. Safe on any input.
bool ParseJpeg(const uint8_t* p, size_t n, Scope scope, JpegLayout* layout);

}  // namespace kajpeg

#endif  // KAIMAGE_SRC_KAJPEGSEGMENTS_H
