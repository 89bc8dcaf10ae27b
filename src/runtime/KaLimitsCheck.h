// What a JPEG's marker structure says about the work it asks for, and the
// checks of a call against the limits (KaLimits.h). Reads only; safe on any
// input. One walk serves every caller: the decoder and the transformer check
// their input with it, and the transformer checks its output.
#ifndef KAIMAGE_SRC_KALIMITSCHECK_H
#define KAIMAGE_SRC_KALIMITSCHECK_H

#include <cstddef>
#include <cstdint>

#include "KaLimits.h"

namespace kalimits {

constexpr int kMaxComponents = 10;  // libjpeg's MAX_COMPONENTS
// What every call counts first: tables, codec state and allocator slack,
// whatever the image.
constexpr int64_t kFixedBytes = int64_t{1} << 20;

struct JpegStructure {
    // The first frame header (SOF0 to SOF15).
    bool hasFrame = false;
    uint8_t frameMarker = 0;
    int width = 0;
    int height = 0;
    int nComps = 0;
    int h[kMaxComponents] = {};
    int v[kMaxComponents] = {};
    int maxH = 1;
    int maxV = 1;
    bool progressive = false;
    bool arithmetic = false;
    // SOS segments before EOI or the end of the data, and the components the
    // first one codes: fewer than the frame's means a multi-scan file.
    int32_t scans = 0;
    int firstScanComps = 0;
    // Bytes of entropy-coded data over all scans.
    uint64_t entropyBytes = 0;
    // The walk met EOI (rather than the end of the data).
    bool hasEoi = false;
};

// Walks the marker segments of the n bytes at p, skipping entropy-coded data
// as libjpeg does (FF 00 and RSTn are data, fill bytes and stray bytes
// between segments are skipped), up to EOI or the end of the data. False
// when the data does not start with SOI or a segment is malformed before
// the first scan; a segment cut off later ends the walk.
bool WalkJpeg(const uint8_t* p, size_t n, JpegStructure* out);

// A complete JPEG: a frame header, at least one scan with entropy-coded
// data, and EOI.
bool IsCompleteJpeg(const uint8_t* p, size_t n);

// Bytes of every DCT coefficient of the image, as libjpeg holds them
// (whole MCUs, 64 two-byte values a block).
int64_t CoefficientBytes(const JpegStructure& s);

// Least entropy-coded data a Huffman-coded image can hold: one bit per 16
// blocks, a sixteenth of the real minimum (the first DC scan alone codes
// every block with at least one bit).
constexpr int kBlocksPerFloorBit = 16;
uint64_t EntropyFloorBytes(const JpegStructure& s);

// Checks shared by every operation: the pixel cap (KA_OUT_OF_MEMORY), the
// entropy floor of a Huffman-coded file (KA_OUT_OF_MEMORY: a bomb) and the
// scan limit (KA_INVALID_FILE).
int CheckInput(const JpegStructure& s, const KaLimits& limits);

// A decode to outW x outH pixels (the full or a scaled-down size) with
// nExtraBytes of intermediate buffers of our own: the coefficient buffer of
// a multi-scan file, row buffers, and those, against the budget.
int CheckDecode(const JpegStructure& s, const KaLimits& limits, int outW, int outH,
                int64_t nExtraBytes);

// A lossless transform of nSrcBytes: every coefficient, twice when the
// operation needs a second set (bWorkspace: flips top-bottom, turns,
// transpositions), and the markers copied from the input.
int CheckTransform(const JpegStructure& s, const KaLimits& limits, bool bWorkspace,
                   uint64_t nSrcBytes);

}  // namespace kalimits

#endif  // KAIMAGE_SRC_KALIMITSCHECK_H
