// Natives of KaDecodeFailure: which limit a refused JPEG met, asked only
// after a decode or read failed with KA_OUT_OF_MEMORY. Stateless; no trace
// scope, since the failed call wrote its own lines.
#include "com_qumbra_dtw_KaImageJI_KaDecodeFailure.h"

#include "KaJniUtil.h"
#include "KaRefusal.h"

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaDecodeFailure_WhyTooLargeC(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length) {
    if (!kajni::ArraySpanFits(env, data, offset, length)) return KA_TOO_LARGE_NONE;
    kajni::ScopedByteArrayRO bytes(env, data);
    if (!bytes) return KA_TOO_LARGE_NONE;
    return KaWhyTooLarge(bytes.bytes() + offset, static_cast<size_t>(length));
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaDecodeFailure_WhyTooLargeDirectC(
    JNIEnv* env, jclass, jobject buffer, jint offset, jint length) {
    const unsigned char* p = kajni::DirectSpan(env, buffer, offset, length);
    return p != nullptr ? KaWhyTooLarge(p, static_cast<size_t>(length)) : KA_TOO_LARGE_NONE;
}
