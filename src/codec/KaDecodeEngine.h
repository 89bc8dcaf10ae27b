// The library's one JPEG decode engine, on the libjpeg API. Every decode of
// pixels goes through it: whole files, restart-marker strips and the strips
// of the parallel decoder. A whole-file decode gives exactly the bytes of one
// tjDecompress2 call with no flags (its colour spaces, its choice of scale,
// libjpeg's defaults otherwise); between MCU rows it asks a progress hook
// whether to go on, and it can take its coefficients from a McuSource in
// place of libjpeg's own Huffman decoder.
#ifndef KAIMAGE_SRC_CODEC_KADECODEENGINE_H
#define KAIMAGE_SRC_CODEC_KADECODEENGINE_H

#include <atomic>
#include <cstdint>

#include "codec/KaMcuSource.h"

namespace kacodec {

// Besides the packed KA_CLR_* formats (RGB565 included): the stored C, M, Y,
// K of a CMYK or YCCK file, 4 bytes a pixel.
constexpr int kClrStoredCmyk = -1;

// Asked after each band of output rows (an MCU row or less).
class Progress {
public:
    // False stops the decode, which then returns KA_CANCELLED; rows already
    // written stay, the rest of the destination is untouched.
    virtual bool Continue(int nRowsDone, int nRows) = 0;

protected:
    ~Progress() = default;
};

// Where the pixels go: width x height of clrFormat, rows nPitch bytes apart.
struct Target {
    int clrFormat;
    uint8_t* pDst;
    int nPitch;
    int width;
    int height;
};

// The factor, in eighths, that tjDecompress2 applies when asked for
// width x height of a fullW x fullH image (its first factor that fits), or 0
// when that factor does not give exactly that size.
int TjFactorFor(int fullW, int fullH, int width, int height);

// As tjDecompress2 with no flags into the target: the factor TurboJPEG picks
// for the target's size, which must be exactly the size that factor gives
// (else KA_INVALID_PARAM, nothing written). Recoverable damage decodes what
// is there and counts as success; a fatal error gives KA_INVALID_FILE
// (KA_OUT_OF_MEMORY when memory ran out). pSource non-null: the coefficients
// come from it (a whole scan from MCU row 0 on) instead of the entropy data.
int DecodeSized(const void* pData, int nDataLen, const Target& target,
                Progress* pProgress = nullptr, McuSource* pSource = nullptr);

// The same at exactly eighths / 8, whatever TurboJPEG would pick for that
// size (it differs for images a few pixels across), and as djpeg: what
// follows the last row is not read, so damage there is no failure.
int DecodeAtEighths(const void* pData, int nDataLen, int eighths, const Target& target,
                    Progress* pProgress = nullptr, McuSource* pSource = nullptr);

// Output rows [nFirstRow, nFirstRow + target.height) of the decode at
// eighths / 8, whose width must be target.width; the rows above are skipped
// (jpeg_skip_scanlines: a McuSource is asked to skip their MCUs) and nothing
// after the last row is read.
int DecodeRowsAtEighths(const void* pData, int nDataLen, int eighths, int nFirstRow,
                        const Target& target, Progress* pProgress = nullptr,
                        McuSource* pSource = nullptr);

// One horizontal strip of a single-scan file, decoded as if the file ended
// after its MCU rows: the headers up to the end of the SOS segment with the
// frame height patched to the strip's, then the strip's entropy-coded bytes
// (none when a McuSource gives the coefficients), then EOI.
struct Strip {
    const uint8_t* pData;
    uint32_t nSofHeightPos;  // the frame's 2-byte height
    uint32_t nScanStart;     // first byte after the SOS segment
    uint32_t nDataStart;     // the strip's entropy-coded bytes (equal: none)
    uint32_t nDataEnd;
    int nFirstMarker;        // file number of the strip's first RSTn, which libjpeg calls RST0
    int nFrameHeight;        // pixel rows the strip's MCU rows cover
    int clrFormat;
    int eighths;
    McuSource* pSource;      // null: libjpeg's Huffman decoder on the bytes above
    uint8_t** ppRows;        // an output row each, ppRows[0 .. nRows)
    int nRows;
    const std::atomic<bool>* pStop;  // set by another strip that failed; may be null
    Progress* pProgress;             // asked as in a whole-file decode; may be null
};

// Decodes the strip; false on any warning or error, on a size other than
// nRows x the width the rows were made for, when *pStop was set or the
// progress hook said stop. A strip
// cannot reproduce damage as a whole-file decode would, so the caller then
// decodes the whole file.
bool DecodeStrip(const Strip& strip, int width);

// The decode_mcu hook checked against libjpeg's own decoder on a tiny
// built-in file, once per process: false when the libjpeg loaded at run time
// is not one the hook fits, and the paths that use it must not run.
bool HookWorks();

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_KADECODEENGINE_H
