// The image library's JPEG decoder.
#ifndef KAIMAGE_IMAGELIB_IKAIMGDECODER_H
#define KAIMAGE_IMAGELIB_IKAIMGDECODER_H

#include "KaApi.h"
#include "KaCancel.h"
#include "KaDecodePlan.h"
#include "KaImageDefs.h"

// Size of an encoded image: exactly two 32-bit integers.
struct ImageHeadInfo {
    int32_t nWidth;
    int32_t nHeight;
};

// Every call decodes with codec state of its own, made for that call, so
// nothing one image leaves behind (a Huffman table, say) reaches the next,
// and decoders on different threads share nothing. The decoder itself holds
// only its scale-down bound; one decoder serves one thread at a time.
//
// Decode targets: KA_CLR_GRAY8, KA_CLR_RGBA8888, KA_CLR_RGB888,
// KA_CLR_BGR888 and KA_CLR_BGRA8888 (alpha 255). KA_CLR_NV21 and unknown
// codes give KA_INVALID_PARAM. Grey, YCbCr at any sampling, RGB, baseline,
// progressive, arithmetic-coded and restart-marker JPEGs decode. CMYK and
// YCCK JPEGs decode too, taken as inverted (Adobe) CMYK: R = C * K / 255 on
// the stored values, with no colour management. 12-bit JPEGs give
// KA_INVALID_FILE.
//
// Limits (KaLimits.h), checked by every operation but IsJpegBuffer before
// anything is allocated: more pixels than the pixel cap, a Huffman-coded
// file with less entropy-coded data than its size needs (a decompression
// bomb), or a decode whose working memory would pass the memory budget give
// KA_OUT_OF_MEMORY; more scans than the scan limit give KA_INVALID_FILE.
// Memory running out inside the codec gives KA_OUT_OF_MEMORY too.
//
// Scaled-down decoding: the decoder picks the largest of the reduction
// factors 1/2, 3/8, 1/4 and 1/8 at which both scaled sides fit the bound
// (1024 x 1024 unless SetScaleDownBound says otherwise), or 1/8 when none
// fits. Scaled sides are those of the DCT scaler: ceil(side * factor).
// An image that already fits is scaled down all the same.
//
// Damaged data: a fatal decode error returns KA_INVALID_FILE and leaves the
// destination unspecified; a recoverable one (a truncated scan, corrupt
// entropy-coded data) decodes what is there and succeeds, as platform
// decoders do. What the data no longer holds comes out grey (blurred, in a
// progressive file that lost its later scans).
class KA_API IKaImgDecoder {
public:
    static int Create(IKaImgDecoder** ppDecoder);
    static int Destroy(IKaImgDecoder** ppDecoder);  // deletes *ppDecoder, sets it to null
    // True only when the JPEG header of the nDataLen bytes can be read.
    static bool IsJpegBuffer(const void* pData, int nDataLen);

    // Full width and height. KA_INVALID_PARAM for null or nDataLen <= 0,
    // KA_INVALID_FILE for unreadable data, and the limits above as for a
    // full-size decode to KA_CLR_RGBA8888, so no destination is made for a
    // file the decode would refuse.
    virtual int DecodeBufferHead(const void* pData, int nDataLen, ImageHeadInfo* pHead) = 0;
    // Bound of the scaled-down size; both sides must be positive.
    virtual int SetScaleDownBound(int nMaxWidth, int nMaxHeight) = 0;
    virtual int GetScaleDownBound(int* pnMaxWidth, int* pnMaxHeight) = 0;
    // Full-size decode into pDst, which holds width x height pixels of clrFormat.
    virtual int DecodeBuffer(const void* pData, int nDataLen, int clrFormat, void* pDst) = 0;
    // Scaled-down size for a full size. The third output (may be null)
    // receives the factor the decode applies, in eighths (4 = 1/2, 3 = 3/8,
    // 2 = 1/4, 1 = 1/8). For an image only a few pixels across, libjpeg-turbo
    // applies the largest of its factors that gives the same size, and that
    // one is reported (a 3 x 3 image at 1/2 is decoded at 5/8: 5).
    virtual int GetDecodeScaleDownHead(int nWidth, int nHeight, int clrFormat,
                                       int* pnScaledWidth, int* pnScaledHeight,
                                       int* pnScaleEighths) = 0;
    // Full-size decode into rows nDstStride bytes apart (at least width x bpp;
    // the whole span must fit a 32-bit signed byte count): KA_INVALID_PARAM
    // otherwise. Bytes between rows are not touched.
    virtual int DecodeBufferToStride(const void* pData, int nDataLen, int clrFormat,
                                     void* pDst, int nDstStride) = 0;
    // Scaled-down decode into pDst at exactly the size GetDecodeScaleDownHead
    // reports, rows packed. The outputs (each may be null) receive that
    // width, height and factor once the header has been read, even when the
    // decode then fails.
    virtual int DecodeImageScaleDown(const void* pData, int nDataLen, int clrFormat,
                                     int* pnScaledWidth, int* pnScaledHeight, void* pDst,
                                     int* pnScaleEighths) = 0;
    // DecodeBuffer and DecodeImageScaleDown (rows packed) for a destination
    // sized from an earlier read of the header: when the data now declares
    // another size than nWidth x nHeight (scaled, for the second), as data
    // that another thread changes in between may, KA_INVALID_PARAM and
    // nothing is written.
    virtual int DecodeBufferExpecting(const void* pData, int nDataLen, int clrFormat, void* pDst,
                                      int nWidth, int nHeight) = 0;
    virtual int DecodeImageScaleDownExpecting(const void* pData, int nDataLen, int clrFormat,
                                              void* pDst, int nWidth, int nHeight) = 0;

    // Plans a decode for a new bitmap (KaDecodePlan.h): the header, the EXIF
    // Orientation, the reduction and the result size, and the limits the
    // decode will check (so the memory for its working buffer counts too),
    // with the codes of DecodeBufferHead.
    virtual int PlanDecode(const void* pData, int nDataLen, const KaDecodeRequest* pRequest,
                           KaDecodePlan* pPlan) = 0;
    // Decodes as a plan of PlanDecode for the same bytes says, into pixels of
    // a 4-byte format (KA_CLR_RGBA8888 or KA_CLR_BGRA8888) rows nDstStride
    // bytes apart (0: packed), at exactly pPlan->nWidth x nHeight. Turns of
    // 90 degrees and reductions above 8 work in one intermediate buffer of the
    // DCT-scaled size, counted against the memory budget; the other turns
    // happen in place. A plan that does not fit the size the data declares
    // now gives KA_INVALID_PARAM and nothing is written.
    virtual int DecodePlanned(const void* pData, int nDataLen, const KaDecodePlan* pPlan,
                              int clrFormat, void* pDst, int nDstStride) = 0;
    // DecodePlanned, also for plans of KA_CLR_RGB565 (clrFormat must then be
    // it: libjpeg's RGB565 output with dither_mode JDITHER_NONE, or for a
    // turned, halved or exact-size plan the top bits of the RGBA result,
    // which are the same values) and with a cancel flag (may be null): a
    // raised flag ends the decode with KA_CANCELLED between MCU rows, the
    // destination then unspecified. With a flag the decode runs on one
    // thread, row by row, on the libjpeg API; its pixels are the same.
    virtual int DecodePlannedWith(const void* pData, int nDataLen, const KaDecodePlan* pPlan,
                                  int clrFormat, void* pDst, int nDstStride,
                                  KaCancel* pCancel) = 0;

protected:
    virtual ~IKaImgDecoder() = default;
};

#endif  // KAIMAGE_IMAGELIB_IKAIMGDECODER_H
