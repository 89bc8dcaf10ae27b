// NV21 mirroring behind CKaImgTransformer, with every implementation
// reachable by name so tests can hold each against the scalar one and the
// benchmark can compare them.
#ifndef KAIMAGE_SRC_KAMIRRORROWS_H
#define KAIMAGE_SRC_KAMIRRORROWS_H

#include <cstdint>

#include "CKaImgTransformer.h"

namespace kamirror {

enum class Path : int {
    kScalar,
    kSse2,
    kSsse3,
    kAvx2,
    // libyuv's MirrorPlane/MirrorUVPlane and CopyPlane. Debian's i386 build
    // has no vector rows for them, hence our own.
    kLibyuv,
};
constexpr Path kAllPaths[] = {Path::kScalar, Path::kSse2, Path::kSsse3, Path::kAvx2,
                              Path::kLibyuv};

const char* PathName(Path path);
// Built in and supported by this CPU.
bool PathAvailable(Path path);
// The path MirrorYUVBuffer takes, chosen once per process.
Path DefaultPath();

// Mirrors a whole NV21 frame. The caller has checked the arguments: sides
// positive, frame size within int, a known direction, src and dst apart.
// An unavailable path falls back to the scalar one.
void MirrorNV21(Path path, const uint8_t* src, int width, int height,
                MirrorDirection direction, uint8_t* dst);

}  // namespace kamirror

#endif  // KAIMAGE_SRC_KAMIRRORROWS_H
