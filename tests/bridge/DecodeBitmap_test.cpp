// The planned-decode natives of CKaImageDecoder (ReadInfo and DecodeBitmap,
// each from a byte[] range and from a direct buffer) against the fake JNIEnv,
// bitmap layer and decoder. One table per native pair; each row runs for the
// sources it applies to and checks the result code, the native's own lines,
// the library calls and what reached the KaImageInfo.
#include "BridgeTest.h"
#include "FakeDecoder.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_CKaImageDecoder.h"

#include <climits>
#include <cstring>

namespace {

constexpr char kTag[] = "KaImageDecoder_jni";
constexpr char kInfoClass[] = "com/qumbra/dtw/KaImageJI/KaImageInfo";
constexpr char kTargetClass[] = "com/qumbra/dtw/KaImageJI/CKaImageDecoder$Target";
constexpr char kBitmapFor[] = "(II)Landroid/graphics/Bitmap;";
const std::vector<std::string> kInfoFields = {
    "mFullWidth", "mFullHeight", "mOrientation",  "mSampleSize", "mTurn",    "mWidth",
    "mHeight",    "mStartsWithSoi", "mFrameMarker", "mPrecision", "mHasScan"};

// Codes the Java layer reads.
constexpr jint kDestinationMismatch = 8;
constexpr jint kNoDirectAddress = -1;

enum class Source { kArray, kDirect };
enum Sources { kArrayOnly = 1, kDirectOnly = 2, kBoth = 3 };

// One call's arguments, as a row may change them before the call.
struct Call {
    FakeJni& jni;
    fakes::FakeBitmapLayer& bitmap;
    fakes::FakeDecoderScript& dec;
    // A JPEG-looking range inside padding, so the offset is seen to apply.
    std::vector<uint8_t> bytes{0x00, 0xFF, 0xD8, 0xFF, 0xD9, 0x00};
    jint offset = 1;
    jint length = 4;
    bool zeroHandle = false;
    bool nullInput = false;
    bool heapBuffer = false;  // a buffer the VM gives no address of
    bool nullInfo = false;
    bool nullBitmap = false;
    const char* bitmapForThrows = "";  // the exception target.bitmapFor throws
};

struct Row {
    const char* name;
    int sources;
    void (*arrange)(Call&);
    jint result;
    std::vector<std::string> lines;  // the native's own lines, all ERROR
    std::vector<std::string> calls;  // decoder calls, in order
};

void None(Call&) {}

// The plan the fake decoder reports: 8 x 4 stored, EXIF 6, halved and
// turned a quarter, so the result is 2 x 4; probe of a baseline frame.
KaDecodePlan FakePlan() {
    KaDecodePlan plan;
    plan.nFullWidth = 8;
    plan.nFullHeight = 4;
    plan.nOrientation = 6;
    plan.nSampleSize = 2;
    plan.nScaleEighths = 4;
    plan.nTurn = 6;
    plan.nWidth = 2;
    plan.nHeight = 4;
    plan.bStartsWithSoi = 1;
    plan.nFrameMarker = 0xC0;
    plan.nPrecision = 8;
    plan.bHasScan = 1;
    return plan;
}

std::vector<jint> FieldsOf(const KaDecodePlan& p) {
    return {p.nFullWidth, p.nFullHeight,    p.nOrientation, p.nSampleSize,
            p.nTurn,      p.nWidth,         p.nHeight,      p.bStartsWithSoi,
            p.nFrameMarker, p.nPrecision,   p.bHasScan};
}

class PlannedBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetDecoder();
        ASSERT_EQ(IKaImgDecoder::Create(&mDecoder), KA_OK);
        fakes::ClearEvents();
        jni.DefineClass(kInfoClass, kInfoFields, false);
        fakes::Decoder().plan = FakePlan();
        fakes::Bitmap().SetRgba(2, 4);
    }

    void TearDown() override {
        IKaImgDecoder::Destroy(&mDecoder);
        EXPECT_EQ(fakes::Decoder().live, 0) << "decoders leaked";
        BridgeTest::TearDown();
    }

    Call NewCall() { return Call{jni, fakes::Bitmap(), fakes::Decoder()}; }

    // Makes the Java side of a call: the input, the info object and the bitmap.
    void Prepare(const Call& c, Source source) {
        mInfo = c.nullInfo ? nullptr : jni.NewInstance(kInfoClass);
        mBitmap = c.nullBitmap ? nullptr : jni.NewOpaqueObject();
        jni.DefineClass(kTargetClass, {}, false);
        jni.DefineObjectMethod(kTargetClass, "bitmapFor", kBitmapFor, mBitmap, c.bitmapForThrows);
        mTarget = jni.NewInstance(kTargetClass);
        mArray = nullptr;
        mBuffer = nullptr;
        if (c.nullInput) return;
        if (source == Source::kArray) {
            mArray = jni.NewArray(c.bytes);
        } else {
            mBuffer = jni.NewDirectBuffer(c.bytes, !c.heapBuffer);
        }
    }

    // KaDecodeOptions.toRequest() of these settings, ARGB_8888, no exact size.
    jintArray RequestOf(jint sampleSize, jint tw, jint th, jboolean upright) {
        return jni.NewIntArray(std::vector<jint>{sampleSize, tw, th, upright ? 1 : 0, 0, 0, 2});
    }

    jlong Handle(const Call& c) const { return c.zeroHandle ? 0 : kajni::ToHandle(mDecoder); }

    jint ReadInfo(const Call& c, Source source, jint sampleSize = 2, jint tw = 0, jint th = 0,
                  jboolean upright = JNI_TRUE) {
        Prepare(c, source);
        fakes::ClearEvents();
        return source == Source::kArray
                   ? Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ReadInfoC(
                         env(), nullptr, Handle(c), mArray, c.offset, c.length,
                         RequestOf(sampleSize, tw, th, upright), mInfo)
                   : Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ReadInfoDirectC(
                         env(), nullptr, Handle(c), mBuffer, c.offset, c.length,
                         RequestOf(sampleSize, tw, th, upright), mInfo);
    }

    jint DecodeBitmap(const Call& c, Source source, jint sampleSize = 2, jint tw = 0,
                      jint th = 0, jboolean upright = JNI_TRUE) {
        Prepare(c, source);
        fakes::ClearEvents();
        return source == Source::kArray
                   ? Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBitmapC(
                         env(), nullptr, Handle(c), mArray, c.offset, c.length,
                         RequestOf(sampleSize, tw, th, upright), 0, mTarget, mInfo)
                   : Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBitmapDirectC(
                         env(), nullptr, Handle(c), mBuffer, c.offset, c.length,
                         RequestOf(sampleSize, tw, th, upright), 0, mTarget, mInfo);
    }

    // Lines under the native's own tag; the trace scope's are checked elsewhere.
    std::vector<std::string> OwnLines() const {
        std::vector<std::string> out;
        for (const LogLine& line : log.Lines()) {
            if (line.tag != kTag) continue;
            EXPECT_EQ(line.priority, kError) << line.message;
            out.push_back(line.message);
        }
        return out;
    }

    static std::vector<std::string> DecoderCalls() {
        std::vector<std::string> out;
        for (const std::string& e : EventsStartingWith("dec:")) out.push_back(e.substr(4));
        return out;
    }

    std::vector<jint> InfoFields() const {
        std::vector<jint> out;
        for (const std::string& f : kInfoFields) {
            out.push_back(jni.HasIntField(mInfo, f) ? jni.IntField(mInfo, f) : INT_MIN);
        }
        return out;
    }

    // The checks every row shares.
    void Check(const Row& row, jint got) {
        EXPECT_EQ(got, row.result);
        EXPECT_EQ(OwnLines(), row.lines);
        EXPECT_EQ(DecoderCalls(), row.calls);
        // The library planned and the info could be written: it holds the
        // plan, failure or not (the probe is what says why).
        const bool planned = !row.calls.empty();
        if (planned && row.result != KA_NOT_EXECUTE) {
            EXPECT_EQ(InfoFields(), FieldsOf(fakes::Decoder().plan));
        }
        if (!planned && mInfo != nullptr) {
            EXPECT_FALSE(jni.HasIntField(mInfo, "mWidth")) << "info written without a plan";
        }
    }

    IKaImgDecoder* mDecoder = nullptr;
    jobject mInfo = nullptr;
    jobject mBitmap = nullptr;
    jobject mTarget = nullptr;
    jbyteArray mArray = nullptr;
    jobject mBuffer = nullptr;
};

// A row with one of the sources it applies to.
struct Case {
    Source source;
    Row row;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.source == Source::kArray ? "array: " : "direct: ") << c.row.name;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.source == Source::kArray ? "array_" : "direct_") +
                       info.param.row.name;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::vector<Case> Expand(const std::vector<Row>& rows) {
    std::vector<Case> out;
    for (const Row& row : rows) {
        if (row.sources & kArrayOnly) out.push_back({Source::kArray, row});
        if (row.sources & kDirectOnly) out.push_back({Source::kDirect, row});
    }
    return out;
}

// Refusals of the input range and of the info object: both natives share them.
const std::vector<std::string> kPlan = {"PlanDecode 4"};
const std::vector<Row> kInputRows = {
    {"zero handle", kBoth, [](Call& c) { c.zeroHandle = true; }, KA_NOT_EXECUTE, {}, {}},
    {"null input", kBoth, [](Call& c) { c.nullInput = true; }, KA_INVALID_PARAM, {}, {}},
    {"negative offset", kBoth, [](Call& c) { c.offset = -1; }, KA_INVALID_PARAM, {}, {}},
    {"zero length", kBoth, [](Call& c) { c.length = 0; }, KA_INVALID_PARAM, {}, {}},
    {"negative length", kBoth, [](Call& c) { c.length = -4; }, KA_INVALID_PARAM, {}, {}},
    {"range one byte past the end", kBoth, [](Call& c) { c.length = 6; }, KA_INVALID_PARAM, {},
     {}},
    // offset + length wraps in 32 bits to a range that would fit.
    {"range end wraps", kBoth, [](Call& c) { c.offset = INT_MAX; c.length = 4; },
     KA_INVALID_PARAM, {}, {}},
    {"range to the very end", kBoth, [](Call& c) { c.length = 5; }, KA_OK, {}, {"PlanDecode 5"}},
    // readInfo pins for its short parse with GetPrimitiveArrayCritical; the
    // decode copies the range into a buffer of the library.
    {"pin or copy fails", kArrayOnly,
     [](Call& c) {
         c.jni.FailCall(JniFn::GetPrimitiveArrayCritical);
         c.dec.takeBufferFails = true;
     },
     KA_OUT_OF_MEMORY, {}, {}},
    {"buffer without an address", kDirectOnly, [](Call& c) { c.heapBuffer = true; },
     kNoDirectAddress, {}, {}},
    {"null info", kBoth, [](Call& c) { c.nullInfo = true; }, KA_INVALID_PARAM, {}, {}},
    {"info class lacks a field", kBoth,
     [](Call& c) {
         std::vector<std::string> fields = kInfoFields;
         fields.pop_back();
         c.jni.DefineClass(kInfoClass, fields, false);
     },
     KA_NOT_EXECUTE, {}, kPlan},
    {"info class not found", kBoth, [](Call& c) { c.jni.FailCall(JniFn::GetObjectClass); },
     KA_NOT_EXECUTE, {}, kPlan},
    {"not a JPEG", kBoth,
     [](Call& c) {
         c.dec.planResult = KA_INVALID_FILE;
         c.dec.plan = KaDecodePlan();
     },
     KA_INVALID_FILE, {"PlanDecode: result 4"}, kPlan},
    {"12-bit frame", kBoth,
     [](Call& c) {
         c.dec.planResult = KA_INVALID_FILE;
         c.dec.plan.nPrecision = 12;
         c.dec.plan.nFrameMarker = 0xC1;
     },
     KA_INVALID_FILE, {"PlanDecode: result 4"}, kPlan},
    {"over the memory budget", kBoth, [](Call& c) { c.dec.planResult = KA_OUT_OF_MEMORY; },
     KA_OUT_OF_MEMORY, {"PlanDecode: result 3"}, kPlan},
};

class ReadInfoRows : public PlannedBridgeTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReadInfoRows, Run) {
    const Case& p = GetParam();
    Call c = NewCall();
    p.row.arrange(c);
    Check(p.row, ReadInfo(c, p.source));
    EXPECT_EQ(fakes::Bitmap().getInfoCalls + fakes::Bitmap().lockCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Planned, ReadInfoRows,
    ::testing::ValuesIn(Expand([] {
        std::vector<Row> rows = kInputRows;
        rows.push_back({"success", kBoth, None, KA_OK, {}, kPlan});
        return rows;
    }())),
    CaseName);

// The decode shares the input rows (it plans first) and adds the bitmap's.
const std::vector<std::string> kPlanDecode = {"PlanDecode 4", "DecodePlanned 2"};
const char kMismatch[] = " does not fit the decode: 2x4 RGBA_8888";

class DecodeBitmapRows : public PlannedBridgeTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DecodeBitmapRows, Run) {
    const Case& p = GetParam();
    Call c = NewCall();
    p.row.arrange(c);
    Check(p.row, DecodeBitmap(c, p.source));
    if (*c.bitmapForThrows != '\0') {
        EXPECT_EQ(jni.PendingException(), c.bitmapForThrows) << "bitmapFor's exception comes through";
    }
    jni.ClearException();
    const std::vector<std::string> asked = EventsStartingWith("jni:CallObjectMethod");
    if (p.row.calls.size() == 2 || p.row.result == kDestinationMismatch || *c.bitmapForThrows) {
        EXPECT_EQ(asked, std::vector<std::string>{"jni:CallObjectMethod bitmapFor 2 4"})
            << "asked once, for the planned size";
    } else {
        EXPECT_TRUE(asked.empty()) << "a bitmap asked for without a plan";
    }
    const std::vector<std::string> bitmapCalls = EventsStartingWith("bitmap:");
    const bool decoded = p.row.calls.size() == 2;
    if (decoded) {
        EXPECT_EQ(bitmapCalls,
                  (std::vector<std::string>{"bitmap:getInfo", "bitmap:lock", "bitmap:unlock"}));
        EXPECT_EQ(fakes::Decoder().planSeen.nWidth, 2) << "the plan the bitmap was checked with";
    } else if (p.row.calls.empty()) {
        EXPECT_TRUE(bitmapCalls.empty()) << "bitmap touched before the input was accepted";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planned, DecodeBitmapRows,
    ::testing::ValuesIn(Expand([] {
        std::vector<Row> rows;
        for (Row row : kInputRows) {
            if (row.result == KA_OK) row.calls.push_back("DecodePlanned 2");
            rows.push_back(row);
        }
        const std::vector<Row> bitmapRows = {
            {"null bitmap", kBoth, [](Call& c) { c.nullBitmap = true; }, kDestinationMismatch,
             {"AndroidBitmap_getInfo"}, kPlan},
            {"getInfo fails", kBoth, [](Call& c) { c.bitmap.getInfoResult = -1; },
             kDestinationMismatch, {"AndroidBitmap_getInfo"}, kPlan},
            {"bitmap RGB 565", kBoth,
             [](Call& c) { c.bitmap.info = {2, 4, 4, ANDROID_BITMAP_FORMAT_RGB_565, 0}; },
             kDestinationMismatch, {std::string("bitmap 2x4, stride 4, format 4") + kMismatch},
             kPlan},
            {"bitmap of the stored size", kBoth, [](Call& c) { c.bitmap.SetRgba(8, 4); },
             kDestinationMismatch, {std::string("bitmap 8x4, stride 32, format 1") + kMismatch},
             kPlan},
            {"bitmap not turned", kBoth, [](Call& c) { c.bitmap.SetRgba(4, 2); },
             kDestinationMismatch, {std::string("bitmap 4x2, stride 16, format 1") + kMismatch},
             kPlan},
            {"bitmap a row short", kBoth, [](Call& c) { c.bitmap.SetRgba(2, 3); },
             kDestinationMismatch, {std::string("bitmap 2x3, stride 8, format 1") + kMismatch},
             kPlan},
            {"stride under a row", kBoth, [](Call& c) { c.bitmap.info.stride = 7; },
             kDestinationMismatch, {std::string("bitmap 2x4, stride 7, format 1") + kMismatch},
             kPlan},
            {"stride over the int range", kBoth, [](Call& c) { c.bitmap.info.stride = 0x80000000u; },
             kDestinationMismatch,
             {std::string("bitmap 2x4, stride 2147483648, format 1") + kMismatch}, kPlan},
            // Its exception (out of memory, an unusable inBitmap) comes through.
            {"bitmapFor throws", kBoth,
             [](Call& c) { c.bitmapForThrows = "com/qumbra/dtw/KaImageJI/KaImageException"; },
             KA_NOT_EXECUTE, {}, kPlan},
            {"lock fails", kBoth, [](Call& c) { c.bitmap.lockResult = -1; }, kDestinationMismatch,
             {"AndroidBitmap_lockPixels"}, kPlan},
            {"lock gives a positive code", kBoth, [](Call& c) { c.bitmap.lockResult = 1; },
             kDestinationMismatch, {"AndroidBitmap_lockPixels"}, kPlan},
            {"lock gives no address", kBoth, [](Call& c) { c.bitmap.lockGivesNull = true; },
             kDestinationMismatch, {"AndroidBitmap_lockPixels"}, kPlan},
            {"decode fails", kBoth, [](Call& c) { c.dec.plannedResult = KA_INVALID_FILE; },
             KA_INVALID_FILE, {"DecodePlanned: result 4"}, kPlanDecode},
            {"padded rows", kBoth, [](Call& c) { c.bitmap.info.stride = 12; c.bitmap.pixels.resize(48); },
             KA_OK, {}, kPlanDecode},
            {"success", kBoth, None, KA_OK, {}, kPlanDecode},
        };
        rows.insert(rows.end(), bitmapRows.begin(), bitmapRows.end());
        return rows;
    }())),
    CaseName);

// --- what the rows do not show ---------------------------------------------------------------

using PlannedNativesTest = PlannedBridgeTest;

TEST_F(PlannedNativesTest, RequestReachesTheLibraryAsGiven) {
    const struct {
        jint sample, tw, th;
        jboolean upright;
    } cases[] = {{1, 0, 0, JNI_FALSE}, {16, 0, 0, JNI_TRUE}, {3, 1080, 720, JNI_TRUE},
                 {-5, -1, 7, JNI_FALSE}};
    for (const auto& r : cases) {
        SCOPED_TRACE(r.sample);
        for (Source source : {Source::kArray, Source::kDirect}) {
            Call c = NewCall();
            ASSERT_EQ(ReadInfo(c, source, r.sample, r.tw, r.th, r.upright), KA_OK);
            const KaDecodeRequest& seen = fakes::Decoder().requestSeen;
            EXPECT_EQ(seen.nSampleSize, r.sample);
            EXPECT_EQ(seen.nTargetWidth, r.tw);
            EXPECT_EQ(seen.nTargetHeight, r.th);
            EXPECT_EQ(seen.bUpright, r.upright ? 1 : 0);
        }
    }
}

// The decode copies the array range once, into a buffer of the library (no
// pin, so HotSpot makes no copy of its own), plans and decodes from it, and
// gives the buffer back after the bitmap is unlocked.
TEST_F(PlannedNativesTest, ArrayRangeIsCopiedOnceAndReadFromTheOffset) {
    fakes::FakeDecoderScript& dec = fakes::Decoder();
    for (uint8_t i = 0; i < 2 * 4 * 4; ++i) dec.pixels.push_back(static_cast<uint8_t>(i + 1));
    Call c = NewCall();
    ASSERT_EQ(DecodeBitmap(c, Source::kArray), KA_OK);
    ASSERT_EQ(dec.bytesSeen.size(), 2u);
    EXPECT_EQ(dec.bytesSeen[0], (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(dec.dataSeen[0], dec.dataSeen[1]) << "plan and decode read the same copy";
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), 0);
    EXPECT_EQ(EventsStartingWith("jni:GetByteArrayRegion"),
              std::vector<std::string>{"jni:GetByteArrayRegion " + jni.Name(mArray) + " 1 4"});
    EXPECT_TRUE(jni.Releases().empty());
    EXPECT_EQ(jni.Bytes(mArray), c.bytes);
    // The pixels go straight into the locked bitmap, at its stride.
    EXPECT_EQ(dec.lastDst, fakes::Bitmap().pixels.data());
    EXPECT_EQ(dec.plannedStride, 8);
    EXPECT_EQ(dec.plannedFormat, KA_CLR_RGBA8888);
    EXPECT_EQ(fakes::Bitmap().pixels, dec.pixels);
    EXPECT_EQ(fakes::Bitmap().lastBitmap, mBitmap);
    // The bitmap is asked for after the plan; the copy goes back after the unlock.
    EXPECT_LT(fakes::EventIndex("dec:PlanDecode 4"),
              fakes::EventIndex("jni:CallObjectMethod bitmapFor 2 4"));
    EXPECT_LT(fakes::EventIndex("jni:GetByteArrayRegion " + jni.Name(mArray) + " 1 4"),
              fakes::EventIndex("dec:PlanDecode 4"));
    EXPECT_LT(fakes::EventIndex("bitmap:unlock"), fakes::EventIndex("mem:Give 4"));
}

// readInfo of an array pins it only for the parse, critically (no copy on
// HotSpot), and releases it before its next JNI call: the info fields.
TEST_F(PlannedNativesTest, ReadInfoPinsTheArrayOnlyForTheParse) {
    Call c = NewCall();
    ASSERT_EQ(ReadInfo(c, Source::kArray), KA_OK);
    const fakes::FakeDecoderScript& dec = fakes::Decoder();
    ASSERT_EQ(dec.bytesSeen.size(), 1u);
    EXPECT_EQ(dec.bytesSeen[0], (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), 1);
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
    const int released = fakes::EventIndex("jni:ReleasePrimitiveArrayCritical " + jni.Name(mArray) +
                                           " JNI_ABORT");
    EXPECT_GT(released, fakes::EventIndex("jni:GetPrimitiveArrayCritical " + jni.Name(mArray)));
    EXPECT_LT(released, fakes::EventIndex("jni:GetObjectClass " + jni.Name(mInfo)));
}

// A direct buffer is read where it lies: no pin, no copy, its own address.
TEST_F(PlannedNativesTest, DirectBufferIsReadInPlace) {
    Call c = NewCall();
    ASSERT_EQ(DecodeBitmap(c, Source::kDirect), KA_OK);
    const fakes::FakeDecoderScript& dec = fakes::Decoder();
    const uint8_t* base = jni.Address(mBuffer);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(dec.dataSeen.size(), 2u);
    EXPECT_EQ(dec.dataSeen[0], base + 1);
    EXPECT_EQ(dec.dataSeen[1], base + 1);
    EXPECT_EQ(dec.bytesSeen[1], (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
    EXPECT_EQ(jni.CountOf(JniFn::GetArrayLength), 1) << "of the request array only";
    EXPECT_TRUE(jni.Releases().empty());
}

// A zero handle is refused before any JNI call, for all four natives.
TEST_F(PlannedNativesTest, ZeroHandleTouchesNothing) {
    for (Source source : {Source::kArray, Source::kDirect}) {
        Call c = NewCall();
        c.zeroHandle = true;
        const size_t before = jni.Calls().size();
        EXPECT_EQ(ReadInfo(c, source), KA_NOT_EXECUTE);
        EXPECT_EQ(DecodeBitmap(c, source), KA_NOT_EXECUTE);
        EXPECT_EQ(jni.Calls().size(), before);
    }
    EXPECT_TRUE(EventsStartingWith("dec:").empty());
    EXPECT_EQ(fakes::Bitmap().getInfoCalls, 0);
}

// A field lookup that fails leaves its exception pending and makes no
// further JNI call; the code tells Java not to read the info.
TEST_F(PlannedNativesTest, MissingInfoFieldLeavesItsExceptionPending) {
    jni.DefineClass(kInfoClass, {"mFullWidth", "mFullHeight"}, false);
    Call c = NewCall();
    EXPECT_EQ(DecodeBitmap(c, Source::kArray), KA_NOT_EXECUTE);
    EXPECT_EQ(jni.PendingException(), "java/lang/NoSuchFieldError");
    EXPECT_EQ(fakes::Bitmap().getInfoCalls, 0);
    EXPECT_EQ(jni.IntField(mInfo, "mFullWidth"), 8);
    EXPECT_EQ(jni.IntField(mInfo, "mFullHeight"), 4);
    jni.ClearException();
}

}  // namespace
