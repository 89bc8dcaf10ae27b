/*
 * A cancel flag shared through atomics: raising stores with release and reading loads with
 * acquire, so a reader that sees it raised also sees what the raiser wrote before.
 */
#include "KaCancel.h"

#include <atomic>
#include <new>

struct KaCancel {
    std::atomic<bool> raised{false};
    // Polls left before the flag raises itself; 0: off.
    std::atomic<int32_t> pollsLeft{0};
};

KaCancel* KaCancelCreate() { return new (std::nothrow) KaCancel; }

void KaCancelDestroy(KaCancel* pCancel) { delete pCancel; }

void KaCancelRaise(KaCancel* pCancel) {
    if (pCancel != nullptr) pCancel->raised.store(true, std::memory_order_release);
}

bool KaCancelIsRaised(const KaCancel* pCancel) {
    return pCancel != nullptr && pCancel->raised.load(std::memory_order_acquire);
}

bool KaCancelPoll(KaCancel* pCancel) {
    if (pCancel == nullptr) return false;
    // A count of zero is left alone, so the countdown stays off. fetch_sub returns the old value:
    // from 3, the third poll gets 1 and raises.
    if (pCancel->pollsLeft.load(std::memory_order_relaxed) > 0 &&
        pCancel->pollsLeft.fetch_sub(1, std::memory_order_relaxed) == 1) {
        KaCancelRaise(pCancel);
    }
    return KaCancelIsRaised(pCancel);
}

void KaCancelRaiseAtPoll(KaCancel* pCancel, int32_t nPoll) {
    if (pCancel != nullptr) pCancel->pollsLeft.store(nPoll > 0 ? nPoll : 0, std::memory_order_relaxed);
}
