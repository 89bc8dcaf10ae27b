// The image library's JPEG encoder.
#ifndef KAIMAGE_IMAGELIB_IKAIMGENCODER_H
#define KAIMAGE_IMAGELIB_IKAIMGENCODER_H

#include "KaApi.h"

#include "KaImageDefs.h"

// Encoded bytes handed out by EncodeBuffer; owned by the encoder until
// ReleaseEncodedData. The byte count is the third 32-bit word, the address
// follows it.
struct EncodedData {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nDataLen;
    unsigned char* pData;
};

// nEncodeParam bits:
//   0-7   JPEG quality 1..100; 0 means KA_ENC_DEFAULT_QUALITY
//   8-10  chroma subsampling: KA_ENC_SUBSAMP_* (0 means 4:2:0); ignored for
//         grey sources and NV21, which is always 4:2:0
//   12    progressive output
//   13    KA_ENC_NO_RESTART: no restart markers
//   14    KA_ENC_RESTART_ROWS: a restart marker every few whole MCU rows (at
//         least 64K pixels an interval), where the library's strip decoder
//         splits a file
//   16-31 a restart marker every N MCUs, N 1..65535
// At most one of bits 13, 14 and 16-31; none of them gives the library's
// default (docs/api.md). Progressive output has no markers: bit 14 or an
// interval with bit 12 is KA_INVALID_PARAM. Unused bits must be 0.
constexpr int KA_ENC_DEFAULT_QUALITY = 90;
constexpr int KA_ENC_QUALITY_MASK = 0xFF;
constexpr int KA_ENC_SUBSAMP_SHIFT = 8;
constexpr int KA_ENC_SUBSAMP_MASK = 0x7 << KA_ENC_SUBSAMP_SHIFT;
enum KaEncSubsamp : int {
    KA_ENC_SUBSAMP_DEFAULT = 0,
    KA_ENC_SUBSAMP_444 = 1,
    KA_ENC_SUBSAMP_422 = 2,
    KA_ENC_SUBSAMP_420 = 3,
    KA_ENC_SUBSAMP_GRAY = 4,
    KA_ENC_SUBSAMP_440 = 5,  // colour at half the height
};
constexpr int KA_ENC_PROGRESSIVE = 1 << 12;
constexpr int KA_ENC_NO_RESTART = 1 << 13;
constexpr int KA_ENC_RESTART_ROWS = 1 << 14;
constexpr int KA_ENC_RESTART_MCUS_SHIFT = 16;
constexpr int KA_ENC_RESTART_MCUS_MASK = static_cast<int>(0xFFFF0000u);

// An encoder keeps between calls only the records it has handed out and not
// had back: codec handles and spare buffers come from the library's own
// bounded cache for each call, and ReleaseEncodedData gives a record's bytes
// to it (docs/reliability.md), so release each record once it is copied.
// Baseline output is byte for byte tjCompress2's at the same settings and
// restart interval, and images of a megapixel or more are encoded in strips
// on the library's worker pool (KaImageThreads.h); the bytes never depend on
// the thread count.
// Progressive output carries no markers and is encoded on the calling thread.
class KA_API IKaImgEncoder {
public:
    static int Create(IKaImgEncoder** ppEncoder);
    static int Destroy(IKaImgEncoder** ppEncoder);  // deletes *ppEncoder, sets it to null

    // Worst-case encoded size for these settings, for EncodeBufferTo. Sides
    // above 65500 (beyond JPEG) give KA_INVALID_PARAM, more than kKaMaxPixels
    // pixels KA_OUT_OF_MEMORY, here and in every encode below.
    virtual int GetMaxEncodedSize(int clrFormat, int width, int height, int nEncodeParam,
                                  int* pnMaxSize) = 0;
    // Encodes into the caller's buffer of nDstCap bytes, which must hold the
    // worst case (GetMaxEncodedSize); a smaller one gives KA_INVALID_PARAM.
    virtual int EncodeBufferTo(const void* pSrc, int nSrcLen, int clrFormat, int width,
                               int height, int nEncodeParam, void* pDst, int nDstCap,
                               int* pnDstLen) = 0;
    // Encodes nSrcLen bytes of clrFormat pixels. KA_INVALID_PARAM for a side
    // that is not positive, an unknown format, bad nEncodeParam bits, or a
    // source shorter than the image; *ppData is set only on success.
    virtual int EncodeBuffer(const void* pSrc, int nSrcLen, int clrFormat, int width,
                             int height, int nEncodeParam, EncodedData** ppData) = 0;
    // Encodes into a file at pPath (UTF-8). A regular file, or nothing yet, in
    // a folder we may write is replaced atomically (a temporary beside it,
    // synced, renamed over it), symbolic links followed and kept, the old
    // file's permissions kept. A device, a pipe, a /proc/<pid>/fd link, or a
    // file whose folder we may not write is written in place through pPath.
    // KA_CREATE_FILE_FAILED when it cannot be created or opened (missing
    // folder, a folder at pPath, a file the caller may not write),
    // KA_WRITE_FILE_ERROR when a write or sync fails; the atomic way leaves
    // no partial file and the old one untouched.
    virtual int EncodeFile(const void* pSrc, int nSrcLen, int clrFormat, int width,
                           int height, int nEncodeParam, const char* pPath) = 0;
    // Frees the record that *ppData names (null is fine) and nulls the pointer.
    // A record this encoder does not hold (never handed out, or released
    // already) gives KA_INVALID_PARAM and is left alone. Destroy frees the
    // records never released.
    virtual int ReleaseEncodedData(EncodedData** ppData) = 0;

protected:
    virtual ~IKaImgEncoder() = default;
};

// Encodes width x height RGB 565 pixels (Android's RGB_565, little-endian,
// rows nStride bytes apart) with pEncoder->EncodeBuffer, after widening each
// channel to 8 bits as Android draws them (the top bits repeated below:
// (r << 3) | (r >> 2)). The widened copy counts against the memory budget.
// Codes and the record as EncodeBuffer's.
KA_API int KaEncodeRgb565(IKaImgEncoder* pEncoder, const void* pSrc, int nStride, int width, int height,
                   int nEncodeParam, EncodedData** ppData);

#endif  // KAIMAGE_IMAGELIB_IKAIMGENCODER_H
