// Natives of CKaImageDecoder: pin the encoded bytes, lock the bitmap or
// make the result array, let the library's decoder do the work, release.
#include "com_qumbra_dtw_KaImageJI_CKaImageDecoder.h"

#include <android/bitmap.h>
#include <android/log.h>

#include <cstdint>

#include "IKaImgDecoder.h"
#include "KaDebug.h"
#include "KaJniUtil.h"

namespace {

constexpr char kTag[] = "KaImageDecoder_jni";
constexpr char kPath[] = "KaImageJI/jni/KaImageDecoder_jni";

using kajni::FromHandle;
using kajni::LockSuccess;
using kajni::ScopedBitmapLock;
using kajni::ScopedByteArrayRO;
using kajni::ScopedByteArrayRW;

void LogError(const char* pText) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", pText);
}

// The first two input checks of the head and bitmap methods; nDataLen, or 0
// after writing the failure line.
jint CheckedLength(JNIEnv* env, const IKaImgDecoder* pDec, jbyteArray arrayData) {
    if (pDec == nullptr || arrayData == nullptr) {
        LogError("arrayData = NULL");
        return 0;
    }
    const jint nDataLen = env->GetArrayLength(arrayData);
    if (nDataLen <= 0) {
        LogError("arrayData nDataLen = 0");
        return 0;
    }
    return nDataLen;
}

// The decoder is handed only the pixel address, so a bitmap that is not
// exactly the image, in RGBA 8888 with packed rows, would be written past
// its end or scrambled: refuse it.
bool BitmapFits(const AndroidBitmapInfo& info, int width, int height) {
    const bool fits = info.format == ANDROID_BITMAP_FORMAT_RGBA_8888 &&
                      static_cast<int64_t>(info.width) == width &&
                      static_cast<int64_t>(info.height) == height &&
                      static_cast<uint64_t>(info.stride) == static_cast<uint64_t>(info.width) * 4;
    if (!fits) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "bitmap %ux%u, stride %u, format %d does not fit the image: %dx%d "
                            "RGBA_8888 with packed rows",
                            info.width, info.height, info.stride, info.format, width, height);
    }
    return fits;
}

// DecodeImageBufferC and DecodeImageScaleDownC: the same steps, with the
// full or the scaled-down size.
jboolean DecodeIntoBitmap(JNIEnv* env, jlong pImgDec, jbyteArray arrayData, jobject bitmap,
                          bool scaled) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    const jint nDataLen = CheckedLength(env, pDec, arrayData);
    if (nDataLen <= 0) return JNI_FALSE;
    ScopedByteArrayRO elements(env, arrayData);
    if (!elements) {
        LogError("arrayData elements = NULL");
        return JNI_FALSE;
    }
    AndroidBitmapInfo info;
    if (AndroidBitmap_getInfo(env, bitmap, &info) != 0) {
        LogError("AndroidBitmap_getInfo");
        return JNI_FALSE;
    }
    ScopedBitmapLock pixels(env, bitmap, LockSuccess::kZero);
    if (!pixels.locked()) {
        LogError("AndroidBitmap_lockPixels");
        return JNI_FALSE;
    }
    // The size the decode will write. A failure to learn it is a failure to
    // decode, and says so in the same words.
    ImageHeadInfo head;
    if (pDec->DecodeBufferHead(elements.get(), nDataLen, &head) != 0) {
        LogError("DecodeBuffer");
        return JNI_FALSE;
    }
    int32_t width = head.nWidth, height = head.nHeight, eighths = 0;
    if (scaled) {
        width = height = 0;
        if (pDec->GetDecodeScaleDownHead(head.nWidth, head.nHeight, KA_CLR_RGBA8888, &width,
                                         &height, &eighths) != 0) {
            LogError("DecodeBuffer");
            return JNI_FALSE;
        }
    }
    if (!BitmapFits(info, width, height)) return JNI_FALSE;

    // The decode parses the bytes again; it must not write past the bitmap
    // checked above, whatever another thread does to them meanwhile.
    const int result =
        scaled ? pDec->DecodeImageScaleDownExpecting(elements.get(), nDataLen, KA_CLR_RGBA8888,
                                                     pixels.pixels(), width, height)
               : pDec->DecodeBufferExpecting(elements.get(), nDataLen, KA_CLR_RGBA8888,
                                             pixels.pixels(), width, height);
    if (result != 0) {
        LogError("DecodeBuffer");
        return JNI_FALSE;
    }
    return JNI_TRUE;
}

// DecodeBufferHeadC and GetDecodeScaleDownHeadC: the input checks, the pin
// and the full size; reportedSize turns that into the size reported, and the
// CKaImageHead is complete before arrayData is unpinned.
template <typename ReportedSize>
jobject NewHeadFor(JNIEnv* env, jlong pImgDec, jbyteArray arrayData, ReportedSize reportedSize) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    const jint nDataLen = CheckedLength(env, pDec, arrayData);
    if (nDataLen <= 0) return nullptr;
    ScopedByteArrayRO elements(env, arrayData);
    if (!elements) {
        LogError("elements = NULL");
        return nullptr;
    }
    ImageHeadInfo head;
    if (pDec->DecodeBufferHead(elements.get(), nDataLen, &head) != 0) {
        LogError("DecodeBufferHead");
        return nullptr;
    }
    int32_t width = head.nWidth, height = head.nHeight;
    if (!reportedSize(pDec, &width, &height)) return nullptr;
    return kajni::NewImageHead(env, width, height);
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ConstructC(JNIEnv*, jclass) {
    IKaImgDecoder* pImgDec = nullptr;
    IKaImgDecoder::Create(&pImgDec);  // the pointer, not the code, tells
    return kajni::ToHandle(pImgDec);
}

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DestructC(JNIEnv*, jclass, jlong pImgDec) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    if (pDec == nullptr) return;
    IKaImgDecoder::Destroy(&pDec);  // Java keeps its copy of the handle
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_IsJpegBufferC(JNIEnv* env, jclass,
                                                            jbyteArray arrayData) {
    KA_TRACE_LOG(kPath);
    if (arrayData == nullptr) return JNI_FALSE;
    const jint nDataLen = env->GetArrayLength(arrayData);
    if (nDataLen <= 0) return JNI_FALSE;
    ScopedByteArrayRO elements(env, arrayData);
    if (!elements) return JNI_FALSE;
    return IKaImgDecoder::IsJpegBuffer(elements.get(), nDataLen) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBufferHeadC(JNIEnv* env, jclass,
                                                                jlong pImgDec,
                                                                jbyteArray arrayData) {
    KA_TRACE_LOG(kPath);
    return NewHeadFor(env, pImgDec, arrayData, [](IKaImgDecoder*, int32_t*, int32_t*) {
        return true;  // the full size as it is
    });
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferC(JNIEnv* env, jclass,
                                                                 jlong pImgDec,
                                                                 jbyteArray arrayData,
                                                                 jobject bitmap) {
    KA_TRACE_LOG(kPath);
    return DecodeIntoBitmap(env, pImgDec, arrayData, bitmap, false);
}

// Every failure hands back arrayData itself.
extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferByteC(JNIEnv* env, jclass,
                                                                     jlong pImgDec,
                                                                     jbyteArray arrayData) {
    KA_TRACE_LOG(kPath);
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    if (pDec == nullptr || arrayData == nullptr) return arrayData;
    const jint nDataLen = env->GetArrayLength(arrayData);
    if (nDataLen <= 0) {
        LogError("nDataLen elements = 0");
        return arrayData;
    }
    ScopedByteArrayRO elements(env, arrayData);
    if (!elements) {
        LogError("arrayData elements = NULL");
        return arrayData;
    }
    ImageHeadInfo head;
    if (pDec->DecodeBufferHead(elements.get(), nDataLen, &head) != 0) {
        LogError("DecodeBufferHead error!");
        return arrayData;
    }
    // In 64 bits: a product that wrapped in 32 would size the array too small.
    const int64_t nBytes = static_cast<int64_t>(head.nWidth) * head.nHeight * 3;
    if (nBytes <= 0 || nBytes > INT32_MAX) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "image %dx%d does not fit a byte array",
                            head.nWidth, head.nHeight);
        return arrayData;
    }
    jbyteArray result = env->NewByteArray(static_cast<jsize>(nBytes));
    if (result == nullptr) return arrayData;
    ScopedByteArrayRW pixels(env, result);
    if (!pixels) return arrayData;
    if (pDec->DecodeBufferExpecting(elements.get(), nDataLen, KA_CLR_RGB888, pixels.get(),
                                    head.nWidth, head.nHeight) != 0) {
        LogError("DecodeBuffer error!");
        pixels.Discard();
        return arrayData;
    }
    return result;
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_GetDecodeScaleDownHeadC(JNIEnv* env, jclass,
                                                                      jlong pImgDec,
                                                                      jbyteArray arrayData) {
    KA_TRACE_LOG(kPath);
    return NewHeadFor(env, pImgDec, arrayData, [](IKaImgDecoder* pDec, int32_t* pW, int32_t* pH) {
        int32_t width = 0, height = 0, eighths = 0;
        if (pDec->GetDecodeScaleDownHead(*pW, *pH, KA_CLR_RGBA8888, &width, &height,
                                         &eighths) != 0) {
            return false;  // no line of its own
        }
        *pW = width;
        *pH = height;
        return true;
    });
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageScaleDownC(JNIEnv* env, jclass,
                                                                    jlong pImgDec,
                                                                    jbyteArray arrayData,
                                                                    jobject bitmap) {
    KA_TRACE_LOG(kPath);
    return DecodeIntoBitmap(env, pImgDec, arrayData, bitmap, true);
}
