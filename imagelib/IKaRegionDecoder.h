// Decodes rectangles of one large JPEG, made once from its bytes: what a
// zoomable viewer asks for. The decoder keeps a copy of the file and an
// index, never a decoded image: where MCU rows start after restart markers,
// or, for a single-scan Huffman file without them, the entropy decoder's
// state (bit position, DC predictors) at every MCU row, built once by the
// parallel entropy pass. With either, a region costs the rows it covers plus
// a row of context on either side; otherwise (progressive, arithmetic, CMYK)
// the rows above it are entropy-decoded and skipped.
//
// Every region is byte for byte the rectangle [floor(l / s), ceil(r / s)) x
// [floor(t / s), ceil(b / s)) of a full IKaImgDecoder::DecodePlanned at the
// same sample size s (no turn). The decoder is immutable once made: any
// number of threads may decode regions of it at once.
#ifndef KAIMAGE_IMAGELIB_IKAREGIONDECODER_H
#define KAIMAGE_IMAGELIB_IKAREGIONDECODER_H

#include <cstdint>

#include "KaApi.h"
#include "KaCancel.h"
#include "KaImageDefs.h"

struct KaRegion {
    // [nLeft, nRight) x [nTop, nBottom) in stored pixels; must lie inside
    // the image and hold at least one pixel.
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nRight = 0;
    int32_t nBottom = 0;
    // As KaDecodeRequest::nSampleSize: a power of two (rounded down), 1, 2,
    // 4 and 8 on the DCT scaler, above 8 halvings of the 1/8 decode.
    int32_t nSampleSize = 1;
};

class KA_API IKaRegionDecoder {
public:
    // Reads the header, checks the limits of a full-size decode and builds
    // the index. Codes as IKaImgDecoder::DecodeBufferHead; the copy of the
    // bytes and the index count against the memory budget (KA_OUT_OF_MEMORY).
    static int Create(const void* pData, int nDataLen, IKaRegionDecoder** ppDecoder);
    static int Destroy(IKaRegionDecoder** ppDecoder);  // deletes *ppDecoder, sets it to null

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Bytes the decoder holds between calls: the copy of the file and the index.
    virtual int64_t HeldBytes() const = 0;
    virtual int64_t IndexBytes() const = 0;
    // MCU rows a region can start decoding at (0: no index, regions skip the rows above).
    virtual int IndexedRows() const = 0;

    // Size of a region's pixels; KA_INVALID_PARAM for a region not inside the image.
    virtual int RegionSize(const KaRegion& region, int* pnWidth, int* pnHeight) const = 0;
    // Decodes the region's top-left nClipWidth x nClipHeight pixels (at
    // most its size) into pDst, rows nDstStride bytes apart, in
    // KA_CLR_RGBA8888 or KA_CLR_RGB565 (libjpeg's undithered RGB565 output:
    // the top bits of the RGBA decode). Working memory (row buffers, the
    // 1/8 area a halving reads) counts against the budget. pCancel may be
    // null; raised, the call ends with KA_CANCELLED.
    virtual int DecodeRegion(const KaRegion& region, int clrFormat, void* pDst, int nDstStride,
                             int nClipWidth, int nClipHeight, KaCancel* pCancel) const = 0;

protected:
    virtual ~IKaRegionDecoder() = default;
};

#endif  // KAIMAGE_IMAGELIB_IKAREGIONDECODER_H
