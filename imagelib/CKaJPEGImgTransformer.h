// The image library's lossless JPEG transformer.
#ifndef KAIMAGE_IMAGELIB_CKAJPEGIMGTRANSFORMER_H
#define KAIMAGE_IMAGELIB_CKAJPEGIMGTRANSFORMER_H

#include "KaApi.h"

#include "KaImageDefs.h"

// nTransformParam: the operation in bits 0-3, flags above.
enum KaTransformOp : int {
    KA_XFORM_NONE = 0,
    KA_XFORM_FLIP_LEFT_RIGHT = 1,
    KA_XFORM_FLIP_TOP_BOTTOM = 2,
    KA_XFORM_TRANSPOSE = 3,   // across the top-left to bottom-right diagonal
    KA_XFORM_TRANSVERSE = 4,  // across the top-right to bottom-left diagonal
    KA_XFORM_ROTATE_90 = 5,   // clockwise
    KA_XFORM_ROTATE_180 = 6,
    KA_XFORM_ROTATE_270 = 7,
    // Applies the transform that the EXIF Orientation tag (of the first EXIF
    // block) asks for, then sets every Orientation to 1 (IFD0 and IFD1 of
    // each EXIF APP1, tiff:Orientation of the XMP packet), updates the EXIF
    // pixel dimensions and turns each EXIF thumbnail the same way, whole (one
    // whose sides are not whole MCUs is decoded, turned and encoded anew).
    // An image whose sides are not whole MCUs is refused (KA_NOT_EXECUTE)
    // unless KA_XFORM_TRIM is given, rather than left with an unturned edge
    // strip. An image without EXIF or with Orientation 1 comes out with its
    // pixels untouched.
    KA_XFORM_NORMALIZE_ORIENTATION = 8,
};
constexpr int KA_XFORM_OP_MASK = 0xF;
constexpr int KA_XFORM_TRIM = 1 << 8;          // drop partial edge blocks that cannot move
constexpr int KA_XFORM_PERFECT = 1 << 9;       // fail rather than leave partial blocks
constexpr int KA_XFORM_GRAY = 1 << 10;         // keep only the luminance
constexpr int KA_XFORM_PROGRESSIVE = 1 << 11;  // write a progressive JPEG
constexpr int KA_XFORM_DROP_MARKERS = 1 << 12; // copy no APPn or COM segment

// One transformer owns its last output. One object serves one thread at a
// time.
class KA_API CKaJPEGImgTransformer {
public:
    CKaJPEGImgTransformer();

    // Transforms the inSize JPEG bytes of pSrc. width and height, when not 0,
    // must equal the JPEG's size; an unknown operation or flag is
    // KA_INVALID_PARAM. On success *ppDst names *pnDstLen bytes that
    // stay the transformer's until its next transform or its destruction; on
    // failure both outputs are left as they were and nothing is produced.
    virtual int TransformJpegToJpeg(const unsigned char* pSrc, int width, int height,
                                    int inSize, int nTransformParam, unsigned char** ppDst,
                                    int* pnDstLen);
    // Frees the last output early; a later transform makes a new one. Call
    // it once the output is copied: until then it is memory that an object
    // the app forgets to close would keep.
    virtual void ReleaseOutput();
    virtual ~CKaJPEGImgTransformer();

    CKaJPEGImgTransformer(const CKaJPEGImgTransformer&) = delete;
    CKaJPEGImgTransformer& operator=(const CKaJPEGImgTransformer&) = delete;

private:
    struct Impl;
    Impl* m_pImpl;
};

#endif  // KAIMAGE_IMAGELIB_CKAJPEGIMGTRANSFORMER_H
