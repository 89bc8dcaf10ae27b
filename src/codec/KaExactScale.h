// A decode at exactly the DCT scale asked for. tjDecompress2 takes a size,
// not a factor, and applies the largest factor that gives no more than that
// size; for an image only a few pixels across that is a larger factor than
// the one meant (a 3 x 3 image asked at 1/2 decodes at 5/8), whose pixels
// differ from what libjpeg gives at 1/2 (djpeg -scale 1/2).
#ifndef KAIMAGE_SRC_KAEXACTSCALE_H
#define KAIMAGE_SRC_KAEXACTSCALE_H

#include <cstdint>

namespace ka {

// Whether tjDecompress2, asked for the size of fullW x fullH at eighths / 8,
// applies that very factor.
bool TjAppliesScale(int fullW, int fullH, int eighths);

// Decodes the nDataLen bytes at pData at eighths / 8 with libjpeg, into 4
// bytes a pixel (KA_CLR_RGBA8888, KA_CLR_BGRA8888, or the stored C, M, Y, K
// for bCmyk), rows nPitch bytes apart. width x height must be the scaled size
// the data declares, else KA_INVALID_PARAM and nothing is written. As the
// TurboJPEG decode: libjpeg's defaults otherwise, recoverable damage decodes
// what is there, a fatal error gives KA_INVALID_FILE (KA_OUT_OF_MEMORY when
// memory ran out).
int DecodeAtScale(const void* pData, int nDataLen, int eighths, int clrFormat, bool bCmyk,
                  uint8_t* pDst, int nPitch, int width, int height);

}  // namespace ka

#endif  // KAIMAGE_SRC_KAEXACTSCALE_H
