// Scripted stand-in for libjnigraphics in bridge unit tests.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEBITMAP_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEBITMAP_H

#include <android/bitmap.h>

#include <cstdint>
#include <vector>

namespace fakes {

struct FakeBitmapLayer {
    // Scripted results.
    int getInfoResult = ANDROID_BITMAP_RESULT_SUCCESS;
    AndroidBitmapInfo info{};
    int lockResult = ANDROID_BITMAP_RESULT_SUCCESS;
    bool lockGivesNull = false;  // lock succeeds but hands out a null address
    std::vector<uint8_t> pixels;  // what the lock hands out

    // Observations.
    int getInfoCalls = 0;
    int lockCalls = 0;
    int unlockCalls = 0;
    jobject lastBitmap = nullptr;

    // An RGBA 8888 bitmap of w x h with packed rows, pixels filled with fill.
    void SetRgba(uint32_t width, uint32_t height, uint8_t fill = 0);
};

// The one bitmap layer of the test binary; reset by BridgeTest.
FakeBitmapLayer& Bitmap();
void ResetBitmap();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEBITMAP_H
