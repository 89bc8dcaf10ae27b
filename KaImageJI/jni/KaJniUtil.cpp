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

}  // namespace kajni
