/*
 * Replaces both transformers with versions that do no image work. Each class reports to its own
 * shared record, which counts constructions, destructions and calls across objects and remembers
 * the last object used. Mirroring copies scripted bytes into the caller's buffer, whereas the JPEG
 * transform lends a pointer into storage its object owns.
 */
#include "FakeTransformers.h"

#include <algorithm>
#include <string>

#include "FakeJni.h"

namespace fakes {

FakeMirror& Mirror() {
    static FakeMirror fake;
    return fake;
}

FakeJpegTransformer& JpegTransformer() {
    static FakeJpegTransformer fake;
    return fake;
}

// Objects still alive are not touched, so one destroyed after the reset counts in the new record
// without a matching construction.
void ResetTransformers() {
    Mirror() = FakeMirror();
    JpegTransformer() = FakeJpegTransformer();
}

}  // namespace fakes

// --- CKaImgTransformer -------------------------------------------------------------

CKaImgTransformer::CKaImgTransformer() {
    ++fakes::Mirror().constructed;
    fakes::RecordEvent("lib:CKaImgTransformer()");
}

CKaImgTransformer::~CKaImgTransformer() {
    fakes::FakeMirror& fake = fakes::Mirror();
    ++fake.destroyed;
    // Compared with self, this shows whether the object that did the work is the one destroyed;
    // the address is kept only for comparison.
    fake.lastDestroyed = this;
    fakes::RecordEvent("lib:~CKaImgTransformer()");
}

int CKaImgTransformer::MirrorYUVBuffer(unsigned char* src, int width, int height,
                                       MirrorDirection direction, unsigned char* dst) {
    fakes::FakeMirror& fake = fakes::Mirror();
    ++fake.calls;
    fake.self = this;
    fake.width = width;
    fake.height = height;
    fake.direction = static_cast<int>(direction);
    const int64_t frame = FrameSize(width, height);
    if (frame > 0) fake.srcSeen.assign(src, src + frame);
    // Copies all scripted bytes whatever the frame size or result, so dst must have room for them.
    std::copy(fake.writes.begin(), fake.writes.end(), dst);
    fakes::RecordEvent("lib:MirrorYUVBuffer");
    return fake.result;
}

// --- CKaJPEGImgTransformer ---------------------------------------------------------

struct CKaJPEGImgTransformer::Impl {
    std::vector<uint8_t> out;
};

CKaJPEGImgTransformer::CKaJPEGImgTransformer() : m_pImpl(new Impl) {
    ++fakes::JpegTransformer().constructed;
    fakes::RecordEvent("lib:CKaJPEGImgTransformer()");
}

CKaJPEGImgTransformer::~CKaJPEGImgTransformer() {
    fakes::FakeJpegTransformer& fake = fakes::JpegTransformer();
    ++fake.destroyed;
    fake.lastDestroyed = this;
    fakes::RecordEvent("lib:~CKaJPEGImgTransformer()");
    delete m_pImpl;
}

int CKaJPEGImgTransformer::TransformJpegToJpeg(const unsigned char* pSrc, int width, int height,
                                               int inSize, int nTransformParam,
                                               unsigned char** ppDst, int* pnDstLen) {
    fakes::FakeJpegTransformer& fake = fakes::JpegTransformer();
    ++fake.calls;
    fake.self = this;
    fake.width = width;
    fake.height = height;
    fake.inSize = inSize;
    fake.param = nTransformParam;
    if (inSize > 0) fake.srcSeen.assign(pSrc, pSrc + inSize);
    fakes::RecordEvent("lib:TransformJpegToJpeg");
    // With touchOutputs off, the caller's pointer and length keep their earlier values, whatever
    // the scripted result.
    if (!fake.touchOutputs) return fake.result;
    // Replaces the object's earlier output, so a pointer from a previous transform must not be
    // used after this.
    m_pImpl->out = fake.output;
    // One spare byte, so an empty output still has an address.
    m_pImpl->out.push_back(0);
    // The pointer and the reported length are scripted independently: three output bytes with
    // reportedLen -1 give a valid pointer and length -1.
    fake.handedOut = fake.reportNullData ? nullptr : m_pImpl->out.data();
    *ppDst = const_cast<unsigned char*>(fake.handedOut);
    *pnDstLen = fake.reportedLen.value_or(static_cast<int>(fake.output.size()));
    return fake.result;
}

// Ends the life of the bytes lent out by the last transform; the object itself can be used again.
void CKaJPEGImgTransformer::ReleaseOutput() {
    ++fakes::JpegTransformer().releaseOutputCalls;
    fakes::RecordEvent("lib:ReleaseOutput");
    m_pImpl->out.clear();
}
