// Scripted stand-in for the image library's decoder in bridge unit tests:
// IKaImgDecoder's three static members and a decoder whose operations return
// what the test sets, record their arguments and log "dec:" events.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEDECODER_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEDECODER_H

#include <cstdint>
#include <vector>

#include "IKaImgDecoder.h"

namespace fakes {

struct FakeDecoderScript {
    // Scripted results.
    bool createFails = false;
    bool takeBufferFails = false;  // the library's KaTakeBuffer, which the bridge copies into
    bool isJpeg = true;
    int headResult = KA_OK;
    ImageHeadInfo head{4, 2};
    int decodeResult = KA_OK;
    std::vector<uint8_t> pixels;  // what a decode writes at the destination
    int scaledHeadResult = KA_OK;
    bool scaledHeadWrites = true;
    int scaledW = 2, scaledH = 1, scaledEighths = 4;
    int scaleDownResult = KA_OK;
    int planResult = KA_OK;
    KaDecodePlan plan;  // what PlanDecode reports (also on failure)
    int plannedResult = KA_OK;

    // Observations.
    IKaImgDecoder* createdWith = reinterpret_cast<IKaImgDecoder*>(1);  // *pp as Create found it
    IKaImgDecoder* destroyed = nullptr;
    int live = 0;  // decoders made and not yet destroyed
    std::vector<const void*> dataSeen;  // pData of every call, in order
    std::vector<std::vector<uint8_t>> bytesSeen;  // and the bytes it pointed at
    void* lastDst = nullptr;
    int scaledHeadArgs[3] = {};  // width, height, clrFormat
    int outputsOnEntry[3] = {-1, -1, -1};  // the three outputs as the bridge passed them
    KaDecodeRequest requestSeen;
    KaDecodePlan planSeen;  // as DecodePlanned was given it
    KaCancel* cancelSeen = nullptr;
    int plannedFormat = 0, plannedStride = -1;
    ImageHeadInfo expected{0, 0};  // the size a bounded decode was told to expect
};

// The one script of the test binary; reset by DecoderBridgeTest.
FakeDecoderScript& Decoder();
void ResetDecoder();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEDECODER_H
