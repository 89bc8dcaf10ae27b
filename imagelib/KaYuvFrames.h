// Camera frames in the image library: JPEG encoding straight from the three
// planes a camera hands out (YUV 4:2:0 with row and pixel strides), and NV21
// rotation. Stateless functions: nothing is kept between calls, so any
// thread may call them at any time.
#ifndef KAIMAGE_IMAGELIB_KAYUVFRAMES_H
#define KAIMAGE_IMAGELIB_KAYUVFRAMES_H

#include "KaApi.h"

#include "KaImageDefs.h"

// One plane: samples nPixelStride bytes apart within a row, rows nRowStride
// bytes apart, every sample within the nLen bytes at pData. The planes of one
// image may overlap (interleaved chroma is two planes one byte apart).
struct KaYuvPlane {
    const unsigned char* pData;
    int64_t nLen;
    int nRowStride;
    int nPixelStride;
};

// KA_OK when every sample of a width x height 4:2:0 image lies inside its
// plane: Y with pixel stride 1, U and V with pixel stride 1 or 2, chroma
// (width + 1) / 2 x (height + 1) / 2, row strides at least a row's span.
// KA_INVALID_PARAM otherwise, and for sides that are not positive or
// beyond JPEG's 65500.
KA_API int KaCheckYuv420Planes(const KaYuvPlane* pY, const KaYuvPlane* pU,
                               const KaYuvPlane* pV, int width, int height);

// Encodes the planes (checked as above) with the encoder's nEncodeParam bits
// (IKaImgEncoder.h). The planes are 4:2:0, so the subsampling bits may ask
// for 4:2:0 or grey (Y alone) only; 4:4:4 and 4:2:2 are KA_INVALID_PARAM.
// On success *ppJpeg holds *pnJpegLen bytes, to be freed with KaFreeJpeg;
// on failure both are left alone. KA_OUT_OF_MEMORY above the pixel cap, or when
// the copies an odd size or interleaved chroma needs pass the memory budget
// (KaLimits.h).
KA_API int KaEncodeYuv420Planes(const KaYuvPlane* pY, const KaYuvPlane* pU,
                                const KaYuvPlane* pV, int width, int height, int nEncodeParam,
                                unsigned char** ppJpeg, int* pnJpegLen);
KA_API void KaFreeJpeg(unsigned char* pJpeg);

// Turns a width x height NV21 frame clockwise by nDegrees (90, 180 or 270)
// into pDst, which holds a whole frame (KaNV21FrameSize) and must not overlap
// pSrc; a quarter turn gives a height x width frame. KA_INVALID_PARAM, writing
// nothing, for null buffers, another angle, a side that is not positive or
// a frame beyond INT_MAX bytes; KA_OUT_OF_MEMORY when the two chroma work
// planes (half a frame) pass the memory budget or cannot be had.
KA_API int KaRotateNV21(const unsigned char* pSrc, int width, int height, int nDegrees,
                        unsigned char* pDst);

#endif  // KAIMAGE_IMAGELIB_KAYUVFRAMES_H
