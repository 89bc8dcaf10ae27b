// The image library's limits for bridge unit tests: held here, checked as the
// library checks them, so the natives can be driven without the library.
#include "FakeJni.h"
#include "KaImageDefs.h"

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
