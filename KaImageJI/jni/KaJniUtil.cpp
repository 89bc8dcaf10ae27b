#include "KaJniUtil.h"

#include <android/log.h>

namespace kajni {

jobject NewImageHead(JNIEnv* env, jint width, jint height) {
    // Looked up afresh on every call: nothing is kept between calls.
    jclass cls = env->FindClass("com/qumbra/dtw/KaImageJI/CKaImageHead");
    if (cls == nullptr) return nullptr;
    jmethodID init = env->GetMethodID(cls, "<init>", "()V");
    if (init == nullptr) return nullptr;
    jobject head = env->NewObject(cls, init);
    if (head == nullptr) return nullptr;
    jfieldID w = env->GetFieldID(cls, "w", "I");
    if (w == nullptr) return nullptr;
    jfieldID h = env->GetFieldID(cls, "h", "I");
    if (h == nullptr) return nullptr;
    env->SetIntField(head, w, width);
    env->SetIntField(head, h, height);
    return head;
}

void LogTransformArgs(const char* pTag, jlong hImage, jint width, jint height, jint inSize) {
    __android_log_print(ANDROID_LOG_INFO, pTag, "enter Transform , hImage = %" PRIdPTR,
                        LogValue(hImage));
    __android_log_print(ANDROID_LOG_INFO, pTag, "enter Transform , width = %d", width);
    __android_log_print(ANDROID_LOG_INFO, pTag, "enter Transform , height = %d", height);
    __android_log_print(ANDROID_LOG_INFO, pTag, "enter Transform , inSize = %d", inSize);
}

jbyteArray NewByteArrayFrom(JNIEnv* env, const void* pData, jint nLen) {
    jbyteArray array = env->NewByteArray(nLen);
    if (array == nullptr) return nullptr;
    if (nLen > 0) env->SetByteArrayRegion(array, 0, nLen, static_cast<const jbyte*>(pData));
    return array;
}

unsigned char* DirectSpan(JNIEnv* env, jobject buffer, jint nPos, jint nLen) {
    if (buffer == nullptr || nPos < 0 || nLen < 0) return nullptr;
    void* pBase = env->GetDirectBufferAddress(buffer);
    if (pBase == nullptr) return nullptr;
    const jlong nCapacity = env->GetDirectBufferCapacity(buffer);
    if (nCapacity < 0 || static_cast<jlong>(nPos) + nLen > nCapacity) return nullptr;
    return static_cast<unsigned char*>(pBase) + nPos;
}

bool ArraySpanFits(JNIEnv* env, jbyteArray array, jint nOff, jint nLen) {
    if (array == nullptr || nOff < 0 || nLen < 0) return false;
    return static_cast<int64_t>(nOff) + nLen <= env->GetArrayLength(array);
}

void SetStatus(JNIEnv* env, jintArray status, jint code) {
    if (status == nullptr || env->GetArrayLength(status) < 1) return;
    env->SetIntArrayRegion(status, 0, 1, &code);
}

}  // namespace kajni
