// Placeholder until the mirror lands.
#include "CKaImgTransformer.h"

int CKaImgTransformer::MirrorYUVBuffer(unsigned char*, int, int, MirrorDirection, unsigned char*) {
    return KA_NOT_EXECUTE;
}
