// Decode of a JPEG with restart markers in horizontal strips, one libjpeg
// decompressor per strip, on the library's worker pool. Gives exactly the
// bytes of one tjDecompress2 call with the same arguments (no flags).
#ifndef KAIMAGE_SRC_KASTRIPDECODER_H
#define KAIMAGE_SRC_KASTRIPDECODER_H

#include <cstdint>

#include "codec/KaDecodeEngine.h"

namespace ka {

// Decodes the nDataLen bytes at pData in clrFormat (a packed KA_CLR_* code)
// into width x height pixels at pDst, rows nPitch bytes apart; width and
// height are the full size or one of TurboJPEG's scaled sizes.
//
// nStrips 0 lets the decoder choose: as many strips as worker threads
// (ka::GetWorkerCount()) and row boundaries allow, and none where the image
// (at full size, whatever the scale) is too small for splitting to pay. Any
// other value asks for that many strips, fewer when the file has fewer
// boundaries, run on at most that many threads.
//
// Strips count against the memory budget (KaLimits.h), with nOtherBytes that
// the caller holds for the call besides: fewer strips, down to one, rather
// than pass it.
//
// Returns the number of strips decoded, or 0 when the file is not one this
// path takes (no restart markers on whole MCU rows, progressive, arithmetic,
// CMYK, damaged: libjpeg warned) or the image is too small; pDst then holds
// anything, and the caller decodes as it would otherwise. pProgress is asked
// between the strips' MCU rows, from their threads one at a time; when it
// says stop, -1.
int DecodeInStrips(const void* pData, int nDataLen, int clrFormat, uint8_t* pDst, int width,
                   int nPitch, int height, int nStrips, int64_t nOtherBytes = 0,
                   kacodec::Progress* pProgress = nullptr);

}  // namespace ka

#endif  // KAIMAGE_SRC_KASTRIPDECODER_H
