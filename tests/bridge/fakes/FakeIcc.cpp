/*
 * Plays the ICC calls from one shared script: input is copied into it, answers are read from it.
 * The profile read and the JPEG written come from the same scripted bytes. Blocks handed out are
 * counted until KaIccFree takes them back.
 */
#include "FakeIcc.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "FakeJni.h"

namespace fakes {

FakeIccScript& Icc() {
    static FakeIccScript script;
    return script;
}

void ResetIcc() { Icc() = FakeIccScript(); }

}  // namespace fakes

namespace {

// Allocates one byte for an empty vector, so the caller still gets a block that counts and must be
// freed.
uint8_t* HandOut(const std::vector<uint8_t>& b) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
    if (!b.empty()) std::memcpy(copy, b.data(), b.size());
    ++fakes::Icc().allocated;
    return copy;
}

std::vector<uint8_t> Copy(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return p != nullptr ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
}

}  // namespace

int KaIccRead(const void* pJpeg, size_t n, uint8_t** ppProfile, uint32_t* pnProfile) {
    auto& s = fakes::Icc();
    fakes::RecordEvent("icc:Read " + std::to_string(n));
    s.input = Copy(pJpeg, n);
    *ppProfile = nullptr;
    *pnProfile = 0;
    // Success with no scripted bytes means the file has no profile: the caller sees KA_OK, a null
    // pointer and length 0, with nothing to free.
    if (s.result != KA_OK || s.out.empty()) return s.result;
    *ppProfile = HandOut(s.out);
    *pnProfile = static_cast<uint32_t>(s.out.size());
    return KA_OK;
}

bool KaIccIsSrgb(const void* pProfile, uint32_t n) {
    fakes::RecordEvent("icc:IsSrgb " + std::to_string(n));
    fakes::Icc().input = Copy(pProfile, n);
    return fakes::Icc().srgb;
}

// Only the length decides: 127 is refused, 128 accepted. The bytes are not read and no event is
// logged.
bool KaIccLooksValid(const void*, uint32_t n) { return n >= 128; }

int KaIccWriteJpeg(const void* pJpeg, size_t n, const void* pProfile, uint32_t nProfile,
                   uint8_t** ppOut, size_t* pnOut) {
    auto& s = fakes::Icc();
    fakes::RecordEvent("icc:WriteJpeg " + std::to_string(n) + " " + std::to_string(nProfile));
    s.input = Copy(pJpeg, n);
    s.profile = Copy(pProfile, nProfile);
    *ppOut = nullptr;
    *pnOut = 0;
    // A failure leaves the null pointer and zero length set above.
    if (s.result != KA_OK) return s.result;
    *ppOut = HandOut(s.out);
    *pnOut = s.out.size();
    return KA_OK;
}

void KaIccFree(void* p) {
    if (p != nullptr) --fakes::Icc().allocated;
    std::free(p);
}
