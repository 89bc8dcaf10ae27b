// The CKaJpegHead natives against the fake JNIEnv and a scripted header
// object: lines, calls and their order, the zero tests, release modes.
#include <climits>

#include "BridgeTest.h"
#include "FakeJpegHead.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_CKaJpegHead.h"

// Spells out the exported symbol for a method. The names must match the Java declarations letter
// for letter, odd capitals as in ReMoveExifThumbnailC included.
#define NATIVE(name) Java_com_qumbra_dtw_KaImageJI_CKaJpegHead_##name

namespace {

// Lines() filters the log by this tag, so the natives have to log under exactly this string for a
// test to see their messages.
constexpr char kTag[] = "KaImageJI/jni/KaJpegHead_jni";

using fakes::JpegHead;
using fakes::Ptr;

// Gives a handle as the signed decimal text used in log lines and events, cut to pointer width
// first. For example 0x1230 becomes "4656".
std::string Num(jlong v) { return std::to_string(static_cast<intptr_t>(v)); }

LogLine Info(const std::string& message) { return {kInfo, kTag, message}; }

// Makes a pointer from an invented address. Nothing may dereference it; the tests just follow its
// value through handles, events and log lines.
KaExifBlock* FakeBlock(uintptr_t address) { return reinterpret_cast<KaExifBlock*>(address); }

// Owns at most one header object at a time through mHead. A test either leaves it for TearDown to
// delete, or sets mHead to null once something else has deleted it.
class JpegHeadTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetJpegHead();
    }
    void TearDown() override {
        // Deleting null does nothing, so tests that made no header or gave it to ReleaseJpegMemC
        // need no special case.
        delete mHead;
        BridgeTest::TearDown();
    }

    // A header object made outside the natives, and its handle.
    jlong NewHead() {
        // Overwrites mHead without deleting the old object, so a test that calls this in a loop
        // deletes and nulls mHead at the end of each pass.
        mHead = new CKaJpegHeadMem(nullptr, 0, IKaJpegHead::READ_WHOLE_FILE);
        // Drops the constructor's event, so the event lists in the tests start with what the
        // native itself does.
        fakes::ClearEvents();
        // The handle has to carry the address of the IKaJpegHead part, because handles are turned
        // back into that type and not into CKaJpegHeadMem.
        return kajni::ToHandle(static_cast<IKaJpegHead*>(mHead));
    }

    std::vector<std::string> HeadEvents() { return EventsStartingWith("head:"); }
    std::vector<LogLine> Lines() { return log.LinesTagged(kTag); }

    // Owned here. Null it before or after handing the object to a native that deletes it, or
    // TearDown deletes it a second time.
    IKaJpegHead* mHead = nullptr;
};

// --- CreateJPGInfoC ---------------------------------------------------------------

TEST_F(JpegHeadTest, CreateCopiesTheGivenLengthAndUnpinsBeforeLogging) {
    jbyteArray jpeg = jni.NewArray({0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    // Length 3 of a five-byte array, so using the array's own length would show up in ctorLength
    // and ctorBytes.
    const jlong handle = NATIVE(CreateJPGInfoC)(env(), nullptr, jpeg, 3, 7);
    ASSERT_NE(handle, 0);
    // The native's object now belongs to the fixture, and TearDown deletes it. The ASSERT above
    // keeps a zero handle from getting here.
    mHead = kajni::FromHandle<IKaJpegHead>(handle);

    EXPECT_EQ(JpegHead().constructed, 1);
    EXPECT_EQ(JpegHead().ctorLength, 3) << "nJpegLen, not the array's length";
    EXPECT_EQ(JpegHead().ctorMode, 7) << "the read mode is cast unchanged";
    EXPECT_EQ(JpegHead().ctorBytes, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("pJpegHeadMem = " + Num(handle))}));
    // Compares the whole log, so an extra JNI call fails as well as a wrong order. The object is
    // built while the bytes are pinned, and the log line comes after they are released.
    EXPECT_EQ(fakes::Events(),
              (std::vector<std::string>{"jni:GetArrayLength " + jni.Name(jpeg),
                                        "jni:GetByteArrayElements " + jni.Name(jpeg), "head:new 3 7",
                                        "jni:ReleaseByteArrayElements " + jni.Name(jpeg) + " JNI_ABORT",
                                        "log:pJpegHeadMem = " + Num(handle)}));
}

TEST_F(JpegHeadTest, CreateAcceptsTheWholeArrayOrNothingOfIt) {
    jbyteArray jpeg = jni.NewArray({1, 2, 3, 4});
    // Both ends of the accepted range: 4 equals the array's length, and 0 still makes a header
    // object rather than being refused.
    for (jint length : {4, 0}) {
        const jlong handle = NATIVE(CreateJPGInfoC)(env(), nullptr, jpeg, length, 0);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(JpegHead().ctorLength, length);
        // Each pass gives its object back through the native, so mHead stays null and the
        // destroyed count must reach 2.
        NATIVE(ReleaseJpegMemC)(env(), nullptr, handle);
    }
    EXPECT_EQ(JpegHead().destroyed, 2);
}

TEST_F(JpegHeadTest, CreateRefusesWhatItCannotReadAndMakesNothing) {
    struct Case {
        const char* name;
        bool nullArray;
        jint length;
        bool pinFails;
    };
    // Each case breaks one condition. The null array comes with length 0, which is valid in
    // itself; 5 is one past the four bytes; and the pin fails with a length that fits.
    for (const Case& c : {Case{"null array", true, 0, false}, Case{"negative length", false, -1, false},
                          Case{"length past the array", false, 5, false},
                          Case{"elements not pinned", false, 4, true}}) {
        SCOPED_TRACE(c.name);
        fakes::ClearEvents();
        jbyteArray jpeg = c.nullArray ? nullptr : jni.NewArray({1, 2, 3, 4});
        if (c.pinFails) jni.FailCall(JniFn::GetByteArrayElements);
        EXPECT_EQ(NATIVE(CreateJPGInfoC)(env(), nullptr, jpeg, c.length, 0), 0);
        // The counter is not reset between cases, so 0 here means that no case so far has built an
        // object.
        EXPECT_EQ(JpegHead().constructed, 0);
        EXPECT_TRUE(HeadEvents().empty());
        EXPECT_TRUE(EventsStartingWith("log:").empty());
        // A pin that failed gave no elements, so there is nothing to release.
        EXPECT_EQ(jni.CountOf(JniFn::ReleaseByteArrayElements), 0);
    }
}

// --- the three result-returning operations ------------------------------------------

TEST_F(JpegHeadTest, ResultCodesReachJavaUnchangedAndNothingIsLogged) {
    const jlong head = NewHead();
    const jlong exif = kajni::ToHandle(FakeBlock(0x1230));
    const jlong thumb = kajni::ToHandle(reinterpret_cast<void*>(0x4560));
    // Negative and extreme values show that the code is passed on as it is, not clamped or mapped
    // to a known set.
    for (int result : {0, 2, 4, 7, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(result);
        fakes::ClearEvents();
        JpegHead().result = result;
        EXPECT_EQ(NATIVE(ReplaceExifC)(env(), nullptr, head, exif), result);
        // The thumbnail is a bare address here, with no Java array to check a length against, so
        // even -9 has to arrive unchanged.
        EXPECT_EQ(NATIVE(ReplaceExifThumbnailC)(env(), nullptr, head, exif, thumb, -9), result);
        EXPECT_EQ(NATIVE(ReMoveExifThumbnailC)(env(), nullptr, head, exif), result);
        EXPECT_EQ(HeadEvents(), (std::vector<std::string>{
                                    "head:ReplaceExif " + Num(exif),
                                    "head:ReplaceExifThumbnail " + Num(exif) + " " + Num(thumb) + " -9",
                                    "head:RemoveExifThumbnail " + Num(exif)}));
    }
    EXPECT_TRUE(Lines().empty());
    // All arguments are numbers, so these natives have no reason to use the JNIEnv at all.
    EXPECT_TRUE(jni.Calls().empty());
}

// --- ReplaceExifThumbnailByteC ------------------------------------------------------------

TEST_F(JpegHeadTest, ThumbnailBytesArePinnedLoggedPassedAndReleasedWithAbort) {
    const jlong head = NewHead();
    const jlong exif = kajni::ToHandle(FakeBlock(0x7770));
    jbyteArray thumb = jni.NewArray({0xFF, 0xD8, 9, 9, 0xFF, 0xD9});
    JpegHead().result = KA_INVALID_PARAM;  // dropped
    // Passes 4 of the six bytes, so lastThumbBytes must stop after the second 9.
    NATIVE(ReplaceExifThumbnailByteC)(env(), nullptr, head, exif, thumb, 4);

    // The pinned copy's address is known only after the call, so it is taken from what the fake
    // received and then looked for in the log and the events.
    const std::string pinned = Ptr(JpegHead().lastThumb);
    EXPECT_EQ(Lines(), (std::vector<LogLine>{
                           Info("ReplaceExifThumbnailByteC pNewExif pJpegMem = " + Num(head)),
                           Info("ReplaceExifThumbnailByteC pNewExif pExif = " + Num(exif)),
                           Info("ReplaceExifThumbnailByteC pNewExif pThumb = " + pinned),
                           Info("ReplaceExifThumbnailByteC pNewExif nThumbLen = 4")}));
    EXPECT_EQ(JpegHead().lastThumbBytes, (std::vector<uint8_t>{0xFF, 0xD8, 9, 9}));
    const int call = fakes::EventIndex("head:ReplaceExifThumbnail " + Num(exif) + " " + pinned + " 4");
    // EventIndex gives -1 for a missing event, and any release found would then count as later, so
    // the test stops here if the call did not happen.
    ASSERT_GE(call, 0);
    EXPECT_GT(fakes::EventIndex("jni:ReleaseByteArrayElements " + jni.Name(thumb) + " JNI_ABORT"), call);
    // The pThumb line prints the pinned address, so the pin has to come before it.
    EXPECT_LT(fakes::EventIndex("jni:GetByteArrayElements " + jni.Name(thumb)),
              fakes::EventIndex("log:ReplaceExifThumbnailByteC pNewExif pThumb = " + pinned));
}

TEST_F(JpegHeadTest, ThumbnailBytesThatCannotBeUsedCallNothing) {
    const jlong exif = kajni::ToHandle(FakeBlock(0x10));
    struct Case {
        const char* name;
        bool zeroHead;
        bool nullArray;
        jint length;
        bool pinFails;
    };
    // Again one fault per case. The lengths of the first and last cases fit the three bytes, so
    // the zero handle or the failed pin is what stops the call.
    for (const Case& c : {Case{"header handle 0", true, false, 2, false},
                          Case{"null array", false, true, 0, false},
                          Case{"negative length", false, false, -1, false},
                          Case{"length past the array", false, false, 4, false},
                          Case{"elements not pinned", false, false, 2, true}}) {
        SCOPED_TRACE(c.name);
        const jlong head = c.zeroHead ? 0 : NewHead();
        jbyteArray thumb = c.nullArray ? nullptr : jni.NewArray({1, 2, 3});
        // Cleared after the header and the array are made, so the checks below see the native's
        // work alone.
        fakes::ClearEvents();
        log.Clear();
        if (c.pinFails) jni.FailCall(JniFn::GetByteArrayElements);
        NATIVE(ReplaceExifThumbnailByteC)(env(), nullptr, head, exif, thumb, c.length);
        // The first two lines come out before anything is checked. The pThumb and nThumbLen lines
        // are missing because they follow a successful pin.
        EXPECT_EQ(Lines(), (std::vector<LogLine>{
                               Info("ReplaceExifThumbnailByteC pNewExif pJpegMem = " + Num(head)),
                               Info("ReplaceExifThumbnailByteC pNewExif pExif = " + Num(exif))}));
        EXPECT_TRUE(HeadEvents().empty());
        EXPECT_TRUE(EventsStartingWith("jni:ReleaseByteArrayElements").empty());
        // A zero header is found before the array is touched, so not even its length is asked for.
        if (c.zeroHead) {
            EXPECT_TRUE(EventsStartingWith("jni:").empty());
        }
        // Freed and nulled in each pass, since the next NewHead() would otherwise lose the object
        // and TearDown would delete a stale pointer.
        delete mHead;
        mHead = nullptr;
    }
}

// --- GetExifThumbnailC ------------------------------------------------------------------

TEST_F(JpegHeadTest, ThumbnailIsCopiedIntoANewArrayThenGivenBack) {
    const jlong head = NewHead();
    // On the stack, so the fake's release must not free it; the test needs just the address it was
    // given.
    unsigned char bytes[5] = {0xFF, 0xD8, 1, 0xFF, 0xD9};
    // Tells the fake to write the two values below into the native's output arguments. Left off,
    // the native keeps the values it started with.
    JpegHead().writeThumb = true;
    JpegHead().thumbOut = bytes;
    JpegHead().thumbLenOut = 5;
    jbyteArray array = NATIVE(GetExifThumbnailC)(env(), nullptr, head);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(jni.Bytes(array), std::vector<uint8_t>(bytes, bytes + 5));
    // ThumbNailLen is logged twice, once with its starting value before the call and once with the
    // length the object wrote.
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("ThumbNailLen = 0"), Info("pJpegMem = " + Num(head)),
                                             Info("ThumbNailLen = 5"), Info("pThumbNail = " + Ptr(bytes))}));
    const std::string name = jni.Name(array);
    // The "0 0" shows that pointer and length are zeroed before the call. The bytes must be in the
    // Java array before ReleaseExifThumbnail, after which they may no longer be read.
    EXPECT_EQ(fakes::Events(), (std::vector<std::string>{
                                   "log:ThumbNailLen = 0", "log:pJpegMem = " + Num(head),
                                   "head:GetExifThumbnail 0 0", "log:ThumbNailLen = 5",
                                   "jni:NewByteArray 5 -> " + name, "jni:SetByteArrayRegion " + name + " 0 5",
                                   "log:pThumbNail = " + Ptr(bytes), "head:ReleaseExifThumbnail " + Ptr(bytes)}));
}

// With writeThumb off, the length stays 0 and the pointer null. The result is an empty array, not
// null, and no region is copied.
TEST_F(JpegHeadTest, NoThumbnailGivesAnEmptyArrayAndStillReleasesTheNullPointer) {
    const jlong head = NewHead();
    jbyteArray array = NATIVE(GetExifThumbnailC)(env(), nullptr, head);
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(jni.Bytes(array).empty());
    EXPECT_EQ(jni.CountOf(JniFn::SetByteArrayRegion), 0);
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("ThumbNailLen = 0"), Info("pJpegMem = " + Num(head)),
                                             Info("ThumbNailLen = 0"), Info("pThumbNail = 0")}));
    // The library's release runs even with nothing to release, unlike ReleaseExifThumbnailC, which
    // skips a zero thumbnail handle.
    EXPECT_EQ(HeadEvents().back(), "head:ReleaseExifThumbnail 0");
    EXPECT_NE(JpegHead().releaseThumbArg, nullptr) << "the address of a null pointer";
}

TEST_F(JpegHeadTest, ThumbnailThatMakesNoArrayGivesNullAndIsStillGivenBack) {
    unsigned char bytes[3] = {1, 2, 3};
    struct Case {
        const char* name;
        unsigned char* pointer;
        int length;
        bool newArrayFails;
        int newArrayCalls;
    };
    // The last field counts attempts to make an array: a failing NewByteArray is still one call,
    // while a negative length or a null address with length 3 must be caught before asking for
    // one.
    for (const Case& c : {Case{"NewByteArray fails", bytes, 3, true, 1},
                          Case{"negative length", bytes, -4, false, 0},
                          Case{"bytes at a null address", nullptr, 3, false, 0}}) {
        SCOPED_TRACE(c.name);
        // An exception left by the case before would make the next JNI call count as misuse in the
        // fake.
        jni.ClearException();
        // CountOf runs over the whole test, so each case compares against the count at its start.
        const int before = jni.CountOf(JniFn::NewByteArray);
        const jlong head = NewHead();
        log.Clear();
        JpegHead().writeThumb = true;
        JpegHead().thumbOut = c.pointer;
        JpegHead().thumbLenOut = c.length;
        if (c.newArrayFails) jni.FailCall(JniFn::NewByteArray);
        EXPECT_EQ(NATIVE(GetExifThumbnailC)(env(), nullptr, head), nullptr);
        EXPECT_EQ(jni.CountOf(JniFn::NewByteArray) - before, c.newArrayCalls);
        // The same four lines as on success, so the failure does not cut the native short before
        // its release step.
        EXPECT_EQ(Lines().size(), 4u);
        EXPECT_EQ(HeadEvents().back(), "head:ReleaseExifThumbnail " + Ptr(c.pointer));
        delete mHead;
        mHead = nullptr;
    }
}

// Null here, where a header without a thumbnail gives an empty array, so Java can tell the two
// apart. The two lines come before the handle is tested.
TEST_F(JpegHeadTest, ThumbnailOfHeaderZeroIsNullWithoutAnyCall) {
    EXPECT_EQ(NATIVE(GetExifThumbnailC)(env(), nullptr, 0), nullptr);
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("ThumbNailLen = 0"), Info("pJpegMem = 0")}));
    EXPECT_TRUE(HeadEvents().empty());
    EXPECT_TRUE(jni.Calls().empty());
}

// --- GetExifC -------------------------------------------------------------------------

TEST_F(JpegHeadTest, ExifHandleIsWhatTheObjectLeftInTheNulledPointer) {
    const jlong head = NewHead();
    KaExifBlock* block = FakeBlock(0xABC0);
    JpegHead().exifOut = block;
    const jlong exif = NATIVE(GetExifC)(env(), nullptr, head);
    EXPECT_EQ(exif, kajni::ToHandle(block));
    // The 0 is the pointer's value on entry: the native nulls it first, so an object that writes
    // nothing yields handle 0 and not a stray address.
    EXPECT_EQ(HeadEvents(), (std::vector<std::string>{"head:GetExif 0"}));
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("get exif pJpegMem = " + Num(head)),
                                             Info("get exif pExif = " + Ptr(block))}));

    // A header without an Exif block also gives 0, but the second log line still appears because
    // the object was asked.
    JpegHead().exifOut = nullptr;
    log.Clear();
    EXPECT_EQ(NATIVE(GetExifC)(env(), nullptr, head), 0);
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("get exif pJpegMem = " + Num(head)),
                                             Info("get exif pExif = 0")}));

    log.Clear();
    fakes::ClearEvents();
    // The same return value for a zero header, with the second line missing since the native
    // returns before the call.
    EXPECT_EQ(NATIVE(GetExifC)(env(), nullptr, 0), 0);
    EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("get exif pJpegMem = 0")}));
    EXPECT_TRUE(HeadEvents().empty());
    EXPECT_TRUE(jni.Calls().empty());
}

// --- the release methods and their zero tests ----------------------------------------------

TEST_F(JpegHeadTest, ReleaseJpegMemDeletesThroughTheInterfaceAndIgnoresZero) {
    NATIVE(ReleaseJpegMemC)(env(), nullptr, 0);
    EXPECT_EQ(JpegHead().destroyed, 0);
    const jlong head = NewHead();
    // Nulled before the call, so TearDown cannot delete the object again whatever the checks below
    // find.
    mHead = nullptr;  // the native deletes it
    NATIVE(ReleaseJpegMemC)(env(), nullptr, head);
    EXPECT_EQ(JpegHead().destroyed, 1);
    // The deleted object's address equals the handle, which shows that the handle was turned back
    // into the pointer it was made from.
    EXPECT_EQ(HeadEvents(), (std::vector<std::string>{"head:delete " + Num(head)}));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(jni.Calls().empty());
}

TEST_F(JpegHeadTest, ReleaseExifThumbnailNeedsBothHandlesAndLogsNothing) {
    const jlong head = NewHead();
    const jlong thumb = kajni::ToHandle(reinterpret_cast<unsigned char*>(0x5550));
    // Three of the four combinations have a zero in them, and each must do nothing. The event
    // check after them covers all three before the valid pair is tried.
    NATIVE(ReleaseExifThumbnailC)(env(), nullptr, head, 0);
    NATIVE(ReleaseExifThumbnailC)(env(), nullptr, 0, 0);
    NATIVE(ReleaseExifThumbnailC)(env(), nullptr, 0, thumb);
    EXPECT_TRUE(HeadEvents().empty());
    NATIVE(ReleaseExifThumbnailC)(env(), nullptr, head, thumb);
    EXPECT_EQ(HeadEvents(), (std::vector<std::string>{"head:ReleaseExifThumbnail " + Num(thumb)}));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(jni.Calls().empty());
}

TEST_F(JpegHeadTest, ReleaseExifAlwaysLogsBothHandlesAndCallsOnlyWithBoth) {
    const jlong head = NewHead();
    const jlong exif = kajni::ToHandle(FakeBlock(0x9990));
    struct Case {
        jlong head;
        jlong exif;
        bool calls;
    };
    // The same four combinations as for the thumbnail, but here each one logs.
    for (const Case& c : {Case{head, 0, false}, Case{0, exif, false}, Case{0, 0, false},
                          Case{head, exif, true}}) {
        log.Clear();
        fakes::ClearEvents();
        NATIVE(ReleaseExifC)(env(), nullptr, c.head, c.exif);
        // Both lines are expected even for zeros, so the logging has to stand before the test of
        // the handles.
        EXPECT_EQ(Lines(), (std::vector<LogLine>{Info("pJpegMem = " + Num(c.head)), Info("pExif = " + Num(c.exif))}));
        EXPECT_EQ(HeadEvents(), c.calls ? std::vector<std::string>{"head:ReleaseExif " + Num(exif)}
                                        : std::vector<std::string>{});
    }
    EXPECT_TRUE(jni.Calls().empty());
}

// --- whole file -----------------------------------------------------------------------

TEST_F(JpegHeadTest, WholeFileSizeIsWhatTheObjectWroteElseZero) {
    const jlong head = NewHead();
    // writeSize is still off, so the object leaves the size alone and the 0 returned is the
    // native's own starting value.
    EXPECT_EQ(NATIVE(GetWholeFileSizeC)(env(), nullptr, head), 0);
    EXPECT_EQ(HeadEvents(), (std::vector<std::string>{"head:GetWholeFileSize 0"}));
    JpegHead().writeSize = true;
    JpegHead().sizeOut = 123456;
    JpegHead().result = KA_NOT_EXECUTE;  // dropped
    // The size counts even though the object reports KA_NOT_EXECUTE, so Java gets no error from
    // this method apart from what the number tells.
    EXPECT_EQ(NATIVE(GetWholeFileSizeC)(env(), nullptr, head), 123456);
    fakes::ClearEvents();
    EXPECT_EQ(NATIVE(GetWholeFileSizeC)(env(), nullptr, 0), 0);
    EXPECT_TRUE(HeadEvents().empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(JpegHeadTest, GeneratedFileReachesJavaThroughAModeZeroRelease) {
    const jlong head = NewHead();
    // The fake writes rising bytes from this value, 0x40, 0x41 and so on, so a shifted or
    // shortened copy would be noticed.
    JpegHead().fill = 0x40;
    // Two bytes longer than the length passed, so the zeros at the end show that nothing is
    // written past the fourth byte.
    jbyteArray file = jni.NewArray(6, 0);
    // The release mode must not depend on the result: a failed call also ends with mode 0, and
    // whatever the object wrote reaches Java.
    for (int result : {KA_OK, KA_INVALID_PARAM}) {
        JpegHead().result = result;
        fakes::ClearEvents();
        NATIVE(GenerateWholeFileSizeC)(env(), nullptr, head, file, 4);
        EXPECT_EQ(jni.Bytes(file), (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43, 0, 0}));
        // Mode 0 copies the pinned bytes back and frees them. JNI_ABORT, right for the input
        // arrays above, would lose the generated file.
        EXPECT_EQ(fakes::Events(), (std::vector<std::string>{
                                       "jni:GetArrayLength " + jni.Name(file),
                                       "jni:GetByteArrayElements " + jni.Name(file),
                                       "head:GenerateWholeFile 4",
                                       "jni:ReleaseByteArrayElements " + jni.Name(file) + " 0"}));
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(JpegHeadTest, GenerateIntoWhatCannotHoldTheFileCallsNothing) {
    struct Case {
        const char* name;
        bool zeroHead;
        bool nullArray;
        jint length;
        bool pinFails;
    };
    // 9 is one past the eight bytes, while the failing pin uses 8, the largest length that is
    // accepted, so the pin alone is at fault.
    for (const Case& c : {Case{"header handle 0", true, false, 2, false},
                          Case{"null array", false, true, 0, false},
                          Case{"negative length", false, false, -1, false},
                          Case{"length past the array", false, false, 9, false},
                          Case{"elements not pinned", false, false, 8, true}}) {
        SCOPED_TRACE(c.name);
        const jlong head = c.zeroHead ? 0 : NewHead();
        // Filled with 0x11, so that any byte written by a refused call would stand out in the
        // comparison below.
        jbyteArray file = c.nullArray ? nullptr : jni.NewArray(8, 0x11);
        fakes::ClearEvents();
        if (c.pinFails) jni.FailCall(JniFn::GetByteArrayElements);
        NATIVE(GenerateWholeFileSizeC)(env(), nullptr, head, file, c.length);
        EXPECT_TRUE(HeadEvents().empty());
        EXPECT_TRUE(EventsStartingWith("jni:ReleaseByteArrayElements").empty());
        if (c.zeroHead) {
            EXPECT_TRUE(EventsStartingWith("jni:").empty());
        }
        // Java's array must come through a refused call untouched; the null case has no array to
        // look at.
        if (!c.nullArray) {
            EXPECT_EQ(jni.Bytes(file), std::vector<uint8_t>(8, 0x11));
        }
        delete mHead;
        mHead = nullptr;
    }
    EXPECT_TRUE(Lines().empty());
}

// Not 0, which would report an edit that never happened as success.
TEST_F(JpegHeadTest, HeaderHandleZeroCallsNothingAndReturnsNotExecute) {
    const jlong exif = kajni::ToHandle(FakeBlock(0x20));
    // The Exif handle is non-zero in all three calls, so the zero header alone decides the result.
    EXPECT_EQ(NATIVE(ReplaceExifC)(env(), nullptr, 0, exif), KA_NOT_EXECUTE);
    EXPECT_EQ(NATIVE(ReplaceExifThumbnailC)(env(), nullptr, 0, exif, 0x30, 3), KA_NOT_EXECUTE);
    EXPECT_EQ(NATIVE(ReMoveExifThumbnailC)(env(), nullptr, 0, exif), KA_NOT_EXECUTE);
    EXPECT_TRUE(HeadEvents().empty());
    EXPECT_TRUE(jni.Calls().empty());
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
