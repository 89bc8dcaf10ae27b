// Scripted stand-in for the image library's ICC functions in bridge unit
// tests: each records what it was given ("icc:<function> ...") and answers
// what the script says.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEICC_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEICC_H

#include <cstdint>
#include <vector>

#include "KaIccProfile.h"

namespace fakes {

struct FakeIccScript {
    int result = KA_OK;         // of KaIccRead and KaIccWriteJpeg
    std::vector<uint8_t> out;   // the profile read (empty: none), or the JPEG written
    bool srgb = true;
    std::vector<uint8_t> input;    // the JPEG (or profile, for IsSrgb) the last call read
    std::vector<uint8_t> profile;  // KaIccWriteJpeg's profile
    int allocated = 0;             // handed out and not given back
};

FakeIccScript& Icc();
void ResetIcc();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEICC_H
