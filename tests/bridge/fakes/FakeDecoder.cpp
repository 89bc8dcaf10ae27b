/*
 * Implements the decoder interface without decoding anything: results come from one shared script,
 * and arguments go back into it for the test to check. Create hands out a decoder that holds no
 * state of its own, so everything a test sets or reads goes through Decoder(). Each operation logs
 * a "dec:" event, and those that examine the input also keep its pointer and a copy of its bytes.
 * A test sets the script first, runs the bridge, then reads the observations.
 */
#include "FakeDecoder.h"

#include <cstring>
#include <new>
#include <string>

#include "FakeJni.h"

namespace fakes {

FakeDecoderScript& Decoder() {
    static FakeDecoderScript script;
    return script;
}

void ResetDecoder() {
    // The live count is replaced too, so decoders must be destroyed before a reset; one that
    // outlives it would take live from 0 to -1.
    Decoder() = FakeDecoderScript();
}

}  // namespace fakes

namespace {

void See(const void* pData, int nDataLen) {
    fakes::FakeDecoderScript& s = fakes::Decoder();
    s.dataSeen.push_back(pData);
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // The bytes are copied because the caller may free its buffer before the test looks. A zero or
    // negative length records an empty entry, which keeps bytesSeen in step with dataSeen.
    s.bytesSeen.emplace_back(p, p + (nDataLen > 0 ? nDataLen : 0));
}

void WritePixels(void* pDst) {
    fakes::FakeDecoderScript& s = fakes::Decoder();
    s.lastDst = pDst;
    // The amount written is the size of the scripted pixels, whatever the image size or format, so
    // a test must not script more bytes than the destination holds.
    if (pDst != nullptr && !s.pixels.empty()) std::memcpy(pDst, s.pixels.data(), s.pixels.size());
}

class FakeDecoder final : public IKaImgDecoder {
public:
    int DecodeBufferHead(const void* pData, int nDataLen, ImageHeadInfo* pHead) override {
        fakes::RecordEvent("dec:DecodeBufferHead " + std::to_string(nDataLen));
        See(pData, nDataLen);
        const fakes::FakeDecoderScript& s = fakes::Decoder();
        // On a scripted failure the caller's head keeps its old contents.
        if (s.headResult == KA_OK) *pHead = s.head;
        return s.headResult;
    }
    int SetScaleDownBound(int, int) override {
        fakes::RecordEvent("dec:SetScaleDownBound");
        return KA_OK;
    }
    int GetScaleDownBound(int*, int*) override {
        fakes::RecordEvent("dec:GetScaleDownBound");
        return KA_OK;
    }
    int DecodeBuffer(const void* pData, int nDataLen, int clrFormat, void* pDst) override {
        fakes::RecordEvent("dec:DecodeBuffer " + std::to_string(clrFormat));
        See(pData, nDataLen);
        WritePixels(pDst);
        return fakes::Decoder().decodeResult;
    }
    int GetDecodeScaleDownHead(int nWidth, int nHeight, int clrFormat, int* pnW, int* pnH,
                               int* pnE) override {
        fakes::RecordEvent("dec:GetDecodeScaleDownHead " + std::to_string(nWidth) + "x" +
                           std::to_string(nHeight) + " " + std::to_string(clrFormat));
        fakes::FakeDecoderScript& s = fakes::Decoder();
        s.scaledHeadArgs[0] = nWidth;
        s.scaledHeadArgs[1] = nHeight;
        s.scaledHeadArgs[2] = clrFormat;
        // Read before the writes below, so the test sees what the bridge had put there. The
        // script's initial -1 values show that no call has got this far.
        s.outputsOnEntry[0] = *pnW;
        s.outputsOnEntry[1] = *pnH;
        s.outputsOnEntry[2] = *pnE;
        // With scaledHeadWrites off, the call can report KA_OK and still leave the outputs alone.
        if (s.scaledHeadResult == KA_OK && s.scaledHeadWrites) {
            *pnW = s.scaledW;
            *pnH = s.scaledH;
            *pnE = s.scaledEighths;
        }
        return s.scaledHeadResult;
    }
    int DecodeBufferToStride(const void*, int, int, void*, int) override {
        fakes::RecordEvent("dec:DecodeBufferToStride");
        return KA_NOT_EXECUTE;
    }
    int DecodeImageScaleDown(const void* pData, int nDataLen, int clrFormat, int* pnW, int* pnH,
                             void* pDst, int* pnE) override {
        fakes::RecordEvent("dec:DecodeImageScaleDown " + std::to_string(clrFormat));
        See(pData, nDataLen);
        fakes::FakeDecoderScript& s = fakes::Decoder();
        s.outputsOnEntry[0] = *pnW;
        s.outputsOnEntry[1] = *pnH;
        s.outputsOnEntry[2] = *pnE;
        WritePixels(pDst);
        return s.scaleDownResult;
    }
    int PlanDecode(const void* pData, int nDataLen, const KaDecodeRequest* pRequest,
                   KaDecodePlan* pPlan) override {
        fakes::RecordEvent("dec:PlanDecode " + std::to_string(nDataLen));
        See(pData, nDataLen);
        fakes::FakeDecoderScript& s = fakes::Decoder();
        s.requestSeen = *pRequest;
        *pPlan = s.plan;
        return s.planResult;
    }
    int DecodePlanned(const void* pData, int nDataLen, const KaDecodePlan* pPlan, int clrFormat,
                      void* pDst, int nDstStride) override {
        // Forwarding with a null flag also resets cancelSeen, so that field describes the latest
        // planned decode only.
        return DecodePlannedWith(pData, nDataLen, pPlan, clrFormat, pDst, nDstStride, nullptr);
    }
    // Recorded as DecodePlanned, with the cancel flag it was given.
    int DecodePlannedWith(const void* pData, int nDataLen, const KaDecodePlan* pPlan,
                          int clrFormat, void* pDst, int nDstStride, KaCancel* pCancel) override {
        fakes::Decoder().cancelSeen = pCancel;
        fakes::RecordEvent("dec:DecodePlanned " + std::to_string(clrFormat));
        See(pData, nDataLen);
        fakes::FakeDecoderScript& s = fakes::Decoder();
        s.planSeen = *pPlan;
        s.plannedFormat = clrFormat;
        s.plannedStride = nDstStride;
        WritePixels(pDst);
        return s.plannedResult;
    }
    // Recorded as the plain decodes, with the size the bridge checked.
    int DecodeBufferExpecting(const void* pData, int nDataLen, int clrFormat, void* pDst,
                              int nWidth, int nHeight) override {
        fakes::Decoder().expected = {nWidth, nHeight};
        return DecodeBuffer(pData, nDataLen, clrFormat, pDst);
    }
    int DecodeImageScaleDownExpecting(const void* pData, int nDataLen, int clrFormat, void* pDst,
                                      int nWidth, int nHeight) override {
        fakes::Decoder().expected = {nWidth, nHeight};
        // The caller passes no outputs here, so zeroed locals stand in and outputsOnEntry ends up
        // as 0, 0, 0.
        int w = 0, h = 0, e = 0;
        return DecodeImageScaleDown(pData, nDataLen, clrFormat, &w, &h, pDst, &e);
    }
    // Pairs with the increment in Create, so live is 0 once every decoder has been deleted.
    ~FakeDecoder() override { --fakes::Decoder().live; }
};

}  // namespace

int IKaImgDecoder::Create(IKaImgDecoder** ppDecoder) {
    fakes::RecordEvent("dec:Create");
    fakes::FakeDecoderScript& s = fakes::Decoder();
    // Taken before the pointer is overwritten; the script's initial value of 1 tells a null passed
    // in apart from Create never having run.
    s.createdWith = *ppDecoder;
    // A failed Create leaves the caller's pointer as it was and does not count as live.
    if (s.createFails) return KA_OUT_OF_MEMORY;
    *ppDecoder = new FakeDecoder;
    ++s.live;
    return KA_OK;
}

int IKaImgDecoder::Destroy(IKaImgDecoder** ppDecoder) {
    fakes::RecordEvent("dec:Destroy");
    // Good only for comparing addresses afterwards, as the object is deleted on the next line.
    fakes::Decoder().destroyed = *ppDecoder;
    delete *ppDecoder;
    *ppDecoder = reinterpret_cast<IKaImgDecoder*>(2);  // the bridge must drop what it finds here
    return KA_OK;
}

bool IKaImgDecoder::IsJpegBuffer(const void* pData, int nDataLen) {
    fakes::RecordEvent("dec:IsJpegBuffer " + std::to_string(nDataLen));
    See(pData, nDataLen);
    return fakes::Decoder().isJpeg;
}
