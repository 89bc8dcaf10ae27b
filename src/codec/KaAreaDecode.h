// A rectangle of a JPEG at one DCT scale, decoded on the libjpeg API with
// the settings tjDecompress2 uses (JDCT_ISLOW, fancy upsampling), so its
// pixels are those of a whole decode at that scale, cut out. Only the
// columns around the rectangle are upsampled and converted (crop), and only
// its rows and a row of context are decoded when a restart index says where
// they start; otherwise the rows above are skipped (entropy-decoded only).
#ifndef KAIMAGE_SRC_KAAREADECODE_H
#define KAIMAGE_SRC_KAAREADECODE_H

#include <cstdint>

#include "KaCancel.h"
#include "codec/KaRestartScan.h"

namespace ka {

struct Area {
    int x, y, width, height;  // in the image at the DCT scale
};

// Decodes `area` of the nDataLen bytes at pData at eighths / 8 (1, 2, 4 or
// 8) into pDst, rows nStride bytes apart, in clrFormat: KA_CLR_RGBA8888,
// KA_CLR_BGRA8888 or KA_CLR_RGB565 (libjpeg's RGB565 output, undithered).
// bCmyk: the file holds CMYK or YCCK, converted as the decoder does. pScan,
// when not null, is a restart scan of the same bytes. Polls pCancel once
// every MCU row (KA_CANCELLED). Recoverable damage decodes what is there; a
// fatal error gives KA_INVALID_FILE (KA_OUT_OF_MEMORY when memory ran out);
// an area outside the scaled image gives KA_INVALID_PARAM.
int DecodeArea(const uint8_t* pData, int nDataLen, const RestartScan* pScan, int eighths,
               int clrFormat, bool bCmyk, const Area& area, uint8_t* pDst, int nStride,
               KaCancel* pCancel);

}  // namespace ka

#endif  // KAIMAGE_SRC_KAAREADECODE_H
