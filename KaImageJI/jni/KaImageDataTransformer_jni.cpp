// Natives of CKaImageDataTransformer: NV21 frames mirrored into new arrays.
#include "com_qumbra_dtw_KaImageJI_CKaImageDataTransformer.h"

#include <android/log.h>

#include <cinttypes>
#include <cstdint>
#include <new>

#include "CKaImgTransformer.h"
#include "trace/KaDebug.h"
#include "KaJniUtil.h"

namespace {

constexpr char kTag[] = "KaImageDataTransformer_jni";
constexpr char kPath[] = "KaImageJI/jni/KaImageDataTransformer_jni";

bool IsMirrorDirection(jint direction) {
    return direction == KA_MIRROR_LEFT_RIGHT || direction == KA_MIRROR_TOP_BOTTOM ||
           direction == KA_MIRROR_BOTH;
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_ConstructC(JNIEnv*, jclass) {
    CKaImgTransformer* pTransformer = new (std::nothrow) CKaImgTransformer();
    kadebug::Print(ANDROID_LOG_INFO, kTag, "enter TransformConstruct , hImage = %" PRIdPTR,
                   kajni::LogValue(pTransformer));
    return kajni::ToHandle(pTransformer);
}

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_DestructC(JNIEnv*, jclass, jlong hImage) {
    kadebug::Print(ANDROID_LOG_INFO, kTag, "enter TransformDestruct , hImage = %" PRIdPTR,
                   kajni::LogValue(hImage));
    delete kajni::FromHandle<CKaImgTransformer>(hImage);
}

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC(
    JNIEnv* env, jclass, jlong hImage, jbyteArray srcData, jint width, jint height, jint inSize,
    jint direction) {
    KA_TRACE_TIMER(kPath);
    kajni::LogTransformArgs(kTag, hImage, width, height, inSize);

    CKaImgTransformer* pTransformer = kajni::FromHandle<CKaImgTransformer>(hImage);
    if (pTransformer == nullptr || srcData == nullptr) return nullptr;
    // The library writes nothing for these; an all-zero frame would pass
    // for a mirrored one.
    if (!IsMirrorDirection(direction)) return nullptr;
    // MirrorYUVBuffer is given no sizes: both buffers must hold the whole
    // frame. FrameSize is -1 when a side is not positive.
    const int64_t nFrame = CKaImgTransformer::FrameSize(width, height);
    if (nFrame <= 0 || inSize < nFrame || env->GetArrayLength(srcData) < nFrame) return nullptr;

    kajni::ScopedByteArrayRO src(env, srcData);
    if (!src) return nullptr;
    jbyteArray result = env->NewByteArray(inSize);
    if (result == nullptr) return nullptr;
    kajni::ScopedByteArrayRW dst(env, result);
    if (!dst) return nullptr;

    const int nResult = pTransformer->MirrorYUVBuffer(
        src.bytes(), width, height, static_cast<MirrorDirection>(direction), dst.bytes());
    kadebug::Print(ANDROID_LOG_INFO, kTag, "after xxx Transform , inSize = %d", inSize);
    return nResult == KA_OK ? result : nullptr;  // dst, then src, are released on the way out
}
