// Natives of CKaJpegHead: the image library's in-memory JPEG header object.
// No trace scope and no error line; every line is INFO. A header handle of 0
// is never called: such a method writes the lines that come before its first
// call of the object and returns 1 "Not execute." where it returns a result
// code (0 would read as success), else 0, null, or nothing.
#include "com_qumbra_dtw_KaImageJI_CKaJpegHead.h"

#include <android/log.h>

#include <new>

#include "IKaJpegHead.h"
#include "KaJniUtil.h"
#include "trace/KaDebug.h"

namespace {

constexpr char kTag[] = "KaImageJI/jni/KaJpegHead_jni";

using kajni::FromHandle;
using kajni::LogValue;
using kajni::ToHandle;

IKaJpegHead* Head(jlong pJpegMem) { return FromHandle<IKaJpegHead>(pJpegMem); }

KaExifBlock* Exif(jlong pExif) { return FromHandle<KaExifBlock>(pExif); }

// A length Java passes with an array must lie within it; read before pinning.
bool FitsArray(JNIEnv* env, jbyteArray array, jint nLen) {
    return array != nullptr && nLen >= 0 && nLen <= env->GetArrayLength(array);
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_CreateJPGInfoC(
    JNIEnv* env, jclass, jbyteArray arrayJpeg, jint nJpegLen, jint nReadMode) {
    if (!FitsArray(env, arrayJpeg, nJpegLen)) return 0;
    IKaJpegHead* pJpegHeadMem = nullptr;
    {
        kajni::ScopedByteArrayRO jpeg(env, arrayJpeg);
        if (!jpeg) return 0;
        pJpegHeadMem = new (std::nothrow) CKaJpegHeadMem(
            jpeg.get(), nJpegLen, static_cast<IKaJpegHead::ReadMode_t>(nReadMode));
    }  // unpinned at once: the object copied what it keeps
    kadebug::Print(ANDROID_LOG_INFO, kTag, "pJpegHeadMem = %" PRIdPTR, LogValue(pJpegHeadMem));
    return ToHandle(pJpegHeadMem);
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReplaceExifC(
    JNIEnv*, jclass, jlong pJpegMem, jlong pExif) {
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr) return KA_NOT_EXECUTE;
    return head->ReplaceExif(Exif(pExif));
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReplaceExifThumbnailC(
    JNIEnv*, jclass, jlong pJpegMem, jlong pExif, jlong pThumb, jint nThumbLen) {
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr) return KA_NOT_EXECUTE;
    // No array to measure nThumbLen against: the library checks it.
    return head->ReplaceExifThumbnail(Exif(pExif), FromHandle<const void>(pThumb), nThumbLen);
}

extern "C" JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReplaceExifThumbnailByteC(
    JNIEnv* env, jclass, jlong pJpegMem, jlong pExif, jbyteArray arrayThumb, jint nThumbLen) {
    kadebug::Print(ANDROID_LOG_INFO, kTag, "ReplaceExifThumbnailByteC pNewExif pJpegMem = %" PRIdPTR,
                   LogValue(pJpegMem));
    kadebug::Print(ANDROID_LOG_INFO, kTag, "ReplaceExifThumbnailByteC pNewExif pExif = %" PRIdPTR,
                   LogValue(pExif));
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr || !FitsArray(env, arrayThumb, nThumbLen)) return;
    kajni::ScopedByteArrayRO thumb(env, arrayThumb);
    if (!thumb) return;
    kadebug::Print(ANDROID_LOG_INFO, kTag, "ReplaceExifThumbnailByteC pNewExif pThumb = %" PRIdPTR,
                   LogValue(thumb.get()));
    kadebug::Print(ANDROID_LOG_INFO, kTag, "ReplaceExifThumbnailByteC pNewExif nThumbLen = %d",
                   nThumbLen);
    head->ReplaceExifThumbnail(Exif(pExif), thumb.get(), nThumbLen);
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReMoveExifThumbnailC(
    JNIEnv*, jclass, jlong pJpegMem, jlong pExif) {
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr) return KA_NOT_EXECUTE;
    return head->RemoveExifThumbnail(Exif(pExif));
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_GetExifThumbnailC(
    JNIEnv* env, jclass, jlong pJpegMem) {
    unsigned char* pThumbNail = nullptr;
    int ThumbNailLen = 0;
    kadebug::Print(ANDROID_LOG_INFO, kTag, "ThumbNailLen = %d", ThumbNailLen);
    kadebug::Print(ANDROID_LOG_INFO, kTag, "pJpegMem = %" PRIdPTR, LogValue(pJpegMem));
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr) return nullptr;
    head->GetExifThumbnail(&pThumbNail, &ThumbNailLen);
    kadebug::Print(ANDROID_LOG_INFO, kTag, "ThumbNailLen = %d", ThumbNailLen);
    // A negative length, or bytes promised at a null address, make no array.
    jbyteArray array = nullptr;
    if (ThumbNailLen == 0 || (ThumbNailLen > 0 && pThumbNail != nullptr)) {
        array = kajni::NewByteArrayFrom(env, pThumbNail, ThumbNailLen);
    }
    kadebug::Print(ANDROID_LOG_INFO, kTag, "pThumbNail = %" PRIdPTR, LogValue(pThumbNail));
    head->ReleaseExifThumbnail(&pThumbNail);  // in every case, a null pointer included
    return array;
}

extern "C" JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_GetExifC(
    JNIEnv*, jclass, jlong pJpegMem) {
    KaExifBlock* pExif = nullptr;
    kadebug::Print(ANDROID_LOG_INFO, kTag, "get exif pJpegMem = %" PRIdPTR, LogValue(pJpegMem));
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr) return 0;
    head->GetExif(&pExif);
    kadebug::Print(ANDROID_LOG_INFO, kTag, "get exif pExif = %" PRIdPTR, LogValue(pExif));
    return ToHandle(pExif);
}

extern "C" JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReleaseJpegMemC(
    JNIEnv*, jclass, jlong pJpegMem) {
    IKaJpegHead* head = Head(pJpegMem);
    if (head != nullptr) delete head;
}

extern "C" JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReleaseExifThumbnailC(
    JNIEnv*, jclass, jlong pJpegMem, jlong pThumb) {
    IKaJpegHead* head = Head(pJpegMem);
    if (pThumb == 0 || head == nullptr) return;
    unsigned char* thumb = FromHandle<unsigned char>(pThumb);
    head->ReleaseExifThumbnail(&thumb);
}

extern "C" JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_ReleaseExifC(
    JNIEnv*, jclass, jlong pJpegMem, jlong pExif) {
    kadebug::Print(ANDROID_LOG_INFO, kTag, "pJpegMem = %" PRIdPTR, LogValue(pJpegMem));
    kadebug::Print(ANDROID_LOG_INFO, kTag, "pExif = %" PRIdPTR, LogValue(pExif));
    IKaJpegHead* head = Head(pJpegMem);
    if (pExif == 0 || head == nullptr) return;
    KaExifBlock* exif = Exif(pExif);
    head->ReleaseExif(&exif);
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_GetWholeFileSizeC(
    JNIEnv*, jclass, jlong pJpegMem) {
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr) return 0;
    int nSize = 0;
    head->GetWholeFileSize(&nSize);
    return nSize;
}

extern "C" JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_GenerateWholeFileSizeC(
    JNIEnv* env, jclass, jlong pJpegMem, jbyteArray arrayFile, jint nFileLen) {
    IKaJpegHead* head = Head(pJpegMem);
    if (head == nullptr || !FitsArray(env, arrayFile, nFileLen)) return;
    // Mode 0, so what the object writes reaches Java on a VM that copies.
    kajni::ScopedByteArrayRW file(env, arrayFile);
    if (!file) return;
    head->GenerateWholeFile(file.get(), nFileLen);
}
