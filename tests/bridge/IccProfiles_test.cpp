// The KaIccProfiles natives against the fake JNIEnv and scripted ICC
// functions: the span the library reads, what comes back, the status, and
// that every pin and library allocation is given back on every path.
#include "BridgeTest.h"
#include "FakeIcc.h"
#include "com_qumbra_dtw_KaImageJI_KaIccProfiles.h"

// Pastes the method name onto the exported JNI symbol, so a test calls the native as a plain
// function. The class argument is passed as nullptr in each call here.
#define NATIVE(name) Java_com_qumbra_dtw_KaImageJI_KaIccProfiles_##name

namespace {

using fakes::Icc;
using Bytes = std::vector<uint8_t>;

class IccTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // Icc() is state shared between tests, so a result or output scripted by one test must not
        // reach the next.
        fakes::ResetIcc();
    }
    void TearDown() override {
        // Checked after every test, failing paths included. EXPECT rather than ASSERT lets the
        // base TearDown still run.
        EXPECT_EQ(Icc().allocated, 0) << "library results not given back";
        EXPECT_FALSE(jni.ExceptionPending()) << jni.PendingException();
        BridgeTest::TearDown();
    }
    // Starts at -7 rather than 0, so a status the native left unwritten cannot pass for one it set
    // to 0.
    jintArray Status() { return jni.NewIntArray(std::vector<jint>{-7}); }
};

TEST_F(IccTest, ReadGivesTheProfileOfTheRangeOrNullWithTheCode) {
    struct Case {
        const char* name;
        int result;
        Bytes out;
        bool isNull;
    };
    const Bytes jpeg = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6};
    // "none" differs from the failures in its code alone: the array is null in all three, and
    // KA_OK with no bytes means there is no profile.
    for (const Case& c : {Case{"a profile", KA_OK, {9, 8, 7}, false},
                          Case{"none", KA_OK, {}, true},
                          Case{"no JPEG", KA_INVALID_FILE, {}, true},
                          Case{"over the budget", KA_OUT_OF_MEMORY, {}, true}}) {
        SCOPED_TRACE(c.name);
        fakes::ResetIcc();
        Icc().result = c.result;
        Icc().out = c.out;
        jintArray status = Status();
        // Offset 2 and length 5 select indices 2 to 6 of the eight bytes, so the library must see
        // {1, 2, 3, 4, 5}.
        jbyteArray out = NATIVE(ReadC)(env(), nullptr, jni.NewArray(jpeg), 2, 5, status);
        EXPECT_EQ(out == nullptr, c.isNull);
        if (out != nullptr) {
            EXPECT_EQ(jni.Bytes(out), c.out);
        }
        EXPECT_EQ(Icc().input, Bytes(jpeg.begin() + 2, jpeg.begin() + 7));
        EXPECT_EQ(jni.Ints(status), std::vector<jint>{c.result});
        // The same through a direct buffer.
        fakes::ResetIcc();
        Icc().result = c.result;
        Icc().out = c.out;
        // Other numbers than above: offset 1 and length 3 give {0xD8, 1, 2}, so an input left from
        // the array call could not match.
        out = NATIVE(ReadDirectC)(env(), nullptr, jni.NewDirectBuffer(jpeg), 1, 3, status);
        EXPECT_EQ(out == nullptr, c.isNull);
        EXPECT_EQ(Icc().input, Bytes(jpeg.begin() + 1, jpeg.begin() + 4));
    }
}

TEST_F(IccTest, ReadOfABadRangeOrAnUnpinnableArrayCallsNoLibrary) {
    jintArray status = Status();
    jbyteArray array = jni.NewArray({0xFF, 0xD8, 0, 0});
    EXPECT_EQ(NATIVE(ReadC)(env(), nullptr, nullptr, 0, 0, status), nullptr);
    // 2 + 3 = 5 ends one byte past the four in the array.
    EXPECT_EQ(NATIVE(ReadC)(env(), nullptr, array, 2, 3, status), nullptr);
    EXPECT_EQ(NATIVE(ReadC)(env(), nullptr, array, -1, 2, status), nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_INVALID_PARAM});
    EXPECT_EQ(NATIVE(ReadDirectC)(env(), nullptr, jni.NewDirectBuffer(Bytes{1, 2}), 1, 2, status),
              nullptr);
    // The range 0 to 2 fits the two bytes, so the refusal comes from the buffer having no direct
    // address.
    EXPECT_EQ(NATIVE(ReadDirectC)(env(), nullptr, jni.NewDirectBuffer(Bytes{1, 2}, false), 0, 2,
                                  status),
              nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_INVALID_PARAM});
    // The range is valid this time, which leaves the failed pin as the sole cause and gives a
    // different code from a bad range.
    jni.FailCall(JniFn::GetByteArrayElements);
    EXPECT_EQ(NATIVE(ReadC)(env(), nullptr, array, 0, 4, status), nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OUT_OF_MEMORY});
    EXPECT_TRUE(EventsStartingWith("icc:").empty());
}

TEST_F(IccTest, IsSrgbOfNoProfileIsTrueWithoutTheLibrary) {
    EXPECT_EQ(NATIVE(IsSrgbC)(env(), nullptr, nullptr), JNI_TRUE);
    EXPECT_TRUE(EventsStartingWith("icc:").empty());
    // With the library scripted to say no, JNI_FALSE below shows that a non-null profile is really
    // asked about.
    Icc().srgb = false;
    EXPECT_EQ(NATIVE(IsSrgbC)(env(), nullptr, jni.NewArray({1, 2, 3})), JNI_FALSE);
    EXPECT_EQ(Icc().input, (Bytes{1, 2, 3}));
}

TEST_F(IccTest, WriteHandsBothArraysOverAndReleasesThemUnchanged) {
    Icc().out = {0xFF, 0xD8, 0xFF, 0xD9};
    jintArray status = Status();
    jbyteArray out = NATIVE(WriteC)(env(), nullptr, jni.NewArray({0xFF, 0xD8, 5}),
                                    jni.NewArray({7, 7}), status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), Icc().out);
    EXPECT_EQ(Icc().input, (Bytes{0xFF, 0xD8, 5}));
    EXPECT_EQ(Icc().profile, (Bytes{7, 7}));
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OK});
    // Both arrays are inputs, so their pinned copies are dropped without being written back.
    for (const auto& r : jni.Releases()) EXPECT_EQ(r.mode, JNI_ABORT);

    // Icc().out still holds four bytes, so the null result follows from the code and not from an
    // empty output.
    for (int result : {KA_INVALID_PARAM, KA_INVALID_FILE, KA_OUT_OF_MEMORY}) {
        Icc().result = result;
        EXPECT_EQ(NATIVE(WriteC)(env(), nullptr, jni.NewArray({1}), jni.NewArray({2}), status),
                  nullptr);
        EXPECT_EQ(jni.Ints(status), std::vector<jint>{result});
    }
    // The script still says KA_OUT_OF_MEMORY from the last pass, so KA_INVALID_PARAM must come
    // from the native's own null check.
    EXPECT_EQ(NATIVE(WriteC)(env(), nullptr, nullptr, jni.NewArray({2}), status), nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_INVALID_PARAM});
    // Back to success, so the KA_OUT_OF_MEMORY expected below can come from the pin alone. The
    // first array is already pinned when the second pin fails.
    Icc().result = KA_OK;
    jni.FailCall(JniFn::GetByteArrayElements, 1);  // the profile's pin
    EXPECT_EQ(NATIVE(WriteC)(env(), nullptr, jni.NewArray({1}), jni.NewArray({2}), status),
              nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OUT_OF_MEMORY});
}

}  // namespace
