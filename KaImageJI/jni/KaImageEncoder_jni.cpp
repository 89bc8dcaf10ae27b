// Natives of CKaImageEncoder: pixel buffers and bitmaps into JPEG bytes or files.
#include "com_qumbra_dtw_KaImageJI_CKaImageEncoder.h"

#include <android/bitmap.h>
#include <android/log.h>

#include <cinttypes>
#include <cstdint>

#include "IKaImgEncoder.h"
#include "trace/KaDebug.h"
#include "KaJniUtil.h"

namespace {

constexpr char kTag[] = "KaImageJI/jni/KaImageEncoder_jni";
constexpr char kPath[] = "KaImageJI/jni/KaImageEncoder_jni";

// The encoder's output record, given back to it exactly once when the guard
// goes, which is before the source it was encoded from is released.
class ScopedEncodedData {
public:
    explicit ScopedEncodedData(IKaImgEncoder* pEncoder) : mEncoder(pEncoder) {}
    ~ScopedEncodedData() {
        if (mData != nullptr) mEncoder->ReleaseEncodedData(&mData);
    }

    EncodedData** out() { return &mData; }
    const EncodedData* get() const { return mData; }

    ScopedEncodedData(const ScopedEncodedData&) = delete;
    ScopedEncodedData& operator=(const ScopedEncodedData&) = delete;

private:
    IKaImgEncoder* const mEncoder;
    EncodedData* mData = nullptr;
};

// Encodes and copies the record into a new array; null on either failure,
// the record released on every path that received one.
jbyteArray EncodeToNewArray(JNIEnv* env, IKaImgEncoder* pImgEnc, const void* pSrc, int nSrcLen,
                            jint clrFormat, jint width, jint height, jint nEncodeParam) {
    ScopedEncodedData encoded(pImgEnc);
    const int rc = pImgEnc->EncodeBuffer(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam,
                                         encoded.out());
    if (rc != 0 || encoded.get() == nullptr) return nullptr;
    return kajni::NewByteArrayFrom(env, encoded.get()->pData, encoded.get()->nDataLen);
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_ConstructC(
    JNIEnv*, jclass) {
    IKaImgEncoder* pImgEnc = nullptr;
    IKaImgEncoder::Create(&pImgEnc);
    return kajni::ToHandle(pImgEnc);
}

extern "C" JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_DestructC(
    JNIEnv*, jclass, jlong pImgEnc) {
    IKaImgEncoder* pEncoder = kajni::FromHandle<IKaImgEncoder>(pImgEnc);
    if (pEncoder == nullptr) return;
    IKaImgEncoder::Destroy(&pEncoder);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBufferC(
    JNIEnv* env, jclass, jlong pImgEnc, jbyteArray arrayData, jint clrFormat, jint width,
    jint height, jint nEncodeParam) {
    KA_TRACE_LOG(kPath);
    // Progress, though at ERROR priority: the established output of this native.
    kadebug::Print(ANDROID_LOG_ERROR, kTag, "enter encoder buffer , pImgEnc = %" PRIdPTR,
                   kajni::LogValue(pImgEnc));
    IKaImgEncoder* pEncoder = kajni::FromHandle<IKaImgEncoder>(pImgEnc);
    if (pEncoder == nullptr || arrayData == nullptr) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "arrayData = NULL");
        return nullptr;
    }
    const jsize nDataLen = env->GetArrayLength(arrayData);
    if (nDataLen <= 0) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "arrayData, nDataLen = %d", nDataLen);
        return nullptr;
    }
    kajni::ScopedByteArrayRO elements(env, arrayData);
    if (!elements) return nullptr;
    kadebug::Print(ANDROID_LOG_ERROR, kTag, "enter EncodeBuffer , elements = %" PRIdPTR,
                   kajni::LogValue(elements.get()));
    kadebug::Print(ANDROID_LOG_ERROR, kTag, "enter EncodeBuffer , clrFormat = %d", clrFormat);
    return EncodeToNewArray(env, pEncoder, elements.get(), nDataLen, clrFormat, width, height,
                            nEncodeParam);
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeFileC(
    JNIEnv* env, jclass, jlong pImgEnc, jbyteArray arrayData, jint clrFormat, jint width,
    jint height, jstring filePath, jint nEncodeParam) {
    KA_TRACE_LOG(kPath);
    IKaImgEncoder* pEncoder = kajni::FromHandle<IKaImgEncoder>(pImgEnc);
    if (pEncoder == nullptr || arrayData == nullptr) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "arrayData = NULL");
        return KA_NOT_EXECUTE;
    }
    const jsize nDataLen = env->GetArrayLength(arrayData);
    if (nDataLen <= 0) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "arrayData, nDataLen = %d", nDataLen);
        return KA_NOT_EXECUTE;
    }
    kajni::ScopedByteArrayRO elements(env, arrayData);
    if (!elements) return KA_NOT_EXECUTE;
    kajni::ScopedPathChars path(env, filePath);
    switch (path.status()) {
        case kajni::ScopedPathChars::Status::kOk: break;
        case kajni::ScopedPathChars::Status::kNul:
        case kajni::ScopedPathChars::Status::kUnpairedSurrogate:
            // Either would put the file under another name than the one asked for.
            kadebug::Print(ANDROID_LOG_ERROR, kTag, "filePath refused: %s at index %d",
                           path.status() == kajni::ScopedPathChars::Status::kNul
                                    ? "a NUL"
                                    : "an unpaired surrogate",
                           static_cast<int>(path.badIndex()));
            return KA_INVALID_PARAM;
        case kajni::ScopedPathChars::Status::kNull:
        case kajni::ScopedPathChars::Status::kNoMemory: return KA_NOT_EXECUTE;
    }
    // The library takes the parameter before the path, Java the other way round.
    return pEncoder->EncodeFile(elements.get(), nDataLen, clrFormat, width, height, nEncodeParam,
                                path.c_str());
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBitmapC(
    JNIEnv* env, jclass, jlong pImgEnc, jobject bitmap, jint clrFormat, jint nEncodeParam) {
    KA_TRACE_LOG(kPath);
    IKaImgEncoder* pEncoder = kajni::FromHandle<IKaImgEncoder>(pImgEnc);
    if (pEncoder == nullptr) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "pImgEnc = NULL");
        return nullptr;
    }
    kadebug::Print(ANDROID_LOG_INFO, kTag, "bitmap draw Texture");
    AndroidBitmapInfo info{};
    const int infoResult = AndroidBitmap_getInfo(env, bitmap, &info);
    if (infoResult < 0) {
        kadebug::Print(ANDROID_LOG_INFO, kTag, "AndroidBitmap_getInfo() failed ! error=%d",
                       infoResult);
        return nullptr;
    }
    kadebug::Print(ANDROID_LOG_INFO, kTag,
                   "color image :: width is %d; height is %d; stride is %d; format is "
                   "%d;flags is%d",
                   static_cast<int>(info.width), static_cast<int>(info.height),
                   static_cast<int>(info.stride), static_cast<int>(info.format),
                   static_cast<int>(info.flags));
    kajni::ScopedBitmapLock pixels(env, bitmap, kajni::LockSuccess::kNonNegative);
    if (!pixels.locked()) {
        kadebug::Print(ANDROID_LOG_INFO, kTag, "AndroidBitmap_lockPixels() failed ! error=%d",
                       pixels.result());
        return nullptr;
    }
    if (pixels.pixels() == nullptr) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag, "pixelscolor = NULL");
        return nullptr;
    }
    // The encoder is handed width x height x 4 packed bytes: anything else
    // would be read past its end or skewed.
    if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888 || info.stride != info.width * 4) {
        kadebug::Print(ANDROID_LOG_ERROR, kTag,
                       "bitmap refused: only RGBA_8888 with rows of width * 4 bytes, "
                       "format is %d, stride is %d",
                       static_cast<int>(info.format), static_cast<int>(info.stride));
        return nullptr;
    }
    const jint width = static_cast<jint>(info.width);
    const jint height = static_cast<jint>(info.height);
    // 32-bit arithmetic, wrapping: the library refuses a count short of the image.
    const int nSrcLen = static_cast<int>(info.width * info.height * 4u);
    return EncodeToNewArray(env, pEncoder, pixels.pixels(), nSrcLen, clrFormat, width, height,
                            nEncodeParam);
}
