// The caller's progress hook shared by the strips of a split decode: each
// strip reports the rows it keeps, the hook is asked one thread at a time
// with the total so far, and its stop reaches every strip.
#ifndef KAIMAGE_SRC_CODEC_KASPLITPROGRESS_H
#define KAIMAGE_SRC_CODEC_KASPLITPROGRESS_H

#include <algorithm>
#include <atomic>
#include <mutex>

#include "codec/KaDecodeEngine.h"

namespace kacodec {

// What every strip's progress adds to, and the caller's hook it asks, one
// thread at a time.
struct SharedProgress {
    Progress* pUser;
    int totalRows;
    std::atomic<int> rowsDone{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::mutex asking;
};

class StripProgress final : public Progress {
public:
    StripProgress(SharedProgress& shared, int keepFirst, int keepEnd)
        : mShared(shared), mKeepFirst(keepFirst), mKeepEnd(keepEnd) {}

    bool Continue(int nRowsDone, int) override {
        // Only the rows the strip keeps count.
        const int kept = std::max(0, std::min(nRowsDone, mKeepEnd) - mKeepFirst);
        const int total = mShared.rowsDone.fetch_add(kept - mCounted) + kept - mCounted;
        mCounted = kept;
        if (mShared.stop.load(std::memory_order_relaxed)) return false;
        if (mShared.pUser == nullptr) return true;
        std::unique_lock<std::mutex> lock(mShared.asking, std::try_to_lock);
        if (lock.owns_lock() && !mShared.pUser->Continue(total, mShared.totalRows)) {
            mShared.cancelled.store(true);
            mShared.stop.store(true);
            return false;
        }
        return true;
    }

private:
    SharedProgress& mShared;
    const int mKeepFirst, mKeepEnd;  // in the strip's own rows
    int mCounted = 0;
};

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_KASPLITPROGRESS_H
