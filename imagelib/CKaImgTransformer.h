// The image library's YUV frame transformer.
#ifndef KAIMAGE_IMAGELIB_CKAIMGTRANSFORMER_H
#define KAIMAGE_IMAGELIB_CKAIMGTRANSFORMER_H

#include "KaApi.h"

#include "KaImageDefs.h"

// Mirror directions. Any other value writes nothing.
enum MirrorDirection : int {
    KA_MIRROR_LEFT_RIGHT = 1,  // each row reversed: the selfie mirror
    KA_MIRROR_TOP_BOTTOM = 2,  // rows in reverse order
    KA_MIRROR_BOTH = 3,        // both of the above: a 180-degree turn
};

// Works on NV21 frames: a Y plane of width x height bytes, then interleaved
// V/U pairs at half resolution, odd sides rounded up (KaNV21FrameSize).
// Holds no state, so one object may serve several threads.
class KA_API CKaImgTransformer {
public:
    // Out of line, so test doubles can count objects.
    CKaImgTransformer();
    ~CKaImgTransformer();

    // Writes the mirrored frame of src into dst; both hold a whole frame and
    // must not overlap. KA_INVALID_PARAM, writing nothing, for null buffers,
    // a side that is not positive or an unknown direction.
    int MirrorYUVBuffer(unsigned char* src, int width, int height, MirrorDirection direction,
                        unsigned char* dst);

    // Byte size of a width x height frame, -1 when a side is not positive.
    static int64_t FrameSize(int width, int height) { return KaNV21FrameSize(width, height); }
};

#endif  // KAIMAGE_IMAGELIB_CKAIMGTRANSFORMER_H
