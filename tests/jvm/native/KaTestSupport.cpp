// Test-only JNI library: captures every Android log line written in this
// process through __android_log_set_logger, so JVM tests can read the lines
// that the bridge wrote; and calls the bitmap layer directly, so tests can
// probe it without the bridge.
#include <android/bitmap.h>
#include <android/log.h>
#include <jni.h>

#include "KaImageThreads.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex gMutex;
std::vector<std::string> gLines;

void Capture(const struct __android_logger_data* pData, const char* pMessage) {
    std::string line = std::to_string(pData->priority) + "|" + (pData->tag ? pData->tag : "") +
                       "|" + (pMessage ? pMessage : "");
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.push_back(std::move(line));
}

}  // namespace

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_testing_LogCapture_startNative(JNIEnv*, jclass) {
    __android_log_set_logger(Capture);
    // Debian's logger filters below INFO by default; the bridge logs at INFO.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
}

extern "C" JNIEXPORT jobjectArray JNICALL
Java_com_qumbra_dtw_KaImageJI_testing_LogCapture_drainNative(JNIEnv* env, jclass) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        lines.swap(gLines);
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring s = env->NewStringUTF(lines[i].c_str());
        if (s == nullptr) return nullptr;
        env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    return out;
}

extern "C" JNIEXPORT jintArray JNICALL
Java_com_qumbra_dtw_KaImageJI_testing_BitmapProbe_getInfo(JNIEnv* env, jclass, jobject bitmap) {
    AndroidBitmapInfo info{};
    const int result = AndroidBitmap_getInfo(env, bitmap, &info);
    const jint values[] = {result, static_cast<jint>(info.width), static_cast<jint>(info.height),
                           static_cast<jint>(info.stride), info.format,
                           static_cast<jint>(info.flags)};
    jintArray out = env->NewIntArray(6);
    if (out != nullptr) env->SetIntArrayRegion(out, 0, 6, values);
    return out;
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_testing_BitmapProbe_lockAndWrite(JNIEnv* env, jclass, jobject bitmap,
                                                               jint offset, jbyte value) {
    void* pixels = nullptr;
    const int result = AndroidBitmap_lockPixels(env, bitmap, &pixels);
    if (result == ANDROID_BITMAP_RESULT_SUCCESS && pixels != nullptr && offset >= 0) {
        static_cast<jbyte*>(pixels)[offset] = value;
    }
    return result;
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_testing_BitmapProbe_unlock(JNIEnv* env, jclass, jobject bitmap) {
    return AndroidBitmap_unlockPixels(env, bitmap);
}

// The image library's statistic of the last whole-file decode, so a test can
// prove that a decode ran in parallel.
extern "C" JNIEXPORT jintArray JNICALL
Java_com_qumbra_dtw_KaImageJI_testing_DecodeSplit_last(JNIEnv* env, jclass) {
    int split[2] = {0, 0};
    KaGetLastDecodeSplit(&split[0], &split[1]);
    jintArray out = env->NewIntArray(2);
    if (out == nullptr) return nullptr;
    const jint values[2] = {split[0], split[1]};
    env->SetIntArrayRegion(out, 0, 2, values);
    return out;
}
