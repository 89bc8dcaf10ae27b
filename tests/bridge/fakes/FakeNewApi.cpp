// The library's cancel flag, log minimum and region decoder for bridge unit
// tests: enough state to see what the natives hand over, no image logic.
#include <string>

#include "FakeJni.h"
#include "IKaRegionDecoder.h"
#include "KaCancel.h"
#include "KaLog.h"

// The flag lives on the heap from KaCancelCreate to KaCancelDestroy, and raising it is permanent,
// as no function lowers it.
struct KaCancel {
    bool raised = false;
    int32_t atPoll = 0;
};

KaCancel* KaCancelCreate() { return new KaCancel; }
void KaCancelDestroy(KaCancel* p) { delete p; }
void KaCancelRaise(KaCancel* p) {
    if (p != nullptr) p->raised = true;
}
// A null flag reads as not raised, so callers can pass null when they want no cancellation.
bool KaCancelIsRaised(const KaCancel* p) { return p != nullptr && p->raised; }
bool KaCancelPoll(KaCancel* p) { return KaCancelIsRaised(p); }
void KaCancelRaiseAtPoll(KaCancel* p, int32_t n) {
    if (p != nullptr) p->atPoll = n;
}

namespace {
int32_t gMinPriority = kKaLogEveryLine;

// Poses as an 8 by 4 image with fixed sizes, whatever data Create was given.
class FakeRegionDecoder final : public IKaRegionDecoder {
public:
    int Width() const override { return 8; }
    int Height() const override { return 4; }
    int64_t HeldBytes() const override { return 100; }
    int64_t IndexBytes() const override { return 12; }
    int IndexedRows() const override { return 3; }
    // Right and bottom are exclusive: left 2, top 1, right 8, bottom 4 gives 6 by 3. Empty,
    // inverted or out-of-range regions are refused, leaving both outputs untouched.
    int RegionSize(const KaRegion& r, int* pW, int* pH) const override {
        if (r.nLeft < 0 || r.nTop < 0 || r.nRight > 8 || r.nBottom > 4 || r.nLeft >= r.nRight ||
            r.nTop >= r.nBottom) {
            return KA_INVALID_PARAM;
        }
        *pW = r.nRight - r.nLeft;
        *pH = r.nBottom - r.nTop;
        return KA_OK;
    }
    // Writes no pixels. The event is logged before the flag is looked at, so a cancelled call
    // shows up in the log too.
    int DecodeRegion(const KaRegion&, int clrFormat, void*, int nStride, int nClipW, int nClipH,
                     KaCancel* pCancel) const override {
        fakes::RecordEvent("reg:DecodeRegion " + std::to_string(clrFormat) + " " +
                           std::to_string(nStride) + " " + std::to_string(nClipW) + "x" +
                           std::to_string(nClipH));
        return KaCancelIsRaised(pCancel) ? KA_CANCELLED : KA_OK;
    }
};
}  // namespace

int32_t KaGetLogMinPriority() { return gMinPriority; }
void KaSetLogMinPriority(int32_t n) { gMinPriority = n; }

// The caller owns the new object and gives it back through Destroy.
int IKaRegionDecoder::Create(const void*, int nDataLen, IKaRegionDecoder** pp) {
    fakes::RecordEvent("reg:Create " + std::to_string(nDataLen));
    *pp = new FakeRegionDecoder;
    return KA_OK;
}

// Nulls the caller's pointer, so a second call deletes null, which does nothing.
int IKaRegionDecoder::Destroy(IKaRegionDecoder** pp) {
    fakes::RecordEvent("reg:Destroy");
    delete *pp;
    *pp = nullptr;
    return KA_OK;
}
