// The image library's JPEG decoder.
#ifndef KAIMAGE_IMAGELIB_IKAIMGDECODER_H
#define KAIMAGE_IMAGELIB_IKAIMGDECODER_H

#include "KaImageDefs.h"

// Size of an encoded image: exactly two 32-bit integers.
struct ImageHeadInfo {
    int32_t nWidth;
    int32_t nHeight;
};

// One decoder owns one codec handle and nothing global, so decoders on
// different threads share nothing. One decoder serves one thread at a time.
//
// Scaled-down decoding: the decoder picks the largest of the reduction
// factors 1/2, 3/8, 1/4 and 1/8 at which both scaled sides fit the bound
// (1024 x 1024 unless SetScaleDownBound says otherwise), or 1/8 when none
// fits. Scaled sides are those of the DCT scaler: ceil(side * factor).
//
// Damaged data: a fatal decode error returns KA_INVALID_FILE and leaves the
// destination unspecified; a recoverable one (a truncated scan, say)
// decodes what is there and succeeds.
class IKaImgDecoder {
public:
    static int Create(IKaImgDecoder** ppDecoder);
    static int Destroy(IKaImgDecoder** ppDecoder);  // deletes *ppDecoder, sets it to null
    // True only when the JPEG header of the nDataLen bytes can be read.
    static bool IsJpegBuffer(const void* pData, int nDataLen);

    // Full width and height. KA_INVALID_PARAM for null or nDataLen <= 0,
    // KA_INVALID_FILE for unreadable data, KA_OUT_OF_MEMORY above kKaMaxPixels.
    virtual int DecodeBufferHead(const void* pData, int nDataLen, ImageHeadInfo* pHead) = 0;
    // Bound of the scaled-down size; both sides must be positive.
    virtual int SetScaleDownBound(int nMaxWidth, int nMaxHeight) = 0;
    virtual int GetScaleDownBound(int* pnMaxWidth, int* pnMaxHeight) = 0;
    // Full-size decode into pDst, which holds width x height pixels of clrFormat.
    virtual int DecodeBuffer(const void* pData, int nDataLen, int clrFormat, void* pDst) = 0;
    // Scaled-down size for a full size. The third output receives the chosen
    // factor in eighths (4 = 1/2, 3 = 3/8, 2 = 1/4, 1 = 1/8).
    virtual int GetDecodeScaleDownHead(int nWidth, int nHeight, int clrFormat,
                                       int* pnScaledWidth, int* pnScaledHeight,
                                       int* pnScaleEighths) = 0;
    // Full-size decode into rows nDstStride bytes apart (at least width x bpp).
    virtual int DecodeBufferToStride(const void* pData, int nDataLen, int clrFormat,
                                     void* pDst, int nDstStride) = 0;
    // Scaled-down decode into pDst at exactly the size GetDecodeScaleDownHead
    // reports; the outputs receive that width, height and factor.
    virtual int DecodeImageScaleDown(const void* pData, int nDataLen, int clrFormat,
                                     int* pnScaledWidth, int* pnScaledHeight, void* pDst,
                                     int* pnScaleEighths) = 0;

protected:
    virtual ~IKaImgDecoder() = default;
};

#endif  // KAIMAGE_IMAGELIB_IKAIMGDECODER_H
