// Natives of KaIccProfiles: a JPEG's ICC profile read, tested for sRGB and
// written. Stateless; each returns null on failure with the result code in
// status[0], and raises nothing but the OutOfMemoryError of a failed
// NewByteArray. No trace scope: they run beside the traced decode and encode.
#include "com_qumbra_dtw_KaImageJI_KaIccProfiles.h"

#include "KaIccProfile.h"
#include "KaJniUtil.h"

namespace {

// The profile in a new array (given back to the library either way); null
// with status KA_OK when there is none.
jbyteArray ReadFrom(JNIEnv* env, const unsigned char* p, jint n, jintArray status) {
    uint8_t* pProfile = nullptr;
    uint32_t nProfile = 0;
    const int rc = KaIccRead(p, static_cast<size_t>(n), &pProfile, &nProfile);
    kajni::SetStatus(env, status, rc);
    if (pProfile == nullptr) return nullptr;
    jbyteArray out = kajni::NewByteArrayFrom(env, pProfile, static_cast<jint>(nProfile));
    KaIccFree(pProfile);
    return out;
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaIccProfiles_ReadC(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jintArray status) {
    if (!kajni::ArraySpanFits(env, data, offset, length)) {
        kajni::SetStatus(env, status, KA_INVALID_PARAM);
        return nullptr;
    }
    kajni::ScopedByteArrayRO bytes(env, data);
    if (!bytes) {
        kajni::SetStatus(env, status, KA_OUT_OF_MEMORY);
        return nullptr;
    }
    return ReadFrom(env, bytes.bytes() + offset, length, status);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaIccProfiles_ReadDirectC(
    JNIEnv* env, jclass, jobject buffer, jint offset, jint length, jintArray status) {
    const unsigned char* p = kajni::DirectSpan(env, buffer, offset, length);
    if (p == nullptr) {
        kajni::SetStatus(env, status, KA_INVALID_PARAM);
        return nullptr;
    }
    return ReadFrom(env, p, length, status);
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_qumbra_dtw_KaImageJI_KaIccProfiles_IsSrgbC(
    JNIEnv* env, jclass, jbyteArray profile) {
    if (profile == nullptr) return JNI_TRUE;
    const jsize n = env->GetArrayLength(profile);
    kajni::ScopedByteArrayRO bytes(env, profile);
    if (!bytes) return JNI_FALSE;
    return KaIccIsSrgb(bytes.bytes(), static_cast<uint32_t>(n)) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaIccProfiles_WriteC(
    JNIEnv* env, jclass, jbyteArray jpegData, jbyteArray profileData, jintArray status) {
    if (jpegData == nullptr) {
        kajni::SetStatus(env, status, KA_INVALID_PARAM);
        return nullptr;
    }
    const jsize nJpeg = env->GetArrayLength(jpegData);
    const jsize nProfile = profileData != nullptr ? env->GetArrayLength(profileData) : 0;
    uint8_t* pOut = nullptr;
    size_t nOut = 0;
    int rc = KA_OUT_OF_MEMORY;
    {
        kajni::ScopedByteArrayRO jpeg(env, jpegData);
        kajni::ScopedByteArrayRO profile(env, profileData);
        if (jpeg && (profileData == nullptr || profile)) {
            rc = KaIccWriteJpeg(jpeg.bytes(), static_cast<size_t>(nJpeg),
                                profileData != nullptr ? profile.bytes() : nullptr,
                                static_cast<uint32_t>(nProfile), &pOut, &nOut);
        }
    }
    kajni::SetStatus(env, status, rc);
    if (rc != KA_OK) return nullptr;
    jbyteArray out = kajni::NewByteArrayFrom(env, pOut, static_cast<jint>(nOut));
    KaIccFree(pOut);
    return out;
}
