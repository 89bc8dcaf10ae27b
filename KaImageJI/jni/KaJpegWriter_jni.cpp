// Natives of KaJpegWriter: an ARGB_8888 or RGB_565 bitmap into a new JPEG array, and the
// EXIF block of a re-encoded JPEG fitted to its pixels. Nothing is kept
// between calls: the encoder and the header object live for one call. Each
// returns null on failure with the code in status[0], and raises nothing.
#include "com_qumbra_dtw_KaImageJI_KaJpegWriter.h"

#include "IKaImgEncoder.h"
#include "IKaJpegHead.h"
#include "trace/KaDebug.h"
#include "KaJniUtil.h"

#include <cstdint>
#include <memory>
#include <new>

namespace {


// An encoder for one call, destroyed with it.
class ScopedEncoder {
public:
    ScopedEncoder() { IKaImgEncoder::Create(&mEncoder); }
    ~ScopedEncoder() {
        if (mEncoder != nullptr) IKaImgEncoder::Destroy(&mEncoder);
    }
    IKaImgEncoder* get() const { return mEncoder; }

    ScopedEncoder(const ScopedEncoder&) = delete;
    ScopedEncoder& operator=(const ScopedEncoder&) = delete;

private:
    IKaImgEncoder* mEncoder = nullptr;
};

jbyteArray Fail(JNIEnv* env, jintArray status, jint code) {
    kajni::SetStatus(env, status, code);
    return nullptr;
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaJpegWriter_EncodeBitmapC(
    JNIEnv* env, jclass, jobject bitmap, jint nEncodeParam, jintArray status) {
    if (bitmap == nullptr) return Fail(env, status, KA_INVALID_PARAM);
    AndroidBitmapInfo info{};
    if (AndroidBitmap_getInfo(env, bitmap, &info) < 0) return Fail(env, status, KA_INVALID_PARAM);
    // The encoder reads packed rows of four bytes a pixel; RGB 565 rows any
    // stride that holds them.
    const bool rgb565 = info.format == ANDROID_BITMAP_FORMAT_RGB_565;
    if ((info.format != ANDROID_BITMAP_FORMAT_RGBA_8888 && !rgb565) || info.width == 0 ||
        info.height == 0 || info.stride > INT32_MAX ||
        (rgb565 ? static_cast<uint64_t>(info.stride) < static_cast<uint64_t>(info.width) * 2
                : static_cast<uint64_t>(info.stride) != static_cast<uint64_t>(info.width) * 4)) {
        return Fail(env, status, KA_INVALID_PARAM);
    }
    const uint64_t nBytes = static_cast<uint64_t>(info.stride) * info.height;
    if (nBytes > INT32_MAX) return Fail(env, status, KA_OUT_OF_MEMORY);

    kajni::ScopedBitmapLock lock(env, bitmap, kajni::LockSuccess::kZero);
    if (!lock.locked() || lock.pixels() == nullptr) return Fail(env, status, KA_INVALID_PARAM);
    ScopedEncoder encoder;
    if (encoder.get() == nullptr) return Fail(env, status, KA_OUT_OF_MEMORY);
    EncodedData* pData = nullptr;
    const int rc =
        rgb565 ? KaEncodeRgb565(encoder.get(), lock.pixels(), static_cast<int>(info.stride),
                                static_cast<int>(info.width), static_cast<int>(info.height),
                                nEncodeParam, &pData)
               : encoder.get()->EncodeBuffer(lock.pixels(), static_cast<int>(nBytes),
                                             KA_CLR_RGBA8888, static_cast<int>(info.width),
                                             static_cast<int>(info.height), nEncodeParam, &pData);
    if (rc != KA_OK || pData == nullptr) {
        return Fail(env, status, rc != KA_OK ? rc : KA_NOT_EXECUTE);
    }
    jbyteArray result = kajni::NewByteArrayFrom(env, pData->pData, pData->nDataLen);
    encoder.get()->ReleaseEncodedData(&pData);
    // A failed NewByteArray leaves OutOfMemoryError pending: no JNI call then.
    if (result != nullptr) kajni::SetStatus(env, status, KA_OK);
    return result;
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaJpegWriter_FitExifC(
    JNIEnv* env, jclass, jbyteArray jpegData, jboolean pixelsUpright, jint width, jint height,
    jintArray status) {
    if (jpegData == nullptr) return Fail(env, status, KA_INVALID_PARAM);
    const jint nLen = env->GetArrayLength(jpegData);
    std::unique_ptr<CKaJpegHeadMem> head;
    {
        kajni::ScopedByteArrayRO jpeg(env, jpegData);
        if (!jpeg) return Fail(env, status, KA_OUT_OF_MEMORY);
        // The header object copies what it keeps: the pin ends here.
        head.reset(new (std::nothrow)
                       CKaJpegHeadMem(jpeg.bytes(), nLen, IKaJpegHead::READ_WHOLE_FILE));
    }
    if (!head) return Fail(env, status, KA_OUT_OF_MEMORY);

    int rc = KA_OK;
    int nOrientation = 1;  // a block without the tag is upright already
    head->GetOrientation(&nOrientation);
    if (pixelsUpright && nOrientation > 1) {
        // The thumbnail shows the stored orientation, no longer the pixels'.
        KaExifBlock* pExif = nullptr;
        rc = head->GetExif(&pExif);
        if (rc == KA_OK) rc = head->RemoveExifThumbnail(pExif);
        head->ReleaseExif(&pExif);
        if (rc == KA_OK) rc = head->SetOrientation(1);
    }
    if (rc == KA_OK) rc = head->SetPixelDimensions(width, height);
    int nSize = 0;
    if (rc == KA_OK) rc = head->GetWholeFileSize(&nSize);
    if (rc != KA_OK) return Fail(env, status, rc);

    jbyteArray result = env->NewByteArray(nSize);
    if (result == nullptr) return nullptr;  // OutOfMemoryError pending: no JNI call then
    {
        kajni::ScopedByteArrayRW out(env, result);
        rc = out ? head->GenerateWholeFile(out.bytes(), nSize) : KA_OUT_OF_MEMORY;
        if (rc != KA_OK) out.Discard();
    }
    if (rc != KA_OK) return Fail(env, status, rc);
    kajni::SetStatus(env, status, KA_OK);
    return result;
}
