// Natives of KaRegionDecoder: make the library's region decoder from a pinned
// array or a direct buffer (it copies the bytes), and decode a region into a
// locked bitmap, clipped to it. The region decoder is immutable once made, so
// calls on one handle may run at once; Java's guard keeps it alive.
#include "com_qumbra_dtw_KaImageJI_KaRegionDecoder.h"

#include <android/bitmap.h>
#include <android/log.h>

#include <algorithm>
#include <cstdint>

#include "IKaRegionDecoder.h"
#include "KaJniUtil.h"
#include "trace/KaDebug.h"

namespace {

constexpr char kTag[] = "KaRegionDecoder_jni";
// DecodeRegionC returns this beside the library's own codes whenever the bitmap can't be used:
// null, unreadable info, an unsupported format or stride, or a failed lock. The number must stay
// equal to the Java constant.
constexpr jint kDestinationMismatch = 8;  // KaImageException.DESTINATION_MISMATCH
// Reaches Java through status[0] of CreateDirectC, with a handle of 0.
constexpr jint kNoDirectAddress = -1;     // Java copies the buffer into an array and calls again

using kajni::FromHandle;

// status = {code, width, height}; a null or short array is left alone.
void SetStatus(JNIEnv* env, jintArray status, jint code, const IKaRegionDecoder* pDecoder) {
    // The length is tested first because SetIntArrayRegion raises an exception on an array that is
    // too short. Elements past the third keep their values.
    if (status == nullptr || env->GetArrayLength(status) < 3) return;
    // Without a decoder the size is written as 0 x 0, so a refused argument reports {code, 0, 0}.
    const jint values[3] = {code, pDecoder != nullptr ? pDecoder->Width() : 0,
                            pDecoder != nullptr ? pDecoder->Height() : 0};
    env->SetIntArrayRegion(status, 0, 3, values);
}

// Last step of both create natives. The handle is whatever pointer the library left, so a null one
// becomes 0; a non-zero one belongs to Java until DestroyC.
jlong Create(JNIEnv* env, const void* pData, jint nLength, jintArray status) {
    IKaRegionDecoder* pDecoder = nullptr;
    const int rc = IKaRegionDecoder::Create(pData, nLength, &pDecoder);
    if (rc != KA_OK) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "IKaRegionDecoder::Create: result %d", rc);
    }
    SetStatus(env, status, rc, pDecoder);
    return kajni::ToHandle(pDecoder);
}

// Copies the edges and sample size unchecked. Callers rely on the code RegionSize returns to learn
// whether the region is usable.
KaRegion RegionOf(jint left, jint top, jint right, jint bottom, jint sampleSize) {
    KaRegion region;
    region.nLeft = left;
    region.nTop = top;
    region.nRight = right;
    region.nBottom = bottom;
    region.nSampleSize = sampleSize;
    return region;
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_CreateC(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jintArray status) {
    // The span test comes first and covers a null array; the length test then refuses an empty
    // span.
    if (!kajni::ArraySpanFits(env, data, offset, length) || length <= 0) {
        SetStatus(env, status, KA_INVALID_PARAM, nullptr);
        return 0;
    }
    // The library copies the bytes: the pin ends with this call.
    kajni::ScopedByteArrayRO bytes(env, data);
    if (!bytes) {
        SetStatus(env, status, KA_OUT_OF_MEMORY, nullptr);
        return 0;
    }
    // The whole array is pinned but the library is given only the span: offset 100 and length 50
    // pass bytes 100 to 149. The guard releases the pin after Create has returned.
    return Create(env, bytes.bytes() + offset, length, status);
}

extern "C" JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_CreateDirectC(
    JNIEnv* env, jclass, jobject buffer, jint offset, jint length, jintArray status) {
    if (buffer == nullptr || offset < 0 || length <= 0) {
        SetStatus(env, status, KA_INVALID_PARAM, nullptr);
        return 0;
    }
    // Asked separately because DirectSpan gives null both for a buffer that is not direct and for
    // a span outside its capacity. Only the first may answer kNoDirectAddress; the second is a bad
    // parameter.
    if (env->GetDirectBufferAddress(buffer) == nullptr) {
        SetStatus(env, status, kNoDirectAddress, nullptr);
        return 0;
    }
    unsigned char* pData = kajni::DirectSpan(env, buffer, offset, length);
    if (pData == nullptr) {
        SetStatus(env, status, KA_INVALID_PARAM, nullptr);
        return 0;
    }
    return Create(env, pData, length, status);
}

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_DestroyC(JNIEnv*, jclass, jlong hRegion) {
    IKaRegionDecoder* pDecoder = FromHandle<IKaRegionDecoder>(hRegion);
    // Destroy gets the address of a local copy, so the handle Java holds is not cleared. Java must
    // not use it again, nor call this while another call is still using it.
    if (pDecoder != nullptr) IKaRegionDecoder::Destroy(&pDecoder);
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_HeldBytesC(JNIEnv*, jclass, jlong hRegion) {
    const IKaRegionDecoder* pDecoder = FromHandle<IKaRegionDecoder>(hRegion);
    return pDecoder != nullptr ? pDecoder->HeldBytes() : 0;
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_IndexBytesC(JNIEnv*, jclass, jlong hRegion) {
    const IKaRegionDecoder* pDecoder = FromHandle<IKaRegionDecoder>(hRegion);
    return pDecoder != nullptr ? pDecoder->IndexBytes() : 0;
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_IndexedRowsC(JNIEnv*, jclass, jlong hRegion) {
    const IKaRegionDecoder* pDecoder = FromHandle<IKaRegionDecoder>(hRegion);
    return pDecoder != nullptr ? pDecoder->IndexedRows() : 0;
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_RegionSizeC(
    JNIEnv* env, jclass, jlong hRegion, jint left, jint top, jint right, jint bottom,
    jint sampleSize, jintArray size) {
    const IKaRegionDecoder* pDecoder = FromHandle<IKaRegionDecoder>(hRegion);
    // A result code is returned here, so handle 0 can't answer 0 as the byte and row getters do:
    // that would read as success.
    if (pDecoder == nullptr) return KA_NOT_EXECUTE;
    if (size == nullptr || env->GetArrayLength(size) < 2) return KA_INVALID_PARAM;
    int w = 0, h = 0;
    const int rc = pDecoder->RegionSize(RegionOf(left, top, right, bottom, sampleSize), &w, &h);
    // On failure the caller's size array keeps its old contents.
    if (rc != KA_OK) return rc;
    const jint values[2] = {w, h};
    env->SetIntArrayRegion(size, 0, 2, values);
    return KA_OK;
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_DecodeRegionC(
    JNIEnv* env, jclass, jlong hRegion, jint left, jint top, jint right, jint bottom,
    jint sampleSize, jlong hCancel, jobject bitmap) {
    const IKaRegionDecoder* pDecoder = FromHandle<IKaRegionDecoder>(hRegion);
    if (pDecoder == nullptr) return KA_NOT_EXECUTE;
    const KaRegion region = RegionOf(left, top, right, bottom, sampleSize);
    int w = 0, h = 0;
    // Runs before the bitmap is looked at, so a bad region returns the library's code and not a
    // mismatch. Its w and h are also needed for the clip below.
    int rc = pDecoder->RegionSize(region, &w, &h);
    if (rc != KA_OK) return rc;
    AndroidBitmapInfo info;
    if (bitmap == nullptr || AndroidBitmap_getInfo(env, bitmap, &info) != 0) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "%s", "AndroidBitmap_getInfo");
        return kDestinationMismatch;
    }
    const bool rgb565 = info.format == ANDROID_BITMAP_FORMAT_RGB_565;
    // Widened to 64 bits before multiplying, so a huge width can't wrap to a small row size and
    // pass the stride test.
    const uint64_t rowBytes = static_cast<uint64_t>(info.width) * (rgb565 ? 2 : 4);
    // Padding is allowed: an RGB 565 row of 101 pixels needs 202 bytes, so a stride of 204 passes.
    // The upper limit is there because the stride is handed on as an int.
    if ((!rgb565 && info.format != ANDROID_BITMAP_FORMAT_RGBA_8888) || info.width == 0 ||
        info.height == 0 || info.stride < rowBytes || info.stride > INT32_MAX) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "bitmap %ux%u, stride %u, format %d refused",
                       info.width, info.height, info.stride, info.format);
        return kDestinationMismatch;
    }
    // Locked only after the checks; the guard unlocks on every return below, once decoding is
    // over.
    kajni::ScopedBitmapLock pixels(env, bitmap, kajni::LockSuccess::kZero);
    if (!pixels.locked() || pixels.pixels() == nullptr) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "%s", "AndroidBitmap_lockPixels");
        return kDestinationMismatch;
    }
    // Drawn at the bitmap's top left, clipped to it.
    const int clipW = static_cast<int>(std::min<uint64_t>(info.width, static_cast<uint64_t>(w)));
    // A 500 x 300 region in a 400 x 400 bitmap gives a clip of 400 x 300. The stride passed on is
    // still the bitmap's own, so rows stay aligned when the width is cut.
    const int clipH = static_cast<int>(std::min<uint64_t>(info.height, static_cast<uint64_t>(h)));
    // A cancel handle of 0 becomes a null pointer.
    rc = pDecoder->DecodeRegion(region, rgb565 ? KA_CLR_RGB565 : KA_CLR_RGBA8888, pixels.pixels(),
                                static_cast<int>(info.stride), clipW, clipH,
                                FromHandle<KaCancel>(hCancel));
    // Cancelling is an expected outcome, so it is returned to Java but not logged as an error.
    if (rc != KA_OK && rc != KA_CANCELLED) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "DecodeRegion: result %d", rc);
    }
    return rc;
}
