// Natives of KaCameraFrames: camera planes into JPEG, NV21 frames rotated and
// mirrored into the caller's memory. Direct buffers are used in place; arrays
// that the library only reads or writes for a moment (rotate, mirror) are
// pinned with GetPrimitiveArrayCritical, so no VM copies a frame. Every
// native returns a result code (or a JPEG with its code in status[0]) and
// raises nothing; Java turns codes into exceptions.
#include "com_qumbra_dtw_KaImageJI_KaCameraFrames.h"

#include <cstdint>

#include "CKaImgTransformer.h"
#include "trace/KaDebug.h"
#include "KaJniUtil.h"
#include "KaYuvFrames.h"

namespace {


// Encodes checked planes into a new array; null with the code in status.
jbyteArray EncodePlanes(JNIEnv* env, const KaYuvPlane planes[3], jint width, jint height,
                        jint nEncodeParam, jintArray status) {
    unsigned char* pJpeg = nullptr;
    int nJpegLen = 0;
    const int rc = KaEncodeYuv420Planes(&planes[0], &planes[1], &planes[2], width, height,
                                        nEncodeParam, &pJpeg, &nJpegLen);
    if (rc != KA_OK) {
        kajni::SetStatus(env, status, rc);
        return nullptr;
    }
    jbyteArray result = kajni::NewByteArrayFrom(env, pJpeg, nJpegLen);
    KaFreeJpeg(pJpeg);
    // A failed NewByteArray leaves OutOfMemoryError pending: no JNI call then.
    if (result != nullptr) kajni::SetStatus(env, status, KA_OK);
    return result;
}

// The frames of width x height at pSrc and pDst are apart in memory.
bool Apart(const unsigned char* pSrc, const unsigned char* pDst, int64_t nFrame) {
    return pSrc + nFrame <= pDst || pDst + nFrame <= pSrc;
}

// Both spans inside their arrays, pinned, apart: then fn(src, dst) runs.
template <typename Fn>
jint WithPinnedFrames(JNIEnv* env, jbyteArray srcData, jint nSrcOff, jbyteArray dstData,
                      jint nDstOff, int64_t nFrame, Fn fn) {
    if (nFrame <= 0 || nFrame > INT32_MAX) return KA_INVALID_PARAM;
    const jint nLen = static_cast<jint>(nFrame);
    // Lengths are read before anything is pinned: no JNI call inside the pins.
    if (!kajni::ArraySpanFits(env, srcData, nSrcOff, nLen) ||
        !kajni::ArraySpanFits(env, dstData, nDstOff, nLen)) {
        return KA_INVALID_PARAM;
    }
    kajni::ScopedCriticalRO src(env, srcData);
    if (!src) return KA_OUT_OF_MEMORY;
    kajni::ScopedCriticalRW dst(env, dstData);
    if (!dst) return KA_OUT_OF_MEMORY;
    // A VM that pins in place gives one address for one array twice.
    if (!Apart(src.bytes() + nSrcOff, dst.bytes() + nDstOff, nFrame)) return KA_INVALID_PARAM;
    return fn(src.bytes() + nSrcOff, dst.bytes() + nDstOff);
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_EncodeYuv420DirectC(
    JNIEnv* env, jclass, jobject y, jint yPos, jint yLen, jint yRowStride, jint yPixelStride,
    jobject u, jint uPos, jint uLen, jint uRowStride, jint uPixelStride, jobject v, jint vPos,
    jint vLen, jint vRowStride, jint vPixelStride, jint width, jint height, jint nEncodeParam,
    jintArray status) {
    const unsigned char* pY = kajni::DirectSpan(env, y, yPos, yLen);
    const unsigned char* pU = kajni::DirectSpan(env, u, uPos, uLen);
    const unsigned char* pV = kajni::DirectSpan(env, v, vPos, vLen);
    if (pY == nullptr || pU == nullptr || pV == nullptr) {
        kajni::SetStatus(env, status, KA_INVALID_PARAM);
        return nullptr;
    }
    const KaYuvPlane planes[3] = {{pY, yLen, yRowStride, yPixelStride},
                                  {pU, uLen, uRowStride, uPixelStride},
                                  {pV, vLen, vRowStride, vPixelStride}};
    return EncodePlanes(env, planes, width, height, nEncodeParam, status);
}

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_EncodeYuv420ArraysC(
    JNIEnv* env, jclass, jbyteArray y, jint yOff, jint yLen, jint yRowStride, jint yPixelStride,
    jbyteArray u, jint uOff, jint uLen, jint uRowStride, jint uPixelStride, jbyteArray v,
    jint vOff, jint vLen, jint vRowStride, jint vPixelStride, jint width, jint height,
    jint nEncodeParam, jintArray status) {
    // A null u or v names y's array: one pin serves the planes it holds.
    jbyteArray uArray = u != nullptr ? u : y;
    jbyteArray vArray = v != nullptr ? v : y;
    if (!kajni::ArraySpanFits(env, y, yOff, yLen) || !kajni::ArraySpanFits(env, uArray, uOff, uLen) ||
        !kajni::ArraySpanFits(env, vArray, vOff, vLen)) {
        kajni::SetStatus(env, status, KA_INVALID_PARAM);
        return nullptr;
    }
    // Pinned with GetByteArrayElements: an encode is too long to hold the
    // collector off.
    kajni::ScopedByteArrayRO yPin(env, y);
    kajni::ScopedByteArrayRO uPin(env, u);
    kajni::ScopedByteArrayRO vPin(env, v);
    if (!yPin || (u != nullptr && !uPin) || (v != nullptr && !vPin)) {
        kajni::SetStatus(env, status, KA_OUT_OF_MEMORY);
        return nullptr;
    }
    const KaYuvPlane planes[3] = {
        {yPin.bytes() + yOff, yLen, yRowStride, yPixelStride},
        {(u != nullptr ? uPin.bytes() : yPin.bytes()) + uOff, uLen, uRowStride, uPixelStride},
        {(v != nullptr ? vPin.bytes() : yPin.bytes()) + vOff, vLen, vRowStride, vPixelStride}};
    return EncodePlanes(env, planes, width, height, nEncodeParam, status);
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_RotateNV21C(
    JNIEnv* env, jclass, jbyteArray srcData, jbyteArray dstData, jint width, jint height,
    jint degrees) {
    return WithPinnedFrames(env, srcData, 0, dstData, 0, KaNV21FrameSize(width, height),
                            [&](const unsigned char* pSrc, unsigned char* pDst) {
                                return KaRotateNV21(pSrc, width, height, degrees, pDst);
                            });
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21C(
    JNIEnv* env, jclass, jbyteArray srcData, jint srcOff, jbyteArray dstData, jint dstOff,
    jint width, jint height, jint direction) {
    return WithPinnedFrames(env, srcData, srcOff, dstData, dstOff,
                            CKaImgTransformer::FrameSize(width, height),
                            [&](const unsigned char* pSrc, unsigned char* pDst) {
                                // Stateless: an object per call needs no handle.
                                CKaImgTransformer transformer;
                                return transformer.MirrorYUVBuffer(
                                    const_cast<unsigned char*>(pSrc), width, height,
                                    static_cast<MirrorDirection>(direction), pDst);
                            });
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21DirectC(
    JNIEnv* env, jclass, jobject srcBuffer, jint srcPos, jobject dstBuffer, jint dstPos,
    jint width, jint height, jint direction) {
    const int64_t nFrame = CKaImgTransformer::FrameSize(width, height);
    if (nFrame <= 0 || nFrame > INT32_MAX) return KA_INVALID_PARAM;
    const jint nLen = static_cast<jint>(nFrame);
    unsigned char* pSrc = kajni::DirectSpan(env, srcBuffer, srcPos, nLen);
    unsigned char* pDst = kajni::DirectSpan(env, dstBuffer, dstPos, nLen);
    if (pSrc == nullptr || pDst == nullptr || !Apart(pSrc, pDst, nFrame)) return KA_INVALID_PARAM;
    CKaImgTransformer transformer;
    return transformer.MirrorYUVBuffer(pSrc, width, height, static_cast<MirrorDirection>(direction),
                                       pDst);
}
