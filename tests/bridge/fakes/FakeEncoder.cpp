/*
 * Implements the encoder interface with canned output and shared bookkeeping in Encoder(). Create
 * hands out a FakeEncoder, whose encodes record their arguments and then return the scripted
 * result. EncodeBuffer also allocates a record that the encoder keeps hold of until
 * ReleaseEncodedData gets the same pointer back. Comparing the call counts, outstandingRecords and
 * the last created and destroyed pointers shows whether the bridge cleaned up.
 */
#include "FakeEncoder.h"

#include <cstring>

#include "FakeJni.h"

namespace fakes {

FakeEncoderState& Encoder() {
    static FakeEncoderState state;
    return state;
}

void ResetEncoder() {
    Encoder() = FakeEncoderState();
}

namespace {

void RecordArgs(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                int nEncodeParam) {
    FakeEncoderState& s = Encoder();
    s.pSrc = pSrc;
    s.nSrcLen = nSrcLen;
    s.clrFormat = clrFormat;
    s.width = width;
    s.height = height;
    s.nEncodeParam = nEncodeParam;
    const uint8_t* bytes = static_cast<const uint8_t*>(pSrc);
    // A null source or a length of zero or less leaves src empty.
    s.src.assign(bytes, bytes + (pSrc != nullptr && nSrcLen > 0 ? nSrcLen : 0));
}

class FakeEncoder final : public IKaImgEncoder {
public:
    // A record never released is counted in outstandingRecords; freed here
    // only so the leak checker does not report it a second time.
    ~FakeEncoder() override {
        if (mRecord != nullptr) delete[] mRecord->pData;
        delete mRecord;
    }

    int GetMaxEncodedSize(int, int, int, int, int*) override {
        RecordEvent("enc:GetMaxEncodedSize (never called by the bridge)");
        return KA_NOT_EXECUTE;
    }
    int EncodeBufferTo(const void*, int, int, int, int, int, void*, int, int*) override {
        RecordEvent("enc:EncodeBufferTo (never called by the bridge)");
        return KA_NOT_EXECUTE;
    }

    int EncodeBuffer(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                     int nEncodeParam, EncodedData** ppData) override {
        FakeEncoderState& s = Encoder();
        ++s.encodeBufferCalls;
        RecordEvent("enc:EncodeBuffer");
        RecordArgs(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam);
        // Either way *ppData is not touched, and encodeGivesNoRecord makes this return KA_OK
        // without a record.
        if (s.encodeResult != KA_OK || s.encodeGivesNoRecord) return s.encodeResult;
        // The default script has 7 bytes, so 8 are allocated while the record reports 7.
        auto* bytes = new unsigned char[s.encoded.size() + 1];
        if (!s.encoded.empty()) std::memcpy(bytes, s.encoded.data(), s.encoded.size());
        *ppData = new EncodedData{width, height, static_cast<int32_t>(s.encoded.size()), bytes};
        // Only the newest record is remembered, so each must be released before the next encode;
        // an older one would be taken for foreign.
        mRecord = *ppData;
        ++s.outstandingRecords;
        return KA_OK;
    }

    int EncodeFile(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                   int nEncodeParam, const char* pPath) override {
        FakeEncoderState& s = Encoder();
        ++s.encodeFileCalls;
        RecordEvent("enc:EncodeFile");
        RecordArgs(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam);
        // Building a std::string from a null pointer is undefined, hence the substitute text.
        s.path = pPath != nullptr ? pPath : "(null)";
        return s.fileResult;
    }

    int ReleaseEncodedData(EncodedData** ppData) override {
        FakeEncoderState& s = Encoder();
        ++s.releaseCalls;
        RecordEvent("enc:ReleaseEncodedData");
        // Releasing nothing succeeds but still counts in releaseCalls.
        if (ppData == nullptr || *ppData == nullptr) return KA_OK;
        // A foreign record is neither freed nor cleared, because this encoder does not own it.
        if (*ppData != mRecord) {
            s.releasedForeignRecord = true;
            return KA_INVALID_PARAM;
        }
        delete[] mRecord->pData;
        delete mRecord;
        mRecord = nullptr;
        *ppData = nullptr;
        --s.outstandingRecords;
        return KA_OK;
    }

private:
    EncodedData* mRecord = nullptr;  // one at a time is all the bridge needs
};

}  // namespace
}  // namespace fakes

int IKaImgEncoder::Create(IKaImgEncoder** ppEncoder) {
    fakes::FakeEncoderState& s = fakes::Encoder();
    ++s.createCalls;
    fakes::RecordEvent("enc:Create");
    *ppEncoder = s.createGivesNull ? nullptr : new fakes::FakeEncoder();
    s.lastCreated = *ppEncoder;
    return s.createGivesNull ? KA_OUT_OF_MEMORY : KA_OK;
}

int IKaImgEncoder::Destroy(IKaImgEncoder** ppEncoder) {
    fakes::FakeEncoderState& s = fakes::Encoder();
    ++s.destroyCalls;
    fakes::RecordEvent("enc:Destroy");
    // Saved before the delete, for comparing with lastCreated but not for dereferencing.
    s.lastDestroyed = *ppEncoder;
    delete *ppEncoder;
    *ppEncoder = nullptr;
    return KA_OK;
}

// Recorded as an encode of clrFormat KA_CLR_RGB565 with the stride as its length.
int KaEncodeRgb565(IKaImgEncoder* pEncoder, const void* pSrc, int nStride, int width, int height,
                   int nEncodeParam, EncodedData** ppData) {
    fakes::RecordEvent("enc:EncodeRgb565 " + std::to_string(nStride));
    // The length passed on covers all rows: a stride of 8 and a height of 2 give 16 bytes. This
    // also logs "enc:EncodeBuffer" after the event above and raises encodeBufferCalls.
    return pEncoder->EncodeBuffer(pSrc, nStride * height, KA_CLR_RGB565, width, height,
                                  nEncodeParam, ppData);
}
