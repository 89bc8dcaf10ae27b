// Natives of CKaImageVersion: the bridge's own version numbers.
#include "com_qumbra_dtw_KaImageJI_CKaImageVersion.h"

#include <android/log.h>

#include "trace/KaDebug.h"

namespace {

constexpr char kTag[] = "KaImageJI/jni/KaImageVersion_jni";

struct VersionField {
    const char* pName;
    jint nValue;
};

// In lookup order, which is also the order they are set in.
constexpr VersionField kFields[] = {
    {"frameworkVersion", 1},
    {"trunk_LvAPI", 1},
    {"branch_LvAPI", 0},
    {"trunk_iterator", 2},
    {"branch_iterator", 0},
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

void SetVersionFields(JNIEnv* env, jobject thiz) {
    jclass cls = env->GetObjectClass(thiz);
    jfieldID ids[kFieldCount];
    // Every lookup before the first write: all five fields or none.
    for (int i = 0; i < kFieldCount; ++i) {
        ids[i] = env->GetFieldID(cls, kFields[i].pName, "I");
        if (ids[i] == nullptr) return;  // NoSuchFieldError stays pending for Java
    }
    for (int i = 0; i < kFieldCount; ++i) {
        env->SetIntField(thiz, ids[i], kFields[i].nValue);
    }
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_CKaImageVersion_InitC(
    JNIEnv* env, jobject thiz) {
    kadebug::Print(ANDROID_LOG_INFO, kTag, "KaImage InitC in");
    if (thiz != nullptr) SetVersionFields(env, thiz);
    kadebug::Print(ANDROID_LOG_INFO, kTag, "InitC out");
    return 0;
}
