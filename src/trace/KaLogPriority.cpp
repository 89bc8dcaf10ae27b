// The log switch lives here, in the image library, not in the trace unit
// beside it: KaDebug.cpp is linked into the bridge, which keeps no state,
// while the library already holds the process's other settings (limits,
// threads). The bridge's trace unit reads it before each line.
#include "KaLog.h"

#include <atomic>

namespace {
std::atomic<int32_t> gMinPriority{kKaLogEveryLine};
}  // namespace

int32_t KaGetLogMinPriority() { return gMinPriority.load(std::memory_order_relaxed); }

void KaSetLogMinPriority(int32_t nPriority) {
    gMinPriority.store(nPriority, std::memory_order_relaxed);
}
