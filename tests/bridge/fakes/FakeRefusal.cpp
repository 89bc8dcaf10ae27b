// Scripted stand-in for KaWhyTooLarge: answers fakes::TooLargeReason() and
// records "refusal:WhyTooLarge <n>".
#include "FakeRefusal.h"

#include <string>

#include "FakeJni.h"

namespace fakes {

int& TooLargeReason() {
    static int reason = KA_TOO_LARGE_BUDGET;
    return reason;
}

}  // namespace fakes

int KaWhyTooLarge(const void*, size_t n) {
    fakes::RecordEvent("refusal:WhyTooLarge " + std::to_string(n));
    return fakes::TooLargeReason();
}
