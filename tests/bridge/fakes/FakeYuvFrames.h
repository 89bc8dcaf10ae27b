// Scripted stand-ins for the image library's camera-frame functions
// (KaYuvFrames.h) in bridge unit tests: they record what they were given
// (also as "lib:..." events) and answer what the test scripted.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEYUVFRAMES_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEYUVFRAMES_H

#include <cstdint>
#include <vector>

#include "KaYuvFrames.h"

namespace fakes {

struct FakeYuvFrames {
    // Scripted.
    int encodeResult = KA_OK;
    std::vector<uint8_t> encoded = {0xFF, 0xD8, 0x42, 0xFF, 0xD9};
    int rotateResult = KA_OK;

    // Observed.
    int encodeCalls = 0;
    KaYuvPlane planes[3] = {};
    std::vector<uint8_t> planeBytes[3];  // each plane's nLen bytes, copied during the call
    int width = 0, height = 0, nEncodeParam = 0;
    int outstandingJpegs = 0;  // handed out and not freed
    int rotateCalls = 0;
    int degrees = 0;
    const unsigned char* rotateSrc = nullptr;
    unsigned char* rotateDst = nullptr;
};

FakeYuvFrames& YuvFrames();
void ResetYuvFrames();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEYUVFRAMES_H
