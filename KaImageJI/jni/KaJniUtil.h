// What the natives share: handle conversion, one guard per JNI resource,
// and the two result builders. Guards release in their destructors, so a
// native declares them in acquisition order and C++ releases them in reverse.
#ifndef KAIMAGE_KAIMAGEJI_JNI_KAJNIUTIL_H
#define KAIMAGE_KAIMAGEJI_JNI_KAJNIUTIL_H

#include <android/bitmap.h>
#include <jni.h>

#include <cinttypes>
#include <cstdint>
#include <cstddef>

#include "KaMemory.h"

namespace kajni {

// Pointer -> signed pointer-width integer -> jlong: on a 32-bit build the
// upper half repeats the sign bit, deliberately.
template <typename T>
inline jlong ToHandle(T* p) {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}

// Only the pointer-width low part of a handle names the object.
template <typename T>
inline T* FromHandle(jlong handle) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

// A handle or address as logged with PRIdPTR.
inline intptr_t LogValue(jlong handle) {
    return static_cast<intptr_t>(handle);
}
inline intptr_t LogValue(const void* p) {
    return reinterpret_cast<intptr_t>(p);
}

// A pinned byte array, released with Mode on destruction.
template <jint Mode>
class ScopedByteArray {
public:
    ScopedByteArray(JNIEnv* env, jbyteArray array)
        : mEnv(env), mArray(array),
          mElements(array != nullptr ? env->GetByteArrayElements(array, nullptr) : nullptr) {}
    ~ScopedByteArray() {
        if (mElements != nullptr) mEnv->ReleaseByteArrayElements(mArray, mElements, mMode);
    }

    explicit operator bool() const { return mElements != nullptr; }
    jbyte* get() const { return mElements; }
    unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(mElements); }

    // Releases with JNI_ABORT instead: what was written is dropped.
    void Discard() { mMode = JNI_ABORT; }

    ScopedByteArray(const ScopedByteArray&) = delete;
    ScopedByteArray& operator=(const ScopedByteArray&) = delete;

private:
    JNIEnv* const mEnv;
    const jbyteArray mArray;
    jbyte* const mElements;
    jint mMode = Mode;
};

// Read-only input: nothing is copied back.
using ScopedByteArrayRO = ScopedByteArray<JNI_ABORT>;
// Output: the contents reach Java on every virtual machine.
using ScopedByteArrayRW = ScopedByteArray<0>;

// A byte array pinned with GetPrimitiveArrayCritical, released with Mode on
// destruction. Between pin and release no other JNI function may be called
// (the collector may be held off): pin last, call the library, return.
template <jint Mode>
class ScopedCriticalArray {
public:
    ScopedCriticalArray(JNIEnv* env, jbyteArray array)
        : mEnv(env), mArray(array),
          mElements(array != nullptr
                        ? static_cast<unsigned char*>(env->GetPrimitiveArrayCritical(array, nullptr))
                        : nullptr) {}
    ~ScopedCriticalArray() {
        if (mElements != nullptr) mEnv->ReleasePrimitiveArrayCritical(mArray, mElements, Mode);
    }

    explicit operator bool() const { return mElements != nullptr; }
    unsigned char* bytes() const { return mElements; }

    ScopedCriticalArray(const ScopedCriticalArray&) = delete;
    ScopedCriticalArray& operator=(const ScopedCriticalArray&) = delete;

private:
    JNIEnv* const mEnv;
    const jbyteArray mArray;
    unsigned char* const mElements;
};

using ScopedCriticalRO = ScopedCriticalArray<JNI_ABORT>;
using ScopedCriticalRW = ScopedCriticalArray<0>;

// A range of a byte array copied (GetByteArrayRegion) into a buffer of the
// image library's cache, for a decode that may run on several threads, which
// no critical region may span. HotSpot's GetByteArrayElements would copy too,
// into pages mapped and faulted in afresh on every call (6 % of a 12 MP
// decode on i686); the cached buffer is already mapped. The caller checks the
// range first.
class ScopedArrayCopy {
public:
    ScopedArrayCopy(JNIEnv* env, jbyteArray array, jint offset, jint length) {
        if (array == nullptr || length <= 0) return;
        mData = static_cast<unsigned char*>(KaTakeBuffer(static_cast<size_t>(length), &mCapacity));
        if (mData != nullptr) {
            env->GetByteArrayRegion(array, offset, length, reinterpret_cast<jbyte*>(mData));
        }
    }
    ~ScopedArrayCopy() { KaGiveBuffer(mData, mCapacity); }

    explicit operator bool() const { return mData != nullptr; }
    const unsigned char* bytes() const { return mData; }

    ScopedArrayCopy(const ScopedArrayCopy&) = delete;
    ScopedArrayCopy& operator=(const ScopedArrayCopy&) = delete;

private:
    unsigned char* mData = nullptr;
    size_t mCapacity = 0;
};

// Modified-UTF-8 characters of a string; null for a null string.
class ScopedUtfChars {
public:
    ScopedUtfChars(JNIEnv* env, jstring string)
        : mEnv(env), mString(string),
          mChars(string != nullptr ? env->GetStringUTFChars(string, nullptr) : nullptr) {}
    ~ScopedUtfChars() {
        if (mChars != nullptr) mEnv->ReleaseStringUTFChars(mString, mChars);
    }

    explicit operator bool() const { return mChars != nullptr; }
    const char* c_str() const { return mChars; }

    ScopedUtfChars(const ScopedUtfChars&) = delete;
    ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;

private:
    JNIEnv* const mEnv;
    const jstring mString;
    const char* const mChars;
};

// A file path's characters as UTF-8 proper: a character beyond the Basic
// Multilingual Plane becomes its four bytes, where GetStringUTFChars' modified
// UTF-8 would give six and name another file. Copied out with
// GetStringRegion, so nothing is held in the VM; the guard owns the text.
class ScopedPathChars {
public:
    enum class Status {
        kOk,
        kNull,               // no string
        kNoMemory,           // the copy could not be made
        kNul,                // a U+0000, which would cut the path short
        kUnpairedSurrogate,  // UTF-16 that names no character
    };

    ScopedPathChars(JNIEnv* env, jstring string);
    ~ScopedPathChars() { delete[] mUtf8; }

    explicit operator bool() const { return mStatus == Status::kOk; }
    Status status() const { return mStatus; }
    // The UTF-16 index of the character refused (kNul, kUnpairedSurrogate).
    jsize badIndex() const { return mBadIndex; }
    const char* c_str() const { return mUtf8; }

    ScopedPathChars(const ScopedPathChars&) = delete;
    ScopedPathChars& operator=(const ScopedPathChars&) = delete;

private:
    char* mUtf8 = nullptr;
    Status mStatus = Status::kNull;
    jsize mBadIndex = -1;
};

// Which lock results count as locked: the decoder natives take only 0, the
// encoder natives anything that is not negative.
enum class LockSuccess { kZero, kNonNegative };

// Locked bitmap pixels, unlocked on destruction when the lock succeeded.
class ScopedBitmapLock {
public:
    ScopedBitmapLock(JNIEnv* env, jobject bitmap, LockSuccess success)
        : mEnv(env), mBitmap(bitmap), mResult(AndroidBitmap_lockPixels(env, bitmap, &mPixels)),
          mLocked(success == LockSuccess::kZero ? mResult == 0 : mResult >= 0) {}
    ~ScopedBitmapLock() {
        if (mLocked) AndroidBitmap_unlockPixels(mEnv, mBitmap);
    }

    bool locked() const { return mLocked; }
    int result() const { return mResult; }
    void* pixels() const { return mPixels; }

    ScopedBitmapLock(const ScopedBitmapLock&) = delete;
    ScopedBitmapLock& operator=(const ScopedBitmapLock&) = delete;

private:
    JNIEnv* const mEnv;
    const jobject mBitmap;
    void* mPixels = nullptr;
    const int mResult;
    const bool mLocked;
};

// A new CKaImageHead with w and h set, or null (with the failing call's
// exception pending) when the class, its constructor or a field is missing.
jobject NewImageHead(JNIEnv* env, jint width, jint height);

// The four argument lines both transformer natives write first, under their
// class's tag.
void LogTransformArgs(const char* pTag, jlong hImage, jint width, jint height, jint inSize);

// A new byte array holding a copy of nLen bytes, filled with one block copy;
// null when the array cannot be made.
jbyteArray NewByteArrayFrom(JNIEnv* env, const void* pData, jint nLen);

// The nLen bytes at position nPos of a direct buffer, or null when the
// buffer is not direct or the span is not inside its capacity.
unsigned char* DirectSpan(JNIEnv* env, jobject buffer, jint nPos, jint nLen);

// Whether nLen bytes at nOff lie inside the array (a null array holds none).
bool ArraySpanFits(JNIEnv* env, jbyteArray array, jint nOff, jint nLen);

// status[0] = code, for natives that hand back a result and its code; a
// null or empty status is left alone.
void SetStatus(JNIEnv* env, jintArray status, jint code);

}  // namespace kajni

#endif  // KAIMAGE_KAIMAGEJI_JNI_KAJNIUTIL_H
