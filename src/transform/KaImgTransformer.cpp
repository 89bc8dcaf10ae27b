#include "CKaImgTransformer.h"

#include <climits>

#include "transform/KaMirrorRows.h"

CKaImgTransformer::CKaImgTransformer() = default;
CKaImgTransformer::~CKaImgTransformer() = default;

int CKaImgTransformer::MirrorYUVBuffer(unsigned char* src, int width, int height,
                                       MirrorDirection direction, unsigned char* dst) {
    if (src == nullptr || dst == nullptr) return KA_INVALID_PARAM;
    // Larger frames cannot come from a Java array, and the row arithmetic
    // stays within int below this.
    const int64_t size = FrameSize(width, height);
    if (size <= 0 || size > INT_MAX) return KA_INVALID_PARAM;
    if (direction != KA_MIRROR_LEFT_RIGHT && direction != KA_MIRROR_TOP_BOTTOM &&
        direction != KA_MIRROR_BOTH) {
        return KA_INVALID_PARAM;
    }
    kamirror::MirrorNV21(kamirror::DefaultPath(), src, width, height, direction, dst);
    return KA_OK;
}
