// ICC chunks on arbitrary bytes: the profile joined from the input's APP2
// chunks, the sRGB test on it and on the raw input, and the profile written
// into a clean JPEG. A profile read is one that looks valid and fits the
// limit; written, it reads back the same; the sRGB test is safe on anything.
#include <cstring>

#include "FuzzFixtures.h"
#include "FuzzInput.h"
#include "KaIccProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool writeRaw = in.Take(1) & 1;
    const ExactBuffer jpeg(in.Data(), static_cast<size_t>(in.Size()));

    (void)KaIccIsSrgb(jpeg.Get(), static_cast<uint32_t>(jpeg.Size()));
    uint8_t* profile = nullptr;
    uint32_t n = 0;
    const int rc = KaIccRead(jpeg.Get(), jpeg.Size(), &profile, &n);
    FUZZ_CHECK(rc == KA_OK || rc == KA_INVALID_FILE || rc == KA_OUT_OF_MEMORY);
    FUZZ_CHECK((profile == nullptr) == (n == 0));
    if (rc != KA_OK) FUZZ_CHECK(profile == nullptr);
    if (profile != nullptr) {
        FUZZ_CHECK(n <= kKaIccMaxProfileBytes);
        FUZZ_CHECK(KaIccLooksValid(profile, n));
        (void)KaIccIsSrgb(profile, n);
    }

    // The profile read, or the input itself as one, into a clean JPEG.
    const uint8_t* give = writeRaw ? jpeg.Get() : profile;
    const uint32_t nGive = writeRaw ? static_cast<uint32_t>(jpeg.Size()) : n;
    uint8_t* out = nullptr;
    size_t nOut = 0;
    const int wrc = KaIccWriteJpeg(kTinyJpeg, kTinyJpegLen, give, nGive, &out, &nOut);
    FUZZ_CHECK(wrc == KA_OK || wrc == KA_INVALID_PARAM);
    if (wrc == KA_OK) {
        uint8_t* back = nullptr;
        uint32_t nBack = 0;
        FUZZ_CHECK(KaIccRead(out, nOut, &back, &nBack) == KA_OK);
        FUZZ_CHECK(nBack == nGive && (nGive == 0 || std::memcmp(back, give, nGive) == 0));
        KaIccFree(back);
        // Removing the profile again gives the clean JPEG back.
        uint8_t* clean = nullptr;
        size_t nClean = 0;
        FUZZ_CHECK(KaIccWriteJpeg(out, nOut, nullptr, 0, &clean, &nClean) == KA_OK);
        FUZZ_CHECK(nClean == static_cast<size_t>(kTinyJpegLen) &&
                   std::memcmp(clean, kTinyJpeg, nClean) == 0);
        KaIccFree(clean);
    } else {
        FUZZ_CHECK(out == nullptr && nOut == 0);
    }
    KaIccFree(out);
    KaIccFree(profile);
    return 0;
}
