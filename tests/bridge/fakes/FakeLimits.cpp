// The image library's limits for bridge unit tests: held here, checked as the
// library checks them, so the natives can be driven without the library.
#include "FakeDecoder.h"
#include "FakeJni.h"
#include "KaImageDefs.h"
#include "KaMemory.h"

#include <cstdlib>
#include <string>

namespace {
KaLimits gLimits{kKaMaxPixels, kKaDefaultMemoryBudget, kKaDefaultMaxScans};
}

KaLimits KaGetLimits() {
    fakes::RecordEvent("lim:Get");
    return gLimits;
}

int KaSetLimits(const KaLimits& limits) {
    fakes::RecordEvent("lim:Set");
    if (limits.nMaxPixels < 1 || limits.nMaxPixels > kKaMaxPixels ||
        limits.nMemoryBudget < kKaMinMemoryBudget || limits.nMemoryBudget > kKaMaxMemoryBudget ||
        limits.nMaxScans < 1 || limits.nMaxScans > kKaMaxScanLimit) {
        return KA_INVALID_PARAM;
    }
    gLimits = limits;
    return KA_OK;
}

// The library's buffer cache: plain allocations, each call an event.
void* KaTakeBuffer(size_t nBytes, size_t* pnCapacity) {
    fakes::RecordEvent("mem:Take " + std::to_string(nBytes));
    void* p = nBytes != 0 && !fakes::Decoder().takeBufferFails ? std::malloc(nBytes) : nullptr;
    *pnCapacity = p != nullptr ? nBytes : 0;
    return p;
}

void KaGiveBuffer(void* pBuffer, size_t nCapacity) {
    fakes::RecordEvent("mem:Give " + std::to_string(nCapacity));
    std::free(pBuffer);
}

void KaTrimMemory() { fakes::RecordEvent("mem:Trim"); }
