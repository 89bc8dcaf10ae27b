#include "KaJniUtil.h"

#include <android/log.h>

#include <cstdint>
#include <new>

#include "trace/KaDebug.h"

namespace kajni {

namespace {

bool IsHighSurrogate(jchar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(jchar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Encodes nLen UTF-16 units into pOut (at least 3 bytes a unit plus one);
// -1 and the unit's index in *pBad for a NUL or a surrogate without its pair.
int Utf16ToUtf8(const jchar* pIn, jsize nLen, char* pOut, jsize* pBad, bool* pNul) {
    unsigned char* out = reinterpret_cast<unsigned char*>(pOut);
    for (jsize i = 0; i < nLen; ++i) {
        uint32_t c = pIn[i];
        if (c == 0) {
            *pBad = i;
            *pNul = true;
            return -1;
        }
        if (IsHighSurrogate(static_cast<jchar>(c)) && i + 1 < nLen && IsLowSurrogate(pIn[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (pIn[i + 1] - 0xDC00u);
            ++i;
        } else if (IsHighSurrogate(static_cast<jchar>(c)) || IsLowSurrogate(static_cast<jchar>(c))) {
            *pBad = i;
            *pNul = false;
            return -1;
        }
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *out = '\0';
    return static_cast<int>(out - reinterpret_cast<unsigned char*>(pOut));
}

}  // namespace

ScopedPathChars::ScopedPathChars(JNIEnv* env, jstring string) {
    if (string == nullptr) return;
    const jsize nLen = env->GetStringLength(string);
    // Three bytes a unit at most (a pair of units makes four), in size_t: a
    // 32-bit process cannot hold a string that would overflow it.
    const size_t nUnits = nLen > 0 ? static_cast<size_t>(nLen) : 0;
    if (nUnits > (SIZE_MAX - 1) / 3) {
        mStatus = Status::kNoMemory;
        return;
    }
    jchar* units = new (std::nothrow) jchar[nUnits + 1];
    mUtf8 = new (std::nothrow) char[nUnits * 3 + 1];
    if (units == nullptr || mUtf8 == nullptr) {
        delete[] units;
        mStatus = Status::kNoMemory;
        return;
    }
    if (nUnits > 0) env->GetStringRegion(string, 0, nLen, units);
    bool nul = false;
    if (Utf16ToUtf8(units, nLen, mUtf8, &mBadIndex, &nul) < 0) {
        mStatus = nul ? Status::kNul : Status::kUnpairedSurrogate;
    } else {
        mStatus = Status::kOk;
    }
    delete[] units;
}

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
    kadebug::Print(ANDROID_LOG_INFO, pTag, "enter Transform , hImage = %" PRIdPTR,
                   LogValue(hImage));
    kadebug::Print(ANDROID_LOG_INFO, pTag, "enter Transform , width = %d", width);
    kadebug::Print(ANDROID_LOG_INFO, pTag, "enter Transform , height = %d", height);
    kadebug::Print(ANDROID_LOG_INFO, pTag, "enter Transform , inSize = %d", inSize);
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
