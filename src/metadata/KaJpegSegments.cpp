/*
 * Walks the marker segments from SOI to the first SOS or EOI in one forward pass and records
 * offsets into the caller's bytes, copying none of them. ParseJpeg collects its findings in a
 * local JpegLayout and assigns that to the caller's only on success. Input that ends early is a
 * failure for kWholeFile, but for kHeadersOnly it is a success with what was found so far. APP1
 * segments beyond the first EXIF one go through AddExtra, which caps their number.
 */
#include "metadata/KaJpegSegments.h"

#include <cstring>

#include "metadata/KaJpegMarkers.h"

namespace kajpeg {
namespace {

constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP1 = 0xE1;

bool IsStandalone(uint8_t m) { return m == kTEM || IsRst(m); }

bool StartsWith(const uint8_t* p, size_t n, const char* text, size_t textLen) {
    return n >= textLen && std::memcmp(p, text, textLen) == 0;
}

// The name that opens the standard XMP packet's APP1 (not the extension's).
constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
constexpr size_t kXmpNameLen = sizeof kXmpName;

void AddExtra(JpegLayout* out, ExtraSegment::Kind kind, size_t segStart, size_t segEnd,
              size_t bodyOffset) {
    // At the cap the segment is dropped but parsing goes on; the flag tells the caller that the
    // list is incomplete.
    if (out->extras.size() == kMaxExtraSegments) {
        out->extrasOverflow = true;
        return;
    }
    ExtraSegment e;
    e.kind = kind;
    // The narrowing loses nothing, since ParseJpeg refuses input longer than kMaxJpegBytes.
    e.start = static_cast<uint32_t>(segStart);
    e.end = static_cast<uint32_t>(segEnd);
    e.bodyOffset = static_cast<uint32_t>(bodyOffset);
    e.bodyLength = static_cast<uint32_t>(segEnd - bodyOffset);
    out->extras.push_back(e);
}

}  // namespace

bool ParseJpeg(const uint8_t* p, size_t n, Scope scope, JpegLayout* layout) {
    if (p == nullptr || layout == nullptr || n > kMaxJpegBytes) return false;
    if (n < 2 || p[0] != 0xFF || p[1] != kSOI) return false;
    const bool whole = scope == Scope::kWholeFile;
    JpegLayout out;
    size_t pos = 2;
    bool firstSegment = true;
    bool inLeadingApp0 = false;  // still inside the JFIF APP0 run after SOI
    for (;;) {
        if (pos >= n) return whole ? false : (*layout = out, true);
        if (p[pos] != 0xFF) return false;  // bytes between segments
        while (pos < n && p[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= n) return whole ? false : (*layout = out, true);
        const uint8_t marker = p[pos++];
        // Extra fill bytes stay outside the segment: in FF FF E1 it starts at the second FF.
        const size_t segStart = pos - 2;  // the 0xFF right before the marker
        if (marker == 0x00 || marker == kSOI) return false;
        if (marker == kEOI) {
            if (whole) return false;  // no image
            *layout = out;
            return true;
        }
        // These have no length field, so the next marker follows at once.
        if (IsStandalone(marker)) continue;
        if (n - pos < 2) return whole ? false : (*layout = out, true);
        // Big-endian, counting its own two bytes but not the marker: 00 10 is 16, which leaves 14
        // bytes of payload.
        const size_t length = (static_cast<size_t>(p[pos]) << 8) | p[pos + 1];
        if (length < 2) return false;
        if (length > n - pos) return whole ? false : (*layout = out, true);
        const uint8_t* payload = p + pos + 2;
        const size_t payloadLen = length - 2;
        const size_t segEnd = pos + length;

        // Only a JFIF APP0 in first place opens the run. With length 16 its segEnd, and so
        // insertPos, is 20.
        if (marker == kAPP0 && (firstSegment ? StartsWith(payload, payloadLen, "JFIF\0", 5)
                                             : inLeadingApp0)) {
            inLeadingApp0 = true;
            out.insertPos = static_cast<uint32_t>(segEnd);
        } else {
            inLeadingApp0 = false;
        }
        firstSegment = false;

        if (marker == kAPP1 && StartsWith(payload, payloadLen, "Exif\0\0", 6)) {
            if (!out.hasExif) {
                out.hasExif = true;
                out.exifStart = static_cast<uint32_t>(segStart);
                out.exifEnd = static_cast<uint32_t>(segEnd);
                // Skips the two length bytes and the six of the EXIF name; the match above ensures
                // that payloadLen - 6 cannot wrap.
                out.tiffOffset = static_cast<uint32_t>(pos + 2 + 6);
                out.tiffLength = static_cast<uint32_t>(payloadLen - 6);
            } else {
                AddExtra(&out, ExtraSegment::Kind::kExif, segStart, segEnd, pos + 2 + 6);
            }
        } else if (marker == kAPP1 && StartsWith(payload, payloadLen, kXmpName, kXmpNameLen)) {
            AddExtra(&out, ExtraSegment::Kind::kXmp, segStart, segEnd, pos + 2 + kXmpNameLen);
        } else if (IsFrameHeader(marker) && !out.hasFrame) {
            // P, Y, X, Nf: the first frame header gives the size.
            if (payloadLen < 6) return false;
            out.hasFrame = true;
            out.frameMarker = marker;
            out.precision = payload[0];
            out.height = (payload[1] << 8) | payload[2];
            out.width = (payload[3] << 8) | payload[4];
        } else if (marker == kSOS) {
            // The length check above has already shown that the SOS header is complete.
            if (whole && !out.hasFrame) return false;
            out.hasScan = true;
            out.scanPos = static_cast<uint32_t>(segStart);
            *layout = out;
            return true;
        }
        pos = segEnd;
    }
}

}  // namespace kajpeg
