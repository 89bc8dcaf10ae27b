/*
 * Defines three libjnigraphics functions itself, so calls to them end in one shared layer instead
 * of a real bitmap. Each call counts itself, keeps the handle it was given and logs an event. The
 * info and lock calls then answer from what the test scripted, while unlock reports success every
 * time.
 */
#include "FakeBitmap.h"

#include "FakeJni.h"

namespace fakes {

FakeBitmapLayer& Bitmap() {
    static FakeBitmapLayer layer;
    return layer;
}

void ResetBitmap() {
    Bitmap() = FakeBitmapLayer();
}

void FakeBitmapLayer::SetRgba(uint32_t width, uint32_t height, uint8_t fill) {
    info = AndroidBitmapInfo{width, height, width * 4, ANDROID_BITMAP_FORMAT_RGBA_8888, 0};
    // A 4 x 2 bitmap gets a stride of 16 and 32 bytes.
    pixels.assign(static_cast<size_t>(width) * height * 4, fill);
}

}  // namespace fakes

extern "C" int AndroidBitmap_getInfo(JNIEnv*, jobject jbitmap, AndroidBitmapInfo* info) {
    fakes::FakeBitmapLayer& layer = fakes::Bitmap();
    ++layer.getInfoCalls;
    layer.lastBitmap = jbitmap;
    fakes::RecordEvent("bitmap:getInfo");
    if (layer.getInfoResult == ANDROID_BITMAP_RESULT_SUCCESS && info != nullptr) *info = layer.info;
    return layer.getInfoResult;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv*, jobject jbitmap, void** addrPtr) {
    fakes::FakeBitmapLayer& layer = fakes::Bitmap();
    ++layer.lockCalls;
    layer.lastBitmap = jbitmap;
    fakes::RecordEvent("bitmap:lock");
    // The address is the layer's own storage, valid until SetRgba or ResetBitmap replaces it.
    if (addrPtr != nullptr && layer.lockResult >= 0) {
        *addrPtr = layer.lockGivesNull || layer.pixels.empty() ? nullptr : layer.pixels.data();
    }
    return layer.lockResult;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv*, jobject jbitmap) {
    fakes::FakeBitmapLayer& layer = fakes::Bitmap();
    ++layer.unlockCalls;
    layer.lastBitmap = jbitmap;
    fakes::RecordEvent("bitmap:unlock");
    return ANDROID_BITMAP_RESULT_SUCCESS;
}
