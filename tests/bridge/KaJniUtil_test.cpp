// Handle conversion and the guards every native shares.
#include <gtest/gtest.h>

#include <string>

#include "BridgeTest.h"
#include "KaJniUtil.h"

namespace {

using kajni::FromHandle;
using kajni::ToHandle;

// Null and 0 stand for each other in both directions, so a native can test a handle against 0
// before turning it into a pointer.
TEST(HandleTest, RoundTripsAndZeroMeansNoObject) {
    int object = 0;
    EXPECT_EQ(FromHandle<int>(ToHandle(&object)), &object);
    EXPECT_EQ(ToHandle<int>(nullptr), 0);
    EXPECT_EQ(FromHandle<int>(0), nullptr);
}

TEST(HandleTest, HighAddressesAreSignExtendedOnThirtyTwoBitBuilds) {
    // Bit 31 is set here. On a 32-bit build the pointer widens as a signed value, 0x80001000 -
    // 0x100000000 = -0x7FFFF000, while a 64-bit build keeps 0x80001000 as a positive number. The
    // conversion back has to yield the same pointer in both cases.
    void* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80001000u));
    const jlong handle = ToHandle(high);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(handle, static_cast<jlong>(-0x7FFFF000LL));
        EXPECT_LT(handle, 0);
    } else {
        EXPECT_EQ(handle, 0x80001000LL);
    }
    EXPECT_EQ(FromHandle<void>(handle), high);
    // The logged number is the address read as a signed integer of pointer width, so it is
    // negative for this address on 32-bit builds.
    EXPECT_EQ(kajni::LogValue(handle), static_cast<intptr_t>(reinterpret_cast<uintptr_t>(high)));
}

TEST(HandleTest, OnlyThePointerWidthLowPartNamesTheObject) {
    int object = 0;
    // The XOR changes bits in the upper 32 alone and leaves the low half as it was. The damaged
    // result is compared and never dereferenced, since on 64-bit builds it names no object.
    const jlong withJunk = ToHandle(&object) ^ (static_cast<jlong>(0x12345678) << 32);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(FromHandle<int>(withJunk), &object) << "the upper half is dropped";
    } else {
        EXPECT_NE(FromHandle<int>(withJunk), &object) << "all 64 bits name the object";
    }
}

class GuardTest : public BridgeTest {};

// The inner scope ends the guard's life, and the checks come after it because the release happens
// in the destructor. JNI_ABORT frees the pinned elements without copying them back, so the 9
// written at index 0 is lost and the array still reads 1, 2, 3.
TEST_F(GuardTest, ReadOnlyArrayIsReleasedOnceWithAbort) {
    jbyteArray array = jni.NewArray({1, 2, 3});
    {
        kajni::ScopedByteArrayRO bytes(env(), array);
        ASSERT_TRUE(bytes);
        bytes.bytes()[0] = 9;  // never copied back
    }
    ASSERT_EQ(jni.Releases().size(), 1u);
    EXPECT_EQ(jni.Releases()[0].mode, JNI_ABORT);
    EXPECT_EQ(jni.Bytes(array), (std::vector<uint8_t>{1, 2, 3}));
}

// Release mode 0 copies the elements back and frees them. Both guards write 7 to their second
// element, but Discard() switches the second guard to JNI_ABORT, so that array stays 0, 0. As
// locals are destroyed in reverse order, the discarded array is the first release recorded.
TEST_F(GuardTest, ReadWriteArrayCommitsUnlessDiscarded) {
    jbyteArray kept = jni.NewArray(2);
    jbyteArray dropped = jni.NewArray(2);
    {
        kajni::ScopedByteArrayRW out(env(), kept);
        kajni::ScopedByteArrayRW gone(env(), dropped);
        out.bytes()[1] = 7;
        gone.bytes()[1] = 7;
        gone.Discard();
    }
    EXPECT_EQ(jni.Bytes(kept), (std::vector<uint8_t>{0, 7}));
    EXPECT_EQ(jni.Bytes(dropped), (std::vector<uint8_t>{0, 0}));
    ASSERT_EQ(jni.Releases().size(), 2u);
    EXPECT_EQ(jni.Releases()[0].array, dropped) << "released in reverse order";
    EXPECT_EQ(jni.Releases()[0].mode, JNI_ABORT);
    EXPECT_EQ(jni.Releases()[1].mode, 0);
}

// The single counted call is the failed pin of the 4-byte array. Neither guard holds elements
// afterwards, so both test false and their destructors must not call the release function.
TEST_F(GuardTest, FailedOrNullPinsReleaseNothing) {
    jni.FailCall(JniFn::GetByteArrayElements);
    {
        kajni::ScopedByteArrayRO failed(env(), jni.NewArray(4));
        kajni::ScopedByteArrayRO none(env(), nullptr);
        EXPECT_FALSE(failed);
        EXPECT_FALSE(none);
    }
    EXPECT_TRUE(jni.Releases().empty());
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 1) << "a null array is not pinned";
}

TEST_F(GuardTest, UtfCharsAreReleasedOnce) {
    {
        kajni::ScopedUtfChars path(env(), jni.NewString("/tmp/a.jpg"));
        ASSERT_TRUE(path);
        EXPECT_STREQ(path.c_str(), "/tmp/a.jpg");
        kajni::ScopedUtfChars none(env(), nullptr);
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(jni.CountOf(JniFn::ReleaseStringUTFChars), 1);
}

// JNI's GetStringUTFChars gives modified UTF-8, which writes U+1F600 as two three-byte surrogates
// and hides a NUL as two bytes. A file name needs the standard form F0 9F 98 80, so the guard
// converts the UTF-16 units itself, and the count of GetStringUTFChars calls has to stay 0.
TEST_F(GuardTest, PathCharsAreUtf8ProperAndRefuseWhatNamesNoFile) {
    using Status = kajni::ScopedPathChars::Status;
    const struct {
        const char* name;
        std::u16string units;
        Status status;
        const char* utf8;  // when kOk
        // Index of the first offending UTF-16 unit, not of a character or byte: in the last row
        // the slash is unit 0, the emoji takes 1 and 2, and the lone low surrogate is 3. Rows with
        // kOk hold -1, which is not compared.
        jsize badIndex;
    } cases[] = {
        {"ascii", u"/tmp/a.jpg", Status::kOk, "/tmp/a.jpg", -1},
        {"empty", u"", Status::kOk, "", -1},
        {"two and three bytes", u"/\u00e9\u4e2d", Status::kOk, "/\xc3\xa9\xe4\xb8\xad", -1},
        {"emoji: four bytes, not six", u"/\U0001F600.jpg", Status::kOk, "/\xf0\x9f\x98\x80.jpg", -1},
        {"last character", u"\U0010FFFF", Status::kOk, "\xf4\x8f\xbf\xbf", -1},
        {"NUL", std::u16string(u"/a\0b", 4), Status::kNul, nullptr, 2},
        {"NUL first", std::u16string(1, u'\0'), Status::kNul, nullptr, 0},
        {"high surrogate at the end", u"/a\xD83D", Status::kUnpairedSurrogate, nullptr, 2},
        {"high surrogate before a letter", u"/\xD83Dx", Status::kUnpairedSurrogate, nullptr, 1},
        {"two high surrogates", u"\xD83D\xD83D\xDE00", Status::kUnpairedSurrogate, nullptr, 0},
        {"low surrogate alone", u"/\U0001F600\xDE00", Status::kUnpairedSurrogate, nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kajni::ScopedPathChars path(env(), jni.NewString16(c.units));
        EXPECT_EQ(path.status(), c.status);
        EXPECT_EQ(static_cast<bool>(path), c.status == Status::kOk);
        if (c.status == Status::kOk) {
            EXPECT_STREQ(path.c_str(), c.utf8);
        } else {
            EXPECT_EQ(path.badIndex(), c.badIndex);
        }
    }
    kajni::ScopedPathChars none(env(), nullptr);
    EXPECT_EQ(none.status(), Status::kNull);
    EXPECT_EQ(jni.CountOf(JniFn::GetStringUTFChars), 0);
    EXPECT_EQ(jni.CountOf(JniFn::GetStringLength), 11) << "a null string is not asked";
}

// The caller picks which lock results count as success: kZero accepts 0 alone, kNonNegative
// accepts 0 and 1 as well. A result of 1 therefore leads to an unlock under one rule and to none
// under the other.
TEST_F(GuardTest, BitmapLockUnlocksOnlyWhatItLocked) {
    const struct {
        int lockResult;
        kajni::LockSuccess rule;
        bool locked;
    } cases[] = {
        {0, kajni::LockSuccess::kZero, true},
        {1, kajni::LockSuccess::kZero, false},
        {-1, kajni::LockSuccess::kZero, false},
        {0, kajni::LockSuccess::kNonNegative, true},
        {1, kajni::LockSuccess::kNonNegative, true},
        {-3, kajni::LockSuccess::kNonNegative, false},
    };
    for (const auto& c : cases) {
        // Each row needs fresh counters, because unlockCalls is compared with 1 or 0 and not with
        // a running total.
        fakes::ResetBitmap();
        fakes::Bitmap().SetRgba(2, 2);
        fakes::Bitmap().lockResult = c.lockResult;
        {
            kajni::ScopedBitmapLock lock(env(), jni.NewOpaqueObject(), c.rule);
            EXPECT_EQ(lock.locked(), c.locked) << c.lockResult;
            EXPECT_EQ(lock.result(), c.lockResult);
        }
        EXPECT_EQ(fakes::Bitmap().unlockCalls, c.locked ? 1 : 0) << c.lockResult;
    }
    fakes::ResetBitmap();
}

TEST_F(GuardTest, ImageHeadSetsWidthBeforeHeight) {
    jobject head = kajni::NewImageHead(env(), 640, 480);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(jni.ClassNameOf(head), "com/qumbra/dtw/KaImageJI/CKaImageHead");
    EXPECT_EQ(jni.IntField(head, "w"), 640);
    EXPECT_EQ(jni.IntField(head, "h"), 480);
    EXPECT_LT(fakes::EventIndex("jni:SetIntField w 640"), fakes::EventIndex("jni:SetIntField h 480"));
}

TEST_F(GuardTest, ImageHeadStopsAtTheFirstFailedLookup) {
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; they work on the
        // FakeJni they are handed.
        void (*arrange)(FakeJni&);
        // Attempted calls, the failing one included: when NewObject itself fails the count is 1.
        int newObjects;
        // Both field IDs are looked up before either field is set. Without h the lookup of w
        // succeeds and the second fails, giving 2 lookups and still no SetIntField.
        int fieldLookups;
    } cases[] = {
        {"no class", [](FakeJni& j) { j.RemoveClass("com/qumbra/dtw/KaImageJI/CKaImageHead"); }, 0, 0},
        {"no constructor",
         [](FakeJni& j) { j.DefineClass("com/qumbra/dtw/KaImageJI/CKaImageHead", {"w", "h"}, false); },
         0, 0},
        {"NewObject fails", [](FakeJni& j) { j.FailCall(JniFn::NewObject); }, 1, 0},
        {"no field w",
         [](FakeJni& j) { j.DefineClass("com/qumbra/dtw/KaImageJI/CKaImageHead", {"h"}); }, 1, 1},
        {"no field h",
         [](FakeJni& j) { j.DefineClass("com/qumbra/dtw/KaImageJI/CKaImageHead", {"w"}); }, 1, 2},
    };
    for (const auto& c : cases) {
        // Rows redefine classes and leave an exception pending, so each one gets its own fake
        // environment.
        FakeJni local;
        c.arrange(local);
        EXPECT_EQ(kajni::NewImageHead(local.env(), 1, 2), nullptr) << c.what;
        EXPECT_TRUE(local.ExceptionPending()) << c.what;
        EXPECT_EQ(local.CountOf(JniFn::NewObject), c.newObjects) << c.what;
        EXPECT_EQ(local.CountOf(JniFn::GetFieldID), c.fieldLookups) << c.what;
        EXPECT_EQ(local.CountOf(JniFn::SetIntField), 0) << c.what;
        // The streamed text is evaluated only when the expectation fails, so Problems()[0] is not
        // read from an empty list.
        EXPECT_TRUE(local.Problems().empty()) << c.what << ": " << local.Problems()[0];
    }
}

TEST_F(GuardTest, NewByteArrayFromCopiesOnceAndNullOnFailure) {
    const uint8_t bytes[] = {5, 6, 7};
    jbyteArray array = kajni::NewByteArrayFrom(env(), bytes, 3);
    EXPECT_EQ(jni.Bytes(array), (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_EQ(jni.CountOf(JniFn::SetByteArrayRegion), 1);
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0) << "filled without pinning";

    // From here array creation fails. The count of region copies must stay at the 1 from the first
    // call, which shows that nothing is copied into a null array.
    jni.FailCall(JniFn::NewByteArray);
    EXPECT_EQ(kajni::NewByteArrayFrom(env(), bytes, 3), nullptr);
    EXPECT_EQ(jni.CountOf(JniFn::SetByteArrayRegion), 1);
}

}  // namespace
