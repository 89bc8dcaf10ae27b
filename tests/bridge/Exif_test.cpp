// The KaExif natives against the fake JNIEnv and scripted tag functions:
// what reaches the library, what comes back to Java, the status array, and
// that every pin, string, local reference and library allocation is given
// back on every path.
#include "BridgeTest.h"
#include "FakeExifTags.h"
#include "com_qumbra_dtw_KaImageJI_KaExif.h"

// Pastes the method name onto the exported JNI symbol, so the tests call each native as a plain C
// function, with no VM to look it up.
#define NATIVE(name) Java_com_qumbra_dtw_KaImageJI_KaExif_##name

namespace {

using fakes::ExifTags;
using Bytes = std::vector<uint8_t>;

// Leaks are checked in TearDown, so the tests here get the check without asking for it, failure
// paths included.
class ExifTest : public BridgeTest {
protected:
    // The base fixture is set up first. The reset then clears whatever script the previous test
    // left in the tag functions.
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetExifTags();
    }
    // Both checks come before the base TearDown, while the state they read is still the test's
    // own. A native that returned with an exception pending fails here even if its result was
    // right.
    void TearDown() override {
        EXPECT_EQ(ExifTags().allocated, 0) << "library results not given back";
        EXPECT_FALSE(jni.ExceptionPending()) << jni.PendingException();
        BridgeTest::TearDown();
    }

    // Just the calls that reached the tag functions. An empty list proves that a native turned its
    // arguments down by itself.
    std::vector<std::string> TagEvents() { return EventsStartingWith("tags:"); }

    // A status array as Java makes it: a marker the native must overwrite.
    jintArray Status() { return jni.NewIntArray({-7, -7}); }
};

// --- ReadExifC -----------------------------------------------------------------------

TEST_F(ExifTest, ReadCopiesOutTheTiffBytesTheLibraryFinds) {
    // isNull stands apart from out because an empty array and a null are two different answers:
    // "no block" must give an empty array, "no JPEG" a null.
    struct Case {
        const char* name;
        int result;
        uint32_t offset, length;
        bool isNull;
        Bytes out;
    };
    // Offset 3 and length 4 pick indexes 3 to 6 of these bytes, which is {2, 3, 4, 5}. No byte
    // repeats, so a copy that is off by one shows.
    const Bytes jpeg = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6};
    for (const Case& c : {Case{"a block", KA_EXIF_OK, 3, 4, false, {2, 3, 4, 5}},
                          Case{"no block", KA_EXIF_OK, 0, 0, false, {}},
                          Case{"no JPEG", KA_EXIF_NOT_JPEG, 0, 0, true, {}}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each row clears the previous row's script itself.
        fakes::ResetExifTags();
        ExifTags().result = c.result;
        ExifTags().tiffOffset = c.offset;
        ExifTags().tiffLength = c.length;
        jbyteArray array = jni.NewArray(jpeg);
        jbyteArray out = NATIVE(ReadExifC)(env(), nullptr, array);
        EXPECT_EQ(out == nullptr, c.isNull);
        if (out != nullptr) {
            EXPECT_EQ(jni.Bytes(out), c.out);
        }
        EXPECT_EQ(ExifTags().input, jpeg) << "the whole array";
        // The releases pile up over the rows, and the last is this row's. JNI_ABORT drops the
        // pinned copy without writing it back, which suits an input that is only read.
        EXPECT_EQ(jni.Releases().back().mode, JNI_ABORT);
    }
}

TEST_F(ExifTest, ReadOfNothingOrAnUnpinnableArrayCallsNoLibrary) {
    EXPECT_EQ(NATIVE(ReadExifC)(env(), nullptr, nullptr), nullptr);
    // Arms the next pin to fail. The null array above has to be turned down without help from this
    // fault.
    jni.FailCall(JniFn::GetByteArrayElements);
    EXPECT_EQ(NATIVE(ReadExifC)(env(), nullptr, jni.NewArray({0xFF, 0xD8})), nullptr);
    EXPECT_TRUE(TagEvents().empty());
}

// --- GetAttributeC -------------------------------------------------------------------

TEST_F(ExifTest, AttributeTextComesBackAsBytesAndIsGivenBack) {
    const Bytes tiff = {'M', 'M', 0, 42};
    ExifTags().text = "41/1,24/1,5040/100";
    jbyteArray out = NATIVE(GetAttributeC)(env(), nullptr, jni.NewArray(tiff), jni.NewString("GPSLatitude"));
    ASSERT_NE(out, nullptr);
    const std::string text = "41/1,24/1,5040/100";
    // The text is 18 characters long and the array must hold those 18 bytes. A copied terminating
    // zero would make it 19 and fail the comparison.
    EXPECT_EQ(jni.Bytes(out), Bytes(text.begin(), text.end())) << "no terminator";
    EXPECT_EQ(ExifTags().name, "GPSLatitude");
    EXPECT_EQ(ExifTags().input, tiff);
}

TEST_F(ExifTest, AttributeFailuresGiveNullAndLeakNothing) {
    // fails counts only where failCall is true. The first two rows name NewByteArray merely to
    // fill the field.
    struct Case {
        const char* name;
        int result;
        const char* text;
        JniFn fails;
        bool failCall;
    };
    // The first row is a success with empty text: a tag that is absent gives null, not an empty
    // array. The last three script a good text, so the null can come only from the JNI call that
    // fails.
    for (const Case& c : {Case{"absent", KA_EXIF_OK, "", JniFn::NewByteArray, false},
                          Case{"unknown name", KA_EXIF_UNKNOWN_TAG, "", JniFn::NewByteArray, false},
                          Case{"no Java array", KA_EXIF_OK, "x", JniFn::NewByteArray, true},
                          Case{"name not read", KA_EXIF_OK, "x", JniFn::GetStringUTFChars, true},
                          Case{"block not pinned", KA_EXIF_OK, "x", JniFn::GetByteArrayElements, true}}) {
        SCOPED_TRACE(c.name);
        fakes::ResetExifTags();
        ExifTags().result = c.result;
        ExifTags().text = c.text;
        jbyteArray tiff = jni.NewArray({'I', 'I', 42, 0});
        jstring tag = jni.NewString("Make");
        // A fault is tied to a call number, not to a row. If the native gave up before making that
        // call, the fault would stay armed for a later row.
        if (c.failCall) jni.FailCall(c.fails);
        EXPECT_EQ(NATIVE(GetAttributeC)(env(), nullptr, tiff, tag), nullptr);
        // Checked in each row, so that a leak is reported under the trace of the case that caused
        // it.
        EXPECT_EQ(ExifTags().allocated, 0);
    }
    // A null block or a null name gives null too, with no fault armed.
    EXPECT_EQ(NATIVE(GetAttributeC)(env(), nullptr, nullptr, jni.NewString("Make")), nullptr);
    EXPECT_EQ(NATIVE(GetAttributeC)(env(), nullptr, jni.NewArray({1}), nullptr), nullptr);
}

// --- EditC ---------------------------------------------------------------------------

TEST_F(ExifTest, EditsReachTheLibraryInOrderWithNullValuesAsRemovals) {
    ExifTags().out = {'M', 'M', 0, 42, 9};
    jstring a = jni.NewString("Artist");
    jstring b = jni.NewString("Software");
    jstring c = jni.NewString("GPSInfo");
    jstring va = jni.NewString("Ada");
    jintArray status = Status();
    jbyteArray out = NATIVE(EditC)(env(), nullptr, jni.NewArray({'M', 'M', 0, 42}),
                                   jni.NewObjectArray({a, b, c}),
                                   jni.NewObjectArray({va, nullptr, nullptr}), status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), ExifTags().out);
    // A null value is recorded as the one-character string "\x01", which keeps a removal apart
    // from setting an empty text.
    EXPECT_EQ(ExifTags().edits, (std::vector<std::pair<std::string, std::string>>{
                                    {"Artist", "Ada"}, {"Software", "\x01"}, {"GPSInfo", "\x01"}}));
    EXPECT_EQ(ExifTags().input, (Bytes{'M', 'M', 0, 42}));
    // The second slot is the index of the edit to blame, and -1 when there is none. Both slots
    // start at -7, so one left unwritten would fail here.
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_OK, -1}));
    // Each string's local reference goes before the next is taken.
    const auto events = EventsStartingWith("jni:");
    // Replays the event log: plus one for a non-null element taken, minus one for a reference
    // deleted. Taking a name and its value together would bring it to 2.
    int held = 0;
    for (const auto& e : events) {
        // A null element creates no local reference, so it must not be counted as held.
        const bool isNull = e.find("-> null") != std::string::npos;
        if (e.rfind("jni:GetObjectArrayElement", 0) == 0 && !isNull) ++held;
        if (e.rfind("jni:DeleteLocalRef", 0) == 0) --held;
        EXPECT_LE(held, 1) << e;
    }
    // Three names and one value make four references. The two null values have none to delete.
    EXPECT_EQ(jni.CountOf(JniFn::DeleteLocalRef), 4);
}

TEST_F(ExifTest, EditOfANewBlockPassesNoBytes) {
    ExifTags().out = {'M', 'M', 0, 42};
    jintArray status = Status();
    ASSERT_NE(NATIVE(EditC)(env(), nullptr, nullptr, jni.NewObjectArray({jni.NewString("Make")}),
                            jni.NewObjectArray({jni.NewString("K")}), status),
              nullptr);
    EXPECT_TRUE(ExifTags().input.empty());
    // No pin at all: not for the null block, and not for filling the result array either.
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
}

TEST_F(ExifTest, RefusedEditsReportTheResultAndTheEditToBlame) {
    // failed is the index the library reports. status is what Java must see, which differs from
    // the scripted result where the native refuses the edits itself.
    struct Case {
        const char* name;
        int result, failed;
        bool nullTag, shortValues;
        std::vector<jint> status;
    };
    // In the last two rows the library is scripted to succeed, so the status can come only from
    // the native's own checks. A null name at index 1 gives {KA_EXIF_UNKNOWN_TAG, 1}; arrays of
    // unequal length give -1, as no single edit is at fault.
    for (const Case& c : {Case{"bad value", KA_EXIF_BAD_VALUE, 1, false, false, {KA_EXIF_BAD_VALUE, 1}},
                          Case{"too large", KA_EXIF_TOO_LARGE, -1, false, false, {KA_EXIF_TOO_LARGE, -1}},
                          Case{"no memory", KA_EXIF_NO_MEMORY, -1, false, false, {KA_EXIF_NO_MEMORY, -1}},
                          Case{"null name", KA_EXIF_OK, -1, true, false, {KA_EXIF_UNKNOWN_TAG, 1}},
                          Case{"arrays of two lengths", KA_EXIF_OK, -1, false, true, {KA_EXIF_BAD_VALUE, -1}}}) {
        SCOPED_TRACE(c.name);
        fakes::ResetExifTags();
        // The library calls are counted for each row below, so the events of the row before must
        // go.
        fakes::ClearEvents();
        ExifTags().result = c.result;
        ExifTags().failed = c.failed;
        // Output is scripted even for the failures, so a null result shows that the native obeyed
        // the result code and not an empty output.
        ExifTags().out = {1, 2, 3};
        jobjectArray tags = jni.NewObjectArray({jni.NewString("Make"), c.nullTag ? nullptr : jni.NewString("Model")});
        jobjectArray values = c.shortValues ? jni.NewObjectArray({jni.NewString("A")})
                                            : jni.NewObjectArray({jni.NewString("A"), jni.NewString("B")});
        jintArray status = Status();
        EXPECT_EQ(NATIVE(EditC)(env(), nullptr, jni.NewArray({'I', 'I', 42, 0}), tags, values, status), nullptr);
        EXPECT_EQ(jni.Ints(status), c.status);
        const bool libraryCalled = !c.nullTag && !c.shortValues;
        EXPECT_EQ(TagEvents().size(), libraryCalled ? 1u : 0u);
    }
}

// --- SaveToC -------------------------------------------------------------------------

TEST_F(ExifTest, SaveHandsBothArraysOverAndTheNewFileBack) {
    ExifTags().out = {0xFF, 0xD8, 0xFF, 0xD9};
    jintArray status = Status();
    jbyteArray out = NATIVE(SaveToC)(env(), nullptr, jni.NewArray({0xFF, 0xD8, 7, 0xFF, 0xD9}),
                                     jni.NewArray({'M', 'M', 0, 42}), status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), ExifTags().out);
    // The numbers are the two lengths, 5 bytes of JPEG and 4 of block, so swapped arguments would
    // read "4 5".
    EXPECT_EQ(TagEvents(), (std::vector<std::string>{"tags:WriteJpeg 5 4"}));
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_OK, -1}));
    for (const auto& r : jni.Releases()) EXPECT_EQ(r.mode, JNI_ABORT);
}

TEST_F(ExifTest, SaveFailuresReachTheStatusArray) {
    // Only the result changes from row to row, so the script is not reset. The fresh status array
    // keeps one row's values from passing for the next.
    for (int result : {KA_EXIF_NOT_JPEG, KA_EXIF_TOO_LARGE, KA_EXIF_NO_MEMORY}) {
        SCOPED_TRACE(result);
        ExifTags().result = result;
        jintArray status = Status();
        EXPECT_EQ(NATIVE(SaveToC)(env(), nullptr, jni.NewArray({0xFF, 0xD8}), jni.NewArray({1}), status),
                  nullptr);
        EXPECT_EQ(jni.Ints(status), (std::vector<jint>{result, -1}));
    }
    // The loop did call the library. Its events are dropped so that the check at the end speaks
    // for the null file alone.
    fakes::ClearEvents();
    jintArray status = Status();
    EXPECT_EQ(NATIVE(SaveToC)(env(), nullptr, nullptr, jni.NewArray({1}), status), nullptr);
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_BAD_VALUE, -1}));
    EXPECT_TRUE(TagEvents().empty());
}

// --- GetThumbnailC, SetThumbnailC ----------------------------------------------------------

TEST_F(ExifTest, ThumbnailIsCopiedOutOfTheBlockOrIsNull) {
    // The thumbnail is indexes 4 to 7. The 9 behind it shows that the copy stops at the length
    // given and does not run to the end of the block.
    const Bytes tiff = {'M', 'M', 0, 42, 0xFF, 0xD8, 0xFF, 0xD9, 9};
    ExifTags().tiffOffset = 4;
    ExifTags().tiffLength = 4;
    jbyteArray out = NATIVE(GetThumbnailC)(env(), nullptr, jni.NewArray(tiff));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(ExifTags().input, tiff);
    // Length 0 means no thumbnail and gives null, whereas ReadExifC answers a zero length with an
    // empty array.
    ExifTags().tiffLength = 0;
    EXPECT_EQ(NATIVE(GetThumbnailC)(env(), nullptr, jni.NewArray(tiff)), nullptr);
    // The length is good again, so the next null is due to the result code alone.
    ExifTags().tiffLength = 4;
    ExifTags().result = KA_EXIF_NOT_TIFF;
    EXPECT_EQ(NATIVE(GetThumbnailC)(env(), nullptr, jni.NewArray(tiff)), nullptr);
    EXPECT_EQ(NATIVE(GetThumbnailC)(env(), nullptr, nullptr), nullptr);
}

TEST_F(ExifTest, SetThumbnailGivesTheNewBlockOrTheResult) {
    ExifTags().out = {'I', 'I', 42, 0, 1};
    jintArray status = Status();
    jbyteArray out = NATIVE(SetThumbnailC)(env(), nullptr, jni.NewArray({'I', 'I', 42, 0}),
                                           jni.NewArray({0xFF, 0xD8}), status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), ExifTags().out);
    // The last event, with the lengths of block and thumbnail. Further down a null thumbnail shows
    // up as length 0.
    EXPECT_EQ(TagEvents().back(), "tags:SetThumbnail 4 2");
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_OK, -1}));
    // A null thumbnail removes it.
    out = NATIVE(SetThumbnailC)(env(), nullptr, jni.NewArray({'I', 'I', 42, 0}), nullptr, status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(TagEvents().back(), "tags:SetThumbnail 4 0");
    ExifTags().result = KA_EXIF_TOO_LARGE;
    // The same status array serves all the calls here, so each must overwrite what the one before
    // it left.
    EXPECT_EQ(NATIVE(SetThumbnailC)(env(), nullptr, jni.NewArray({1}), jni.NewArray({2}), status),
              nullptr);
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_TOO_LARGE, -1}));
    EXPECT_EQ(NATIVE(SetThumbnailC)(env(), nullptr, nullptr, jni.NewArray({2}), status), nullptr);
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_BAD_VALUE, -1}));
    // Back to success, so that the failed pin is the only thing that can go wrong below.
    ExifTags().result = KA_EXIF_OK;
    // The count starts at 0 from the next pin: the block's is 0 and goes through, the thumbnail's
    // is 1 and fails. The block is then pinned already and has to be released on the way out.
    jni.FailCall(JniFn::GetByteArrayElements, 1);  // the thumbnail's pin
    EXPECT_EQ(NATIVE(SetThumbnailC)(env(), nullptr, jni.NewArray({1}), jni.NewArray({2}), status),
              nullptr);
    EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_EXIF_NO_MEMORY, -1}));
}

}  // namespace
