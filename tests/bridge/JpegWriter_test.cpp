// Natives of KaJpegWriter against the fake JNIEnv, bitmap layer, encoder and
// header: the refusals before anything is locked, the encoder made and freed
// within the call, the header's edits in the order that fits an EXIF block
// to new pixels, and the code in status[0] with no exception raised.
#include <optional>
#include <string>
#include <vector>

#include "BridgeTest.h"
#include "FakeEncoder.h"
#include "FakeJpegHead.h"
#include "com_qumbra_dtw_KaImageJI_KaJpegWriter.h"

namespace {


class JpegWriterTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetEncoder();
        fakes::ResetJpegHead();
    }
    void TearDown() override {
        const fakes::FakeEncoderState& enc = fakes::Encoder();
        EXPECT_EQ(enc.outstandingRecords, 0) << "a record was never released";
        // A creation scripted to give null leaves nothing to destroy. One normal call gives 1 - 0
        // = 1 destruction; one call with createGivesNull gives 1 - 1 = 0.
        EXPECT_EQ(enc.createCalls - (enc.createGivesNull ? enc.createCalls : 0), enc.destroyCalls)
            << "every encoder made is destroyed";
        EXPECT_EQ(fakes::JpegHead().constructed, fakes::JpegHead().destroyed);
        EXPECT_FALSE(jni.ExceptionPending()) << jni.PendingException();
        EXPECT_TRUE(log.Lines().empty()) << "a typed native writes no line";
        BridgeTest::TearDown();
    }
};

// --- EncodeBitmapC -------------------------------------------------------------------------

enum class BitmapFault {
    kNone,
    kNullBitmap,
    kGetInfoFails,
    kRgb565,
    kRgb565ShortRows,
    kPaddedRows,
    kZeroWidth,
    kLockFails,
    kLockGivesNull,
    kCreateFails,
    kEncodeFails,
    kNoRecord,
    kNewArrayFails,
};

// One row of the EncodeBitmapC table: a single fault, the status it must leave, and how far the
// native may get before it stops.
struct BitmapCase {
    const char* name;
    BitmapFault fault;
    jint wantStatus;  // -7: left alone
    // True when the lock itself succeeds, even if it yields no pixels, because an unlock is then
    // owed.
    bool locks;
    bool encodes;
    bool returnsJpeg;
};
// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

// The last four columns are the status, locks, encodes and returnsJpeg. Bad bitmap info is refused
// before the lock, so those rows are false throughout; later faults turn the flags true one after
// another.
const BitmapCase kBitmapCases[] = {
    {"Success", BitmapFault::kNone, KA_OK, true, true, true},
    {"NullBitmap", BitmapFault::kNullBitmap, KA_INVALID_PARAM, false, false, false},
    {"GetInfoFails", BitmapFault::kGetInfoFails, KA_INVALID_PARAM, false, false, false},
    // RGB 565 rows of 20 bytes (10 pixels), widened by the library.
    {"Rgb565", BitmapFault::kRgb565, KA_OK, true, true, true},
    {"Rgb565ShortRows", BitmapFault::kRgb565ShortRows, KA_INVALID_PARAM, false, false, false},
    {"PaddedRows", BitmapFault::kPaddedRows, KA_INVALID_PARAM, false, false, false},
    {"ZeroWidth", BitmapFault::kZeroWidth, KA_INVALID_PARAM, false, false, false},
    {"LockFails", BitmapFault::kLockFails, KA_INVALID_PARAM, false, false, false},
    {"LockGivesNull", BitmapFault::kLockGivesNull, KA_INVALID_PARAM, true, false, false},
    {"EncoderCannotBeMade", BitmapFault::kCreateFails, KA_OUT_OF_MEMORY, true, false, false},
    {"EncoderCodePassesThrough", BitmapFault::kEncodeFails, KA_OUT_OF_MEMORY, true, true, false},
    {"SuccessWithoutARecord", BitmapFault::kNoRecord, KA_NOT_EXECUTE, true, true, false},
    // OutOfMemoryError is pending then: no JNI call may follow, not even the status.
    {"NewByteArrayFails", BitmapFault::kNewArrayFails, -7, true, true, false},
};

class WriterBitmapTest : public JpegWriterTest,
                         public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(WriterBitmapTest, FollowsItsTable) {
    const BitmapCase& c = GetParam();
    fakes::FakeBitmapLayer& bitmap = fakes::Bitmap();
    // Every row starts from a good 10 x 5 RGBA bitmap, and the switch then spoils or changes just
    // what its fault names.
    bitmap.SetRgba(10, 5, 0x7F);
    fakes::FakeEncoderState& enc = fakes::Encoder();
    switch (c.fault) {
        case BitmapFault::kGetInfoFails: bitmap.getInfoResult = -1; break;
        case BitmapFault::kRgb565:
            bitmap.info.format = ANDROID_BITMAP_FORMAT_RGB_565;
            // Ten pixels of 2 bytes fill 20 bytes, so these rows have no padding and are accepted.
            bitmap.info.stride = 20;
            break;
        case BitmapFault::kRgb565ShortRows:
            bitmap.info.format = ANDROID_BITMAP_FORMAT_RGB_565;
            // One byte less than the 20 that ten pixels need.
            bitmap.info.stride = 19;
            break;
        // Ten RGBA pixels take 40 bytes, so each row here carries 8 bytes of padding, and the
        // native must refuse it without locking.
        case BitmapFault::kPaddedRows: bitmap.info.stride = 48; break;
        case BitmapFault::kZeroWidth: bitmap.info.width = 0; break;
        case BitmapFault::kLockFails: bitmap.lockResult = -2; break;
        case BitmapFault::kLockGivesNull: bitmap.lockGivesNull = true; break;
        case BitmapFault::kCreateFails: enc.createGivesNull = true; break;
        case BitmapFault::kEncodeFails: enc.encodeResult = KA_OUT_OF_MEMORY; break;
        case BitmapFault::kNoRecord: enc.encodeGivesNoRecord = true; break;
        case BitmapFault::kNewArrayFails: jni.FailCall(JniFn::NewByteArray); break;
        // kNone changes nothing, and kNullBitmap is applied at the call below.
        default: break;
    }
    // The status holds -7 beforehand, so a row that wants -7 checks that the native did not write
    // it at all.
    jintArray status = jni.NewIntArray(1, -7);

    jbyteArray out = Java_com_qumbra_dtw_KaImageJI_KaJpegWriter_EncodeBitmapC(
        env(), nullptr, c.fault == BitmapFault::kNullBitmap ? nullptr : jni.NewOpaqueObject(),
        0x0455, status);

    EXPECT_EQ(out != nullptr, c.returnsJpeg);
    if (out != nullptr) {
        EXPECT_EQ(jni.Bytes(out), enc.encoded);
    }
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{c.wantStatus});
    // A lock counts as held when it was asked for and did not return a negative result. LockFails
    // returns -2 and so owes no unlock; LockGivesNull keeps a good result with a null pointer and
    // does owe one.
    EXPECT_EQ(bitmap.lockCalls > 0 && bitmap.lockResult >= 0, c.locks);
    EXPECT_EQ(bitmap.unlockCalls, c.locks ? 1 : 0) << "unlocked once exactly when locked";
    EXPECT_EQ(enc.encodeBufferCalls, c.encodes ? 1 : 0);
    if (c.encodes) {
        EXPECT_EQ(enc.pSrc, bitmap.pixels.data()) << "the locked pixels, not a copy";
        const bool rgb565 = c.fault == BitmapFault::kRgb565;
        // The length covers the whole bitmap: 10 x 5 x 2 = 100 bytes for RGB 565 and 10 x 5 x 4 =
        // 200 for RGBA.
        EXPECT_EQ(enc.nSrcLen, rgb565 ? 100 : 200);
        EXPECT_EQ(enc.clrFormat, rgb565 ? KA_CLR_RGB565 : KA_CLR_RGBA8888);
        EXPECT_EQ(enc.width, 10);
        EXPECT_EQ(enc.height, 5);
        EXPECT_EQ(enc.nEncodeParam, 0x0455);
        // The encoder was given a pointer to the locked pixels, so it has to be gone before they
        // are unlocked.
        EXPECT_LT(fakes::EventIndex("enc:Destroy"), fakes::EventIndex("bitmap:unlock"));
    }
    EXPECT_TRUE(jni.Releases().empty()) << "no array is pinned";
}

// The row name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, WriterBitmapTest, ::testing::ValuesIn(kBitmapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- FitExifC -----------------------------------------------------------------------------

// Every "head:" event but construction and deletion, in order.
std::vector<std::string> HeadEdits() {
    std::vector<std::string> out;
    for (const auto& e : fakes::Events()) {
        // rfind with position 0 can match only at the start, which makes it a prefix test. An
        // event such as "enc:Destroy" fails the first check, and "head:new" is dropped by the
        // second.
        if (e.rfind("head:", 0) == 0 && e.rfind("head:new", 0) != 0 &&
            e.rfind("head:delete", 0) != 0) {
            out.push_back(e);
        }
    }
    return out;
}

// Scripts the shared fake header for a FitExifC call that succeeds. The returned reference is to
// that shared state, so a test can still change it afterwards.
const fakes::FakeJpegHeadScript& ScriptFit(int orientation, int size) {
    fakes::FakeJpegHeadScript& s = fakes::JpegHead();
    s.orientationOut = orientation;
    // The same address is spelled out again in kBlock; the two must change together or the
    // expected events no longer match.
    s.exifOut = reinterpret_cast<KaExifBlock*>(0x1000);  // never dereferenced by the fake
    s.sizeOut = size;
    s.writeSize = true;
    // The fake's output counts up from this byte: with size 9 it is 0x40 to 0x48.
    s.fill = 0x40;
    return s;
}

struct FitCase {
    const char* name;
    int orientation;  // what the block says; 0: no tag
    // Passed to the native as its flag: whether the new pixels have already been turned upright.
    bool upright;
    std::vector<std::string> edits;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// The block's address as text, as the event log shows it. It must stay above kDropThumb and
// kRelease, because constants in one file are initialised from top to bottom.
const std::string kBlock = fakes::Ptr(reinterpret_cast<void*>(0x1000));
const std::string kExif = "head:GetExif 0";
const std::string kDropThumb = "head:RemoveExifThumbnail " + kBlock;
const std::string kRelease = "head:ReleaseExif " + kBlock;
const std::string kUpright = "head:SetOrientation 1";
// The numbers are the new width and height that the test passes to FitExifC.
const std::string kDims = "head:SetPixelDimensions 68 100";
const std::string kSize = "head:GetWholeFileSize 0";
// The 9 is the size given to ScriptFit: what GetWholeFileSize reports is what the write must be
// offered.
const std::string kWrite = "head:GenerateWholeFile 9";

// The thumbnail and Orientation are touched only when the pixels were turned and the tag asks for
// a turn, as with 6. With 1, with no tag, or with pixels kept as stored, the pixel dimensions are
// the sole edit. The block is released before any setter runs.
const FitCase kFitCases[] = {
    // Turned upright: Orientation 1, and the thumbnail, still sideways, goes.
    {"TurnedUpright", 6, true,
     {"head:GetOrientation", kExif, kDropThumb, kRelease, kUpright, kDims, kSize, kWrite}},
    {"AsStoredKeepsOrientationAndThumbnail", 6, false,
     {"head:GetOrientation", kDims, kSize, kWrite}},
    {"UprightAlready", 1, true, {"head:GetOrientation", kDims, kSize, kWrite}},
    {"NoOrientationTag", 0, true, {"head:GetOrientation", kDims, kSize, kWrite}},
};

class FitExifTest : public JpegWriterTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitExifTest, EditsTheBlockAsThePixelsAsk) {
    const FitCase& c = GetParam();
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    // The output is 9 bytes against 7 in the input, so an array sized from the input would be
    // noticed.
    ScriptFit(c.orientation, 9);
    jbyteArray in = jni.NewArray(jpeg);
    jintArray status = jni.NewIntArray(1, -7);

    jbyteArray out = Java_com_qumbra_dtw_KaImageJI_KaJpegWriter_FitExifC(
        env(), nullptr, in, c.upright ? JNI_TRUE : JNI_FALSE, 68, 100, status);

    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
                                                    0x47, 0x48}));
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OK});
    // Whole lists are compared, so an extra, missing or misplaced edit fails the row.
    EXPECT_EQ(HeadEdits(), c.edits);
    const fakes::FakeJpegHeadScript& s = fakes::JpegHead();
    EXPECT_EQ(s.ctorBytes, jpeg);
    EXPECT_EQ(s.ctorMode, IKaJpegHead::READ_WHOLE_FILE);
    // The header copies what it keeps: the input is released before any edit.
    EXPECT_LT(fakes::EventIndex("jni:ReleaseByteArrayElements " + jni.Name(in) + " JNI_ABORT"),
              fakes::EventIndex("head:GetOrientation"));
    EXPECT_EQ(jni.Bytes(in), jpeg);
}

INSTANTIATE_TEST_SUITE_P(Table, FitExifTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the FitExifC failures. They follow the order of the native's steps: argument, pin,
// header, result array, write.
struct FitFailure {
    const char* name;
    bool nullJpeg;
    bool failPin;
    int headResult;           // of every header operation
    // Lets the final write fail after the earlier operations have succeeded. It is empty in the
    // other rows, which stop before the write.
    std::optional<int> writeResult;
    bool failNewArray;
    jint wantStatus;          // -7: left alone
    bool makesHeader;
    // True only if the result array really comes into being; a failed attempt is covered by
    // failNewArray.
    bool makesArray;
};
void PrintTo(const FitFailure& c, std::ostream* os) { *os << c.name; }

const FitFailure kFitFailures[] = {
    {"NullJpeg", true, false, KA_OK, {}, false, KA_INVALID_PARAM, false, false},
    {"PinFails", false, true, KA_OK, {}, false, KA_OUT_OF_MEMORY, false, false},
    // A header over the budget, or not a JPEG, fails every operation.
    {"HeaderOverBudget", false, false, KA_OUT_OF_MEMORY, {}, false, KA_OUT_OF_MEMORY, true, false},
    {"HeaderNotAJpeg", false, false, KA_INVALID_FILE, {}, false, KA_INVALID_FILE, true, false},
    {"NewByteArrayFails", false, false, KA_OK, {}, true, -7, true, false},
    {"WriteFails", false, false, KA_OK, KA_NOT_EXECUTE, false, KA_NOT_EXECUTE, true, true},
};

class FitExifFailureTest : public JpegWriterTest,
                           public ::testing::WithParamInterface<FitFailure> {};

TEST_P(FitExifFailureTest, GivesNullWithTheCode) {
    const FitFailure& c = GetParam();
    fakes::FakeJpegHeadScript& s = fakes::JpegHead();
    // Orientation 6 with the upright flag takes the longest path, the one that also edits the EXIF
    // block. The results set next override the success scripted here.
    ScriptFit(6, 9);
    s.result = c.headResult;
    s.generateResult = c.writeResult;
    if (c.failPin) jni.FailCall(JniFn::GetByteArrayElements);
    if (c.failNewArray) jni.FailCall(JniFn::NewByteArray);
    jintArray status = jni.NewIntArray(1, -7);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaJpegWriter_FitExifC(
                  env(), nullptr, c.nullJpeg ? nullptr : jni.NewArray(7, 0xFF), JNI_TRUE, 68,
                  100, status),
              nullptr);

    EXPECT_EQ(jni.Ints(status), std::vector<jint>{c.wantStatus});
    EXPECT_EQ(s.constructed, c.makesHeader ? 1 : 0);
    // Failed attempts count too: NewByteArrayFails makes no array but still expects 1 call, while
    // HeaderNotAJpeg stops earlier and expects 0.
    EXPECT_EQ(jni.CountOf(JniFn::NewByteArray), c.makesArray || c.failNewArray ? 1 : 0);
    if (c.makesArray) {
        // What was written is not handed back: the result array is dropped.
        ASSERT_FALSE(jni.Releases().empty());
        // The last release must be the result array's, and JNI_ABORT leaves the bytes of the
        // failed write uncopied.
        EXPECT_EQ(jni.Releases().back().mode, JNI_ABORT);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FitExifFailureTest, ::testing::ValuesIn(kFitFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
