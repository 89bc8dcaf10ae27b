// The command-line tool's Android logger: collects every line that liblog is
// given in this process, so the tool can print the bridge's trace lines in
// its own output instead of letting Debian's liblog write them to stderr.
#include <android/log.h>
#include <jni.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "com_qumbra_dtw_KaImageJI_tool_BridgeLog.h"

namespace {

struct Line {
    int priority;
    std::string tag;
    std::string message;
};

// A long batch run that never drains must not grow without end.
constexpr size_t kMaxLines = 100000;

std::mutex gMutex;
std::vector<Line> gLines;
size_t gDropped = 0;

void Collect(const struct __android_logger_data* pData, const char* pMessage) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gLines.size() >= kMaxLines) {
        ++gDropped;
        return;
    }
    gLines.push_back(
        Line{pData->priority, pData->tag ? pData->tag : "", pMessage ? pMessage : ""});
}

// Modified UTF-8 is what NewStringUTF reads; a log message may hold any
// bytes, so anything outside printable ASCII is shown as \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

bool Put(JNIEnv* env, jobjectArray out, jsize index, const std::string& text) {
    jstring s = env->NewStringUTF(Printable(text).c_str());
    if (s == nullptr) return false;
    env->SetObjectArrayElement(out, index, s);
    env->DeleteLocalRef(s);
    return !env->ExceptionCheck();
}

}  // namespace

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_tool_BridgeLog_installNative(JNIEnv*, jclass) {
    __android_log_set_logger(Collect);
}

extern "C" JNIEXPORT jobjectArray JNICALL
Java_com_qumbra_dtw_KaImageJI_tool_BridgeLog_drainNative(JNIEnv* env, jclass) {
    std::vector<Line> lines;
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        lines.swap(gLines);
        dropped = gDropped;
        gDropped = 0;
    }
    if (dropped > 0) {
        lines.push_back(Line{ANDROID_LOG_WARN, "KaToolLog",
                             std::to_string(dropped) + " log lines dropped"});
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    const jsize count = static_cast<jsize>(lines.size() * 3);
    jobjectArray out = env->NewObjectArray(count, stringClass, nullptr);
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const jsize at = static_cast<jsize>(i * 3);
        if (!Put(env, out, at, std::to_string(lines[i].priority)) ||
            !Put(env, out, at + 1, lines[i].tag) || !Put(env, out, at + 2, lines[i].message)) {
            return nullptr;
        }
    }
    return out;
}
