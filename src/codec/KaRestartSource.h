// A libjpeg source over MCU rows of a restart-marker file: the headers up to
// the end of SOS with the frame height of those rows, then their
// entropy-coded bytes, then EOI. Pieces of the caller's buffer are handed out
// as they are, so a decode of a few rows reads only their bytes.
#ifndef KAIMAGE_SRC_KARESTARTSOURCE_H
#define KAIMAGE_SRC_KARESTARTSOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "codec/KaRestartScan.h"

namespace ka {

struct RestartSource {
    jpeg_source_mgr pub;
    const uint8_t* pData;
    uint32_t sofHeightPos;
    uint32_t scanStart;
    uint32_t dataStart;
    uint32_t dataEnd;
    int firstMarker;  // global number of the first marker, which libjpeg expects as RST0
    int piece;
    JOCTET height[2];
};

// Sets up pSource for MCU rows [nStartRow, nEndRow) of the file scan was
// made of (nStartRow a multiple of scan.BoundaryStep()), and installs it in
// cinfo.
void UseRestartSource(j_decompress_ptr cinfo, const RestartScan& scan, const uint8_t* pData,
                      int nStartRow, int nEndRow, RestartSource* pSource);

}  // namespace ka

#endif  // KAIMAGE_SRC_KARESTARTSOURCE_H
