// Scripted stand-ins for CKaImgTransformer and CKaJPEGImgTransformer in the
// bridge unit tests: they record their arguments and every call (also into
// the shared event log, as "lib:..."), and do what the test scripted.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKETRANSFORMERS_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKETRANSFORMERS_H

#include <cstdint>
#include <optional>
#include <vector>

#include "CKaImgTransformer.h"
#include "CKaJPEGImgTransformer.h"

namespace fakes {

struct FakeMirror {
    // Scripted: bytes written to the start of dst, and the result.
    std::vector<uint8_t> writes;
    int result = 0;

    // Observed.
    int constructed = 0;
    int destroyed = 0;
    const void* lastDestroyed = nullptr;
    int calls = 0;
    const void* self = nullptr;
    int width = 0, height = 0;
    int direction = 0;
    std::vector<uint8_t> srcSeen;  // the first FrameSize bytes of src, when positive
};

struct FakeJpegTransformer {
    // Scripted.
    int result = KA_OK;
    bool touchOutputs = true;     // false: fail leaving both outputs alone
    std::vector<uint8_t> output;  // kept by the object, as the real one does
    bool reportNullData = false;     // hands out a null pointer with the length
    std::optional<int> reportedLen;  // reported instead of output.size()

    // Observed.
    int constructed = 0;
    int destroyed = 0;
    const void* lastDestroyed = nullptr;
    int calls = 0;
    int releaseOutputCalls = 0;
    const void* self = nullptr;
    int width = 0, height = 0, inSize = 0, param = 0;
    std::vector<uint8_t> srcSeen;  // inSize bytes of the source
    const unsigned char* handedOut = nullptr;
};

FakeMirror& Mirror();
FakeJpegTransformer& JpegTransformer();
void ResetTransformers();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKETRANSFORMERS_H
