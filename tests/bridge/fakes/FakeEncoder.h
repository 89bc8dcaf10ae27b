// Scripted stand-in for the image library's encoder in bridge unit tests:
// IKaImgEncoder::Create hands out a FakeEncoder that follows the script and
// records what it was given.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEENCODER_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "IKaImgEncoder.h"

namespace fakes {

struct FakeEncoderState {
    // Scripted results.
    bool createGivesNull = false;
    int encodeResult = KA_OK;
    bool encodeGivesNoRecord = false;  // success without a record
    std::vector<uint8_t> encoded = {0xFF, 0xD8, 0x11, 0x22, 0x33, 0xFF, 0xD9};
    int fileResult = KA_OK;

    // Observations.
    int createCalls = 0;
    int destroyCalls = 0;
    int encodeBufferCalls = 0;
    int encodeFileCalls = 0;
    int releaseCalls = 0;
    int outstandingRecords = 0;
    bool releasedForeignRecord = false;  // given a record it did not hand out
    IKaImgEncoder* lastCreated = nullptr;
    IKaImgEncoder* lastDestroyed = nullptr;

    // Arguments of the last EncodeBuffer or EncodeFile.
    const void* pSrc = nullptr;
    int nSrcLen = 0;
    int clrFormat = 0;
    int width = 0;
    int height = 0;
    int nEncodeParam = 0;
    std::string path;
    std::vector<uint8_t> src;  // the nSrcLen bytes it was handed
};

// The one script of the test binary; reset by each encoder test.
FakeEncoderState& Encoder();
void ResetEncoder();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEENCODER_H
