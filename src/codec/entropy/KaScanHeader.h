// The markers of a single-scan 8-bit Huffman JPEG up to its scan: frame,
// tables, restart interval and the scan's components, with the MCU layout
// libjpeg-turbo derives from them. Anything else gives false, and so does
// anything libjpeg-turbo would warn about or refuse before the scan.
#ifndef KAIMAGE_SRC_CODEC_ENTROPY_KASCANHEADER_H
#define KAIMAGE_SRC_CODEC_ENTROPY_KASCANHEADER_H

#include <cstddef>
#include <cstdint>

#include "codec/entropy/KaHuffman.h"

namespace kacodec {

constexpr int kMaxScanComps = 4;
constexpr int kMaxMcuBlocks = 10;

struct ScanHeader {
    int width = 0;
    int height = 0;
    int frameComps = 0;
    int scanComps = 0;
    int restartInterval = 0;
    int mcusPerRow = 0;
    int mcuRows = 0;
    int64_t totalMcus = 0;
    int blocksInMcu = 0;
    int blockComp[kMaxMcuBlocks] = {};  // scan component of each block of an MCU
    const huff::Table* dcOf[kMaxMcuBlocks] = {};
    const huff::Table* acOf[kMaxMcuBlocks] = {};
    size_t scanStart = 0;  // first entropy-coded byte
    huff::Table dc[4];
    huff::Table ac[4];
};

// Fills *pOut (large: allocate it). A restart interval shorter than the
// image is refused too: such files have their own split at the markers.
bool ParseScanHeader(const uint8_t* p, size_t n, ScanHeader* pOut);

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_ENTROPY_KASCANHEADER_H
