// Natives of CKaImageJPEGTransformer: lossless JPEG transforms into new arrays.
#include "com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer.h"

#include <android/log.h>

#include <cinttypes>
#include <new>

#include "CKaJPEGImgTransformer.h"
#include "trace/KaDebug.h"
#include "KaJniUtil.h"

namespace {

constexpr char kTag[] = "KaImageTransformer_jni";
constexpr char kPath[] = "KaImageJI/jni/KaImageJPEGTransformer_jni";

}  // namespace

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_ConstructC(JNIEnv*, jclass) {
    CKaJPEGImgTransformer* pTransformer = new (std::nothrow) CKaJPEGImgTransformer();
    kadebug::Print(ANDROID_LOG_INFO, kTag, "enter TransformConstruct , hImage = %" PRIdPTR,
                   kajni::LogValue(pTransformer));
    return kajni::ToHandle(pTransformer);
}

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_DestructC(JNIEnv*, jclass, jlong hImage) {
    kadebug::Print(ANDROID_LOG_INFO, kTag, "enter TransformDestruct , hImage = %" PRIdPTR,
                   kajni::LogValue(hImage));
    // The destructor is virtual and frees the transformer's last output too.
    delete kajni::FromHandle<CKaJPEGImgTransformer>(hImage);
}

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_TransformJpegToJpegC(
    JNIEnv* env, jclass, jlong hImage, jbyteArray srcData, jint width, jint height, jint inSize,
    jint nTransformParam) {
    KA_TRACE_TIMER(kPath);
    kajni::LogTransformArgs(kTag, hImage, width, height, inSize);

    CKaJPEGImgTransformer* pTransformer = kajni::FromHandle<CKaJPEGImgTransformer>(hImage);
    if (pTransformer == nullptr || srcData == nullptr || inSize <= 0) return nullptr;
    // The transformer reads inSize bytes, which the array must hold.
    if (inSize > env->GetArrayLength(srcData)) return nullptr;

    kajni::ScopedByteArrayRO src(env, srcData);
    if (!src) return nullptr;
    unsigned char* pDstData = nullptr;
    int nDstLen = 0;
    pTransformer->TransformJpegToJpeg(src.bytes(), width, height, inSize, nTransformParam,
                                      &pDstData, &nDstLen);
    // The output is the transformer's: copied once, then given back to it at once, so a
    // transformer the app forgets to close holds no output meanwhile.
    const bool bCopyable = nDstLen == 0 || (nDstLen > 0 && pDstData != nullptr);
    jbyteArray result = bCopyable ? kajni::NewByteArrayFrom(env, pDstData, nDstLen) : nullptr;
    kadebug::Print(ANDROID_LOG_INFO, kTag, "after xxx Transform , pDstData = %" PRIdPTR,
                   kajni::LogValue(pDstData));
    pTransformer->ReleaseOutput();
    return result;
}
