// Natives of KaJpegTransforms: one lossless transform with a transformer
// that lives for the call. Returns null on failure with the result code in
// status[0]; raises nothing but the OutOfMemoryError of a failed NewByteArray.
// No trace scope: the typed layer writes no line for a call that succeeds.
#include "com_qumbra_dtw_KaImageJI_KaJpegTransforms.h"

#include "CKaJPEGImgTransformer.h"
#include "KaJniUtil.h"

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaJpegTransforms_TransformC(
    JNIEnv* env, jclass, jbyteArray srcData, jint nTransformParam, jintArray status) {
    if (srcData == nullptr) {
        kajni::SetStatus(env, status, KA_INVALID_PARAM);
        return nullptr;
    }
    const jsize nLen = env->GetArrayLength(srcData);
    if (nLen == 0) {
        kajni::SetStatus(env, status, KA_INVALID_FILE);
        return nullptr;
    }
    CKaJPEGImgTransformer transformer;
    unsigned char* pDst = nullptr;
    int nDstLen = 0;
    int rc = KA_OUT_OF_MEMORY;
    {
        kajni::ScopedByteArrayRO src(env, srcData);
        if (src) {
            rc = transformer.TransformJpegToJpeg(src.bytes(), 0, 0, nLen, nTransformParam, &pDst,
                                                 &nDstLen);
        }
    }
    if (rc == KA_OK && (pDst == nullptr || nDstLen <= 0)) rc = KA_NOT_EXECUTE;
    kajni::SetStatus(env, status, rc);
    if (rc != KA_OK) return nullptr;
    // The output is the transformer's, freed with it when the call returns.
    return kajni::NewByteArrayFrom(env, pDst, nDstLen);
}
