/*
 * Stands in for a Java VM: it builds a JNI function table whose entries lead back to a FakeJni
 * object, and a call to an entry that is not modelled ends the process. Java values are records
 * owned by the fake, and a handle is simply the address of its record. A modelled call passes
 * through Enter, which counts it, checks it against the JNI rules and says whether a test asked
 * for it to fail. Misuse is noted as a problem while the call goes on, and most calls also add to
 * one shared event log that tests compare.
 */
#include "FakeJni.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fakes {

// One log for the whole process, built on first use. The JNI calls and the other fakes write to
// the same list, so a test can check their order against each other. It outlives any FakeJni
// object, hence ClearEvents.
std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

void RecordEvent(std::string event) {
    Events().push_back(std::move(event));
}

void ClearEvents() {
    Events().clear();
}

// Finds the first exact match, or gives -1. Comparing two indexes tells which event came first;
// for an event that occurs repeatedly, that is its first occurrence.
int EventIndex(const std::string& event) {
    const auto& events = Events();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == event) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace fakes

// The switch has no default, so a compiler can warn when a new JniFn lacks a name. The names end
// up in problem texts.
const char* JniFnName(JniFn fn) {
    switch (fn) {
        case JniFn::GetArrayLength: return "GetArrayLength";
        case JniFn::GetByteArrayElements: return "GetByteArrayElements";
        case JniFn::ReleaseByteArrayElements: return "ReleaseByteArrayElements";
        case JniFn::NewByteArray: return "NewByteArray";
        case JniFn::SetByteArrayRegion: return "SetByteArrayRegion";
        case JniFn::GetStringUTFChars: return "GetStringUTFChars";
        case JniFn::ReleaseStringUTFChars: return "ReleaseStringUTFChars";
        case JniFn::GetStringLength: return "GetStringLength";
        case JniFn::GetStringRegion: return "GetStringRegion";
        case JniFn::FindClass: return "FindClass";
        case JniFn::GetObjectClass: return "GetObjectClass";
        case JniFn::GetMethodID: return "GetMethodID";
        case JniFn::GetByteArrayRegion: return "GetByteArrayRegion";
        case JniFn::CallObjectMethod: return "CallObjectMethod";
        case JniFn::NewObject: return "NewObject";
        case JniFn::GetFieldID: return "GetFieldID";
        case JniFn::SetIntField: return "SetIntField";
        case JniFn::GetPrimitiveArrayCritical: return "GetPrimitiveArrayCritical";
        case JniFn::ReleasePrimitiveArrayCritical: return "ReleasePrimitiveArrayCritical";
        case JniFn::GetDirectBufferAddress: return "GetDirectBufferAddress";
        case JniFn::GetDirectBufferCapacity: return "GetDirectBufferCapacity";
        case JniFn::GetObjectArrayElement: return "GetObjectArrayElement";
        case JniFn::DeleteLocalRef: return "DeleteLocalRef";
        case JniFn::ExceptionCheck: return "ExceptionCheck";
        case JniFn::SetIntArrayRegion: return "SetIntArrayRegion";
        case JniFn::GetIntArrayRegion: return "GetIntArrayRegion";
    }
    return "?";
}

namespace {

// What a record stands for. JNI handles carry no type that can be checked at run time, so the
// modelled functions look at this before they use a record's fields.
enum Kind { kArray, kString, kClass, kInstance, kOpaque, kObjectArray, kIntArray, kBuffer };

// One name for each pointer in the function table, in table order, because Trap looks its name up
// by slot number.
const char* const kSlotNames[] = {
#include "JniSlotNames.inc"
};
// Treats the table as a plain row of pointers, reserved entries included.
constexpr size_t kSlotCount = sizeof(JNINativeInterface_) / sizeof(void*);
// Catches a list that is too long or too short for this jni.h. It compares counts only, so the
// order of the names has to be kept by hand.
static_assert(sizeof kSlotNames / sizeof kSlotNames[0] == kSlotCount,
              "jni.h slot names do not match the function table");

// A table entry is a bare function pointer and cannot know its own slot. Making one function per
// slot number lets the message name the call.
template <size_t N>
void Trap() {
    fprintf(stderr, "FakeJni: the bridge called JNI function %s, which it must not call\n",
            kSlotNames[N]);
    // abort need not flush open streams, so the message is pushed out first.
    fflush(stderr);
    abort();
}

// Expands to one assignment per slot number, so that each slot gets its own Trap.
template <size_t... N>
void FillTraps(void** slots, std::index_sequence<N...>) {
    ((slots[N] = reinterpret_cast<void*>(&Trap<N>)), ...);
}

// Text for the event log. A mode JNI does not define becomes "bad-mode", so that it shows in a
// comparison.
const char* ModeName(jint mode) {
    switch (mode) {
        case 0: return "0";
        case JNI_COMMIT: return "JNI_COMMIT";
        case JNI_ABORT: return "JNI_ABORT";
        default: return "bad-mode";
    }
}

}  // namespace

// One record type serves all kinds of Java value; the notes on the fields say which kind uses
// them. Pointers to other records are not owned here, since the fake's own list keeps all records
// alive.
struct FakeJni::Object {
    int kind;
    // Numbered in order of creation and never reused, so "#3" in the log means one object for the
    // life of the fake.
    int id;
    std::vector<jbyte> bytes;              // kArray, kBuffer
    bool direct = false;                   // kBuffer
    std::vector<Object*> elements;         // kObjectArray
    std::vector<jint> intValues;           // kIntArray
    std::string text;                      // kString: UTF; kClass: name
    std::u16string units;                  // kString: UTF-16
    Object* cls = nullptr;                 // kInstance
    std::map<std::string, jint> ints;      // kInstance: fields set
    std::vector<std::string> intFields;    // kClass
    bool hasConstructor = false;           // kClass
    // A scripted method: the call throws exceptionClass if that is not empty, and otherwise
    // returns result.
    struct ObjectMethod {
        std::string name, sig, exceptionClass;
        Object* result;
    };
    std::vector<ObjectMethod> methods;     // kClass
    // A flag and not an erase, because instances, field IDs and method IDs may still point to the
    // class.
    bool removed = false;                  // kClass
};

// A jfieldID is the address of one of these. The class is kept so that SetIntField can tell when
// the ID is used on an object of another class.
struct FakeJni::Field {
    Object* cls;
    std::string name;
};

// A jmethodID is the address of one of these.
struct FakeJni::Method {
    Object* cls;
    // An index stays right when more methods are added to the class, while a pointer into the
    // vector could be left dangling as it grows.
    int objectMethod = -1;  // index in cls->methods; -1: the constructor
};

// Ties the env the bridge sees to the fake behind it. env points at the table next to it, so a
// Holder must not be copied or moved.
struct FakeJni::Holder {
    JNIEnv env;  // first, so a JNIEnv* is a Holder*
    FakeJni* self;
    JNINativeInterface_ table;
};

// --- function table ---------------------------------------------------------------

namespace {

// This and the functions below have the plain C shape the table needs. They hold no state: each
// finds its fake from the env and passes the arguments on to the Do method of the same name.
jsize JNICALL GetArrayLength(JNIEnv* env, jarray a) {
    return FakeJni::From(env)->DoGetArrayLength(a);
}
jbyte* JNICALL GetByteArrayElements(JNIEnv* env, jbyteArray a, jboolean* isCopy) {
    return FakeJni::From(env)->DoGetByteArrayElements(a, isCopy);
}
void JNICALL ReleaseByteArrayElements(JNIEnv* env, jbyteArray a, jbyte* e, jint mode) {
    FakeJni::From(env)->DoReleaseByteArrayElements(a, e, mode);
}
jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize n) {
    return FakeJni::From(env)->DoNewByteArray(n);
}
void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize len,
                                const jbyte* buf) {
    FakeJni::From(env)->DoSetByteArrayRegion(a, start, len, buf);
}
const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    return FakeJni::From(env)->DoGetStringUTFChars(s, isCopy);
}
void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
    FakeJni::From(env)->DoReleaseStringUTFChars(s, chars);
}
jsize JNICALL GetStringLength(JNIEnv* env, jstring s) {
    return FakeJni::From(env)->DoGetStringLength(s);
}
void JNICALL GetStringRegion(JNIEnv* env, jstring s, jsize start, jsize len, jchar* buf) {
    FakeJni::From(env)->DoGetStringRegion(s, start, len, buf);
}
jclass JNICALL FindClass(JNIEnv* env, const char* name) {
    return FakeJni::From(env)->DoFindClass(name);
}
jclass JNICALL GetObjectClass(JNIEnv* env, jobject o) {
    return FakeJni::From(env)->DoGetObjectClass(o);
}
jmethodID JNICALL GetMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return FakeJni::From(env)->DoGetMethodID(c, name, sig);
}
jobject JNICALL NewObject(JNIEnv* env, jclass c, jmethodID m, ...) {
    // Arguments after the method ID are dropped. GetMethodID gives out only the constructor
    // without parameters, so there are none to read.
    return FakeJni::From(env)->DoNewObjectV(c, m);
}
// JNIEnv's C++ NewObject forwards to NewObjectV.
jobject JNICALL NewObjectV(JNIEnv* env, jclass c, jmethodID m, va_list) {
    return FakeJni::From(env)->DoNewObjectV(c, m);
}
jfieldID JNICALL GetFieldID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return FakeJni::From(env)->DoGetFieldID(c, name, sig);
}
void JNICALL SetIntField(JNIEnv* env, jobject o, jfieldID f, jint v) {
    FakeJni::From(env)->DoSetIntField(o, f, v);
}
void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray a, jboolean* isCopy) {
    return FakeJni::From(env)->DoGetPrimitiveArrayCritical(a, isCopy);
}
void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray a, void* e, jint mode) {
    FakeJni::From(env)->DoReleasePrimitiveArrayCritical(a, e, mode);
}
void* JNICALL GetDirectBufferAddress(JNIEnv* env, jobject b) {
    return FakeJni::From(env)->DoGetDirectBufferAddress(b);
}
jlong JNICALL GetDirectBufferCapacity(JNIEnv* env, jobject b) {
    return FakeJni::From(env)->DoGetDirectBufferCapacity(b);
}
jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize i) {
    return FakeJni::From(env)->DoGetObjectArrayElement(a, i);
}
void JNICALL DeleteLocalRef(JNIEnv* env, jobject o) {
    FakeJni::From(env)->DoDeleteLocalRef(o);
}
jboolean JNICALL ExceptionCheck(JNIEnv* env) {
    return FakeJni::From(env)->DoExceptionCheck();
}
void JNICALL SetIntArrayRegion(JNIEnv* env, jintArray a, jsize start, jsize len, const jint* buf) {
    FakeJni::From(env)->DoSetIntArrayRegion(a, start, len, buf);
}
void JNICALL GetIntArrayRegion(JNIEnv* env, jintArray a, jsize start, jsize len, jint* buf) {
    FakeJni::From(env)->DoGetIntArrayRegion(a, start, len, buf);
}
void JNICALL GetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize len, jbyte* buf) {
    FakeJni::From(env)->DoGetByteArrayRegion(a, start, len, buf);
}
// JNIEnv's C++ CallObjectMethod forwards to CallObjectMethodV.
jobject JNICALL CallObjectMethodV(JNIEnv* env, jobject o, jmethodID m, va_list args) {
    // Here the argument list is passed on, because the int arguments are written to the log.
    return FakeJni::From(env)->DoCallObjectMethodV(o, m, args);
}

}  // namespace

FakeJni::FakeJni() : mHolder(new Holder) {
    std::memset(&mHolder->table, 0, sizeof mHolder->table);
    // The traps go in before the assignments below. Done the other way round, they would overwrite
    // the modelled functions.
    FillTraps(reinterpret_cast<void**>(&mHolder->table), std::make_index_sequence<kSlotCount>());
    JNINativeInterface_& t = mHolder->table;
    t.GetArrayLength = GetArrayLength;
    t.GetByteArrayElements = GetByteArrayElements;
    t.ReleaseByteArrayElements = ReleaseByteArrayElements;
    t.NewByteArray = NewByteArray;
    t.SetByteArrayRegion = SetByteArrayRegion;
    t.GetStringUTFChars = GetStringUTFChars;
    t.ReleaseStringUTFChars = ReleaseStringUTFChars;
    t.GetStringLength = GetStringLength;
    t.GetStringRegion = GetStringRegion;
    t.FindClass = FindClass;
    t.GetObjectClass = GetObjectClass;
    t.GetMethodID = GetMethodID;
    t.NewObject = NewObject;
    t.NewObjectV = NewObjectV;
    t.GetFieldID = GetFieldID;
    t.SetIntField = SetIntField;
    t.GetPrimitiveArrayCritical = GetPrimitiveArrayCritical;
    t.ReleasePrimitiveArrayCritical = ReleasePrimitiveArrayCritical;
    t.GetDirectBufferAddress = GetDirectBufferAddress;
    t.GetDirectBufferCapacity = GetDirectBufferCapacity;
    t.GetObjectArrayElement = GetObjectArrayElement;
    t.DeleteLocalRef = DeleteLocalRef;
    t.ExceptionCheck = ExceptionCheck;
    t.SetIntArrayRegion = SetIntArrayRegion;
    t.GetIntArrayRegion = GetIntArrayRegion;
    t.GetByteArrayRegion = GetByteArrayRegion;
    // Only the va_list form is set. The variadic CallObjectMethod slot keeps its trap, so a call
    // through the raw table would end the process.
    t.CallObjectMethodV = CallObjectMethodV;
    mHolder->env.functions = &mHolder->table;
    mHolder->self = this;

    // These two classes exist from the start. A test can take one away with RemoveClass, or define
    // it anew with other fields to make a lookup fail.
    DefineClass("com/qumbra/dtw/KaImageJI/CKaImageHead", {"w", "h"});
    DefineClass("com/qumbra/dtw/KaImageJI/CKaImageVersion",
                {"frameworkVersion", "trunk_LvAPI", "branch_LvAPI", "trunk_iterator",
                 "branch_iterator"});
}

// Frees the copies that were never released. Tests must therefore ask for the outstanding counts
// while the fake still lives.
FakeJni::~FakeJni() {
    for (auto& pin : mPins) delete pin.second.copy;
    for (auto& utf : mUtf) delete utf.second;
}

JNIEnv* FakeJni::env() {
    return &mHolder->env;
}

// Works because env is the first member of Holder, so both share one address. An env that was not
// made by a FakeJni must not be passed in.
FakeJni* FakeJni::From(JNIEnv* env) {
    return reinterpret_cast<Holder*>(env)->self;
}

// --- Java values ---------------------------------------------------------------------

FakeJni::Object* FakeJni::NewObjectRecord(int kind) {
    // Each record is allocated on its own, so its address, which is the handle, holds while the
    // list grows. Records live as long as the fake, even after DeleteLocalRef.
    mObjects.emplace_back(new Object);
    Object* o = mObjects.back().get();
    o->kind = kind;
    o->id = mNextId++;
    return o;
}

jbyteArray FakeJni::NewArray(const std::vector<uint8_t>& bytes) {
    Object* o = NewObjectRecord(kArray);
    o->bytes.assign(bytes.begin(), bytes.end());
    return reinterpret_cast<jbyteArray>(o);
}

jbyteArray FakeJni::NewArray(size_t length, uint8_t fill) {
    return NewArray(std::vector<uint8_t>(length, fill));
}

// Stores the handles themselves, so the array shares its elements with the test. A null handle
// becomes a null element.
jobjectArray FakeJni::NewObjectArray(const std::vector<jobject>& elements) {
    Object* o = NewObjectRecord(kObjectArray);
    for (jobject e : elements) o->elements.push_back(reinterpret_cast<Object*>(e));
    return reinterpret_cast<jobjectArray>(o);
}

jintArray FakeJni::NewIntArray(const std::vector<jint>& values) {
    Object* o = NewObjectRecord(kIntArray);
    o->intValues = values;
    return reinterpret_cast<jintArray>(o);
}

// A test's view of the array: no call is counted and no event logged. Null or another kind of
// object gives an empty vector, so a test that cares must check for null separately.
std::vector<jint> FakeJni::Ints(jintArray array) const {
    const Object* o = reinterpret_cast<const Object*>(array);
    if (o == nullptr || o->kind != kIntArray) return {};
    return o->intValues;
}

// Like Ints, this cannot tell null from an empty array.
std::vector<uint8_t> FakeJni::Bytes(jarray array) const {
    const Object* o = reinterpret_cast<const Object*>(array);
    if (o == nullptr || o->kind != kArray) return {};
    return std::vector<uint8_t>(o->bytes.begin(), o->bytes.end());
}

namespace {

// Standard UTF-8 to UTF-16; the tests give it well-formed text.
std::u16string Utf16Of(const std::string& utf) {
    std::u16string out;
    for (size_t i = 0; i < utf.size();) {
        const unsigned char b = static_cast<unsigned char>(utf[i]);
        // The lead byte gives the length of the sequence, and the masks on the next line strip its
        // length bits. For E2 82 AC, n is 3 and c starts at 2; the loop then makes 0x82 and
        // finally 0x20AC.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        // The second condition stops at the end of the text if a sequence is cut short.
        for (int k = 1; k < n && i + k < utf.size(); ++k) {
            c = c << 6 | (static_cast<unsigned char>(utf[i + k]) & 0x3F);
        }
        i += static_cast<size_t>(n);
        // Above U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600: the top part
        // 0x3D gives D83D, the low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Modified UTF-8, as the VM's GetStringUTFChars gives it: unit by unit,
// U+0000 as two bytes.
std::string ModifiedUtf8Of(const std::u16string& units) {
    std::string out;
    for (const char16_t u : units) {
        // Zero is kept out of the one-byte branch and falls to the next, which writes C0 80. The
        // result therefore has no zero byte inside and works as a C string.
        if (u != 0 && u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            // Surrogates get no special treatment, so a pair takes six bytes: D83D DE00 becomes ED
            // A0 BD ED B8 80, where standard UTF-8 would use four.
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

}  // namespace

// GetStringUTFChars will return this text exactly as given, in standard UTF-8. To see the VM's
// form of zero or of characters above U+FFFF, make the string with NewString16.
jstring FakeJni::NewString(const std::string& utf) {
    Object* o = NewObjectRecord(kString);
    o->text = utf;
    o->units = Utf16Of(utf);
    return reinterpret_cast<jstring>(o);
}

// Takes any units, even half a surrogate pair, which NewString cannot express in well-formed
// UTF-8.
jstring FakeJni::NewString16(const std::u16string& units) {
    Object* o = NewObjectRecord(kString);
    o->text = ModifiedUtf8Of(units);
    o->units = units;
    return reinterpret_cast<jstring>(o);
}

jintArray FakeJni::NewIntArray(size_t length, jint fill) {
    return NewIntArray(std::vector<jint>(length, fill));
}

jobject FakeJni::NewDirectBuffer(size_t capacity, uint8_t fill) {
    Object* o = NewObjectRecord(kBuffer);
    o->direct = true;
    o->bytes.assign(capacity + 1, static_cast<jbyte>(fill));  // a spare byte: never a null address
    // Shrinking a vector keeps its storage, so data() still gives an address when capacity is 0.
    o->bytes.resize(capacity);
    return reinterpret_cast<jobject>(o);
}

// Lets a test read or fill the memory the native sees, without a JNI call. Null for anything but a
// direct buffer.
unsigned char* FakeJni::Address(jobject directBuffer) {
    Object* o = reinterpret_cast<Object*>(directBuffer);
    return o != nullptr && o->kind == kBuffer && o->direct
               ? reinterpret_cast<unsigned char*>(o->bytes.data()) : nullptr;
}

jclass FakeJni::DefineClass(const std::string& name, const std::vector<std::string>& intFields,
                            bool hasConstructor) {
    // At most one class of a name is live. Instances made earlier keep their old class, and IDs
    // from the new one will not match them.
    RemoveClass(name);
    Object* o = NewObjectRecord(kClass);
    o->text = name;
    o->intFields = intFields;
    o->hasConstructor = hasConstructor;
    return reinterpret_cast<jclass>(o);
}

void FakeJni::DefineObjectMethod(const std::string& className, const std::string& name,
                                 const std::string& sig, jobject result,
                                 const std::string& exceptionClass) {
    Object* c = FindClassByName(className);
    // A class made on the way here has no int fields and no constructor, so the bridge can call
    // its methods but not create it.
    if (c == nullptr) c = reinterpret_cast<Object*>(DefineClass(className, {}, false));
    // Methods are added, never replaced. GetMethodID takes the last match, so defining the same
    // name and signature again overrides the earlier script.
    c->methods.push_back(Object::ObjectMethod{name, sig, exceptionClass,
                                              reinterpret_cast<Object*>(result)});
}

// Afterwards FindClass fails for this name, while existing instances still report it as their
// class.
void FakeJni::RemoveClass(const std::string& name) {
    for (auto& o : mObjects) {
        if (o->kind == kClass && o->text == name) o->removed = true;
    }
}

FakeJni::Object* FakeJni::FindClassByName(const std::string& name) {
    for (auto& o : mObjects) {
        if (o->kind == kClass && !o->removed && o->text == name) return o.get();
    }
    return nullptr;
}

jobject FakeJni::NewInstance(const std::string& className) {
    Object* cls = FindClassByName(className);
    // Null for a class that is not live. No constructor is needed, since this plays an object made
    // by Java.
    if (cls == nullptr) return nullptr;
    Object* o = NewObjectRecord(kInstance);
    o->cls = cls;
    return reinterpret_cast<jobject>(o);
}

// An object of no modelled class: GetObjectClass gives null for it.
jobject FakeJni::NewOpaqueObject() {
    return reinterpret_cast<jobject>(NewObjectRecord(kOpaque));
}

// With direct false this is a buffer without native memory, for which the address is null and the
// capacity -1.
jobject FakeJni::NewDirectBuffer(const std::vector<uint8_t>& bytes, bool direct) {
    Object* o = NewObjectRecord(kBuffer);
    o->bytes.assign(bytes.begin(), bytes.end());
    o->direct = direct;
    return reinterpret_cast<jobject>(o);
}

std::string FakeJni::ClassNameOf(jobject object) const {
    const Object* o = reinterpret_cast<const Object*>(object);
    return o != nullptr && o->kind == kInstance ? o->cls->text : std::string();
}

// Tells a field set to 0 from one never set; IntField gives 0 for both.
bool FakeJni::HasIntField(jobject object, const std::string& field) const {
    const Object* o = reinterpret_cast<const Object*>(object);
    return o != nullptr && o->ints.count(field) != 0;
}

jint FakeJni::IntField(jobject object, const std::string& field) const {
    const Object* o = reinterpret_cast<const Object*>(object);
    if (o == nullptr) return 0;
    auto it = o->ints.find(field);
    return it == o->ints.end() ? 0 : it->second;
}

std::string FakeJni::Name(jobject object) const {
    const Object* o = reinterpret_cast<const Object*>(object);
    return o == nullptr ? "null" : "#" + std::to_string(o->id);
}

// --- fault injection and observations ----------------------------------------------

void FakeJni::FailCall(JniFn fn, int nth) {
    // Turns a count from now into an absolute call number. After two calls, nth 1 gives 3, which
    // is the fourth call; the next one still works. Several faults may be armed for one function.
    mFailAt[fn].push_back(mCallCount[fn] + nth);
}

void FakeJni::FailAlways(JniFn fn) {
    mFailAlways[fn] = true;
}

bool FakeJni::ShouldFail(JniFn fn) {
    // Enter has already added this call to the count, so its number from 0 is one less. A number
    // is reached once, which is why used entries can stay in the list.
    const int number = mCallCount[fn] - 1;  // this call's number, counted by Enter
    if (mFailAlways[fn]) return true;
    for (int at : mFailAt[fn]) {
        if (at == number) return true;
    }
    return false;
}

int FakeJni::CountOf(JniFn fn) const {
    int n = 0;
    // Adds one for each match. Calls that were made to fail count as well.
    for (JniFn f : mCalls) n += f == fn;
    return n;
}

int FakeJni::OutstandingPins() const {
    return static_cast<int>(mPins.size());
}

int FakeJni::OutstandingUtfChars() const {
    return static_cast<int>(mUtf.size());
}

// Every modelled function starts here. The result is false when the call should fail, and
// functions that cannot fail ignore it. The count must go up before ShouldFail is asked, because
// the call number is derived from it.
bool FakeJni::Enter(JniFn fn, bool allowedWithException) {
    mCalls.push_back(fn);
    ++mCallCount[fn];
    // Between getting and releasing a critical array JNI forbids other calls. Only further
    // critical pins and their releases pass here.
    if (mCriticalDepth > 0 && fn != JniFn::GetPrimitiveArrayCritical &&
        fn != JniFn::ReleasePrimitiveArrayCritical) {
        Problem(std::string(JniFnName(fn)) + " called inside a critical region");
    }
    // With an exception pending only a few calls are legal. The releases, DeleteLocalRef and
    // ExceptionCheck pass true, since cleaning up is just what a native must still do then.
    if (!allowedWithException && ExceptionPending()) {
        Problem(std::string(JniFnName(fn)) + " called with " + mPendingException + " pending");
    }
    return !ShouldFail(fn);
}

void FakeJni::Problem(std::string text) {
    mProblems.push_back(std::move(text));
}

void FakeJni::Throw(const std::string& exceptionClass) {
    // The first exception stays. A later one does not replace it, so the test sees the cause and
    // not what followed from it.
    if (mPendingException.empty()) mPendingException = exceptionClass;
}

// Compares the handle with the known records before anything is read through it, so a handle that
// was never made here gives a problem and null.
FakeJni::Object* FakeJni::Deref(jobject ref, const char* what) {
    Object* o = reinterpret_cast<Object*>(ref);
    if (o == nullptr) {
        Problem(std::string(what) + " given a null reference");
        return nullptr;
    }
    for (auto& owned : mObjects) {
        if (owned.get() == o) return o;
    }
    Problem(std::string(what) + " given a reference the fake never made");
    return nullptr;
}

// --- the modelled functions -----------------------------------------------------------

jsize FakeJni::DoGetArrayLength(jarray array) {
    Enter(JniFn::GetArrayLength);
    Object* o = Deref(array, "GetArrayLength");
    fakes::RecordEvent("jni:GetArrayLength " + Name(array));
    if (o == nullptr) return 0;
    // The kind decides which vector holds the elements. An injected failure has no effect on this
    // function, as the result of Enter is not used.
    if (o->kind == kObjectArray) return static_cast<jsize>(o->elements.size());
    if (o->kind == kIntArray) return static_cast<jsize>(o->intValues.size());
    if (o->kind != kArray) return 0;
    return static_cast<jsize>(o->bytes.size());
}

jobject FakeJni::DoGetObjectArrayElement(jobjectArray array, jsize index) {
    const bool ok = Enter(JniFn::GetObjectArrayElement);
    Object* o = Deref(array, "GetObjectArrayElement");
    if (o == nullptr || o->kind != kObjectArray) return nullptr;
    // Bounds are checked ahead of the injected fault, so a wrong index is reported even when the
    // call was due to fail.
    if (index < 0 || static_cast<size_t>(index) >= o->elements.size()) {
        Problem("GetObjectArrayElement outside the array");
        Throw("java/lang/ArrayIndexOutOfBoundsException");
        return nullptr;
    }
    if (!ok) {
        Throw("java/lang/OutOfMemoryError");  // no local reference slot left
        return nullptr;
    }
    Object* element = o->elements[static_cast<size_t>(index)];
    fakes::RecordEvent("jni:GetObjectArrayElement " + Name(array) + " " + std::to_string(index) +
                       " -> " + Name(reinterpret_cast<jobject>(element)));
    // From here until DeleteLocalRef the native holds this reference. A null element has nothing
    // to hold.
    if (element != nullptr) mLocalRefs.insert(element);
    return reinterpret_cast<jobject>(element);
}

// Only references handed out by GetObjectArrayElement are tracked, so deleting any other, or one
// already deleted, is a problem. Null does nothing. The object itself stays and can still be read
// by the test.
void FakeJni::DoDeleteLocalRef(jobject ref) {
    Enter(JniFn::DeleteLocalRef, true);
    fakes::RecordEvent("jni:DeleteLocalRef " + Name(ref));
    if (ref == nullptr) return;
    Deref(ref, "DeleteLocalRef");
    auto it = mLocalRefs.find(ref);
    if (it == mLocalRefs.end()) {
        Problem("DeleteLocalRef of a reference the native did not get");
        return;
    }
    mLocalRefs.erase(it);
}

jboolean FakeJni::DoExceptionCheck() {
    Enter(JniFn::ExceptionCheck, true);
    return ExceptionPending() ? JNI_TRUE : JNI_FALSE;
}

void FakeJni::DoSetIntArrayRegion(jintArray array, jsize start, jsize len, const jint* buf) {
    Enter(JniFn::SetIntArrayRegion);
    fakes::RecordEvent("jni:SetIntArrayRegion " + Name(array) + " " + std::to_string(start) + " " +
                       std::to_string(len));
    Object* o = Deref(array, "SetIntArrayRegion");
    if (o == nullptr || o->kind != kIntArray) return;
    // Negative values are ruled out first, as they would turn into huge numbers in the unsigned
    // sum. For an array of 2, start 1 and len 2 give 3 and are refused, with nothing written.
    if (start < 0 || len < 0 || static_cast<size_t>(start) + len > o->intValues.size()) {
        Problem("SetIntArrayRegion outside the array");
        Throw("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    for (jsize i = 0; i < len; ++i) o->intValues[static_cast<size_t>(start + i)] = buf[i];
}

jbyte* FakeJni::DoGetByteArrayElements(jbyteArray array, jboolean* isCopy) {
    const bool ok = Enter(JniFn::GetByteArrayElements);
    Object* o = Deref(array, "GetByteArrayElements");
    // The bridge is expected to pass null here. The string functions do accept a flag.
    if (isCopy != nullptr) Problem("GetByteArrayElements given a copy flag");
    // A failed pin returns null and leaves no exception pending.
    if (o == nullptr || o->kind != kArray || !ok) {
        fakes::RecordEvent("jni:GetByteArrayElements " + Name(array) + " failed");
        return nullptr;
    }
    // A copy with one spare byte, so a zero-length array still has an address.
    auto* copy = new std::vector<jbyte>(o->bytes);
    copy->push_back(0);
    // Keyed by address, since that is what the native hands back. The spare byte gives even two
    // empty arrays different addresses.
    mPins[copy->data()] = Pin{o, copy};
    fakes::RecordEvent("jni:GetByteArrayElements " + Name(array));
    return copy->data();
}

void FakeJni::DoReleaseByteArrayElements(jbyteArray array, jbyte* elems, jint mode) {
    Enter(JniFn::ReleaseByteArrayElements, true);
    fakes::RecordEvent("jni:ReleaseByteArrayElements " + Name(array) + " " + ModeName(mode));
    // Logged before the checks, so a test also sees a release that is then turned down.
    mReleases.push_back(Release{array, mode});
    auto it = mPins.find(elems);
    if (it == mPins.end()) {
        Problem("ReleaseByteArrayElements of elements that are not pinned");
        return;
    }
    Object* o = it->second.array;
    // Noted only. The release goes on with the array that was really pinned, so the copy is not
    // left over as a second fault.
    if (reinterpret_cast<Object*>(array) != o) {
        Problem("ReleaseByteArrayElements with another array than the one pinned");
    }
    std::vector<jbyte>* copy = it->second.copy;
    // The native worked on a copy, so its writes reach the array only here. The array's own size
    // is used, which leaves the spare byte out.
    if (mode == 0 || mode == JNI_COMMIT) {
        std::memcpy(o->bytes.data(), copy->data(), o->bytes.size());
    } else if (mode != JNI_ABORT) {
        Problem("ReleaseByteArrayElements with an unknown mode");
    }
    // JNI_COMMIT writes back but keeps the pin, so the native owes another release. An unknown
    // mode ends the pin without writing back.
    if (mode != JNI_COMMIT) {
        delete copy;
        mPins.erase(it);
    }
}

jbyteArray FakeJni::DoNewByteArray(jsize length) {
    const bool ok = Enter(JniFn::NewByteArray);
    // Null without an exception, unlike a negative length below. A test can thus arm this fault
    // and still demand that nothing is pending at the end.
    if (!ok) {
        fakes::RecordEvent("jni:NewByteArray " + std::to_string(length) + " failed");
        return nullptr;
    }
    if (length < 0) {
        Throw("java/lang/NegativeArraySizeException");
        fakes::RecordEvent("jni:NewByteArray " + std::to_string(length) + " failed");
        return nullptr;
    }
    // The cast picks the overload that takes a length.
    jbyteArray array = NewArray(static_cast<size_t>(length));
    fakes::RecordEvent("jni:NewByteArray " + std::to_string(length) + " -> " + Name(array));
    return array;
}

void FakeJni::DoSetByteArrayRegion(jbyteArray array, jsize start, jsize len, const jbyte* buf) {
    Enter(JniFn::SetByteArrayRegion);
    fakes::RecordEvent("jni:SetByteArrayRegion " + Name(array) + " " + std::to_string(start) +
                       " " + std::to_string(len));
    Object* o = Deref(array, "SetByteArrayRegion");
    if (o == nullptr || o->kind != kArray) return;
    if (start < 0 || len < 0 || static_cast<size_t>(start) + len > o->bytes.size()) {
        Problem("SetByteArrayRegion outside the array");
        Throw("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    // A null buffer is fine when there is nothing to copy, and the copy below is then skipped.
    if (len > 0 && buf == nullptr) {
        Problem("SetByteArrayRegion from a null buffer");
        return;
    }
    if (len > 0) std::memcpy(o->bytes.data() + start, buf, static_cast<size_t>(len));
}

const char* FakeJni::DoGetStringUTFChars(jstring string, jboolean* isCopy) {
    const bool ok = Enter(JniFn::GetStringUTFChars);
    Object* o = Deref(string, "GetStringUTFChars");
    if (o == nullptr || o->kind != kString || !ok) {
        fakes::RecordEvent("jni:GetStringUTFChars " + Name(string) + " failed");
        return nullptr;
    }
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    // The string lives on the heap because c_str() may point into the string object itself. Moving
    // the object would change the address that serves as the key.
    auto* copy = new std::string(o->text);
    mUtf[copy->c_str()] = copy;
    fakes::RecordEvent("jni:GetStringUTFChars " + Name(string));
    return copy->c_str();
}

void FakeJni::DoReleaseStringUTFChars(jstring string, const char* chars) {
    Enter(JniFn::ReleaseStringUTFChars, true);
    fakes::RecordEvent("jni:ReleaseStringUTFChars " + Name(string));
    // The characters alone identify what is released; the string passed with them only appears in
    // the log.
    auto it = mUtf.find(chars);
    if (it == mUtf.end()) {
        Problem("ReleaseStringUTFChars of characters that were not handed out");
        return;
    }
    delete it->second;
    mUtf.erase(it);
}

jsize FakeJni::DoGetStringLength(jstring string) {
    Enter(JniFn::GetStringLength);
    fakes::RecordEvent("jni:GetStringLength " + Name(string));
    Object* o = Deref(string, "GetStringLength");
    if (o == nullptr || o->kind != kString) return 0;
    // Counts UTF-16 units, not bytes or characters: U+1F600 alone has length 2.
    return static_cast<jsize>(o->units.size());
}

void FakeJni::DoGetStringRegion(jstring string, jsize start, jsize len, jchar* buf) {
    Enter(JniFn::GetStringRegion);
    fakes::RecordEvent("jni:GetStringRegion " + Name(string) + " " + std::to_string(start) + " " +
                       std::to_string(len));
    Object* o = Deref(string, "GetStringRegion");
    if (o == nullptr || o->kind != kString) return;
    if (start < 0 || len < 0 || static_cast<size_t>(start) + len > o->units.size()) {
        Problem("GetStringRegion outside the string");
        Throw("java/lang/StringIndexOutOfBoundsException");
        return;
    }
    if (len > 0 && buf == nullptr) {
        Problem("GetStringRegion into a null buffer");
        return;
    }
    // start and len are in units too, so a region may cut a surrogate pair in half, and no
    // terminator is added.
    for (jsize i = 0; i < len; ++i) buf[i] = static_cast<jchar>(o->units[static_cast<size_t>(start + i)]);
}

jclass FakeJni::DoFindClass(const char* name) {
    const bool ok = Enter(JniFn::FindClass);
    fakes::RecordEvent(std::string("jni:FindClass ") + name);
    // A class that is not live and an injected failure look the same to the bridge: null with
    // NoClassDefFoundError pending.
    Object* cls = ok ? FindClassByName(name) : nullptr;
    if (cls == nullptr) {
        Throw("java/lang/NoClassDefFoundError");
        return nullptr;
    }
    return reinterpret_cast<jclass>(cls);
}

jclass FakeJni::DoGetObjectClass(jobject object) {
    const bool ok = Enter(JniFn::GetObjectClass);
    fakes::RecordEvent("jni:GetObjectClass " + Name(object));
    Object* o = Deref(object, "GetObjectClass");
    // Only instances have a class here. Anything else gives null with no exception.
    if (!ok || o == nullptr || o->kind != kInstance) return nullptr;
    return reinterpret_cast<jclass>(o->cls);
}

jmethodID FakeJni::DoGetMethodID(jclass cls, const char* name, const char* sig) {
    const bool ok = Enter(JniFn::GetMethodID);
    fakes::RecordEvent(std::string("jni:GetMethodID ") + name + " " + sig);
    Object* c = Deref(cls, "GetMethodID");
    int objectMethod = -1;
    if (c != nullptr && c->kind == kClass) {
        for (size_t i = 0; i < c->methods.size(); ++i) {
            // The loop does not stop at a match, so the last definition of a name and signature
            // wins.
            if (c->methods[i].name == name && c->methods[i].sig == sig) objectMethod = static_cast<int>(i);
        }
    }
    // The one constructor modelled is the one without parameters, and only for classes defined to
    // have it.
    const bool constructor = c != nullptr && c->kind == kClass && c->hasConstructor &&
                             std::strcmp(name, "<init>") == 0 && std::strcmp(sig, "()V") == 0;
    if (!ok || (!constructor && objectMethod < 0)) {
        Throw("java/lang/NoSuchMethodError");
        return nullptr;
    }
    // Each lookup makes a new record, owned by the fake, so an ID the bridge caches stays valid as
    // long as the fake does.
    mMethods.emplace_back(new Method{c, objectMethod});
    return reinterpret_cast<jmethodID>(mMethods.back().get());
}

jobject FakeJni::DoCallObjectMethodV(jobject object, jmethodID method, va_list args) {
    const bool ok = Enter(JniFn::CallObjectMethod);
    Object* o = Deref(object, "CallObjectMethod");
    Method* m = reinterpret_cast<Method*>(method);
    // The classes must be the same record; there is no inheritance. A constructor's ID has
    // objectMethod -1 and is refused as well.
    if (m == nullptr || m->objectMethod < 0 || o == nullptr || o->cls != m->cls) {
        Problem("CallObjectMethod with a method of another class");
        return nullptr;
    }
    const Object::ObjectMethod& def = m->cls->methods[static_cast<size_t>(m->objectMethod)];
    std::string event = "jni:CallObjectMethod " + def.name;
    // The arguments between the parentheses: ints only.
    for (size_t i = def.sig.find('(') + 1; i < def.sig.size() && def.sig[i] != ')'; ++i) {
        if (def.sig[i] == 'I') event += " " + std::to_string(va_arg(args, jint));
    }
    fakes::RecordEvent(event);
    // The injected fault comes before the scripted exception. In both cases the call and its
    // arguments are already in the log.
    if (!ok) {
        Throw("java/lang/OutOfMemoryError");
        return nullptr;
    }
    if (!def.exceptionClass.empty()) {
        Throw(def.exceptionClass);
        return nullptr;
    }
    return reinterpret_cast<jobject>(def.result);
}

void FakeJni::DoGetByteArrayRegion(jbyteArray array, jsize start, jsize len, jbyte* buf) {
    Enter(JniFn::GetByteArrayRegion);
    fakes::RecordEvent("jni:GetByteArrayRegion " + Name(array) + " " + std::to_string(start) + " " +
                       std::to_string(len));
    Object* o = Deref(array, "GetByteArrayRegion");
    if (o == nullptr || o->kind != kArray) return;
    // A region outside the array leaves the native's buffer untouched and an exception pending.
    if (start < 0 || len < 0 || static_cast<size_t>(start) + len > o->bytes.size()) {
        Problem("GetByteArrayRegion outside the array");
        Throw("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    std::memcpy(buf, o->bytes.data() + start, static_cast<size_t>(len));
}

jobject FakeJni::DoNewObjectV(jclass cls, jmethodID method) {
    const bool ok = Enter(JniFn::NewObject);
    fakes::RecordEvent("jni:NewObject");
    Object* c = Deref(cls, "NewObject");
    Method* m = reinterpret_cast<Method*>(method);
    // Noted, but the object is still made, so the test sees how the native goes on.
    if (m == nullptr || m->cls != c) Problem("NewObject with a constructor of another class");
    if (!ok || c == nullptr) {
        Throw("java/lang/OutOfMemoryError");
        return nullptr;
    }
    Object* o = NewObjectRecord(kInstance);
    // The new object has no fields set. They appear one by one through SetIntField, so HasIntField
    // can show which of them the native filled.
    o->cls = c;
    return reinterpret_cast<jobject>(o);
}

jfieldID FakeJni::DoGetFieldID(jclass cls, const char* name, const char* sig) {
    const bool ok = Enter(JniFn::GetFieldID);
    fakes::RecordEvent(std::string("jni:GetFieldID ") + name + " " + sig);
    Object* c = Deref(cls, "GetFieldID");
    bool found = false;
    // Only int fields are modelled, so any signature but "I" ends in NoSuchFieldError even when
    // the name exists.
    if (c != nullptr && c->kind == kClass && std::strcmp(sig, "I") == 0) {
        for (const auto& f : c->intFields) found = found || f == name;
    }
    if (!ok || !found) {
        Throw("java/lang/NoSuchFieldError");
        return nullptr;
    }
    mFields.emplace_back(new Field{c, name});
    return reinterpret_cast<jfieldID>(mFields.back().get());
}

void FakeJni::DoSetIntField(jobject object, jfieldID field, jint value) {
    Enter(JniFn::SetIntField);
    Field* f = reinterpret_cast<Field*>(field);
    fakes::RecordEvent("jni:SetIntField " + (f ? f->name : std::string("?")) + " " +
                       std::to_string(value));
    Object* o = Deref(object, "SetIntField");
    if (o == nullptr || f == nullptr) return;
    // An ID obtained from another class writes nothing.
    if (o->kind != kInstance || o->cls != f->cls) {
        Problem("SetIntField with a field of another class");
        return;
    }
    o->ints[f->name] = value;
}

// In place, as HotSpot does for critical pins: one array pinned twice gives
// one address twice.
void* FakeJni::DoGetPrimitiveArrayCritical(jarray array, jboolean* isCopy) {
    const bool ok = Enter(JniFn::GetPrimitiveArrayCritical);
    Object* o = Deref(array, "GetPrimitiveArrayCritical");
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    if (o == nullptr || o->kind != kArray || !ok) {
        fakes::RecordEvent("jni:GetPrimitiveArrayCritical " + Name(array) + " failed");
        return nullptr;
    }
    // Storage can move here at the first pin only. After that the room is there already, so a
    // second pin of the same array gives the same address.
    o->bytes.reserve(o->bytes.size() + 1);  // an address even when empty
    // A depth and not a flag, because critical pins may nest. While it is above 0, Enter reports
    // other JNI calls.
    ++mCriticalDepth;
    fakes::RecordEvent("jni:GetPrimitiveArrayCritical " + Name(array));
    return o->bytes.data();
}

void FakeJni::DoReleasePrimitiveArrayCritical(jarray array, void* elems, jint mode) {
    Enter(JniFn::ReleasePrimitiveArrayCritical, true);
    fakes::RecordEvent("jni:ReleasePrimitiveArrayCritical " + Name(array) + " " + ModeName(mode));
    // The mode is only recorded. The native wrote straight into the array, so there is nothing to
    // copy back or throw away.
    mReleases.push_back(Release{array, mode});
    Object* o = reinterpret_cast<Object*>(array);
    // A refused release leaves the depth as it was, so calls that follow are reported as inside
    // the critical region.
    if (mCriticalDepth == 0 || o == nullptr || elems != o->bytes.data()) {
        Problem("ReleasePrimitiveArrayCritical of elements that are not pinned");
        return;
    }
    --mCriticalDepth;
}

void* FakeJni::DoGetDirectBufferAddress(jobject buffer) {
    const bool ok = Enter(JniFn::GetDirectBufferAddress);
    fakes::RecordEvent("jni:GetDirectBufferAddress " + Name(buffer));
    Object* o = Deref(buffer, "GetDirectBufferAddress");
    // Null with no exception for a buffer that is not direct, so the bridge has to test the
    // address.
    if (!ok || o == nullptr || o->kind != kBuffer || !o->direct) return nullptr;
    return o->bytes.data();
}

jlong FakeJni::DoGetDirectBufferCapacity(jobject buffer) {
    const bool ok = Enter(JniFn::GetDirectBufferCapacity);
    fakes::RecordEvent("jni:GetDirectBufferCapacity " + Name(buffer));
    Object* o = Deref(buffer, "GetDirectBufferCapacity");
    // JNI's answer for a buffer without accessible memory. It differs from 0, which is the
    // capacity of an empty direct buffer.
    if (!ok || o == nullptr || o->kind != kBuffer || !o->direct) return -1;
    return static_cast<jlong>(o->bytes.size());
}

void FakeJni::DoGetIntArrayRegion(jintArray array, jsize start, jsize len, jint* buf) {
    Enter(JniFn::GetIntArrayRegion);
    Object* o = Deref(array, "GetIntArrayRegion");
    if (o == nullptr || o->kind != kIntArray) return;
    // The same range rule as for writing: start plus len may equal the size but not pass it, so an
    // empty region at the very end is allowed.
    if (start < 0 || len < 0 || static_cast<size_t>(start) + len > o->intValues.size()) {
        Problem("GetIntArrayRegion outside the array");
        Throw("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    for (jsize i = 0; i < len; ++i) buf[i] = o->intValues[static_cast<size_t>(start + i)];
}
