// A fake JNIEnv for bridge unit tests. Its function table holds the JNI
// functions the bridge is allowed to call, modelling byte arrays, strings,
// classes, int fields and objects; every other slot traps and aborts the test
// naming the function. Pinning hands out a copy, as HotSpot does, so a native
// that releases an output with JNI_ABORT loses its bytes here too.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKEJNI_H
#define KAIMAGE_TESTS_BRIDGE_FAKEJNI_H

#include <jni.h>

#include <cstdarg>

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

// One ordered log of what every fake saw (JNI calls, bitmap calls, image
// library calls), so tests can check the order of releases across them.
std::vector<std::string>& Events();
void RecordEvent(std::string event);
void ClearEvents();
// Position of the first event equal to `event`, or -1.
int EventIndex(const std::string& event);

}  // namespace fakes

enum class JniFn {
    GetArrayLength,
    GetByteArrayElements,
    ReleaseByteArrayElements,
    NewByteArray,
    SetByteArrayRegion,
    GetStringUTFChars,
    ReleaseStringUTFChars,
    GetStringLength,
    GetStringRegion,
    FindClass,
    GetObjectClass,
    GetMethodID,
    NewObject,
    GetFieldID,
    SetIntField,
    GetPrimitiveArrayCritical,
    ReleasePrimitiveArrayCritical,
    GetDirectBufferAddress,
    GetDirectBufferCapacity,
    GetObjectArrayElement,
    DeleteLocalRef,
    ExceptionCheck,
    SetIntArrayRegion,
    GetIntArrayRegion,
    GetByteArrayRegion,
    CallObjectMethod,
};
const char* JniFnName(JniFn fn);

class FakeJni {
public:
    FakeJni();
    ~FakeJni();
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JNIEnv* env();

    // --- Java values -----------------------------------------------------
    jbyteArray NewArray(const std::vector<uint8_t>& bytes);
    jbyteArray NewArray(size_t length, uint8_t fill = 0);
    // The array's contents as Java sees them (not a pinned copy).
    std::vector<uint8_t> Bytes(jarray array) const;
    // A string of these characters, given as UTF-8 (GetStringUTFChars hands
    // the same bytes back), or of these UTF-16 units, which may hold what
    // UTF-8 cannot: a NUL or an unpaired surrogate.
    jstring NewString(const std::string& utf);
    jstring NewString16(const std::u16string& units);
    jintArray NewIntArray(size_t length, jint fill = 0);
    // An Object[] of these elements (null ones allowed), and an int[].
    jobjectArray NewObjectArray(const std::vector<jobject>& elements);
    jintArray NewIntArray(const std::vector<jint>& values);
    std::vector<jint> Ints(jintArray array) const;
    // Defines (or redefines) a class with int fields and, optionally, a
    // public no-argument constructor. CKaImageHead and CKaImageVersion are
    // defined from the start.
    jclass DefineClass(const std::string& name, const std::vector<std::string>& intFields,
                       bool hasConstructor = true);
    void RemoveClass(const std::string& name);
    // Gives the class an instance method; a call returns `result`, or
    // throws `exceptionClass` when that is set. Calls are events with their
    // int arguments: "jni:CallObjectMethod <name> 4 3".
    void DefineObjectMethod(const std::string& className, const std::string& name,
                            const std::string& sig, jobject result,
                            const std::string& exceptionClass = "");
    jobject NewInstance(const std::string& className);
    // An object reference that is neither array, string nor instance.
    jobject NewOpaqueObject();
    // A java.nio buffer: direct (the address of its bytes, which stay where
    // they are) or not (no address, capacity -1). Address() gives what
    // GetDirectBufferAddress gives.
    jobject NewDirectBuffer(size_t capacity, uint8_t fill = 0);
    jobject NewDirectBuffer(const std::vector<uint8_t>& bytes, bool direct = true);
    unsigned char* Address(jobject directBuffer);
    std::string ClassNameOf(jobject object) const;
    bool HasIntField(jobject object, const std::string& field) const;  // set at least once
    jint IntField(jobject object, const std::string& field) const;
    // "#<id>", the name an object carries in events.
    std::string Name(jobject object) const;

    // --- fault injection -------------------------------------------------
    // Makes the nth call of fn from now on (0: the next) fail.
    void FailCall(JniFn fn, int nth = 0);
    void FailAlways(JniFn fn);

    // --- observations ----------------------------------------------------
    struct Release {
        jarray array;
        jint mode;
    };
    const std::vector<JniFn>& Calls() const { return mCalls; }
    int CountOf(JniFn fn) const;
    const std::vector<Release>& Releases() const { return mReleases; }
    int OutstandingPins() const;
    int OutstandingUtfChars() const;
    int OutstandingCriticals() const { return mCriticalDepth; }
    // Local references GetObjectArrayElement gave out and DeleteLocalRef has not taken back.
    int OutstandingLocalRefs() const { return static_cast<int>(mLocalRefs.size()); }
    bool ExceptionPending() const { return !mPendingException.empty(); }
    const std::string& PendingException() const { return mPendingException; }
    void ClearException() { mPendingException.clear(); }
    // Misuse seen so far: releasing what was not pinned, a call with an
    // exception pending, an out-of-range region, and so on.
    const std::vector<std::string>& Problems() const { return mProblems; }

    // --- used by the function table ---------------------------------------
    struct Object;
    struct Field;
    struct Method;
    static FakeJni* From(JNIEnv* env);
    bool Enter(JniFn fn, bool allowedWithException = false);
    void Problem(std::string text);
    void Throw(const std::string& exceptionClass);
    Object* Deref(jobject ref, const char* what);
    Object* FindClassByName(const std::string& name);

    jsize DoGetArrayLength(jarray array);
    jbyte* DoGetByteArrayElements(jbyteArray array, jboolean* isCopy);
    void DoReleaseByteArrayElements(jbyteArray array, jbyte* elems, jint mode);
    jbyteArray DoNewByteArray(jsize length);
    void DoSetByteArrayRegion(jbyteArray array, jsize start, jsize len, const jbyte* buf);
    const char* DoGetStringUTFChars(jstring string, jboolean* isCopy);
    void DoReleaseStringUTFChars(jstring string, const char* chars);
    jsize DoGetStringLength(jstring string);
    void DoGetStringRegion(jstring string, jsize start, jsize len, jchar* buf);
    jclass DoFindClass(const char* name);
    jclass DoGetObjectClass(jobject object);
    jmethodID DoGetMethodID(jclass cls, const char* name, const char* sig);
    jobject DoNewObjectV(jclass cls, jmethodID method);
    jfieldID DoGetFieldID(jclass cls, const char* name, const char* sig);
    void DoSetIntField(jobject object, jfieldID field, jint value);
    void* DoGetPrimitiveArrayCritical(jarray array, jboolean* isCopy);
    void DoReleasePrimitiveArrayCritical(jarray array, void* elems, jint mode);
    void* DoGetDirectBufferAddress(jobject buffer);
    jlong DoGetDirectBufferCapacity(jobject buffer);
    jobject DoGetObjectArrayElement(jobjectArray array, jsize index);
    void DoDeleteLocalRef(jobject ref);
    jboolean DoExceptionCheck();
    void DoSetIntArrayRegion(jintArray array, jsize start, jsize len, const jint* buf);
    void DoGetIntArrayRegion(jintArray array, jsize start, jsize len, jint* buf);
    void DoGetByteArrayRegion(jbyteArray array, jsize start, jsize len, jbyte* buf);
    jobject DoCallObjectMethodV(jobject object, jmethodID method, va_list args);

private:
    struct Holder;
    std::unique_ptr<Holder> mHolder;
    std::vector<std::unique_ptr<Object>> mObjects;
    std::vector<std::unique_ptr<Field>> mFields;
    std::vector<std::unique_ptr<Method>> mMethods;
    struct Pin {
        Object* array;
        std::vector<jbyte>* copy;
    };
    std::map<const void*, Pin> mPins;
    std::map<const void*, std::string*> mUtf;
    std::multiset<const void*> mLocalRefs;
    std::map<JniFn, std::vector<int>> mFailAt;  // call numbers that fail
    std::map<JniFn, bool> mFailAlways;
    std::map<JniFn, int> mCallCount;
    std::vector<JniFn> mCalls;
    std::vector<Release> mReleases;
    std::vector<std::string> mProblems;
    std::string mPendingException;
    int mNextId = 1;
    int mCriticalDepth = 0;  // critical pins outstanding: no other JNI call allowed

    Object* NewObjectRecord(int kind);
    bool ShouldFail(JniFn fn);
};

#endif  // KAIMAGE_TESTS_BRIDGE_FAKEJNI_H
