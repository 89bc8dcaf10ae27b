// Natives of CKaImageDecoder: pin the encoded bytes, lock the bitmap or
// make the result array, let the library's decoder do the work, release.
#include "com_qumbra_dtw_KaImageJI_CKaImageDecoder.h"

#include <android/bitmap.h>
#include <android/log.h>

#include <cstdint>

#include "IKaImgDecoder.h"
#include "trace/KaDebug.h"
#include "KaJniUtil.h"

namespace {

constexpr char kTag[] = "KaImageDecoder_jni";
constexpr char kPath[] = "KaImageJI/jni/KaImageDecoder_jni";

using kajni::FromHandle;
using kajni::ScopedArrayCopy;
using kajni::LockSuccess;
using kajni::ScopedBitmapLock;
using kajni::ScopedByteArrayRO;
using kajni::ScopedCriticalRO;
using kajni::ScopedByteArrayRW;

void LogError(const char* pText) {
    kadebug::Print(ANDROID_LOG_ERROR, kTag, "%s", pText);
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
        kadebug::Print(ANDROID_LOG_ERROR, kTag,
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
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "image %dx%d does not fit a byte array",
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

// --- decode into a new bitmap: planned reduction and turn, coded results ----------
// These natives return a result code instead of a failure value, and write
// the plan into a KaImageInfo, so that Java can say what was wrong. A zero
// handle is refused before anything is touched.

namespace {

// KaImageException.DESTINATION_MISMATCH: a code of the Java layer, for a
// bitmap that is not the one the plan asks for.
constexpr jint kDestinationMismatch = 8;
// Not a result code: the VM gives no address for the direct buffer, so Java
// copies it into an array and calls again.
constexpr jint kNoDirectAddress = -1;

// The encoded bytes of one call: a range of a byte[], copied, or of a direct
// buffer, whose memory is used where it lies.
class InputRange {
public:
    InputRange(JNIEnv* env, jbyteArray array, jint offset, jint length)
        : mFits(RangeFits(env, array, offset, length)),
          mCopy(env, mFits ? array : nullptr, offset, length), mLength(length) {
        if (mCopy) {
            mData = mCopy.bytes();
        } else {
            mFailure = mFits ? KA_OUT_OF_MEMORY : KA_INVALID_PARAM;
        }
    }
    InputRange(JNIEnv* env, jobject buffer, jint offset, jint length)
        : mFits(false), mCopy(env, nullptr, 0, 0), mLength(length) {
        mData = DirectRange(env, buffer, offset, length, &mFailure);
    }

    explicit operator bool() const { return mData != nullptr; }
    // Why there are no bytes: a range outside the array or buffer
    // (KA_INVALID_PARAM), no memory for the copy (KA_OUT_OF_MEMORY), or kNoDirectAddress.
    int failure() const { return mFailure; }
    const unsigned char* data() const { return mData; }
    jint length() const { return mLength; }

    InputRange(const InputRange&) = delete;
    InputRange& operator=(const InputRange&) = delete;

private:
    static bool RangeFits(JNIEnv* env, jbyteArray array, jint offset, jint length) {
        if (array == nullptr || offset < 0 || length <= 0) return false;
        return static_cast<int64_t>(offset) + length <= env->GetArrayLength(array);
    }
    static const unsigned char* DirectRange(JNIEnv* env, jobject buffer, jint offset, jint length,
                                            int* pFailure) {
        *pFailure = KA_INVALID_PARAM;
        if (buffer == nullptr || offset < 0 || length <= 0) return nullptr;
        void* p = env->GetDirectBufferAddress(buffer);
        if (p == nullptr) {
            *pFailure = kNoDirectAddress;
            return nullptr;
        }
        const jlong capacity = env->GetDirectBufferCapacity(buffer);
        if (static_cast<int64_t>(offset) + length > capacity) return nullptr;
        *pFailure = KA_OK;
        return static_cast<const unsigned char*>(p) + offset;
    }

    const bool mFits;
    ScopedArrayCopy mCopy;
    const jint mLength;
    const unsigned char* mData = nullptr;
    int mFailure = KA_OK;
};

// Copies the plan into the KaImageInfo fields of the same names.
bool WriteInfo(JNIEnv* env, jobject info, const KaDecodePlan& plan) {
    const struct {
        const char* pName;
        int32_t nValue;
    } kFields[] = {
        {"mFullWidth", plan.nFullWidth},    {"mFullHeight", plan.nFullHeight},
        {"mOrientation", plan.nOrientation}, {"mSampleSize", plan.nSampleSize},
        {"mTurn", plan.nTurn},              {"mWidth", plan.nWidth},
        {"mHeight", plan.nHeight},          {"mStartsWithSoi", plan.bStartsWithSoi},
        {"mFrameMarker", plan.nFrameMarker}, {"mPrecision", plan.nPrecision},
        {"mHasScan", plan.bHasScan},
    };
    jclass cls = env->GetObjectClass(info);
    if (cls == nullptr) return false;
    for (const auto& field : kFields) {
        jfieldID id = env->GetFieldID(cls, field.pName, "I");
        if (id == nullptr) return false;
        env->SetIntField(info, id, field.nValue);
    }
    return true;
}

void LogCode(const char* pWhat, int result) {
    kadebug::Print(ANDROID_LOG_ERROR, kTag, "%s: result %d", pWhat, result);
}

// The plan into info; KA_NOT_EXECUTE, with the lookup's exception pending,
// when info lacks a field.
jint ReadInfo(JNIEnv* env, IKaImgDecoder* pDec, const InputRange& input,
              const KaDecodeRequest& request, jobject info, KaDecodePlan* pPlan) {
    if (!input) return input.failure();
    if (info == nullptr) return KA_INVALID_PARAM;
    const int result = pDec->PlanDecode(input.data(), input.length(), &request, pPlan);
    if (!WriteInfo(env, info, *pPlan)) return KA_NOT_EXECUTE;
    if (result != KA_OK) LogCode("PlanDecode", result);
    return result;
}

// readInfo of a byte array: the parse is short, so the array is pinned with
// GetPrimitiveArrayCritical (HotSpot then copies nothing) and released before
// any other JNI call; the fields are written after.
jint ReadInfoBriefly(JNIEnv* env, IKaImgDecoder* pDec, jbyteArray data, jint offset,
                     jint length, const KaDecodeRequest& request, jobject info,
                     KaDecodePlan* pPlan) {
    if (data == nullptr || offset < 0 || length <= 0 ||
        static_cast<int64_t>(offset) + length > env->GetArrayLength(data)) {
        return KA_INVALID_PARAM;
    }
    if (info == nullptr) return KA_INVALID_PARAM;
    int result;
    {
        ScopedCriticalRO pinned(env, data);
        if (!pinned) return KA_OUT_OF_MEMORY;
        result = pDec->PlanDecode(pinned.bytes() + offset, length, &request, pPlan);
    }
    if (!WriteInfo(env, info, *pPlan)) return KA_NOT_EXECUTE;
    if (result != KA_OK) LogCode("PlanDecode", result);
    return result;
}

// Plans, asks Java for the bitmap of the planned size (target.bitmapFor: a new
// one, or the caller's reconfigured), checks it against the plan and decodes
// into it, all in this call: the header is planned once, and the bitmap is
// checked against the very plan the decode follows. An exception of
// bitmapFor stays pending, with KA_NOT_EXECUTE.
jint DecodePlanned(JNIEnv* env, IKaImgDecoder* pDec, const InputRange& input,
                   const KaDecodeRequest& request, KaCancel* pCancel, jobject target,
                   jobject info) {
    KaDecodePlan plan;
    const jint planned = ReadInfo(env, pDec, input, request, info, &plan);
    if (planned != KA_OK) return planned;
    if (target == nullptr) return KA_INVALID_PARAM;
    jclass cls = env->GetObjectClass(target);
    if (cls == nullptr) return KA_NOT_EXECUTE;
    jmethodID bitmapFor = env->GetMethodID(cls, "bitmapFor", "(II)Landroid/graphics/Bitmap;");
    if (bitmapFor == nullptr) return KA_NOT_EXECUTE;
    jobject bitmap = env->CallObjectMethod(target, bitmapFor, plan.nWidth, plan.nHeight);
    if (env->ExceptionCheck()) return KA_NOT_EXECUTE;
    AndroidBitmapInfo bitmapInfo;
    if (bitmap == nullptr || AndroidBitmap_getInfo(env, bitmap, &bitmapInfo) != 0) {
        LogError("AndroidBitmap_getInfo");
        return kDestinationMismatch;
    }
    const bool rgb565 = plan.nClrFormat == KA_CLR_RGB565;
    const int format = rgb565 ? ANDROID_BITMAP_FORMAT_RGB_565 : ANDROID_BITMAP_FORMAT_RGBA_8888;
    if (bitmapInfo.format != format || static_cast<int64_t>(bitmapInfo.width) != plan.nWidth ||
        static_cast<int64_t>(bitmapInfo.height) != plan.nHeight ||
        static_cast<uint64_t>(bitmapInfo.stride) <
            static_cast<uint64_t>(bitmapInfo.width) * (rgb565 ? 2 : 4) ||
        bitmapInfo.stride > INT32_MAX) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag,
                       "bitmap %ux%u, stride %u, format %d does not fit the decode: %dx%d %s",
                       bitmapInfo.width, bitmapInfo.height, bitmapInfo.stride, bitmapInfo.format,
                       plan.nWidth, plan.nHeight, rgb565 ? "RGB_565" : "RGBA_8888");
        return kDestinationMismatch;
    }
    ScopedBitmapLock pixels(env, bitmap, LockSuccess::kZero);
    if (!pixels.locked() || pixels.pixels() == nullptr) {
        LogError("AndroidBitmap_lockPixels");
        return kDestinationMismatch;
    }
    const int result = pDec->DecodePlannedWith(input.data(), input.length(), &plan,
                                               plan.nClrFormat, pixels.pixels(),
                                               static_cast<int>(bitmapInfo.stride), pCancel);
    // A cancelled decode is the caller's wish, not a failure to report.
    if (result != KA_OK && result != KA_CANCELLED) LogCode("DecodePlanned", result);
    return result;
}

// KaDecodeOptions.toRequest(): sample size, target width and height,
// upright, exact width and height, colour format. False for a missing or
// short array.
constexpr jsize kRequestFields = 7;

bool ReadRequest(JNIEnv* env, jintArray array, KaDecodeRequest* pRequest) {
    if (array == nullptr || env->GetArrayLength(array) < kRequestFields) return false;
    jint v[kRequestFields];
    env->GetIntArrayRegion(array, 0, kRequestFields, v);
    pRequest->nSampleSize = v[0];
    pRequest->nTargetWidth = v[1];
    pRequest->nTargetHeight = v[2];
    pRequest->bUpright = v[3] != 0 ? 1 : 0;
    pRequest->nOutputWidth = v[4];
    pRequest->nOutputHeight = v[5];
    pRequest->nClrFormat = v[6] == KA_CLR_RGB565 ? KA_CLR_RGB565 : KA_CLR_RGBA8888;
    return true;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ReadInfoC(JNIEnv* env, jclass, jlong pImgDec,
                                                        jbyteArray data, jint offset, jint length,
                                                        jintArray requestArray, jobject info) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    if (pDec == nullptr) return KA_NOT_EXECUTE;
    KaDecodeRequest request;
    if (!ReadRequest(env, requestArray, &request)) return KA_INVALID_PARAM;
    KaDecodePlan plan;
    return ReadInfoBriefly(env, pDec, data, offset, length, request, info, &plan);
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ReadInfoDirectC(JNIEnv* env, jclass, jlong pImgDec,
                                                              jobject buffer, jint offset,
                                                              jint length, jintArray requestArray,
                                                              jobject info) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    if (pDec == nullptr) return KA_NOT_EXECUTE;
    KaDecodeRequest request;
    if (!ReadRequest(env, requestArray, &request)) return KA_INVALID_PARAM;
    InputRange input(env, buffer, offset, length);
    KaDecodePlan plan;
    return ReadInfo(env, pDec, input, request, info, &plan);
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBitmapC(JNIEnv* env, jclass, jlong pImgDec,
                                                            jbyteArray data, jint offset,
                                                            jint length, jintArray requestArray,
                                                            jlong hCancel, jobject target,
                                                            jobject info) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    if (pDec == nullptr) return KA_NOT_EXECUTE;
    KaDecodeRequest request;
    if (!ReadRequest(env, requestArray, &request)) return KA_INVALID_PARAM;
    InputRange input(env, data, offset, length);
    return DecodePlanned(env, pDec, input, request, FromHandle<KaCancel>(hCancel), target, info);
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBitmapDirectC(
    JNIEnv* env, jclass, jlong pImgDec, jobject buffer, jint offset, jint length,
    jintArray requestArray, jlong hCancel, jobject target, jobject info) {
    IKaImgDecoder* pDec = FromHandle<IKaImgDecoder>(pImgDec);
    if (pDec == nullptr) return KA_NOT_EXECUTE;
    KaDecodeRequest request;
    if (!ReadRequest(env, requestArray, &request)) return KA_INVALID_PARAM;
    InputRange input(env, buffer, offset, length);
    return DecodePlanned(env, pDec, input, request, FromHandle<KaCancel>(hCancel), target, info);
}
