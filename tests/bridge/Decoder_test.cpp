// CKaImageDecoder's natives against the fake JNIEnv, bitmap layer and
// decoder. Each native's failure table is one table of rows here; one body
// per native runs the rows and checks lines, library calls, releases and
// their order, and the result.
#include "BridgeTest.h"
#include "FakeDecoder.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_CKaImageDecoder.h"

#include <cstring>

namespace {

constexpr char kTag[] = "KaImageDecoder_jni";
constexpr char kTraceTag[] = "jni/../../../src/KaDebug";
constexpr char kPath[] = "KaImageJI/jni/KaImageDecoder_jni";
constexpr char kHeadClass[] = "com/qumbra/dtw/KaImageJI/CKaImageHead";
const std::string kPrefix = "Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_";

enum class Input { kJpeg, kNull, kEmpty };
enum class Outcome { kNull, kObject, kFalse, kTrue, kInput, kNewArray };

// What a row may change before the call.
struct Faults {
    FakeJni& jni;
    fakes::FakeBitmapLayer& bitmap;
    fakes::FakeDecoderScript& dec;
};

struct Row {
    const char* name;
    bool zeroHandle;
    Input input;
    void (*arrange)(Faults&);
    std::vector<std::string> lines;     // the native's own lines, all ERROR
    std::vector<std::string> calls;     // decoder calls, in order
    std::vector<std::string> releases;  // "out <mode>", "unlock", "data <mode>", in order
    Outcome outcome;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

void None(Faults&) {}

class DecoderBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetDecoder();
        ASSERT_EQ(IKaImgDecoder::Create(&mDecoder), KA_OK);
        fakes::ClearEvents();
        fakes::Bitmap().SetRgba(4, 2);  // the fake decoder's head is 4 x 2
    }

    void TearDown() override {
        IKaImgDecoder::Destroy(&mDecoder);
        EXPECT_EQ(fakes::Decoder().live, 0) << "decoders leaked";
        BridgeTest::TearDown();
    }

    jlong Handle(bool zero) const { return zero ? 0 : kajni::ToHandle(mDecoder); }

    jbyteArray Array(Input input) {
        switch (input) {
            case Input::kNull: return nullptr;
            case Input::kEmpty: return jni.NewArray(0);
            case Input::kJpeg: return jni.NewArray({0xFF, 0xD8, 0xFF, 0xD9});
        }
        return nullptr;
    }

    void Arrange(const Row& row) {
        Faults faults{jni, fakes::Bitmap(), fakes::Decoder()};
        row.arrange(faults);
    }

    // The checks every row shares.
    void Check(const Row& row, const std::string& native, jbyteArray input, Outcome got) {
        const std::vector<LogLine>& lines = log.Lines();
        ASSERT_GE(lines.size(), 2u);
        // The scope's entry line first and its exit line last, same line number.
        const std::string head = std::string(kPath) + ", line:";
        const LogLine& entry = lines.front();
        const LogLine& exit = lines.back();
        EXPECT_EQ(entry.priority, kInfo);
        EXPECT_EQ(entry.tag, kTraceTag);
        ASSERT_EQ(entry.message.compare(0, head.size(), head), 0) << entry.message;
        const std::string lineNo = entry.message.substr(head.size(), entry.message.find(',', head.size()) - head.size());
        EXPECT_EQ(entry.message, head + lineNo + ", " + kPrefix + native + " in");
        EXPECT_EQ(exit.message, head + lineNo + ", " + kPrefix + native + " out");
        EXPECT_EQ(exit.tag, kTraceTag);

        std::vector<LogLine> own(lines.begin() + 1, lines.end() - 1);
        std::vector<LogLine> want;
        for (const std::string& text : row.lines) want.push_back({kError, kTag, text});
        EXPECT_EQ(own, want);

        // Library calls, releases, and the order of everything.
        const std::string data = jni.Name(input);
        std::vector<std::string> calls, releases;
        const std::vector<std::string>& events = fakes::Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "log:" + entry.message);
        EXPECT_EQ(events.back(), "log:" + exit.message);
        int firstRelease = -1;
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            const std::string& e = events[i];
            std::string release;
            if (e == "bitmap:unlock") {
                release = "unlock";
            } else if (e.rfind("jni:ReleaseByteArrayElements ", 0) == 0) {
                const std::string rest = e.substr(std::strlen("jni:ReleaseByteArrayElements "));
                const std::string name = rest.substr(0, rest.find(' '));
                release = (name == data ? "data" : "out") + rest.substr(name.size());
            }
            if (!release.empty()) {
                releases.push_back(release);
                if (firstRelease < 0) firstRelease = static_cast<int>(i);
            } else if (firstRelease >= 0) {
                ADD_FAILURE() << "\"" << e << "\" comes after a release";
            }
            if (e.rfind("dec:", 0) == 0) calls.push_back(e.substr(4));
        }
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(releases, row.releases);
        EXPECT_EQ(got, row.outcome);
    }

    IKaImgDecoder* mDecoder = nullptr;
};

Outcome OfObject(jobject o) {
    return o != nullptr ? Outcome::kObject : Outcome::kNull;
}
Outcome OfBool(jboolean b) {
    return b == JNI_TRUE ? Outcome::kTrue : Outcome::kFalse;
}

// Faults shared by several tables.
void FailPin(Faults& f) {
    f.jni.FailCall(JniFn::GetByteArrayElements);
}
void FailHead(Faults& f) {
    f.dec.headResult = KA_INVALID_FILE;
}
void NoHeadClass(Faults& f) {
    f.jni.RemoveClass(kHeadClass);
}
void NoConstructor(Faults& f) {
    f.jni.DefineClass(kHeadClass, {"w", "h"}, false);
}
void FailNewObject(Faults& f) {
    f.jni.FailCall(JniFn::NewObject);
}
void NoFieldW(Faults& f) {
    f.jni.DefineClass(kHeadClass, {"h"});
}
void NoFieldH(Faults& f) {
    f.jni.DefineClass(kHeadClass, {"w"});
}

// --- IsJpegBufferC ---------------------------------------------------------------------------

class IsJpegRows : public DecoderBridgeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(IsJpegRows, Run) {
    const Row& row = GetParam();
    jbyteArray input = Array(row.input);
    Arrange(row);
    const jboolean got = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_IsJpegBufferC(env(), nullptr, input);
    Check(row, "IsJpegBufferC", input, OfBool(got));
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, IsJpegRows,
    ::testing::Values(
        Row{"null array", false, Input::kNull, None, {}, {}, {}, Outcome::kFalse},
        Row{"empty array", false, Input::kEmpty, None, {}, {}, {}, Outcome::kFalse},
        Row{"pin fails", false, Input::kJpeg, FailPin, {}, {}, {}, Outcome::kFalse},
        Row{"not a JPEG", false, Input::kJpeg, [](Faults& f) { f.dec.isJpeg = false; }, {},
            {"IsJpegBuffer 4"}, {"data JNI_ABORT"}, Outcome::kFalse},
        Row{"a JPEG", false, Input::kJpeg, None, {}, {"IsJpegBuffer 4"}, {"data JNI_ABORT"},
            Outcome::kTrue}),
    RowName);

// --- DecodeBufferHeadC -------------------------------------------------------------------------

class HeadRows : public DecoderBridgeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(HeadRows, Run) {
    const Row& row = GetParam();
    jbyteArray input = Array(row.input);
    Arrange(row);
    const jobject got = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBufferHeadC(
        env(), nullptr, Handle(row.zeroHandle), input);
    Check(row, "DecodeBufferHeadC", input, OfObject(got));
}

const std::vector<std::string> kHeadOnly = {"DecodeBufferHead 4"};
const std::vector<std::string> kData = {"data JNI_ABORT"};

INSTANTIATE_TEST_SUITE_P(
    Decoder, HeadRows,
    ::testing::Values(
        Row{"zero handle", true, Input::kJpeg, None, {"arrayData = NULL"}, {}, {}, Outcome::kNull},
        Row{"null array", false, Input::kNull, None, {"arrayData = NULL"}, {}, {}, Outcome::kNull},
        Row{"empty array", false, Input::kEmpty, None, {"arrayData nDataLen = 0"}, {}, {},
            Outcome::kNull},
        Row{"pin fails", false, Input::kJpeg, FailPin, {"elements = NULL"}, {}, {}, Outcome::kNull},
        Row{"head fails", false, Input::kJpeg, FailHead, {"DecodeBufferHead"}, kHeadOnly, kData,
            Outcome::kNull},
        Row{"no class", false, Input::kJpeg, NoHeadClass, {}, kHeadOnly, kData, Outcome::kNull},
        Row{"no constructor", false, Input::kJpeg, NoConstructor, {}, kHeadOnly, kData,
            Outcome::kNull},
        Row{"NewObject fails", false, Input::kJpeg, FailNewObject, {}, kHeadOnly, kData,
            Outcome::kNull},
        Row{"no field w", false, Input::kJpeg, NoFieldW, {}, kHeadOnly, kData, Outcome::kNull},
        Row{"no field h", false, Input::kJpeg, NoFieldH, {}, kHeadOnly, kData, Outcome::kNull},
        Row{"success", false, Input::kJpeg, None, {}, kHeadOnly, kData, Outcome::kObject}),
    RowName);

// --- DecodeImageBufferC and DecodeImageScaleDownC --------------------------------------------------

class BitmapRows : public DecoderBridgeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(BitmapRows, Run) {
    const Row& row = GetParam();
    jbyteArray input = Array(row.input);
    Arrange(row);
    const jboolean got = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferC(
        env(), nullptr, Handle(row.zeroHandle), input, jni.NewOpaqueObject());
    Check(row, "DecodeImageBufferC", input, OfBool(got));
}

const std::vector<std::string> kUnlockData = {"unlock", "data JNI_ABORT"};

INSTANTIATE_TEST_SUITE_P(
    Decoder, BitmapRows,
    ::testing::Values(
        Row{"zero handle", true, Input::kJpeg, None, {"arrayData = NULL"}, {}, {}, Outcome::kFalse},
        Row{"null array", false, Input::kNull, None, {"arrayData = NULL"}, {}, {}, Outcome::kFalse},
        Row{"empty array", false, Input::kEmpty, None, {"arrayData nDataLen = 0"}, {}, {},
            Outcome::kFalse},
        Row{"pin fails", false, Input::kJpeg, FailPin, {"arrayData elements = NULL"}, {}, {},
            Outcome::kFalse},
        Row{"getInfo fails", false, Input::kJpeg, [](Faults& f) { f.bitmap.getInfoResult = -1; },
            {"AndroidBitmap_getInfo"}, {}, kData, Outcome::kFalse},
        Row{"getInfo gives a positive code", false, Input::kJpeg,
            [](Faults& f) { f.bitmap.getInfoResult = 1; }, {"AndroidBitmap_getInfo"}, {}, kData,
            Outcome::kFalse},
        Row{"lock fails", false, Input::kJpeg, [](Faults& f) { f.bitmap.lockResult = -1; },
            {"AndroidBitmap_lockPixels"}, {}, kData, Outcome::kFalse},
        Row{"lock gives a positive code", false, Input::kJpeg,
            [](Faults& f) { f.bitmap.lockResult = 1; }, {"AndroidBitmap_lockPixels"}, {}, kData,
            Outcome::kFalse},
        Row{"head fails", false, Input::kJpeg, FailHead, {"DecodeBuffer"}, kHeadOnly, kUnlockData,
            Outcome::kFalse},
        Row{"bitmap RGB 565", false, Input::kJpeg,
            [](Faults& f) { f.bitmap.info = {4, 2, 8, ANDROID_BITMAP_FORMAT_RGB_565, 0}; },
            {"bitmap 4x2, stride 8, format 4 does not fit the image: 4x2 RGBA_8888 with packed rows"},
            kHeadOnly, kUnlockData, Outcome::kFalse},
        Row{"bitmap a column wider", false, Input::kJpeg, [](Faults& f) { f.bitmap.SetRgba(5, 2); },
            {"bitmap 5x2, stride 20, format 1 does not fit the image: 4x2 RGBA_8888 with packed rows"},
            kHeadOnly, kUnlockData, Outcome::kFalse},
        Row{"bitmap a row short", false, Input::kJpeg, [](Faults& f) { f.bitmap.SetRgba(4, 1); },
            {"bitmap 4x1, stride 16, format 1 does not fit the image: 4x2 RGBA_8888 with packed rows"},
            kHeadOnly, kUnlockData, Outcome::kFalse},
        Row{"bitmap with padded rows", false, Input::kJpeg,
            [](Faults& f) { f.bitmap.info.stride = 20; },
            {"bitmap 4x2, stride 20, format 1 does not fit the image: 4x2 RGBA_8888 with packed rows"},
            kHeadOnly, kUnlockData, Outcome::kFalse},
        Row{"decode fails", false, Input::kJpeg, [](Faults& f) { f.dec.decodeResult = KA_INVALID_FILE; },
            {"DecodeBuffer"}, {"DecodeBufferHead 4", "DecodeBuffer 2"}, kUnlockData, Outcome::kFalse},
        Row{"success", false, Input::kJpeg, None, {}, {"DecodeBufferHead 4", "DecodeBuffer 2"},
            kUnlockData, Outcome::kTrue}),
    RowName);

class ScaledBitmapRows : public DecoderBridgeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ScaledBitmapRows, Run) {
    const Row& row = GetParam();
    fakes::Bitmap().SetRgba(2, 1);  // the fake decoder's scaled size
    jbyteArray input = Array(row.input);
    Arrange(row);
    const jboolean got = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageScaleDownC(
        env(), nullptr, Handle(row.zeroHandle), input, jni.NewOpaqueObject());
    Check(row, "DecodeImageScaleDownC", input, OfBool(got));
}

const std::vector<std::string> kBothHeads = {"DecodeBufferHead 4", "GetDecodeScaleDownHead 4x2 2"};

INSTANTIATE_TEST_SUITE_P(
    Decoder, ScaledBitmapRows,
    ::testing::Values(
        Row{"zero handle", true, Input::kJpeg, None, {"arrayData = NULL"}, {}, {}, Outcome::kFalse},
        Row{"null array", false, Input::kNull, None, {"arrayData = NULL"}, {}, {}, Outcome::kFalse},
        Row{"empty array", false, Input::kEmpty, None, {"arrayData nDataLen = 0"}, {}, {},
            Outcome::kFalse},
        Row{"pin fails", false, Input::kJpeg, FailPin, {"arrayData elements = NULL"}, {}, {},
            Outcome::kFalse},
        Row{"getInfo fails", false, Input::kJpeg, [](Faults& f) { f.bitmap.getInfoResult = -2; },
            {"AndroidBitmap_getInfo"}, {}, kData, Outcome::kFalse},
        Row{"lock fails", false, Input::kJpeg, [](Faults& f) { f.bitmap.lockResult = -3; },
            {"AndroidBitmap_lockPixels"}, {}, kData, Outcome::kFalse},
        Row{"head fails", false, Input::kJpeg, FailHead, {"DecodeBuffer"}, kHeadOnly, kUnlockData,
            Outcome::kFalse},
        Row{"scaled head fails", false, Input::kJpeg,
            [](Faults& f) { f.dec.scaledHeadResult = KA_INVALID_PARAM; }, {"DecodeBuffer"},
            kBothHeads, kUnlockData, Outcome::kFalse},
        Row{"full-size bitmap", false, Input::kJpeg, [](Faults& f) { f.bitmap.SetRgba(4, 2); },
            {"bitmap 4x2, stride 16, format 1 does not fit the image: 2x1 RGBA_8888 with packed rows"},
            kBothHeads, kUnlockData, Outcome::kFalse},
        Row{"decode fails", false, Input::kJpeg,
            [](Faults& f) { f.dec.scaleDownResult = KA_INVALID_FILE; }, {"DecodeBuffer"},
            {"DecodeBufferHead 4", "GetDecodeScaleDownHead 4x2 2", "DecodeImageScaleDown 2"},
            kUnlockData, Outcome::kFalse},
        Row{"success", false, Input::kJpeg, None, {},
            {"DecodeBufferHead 4", "GetDecodeScaleDownHead 4x2 2", "DecodeImageScaleDown 2"},
            kUnlockData, Outcome::kTrue}),
    RowName);

// --- DecodeImageBufferByteC ---------------------------------------------------------------------

class ByteRows : public DecoderBridgeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ByteRows, Run) {
    const Row& row = GetParam();
    jbyteArray input = Array(row.input);
    Arrange(row);
    const jbyteArray got = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferByteC(
        env(), nullptr, Handle(row.zeroHandle), input);
    Check(row, "DecodeImageBufferByteC", input,
          got == input ? Outcome::kInput : got != nullptr ? Outcome::kNewArray : Outcome::kNull);
}

const std::vector<std::string> kHeadDecode3 = {"DecodeBufferHead 4", "DecodeBuffer 3"};

INSTANTIATE_TEST_SUITE_P(
    Decoder, ByteRows,
    ::testing::Values(
        Row{"zero handle", true, Input::kJpeg, None, {}, {}, {}, Outcome::kInput},
        Row{"null array", false, Input::kNull, None, {}, {}, {}, Outcome::kInput},
        Row{"empty array", false, Input::kEmpty, None, {"nDataLen elements = 0"}, {}, {},
            Outcome::kInput},
        Row{"pin fails", false, Input::kJpeg, FailPin, {"arrayData elements = NULL"}, {}, {},
            Outcome::kInput},
        Row{"head fails", false, Input::kJpeg, FailHead, {"DecodeBufferHead error!"}, kHeadOnly,
            kData, Outcome::kInput},
        // 65536 x 21846 x 3 wraps to 131072 in 32 bits.
        Row{"size wraps in 32 bits", false, Input::kJpeg,
            [](Faults& f) { f.dec.head = {65536, 21846}; },
            {"image 65536x21846 does not fit a byte array"}, kHeadOnly, kData, Outcome::kInput},
        Row{"size zero", false, Input::kJpeg, [](Faults& f) { f.dec.head = {0, 5}; },
            {"image 0x5 does not fit a byte array"}, kHeadOnly, kData, Outcome::kInput},
        Row{"size negative", false, Input::kJpeg, [](Faults& f) { f.dec.head = {-4, 2}; },
            {"image -4x2 does not fit a byte array"}, kHeadOnly, kData, Outcome::kInput},
        Row{"NewByteArray fails", false, Input::kJpeg,
            [](Faults& f) { f.jni.FailCall(JniFn::NewByteArray); }, {}, kHeadOnly, kData,
            Outcome::kInput},
        Row{"result cannot be pinned", false, Input::kJpeg,
            [](Faults& f) { f.jni.FailCall(JniFn::GetByteArrayElements, 1); }, {}, kHeadOnly, kData,
            Outcome::kInput},
        Row{"decode fails", false, Input::kJpeg,
            [](Faults& f) { f.dec.decodeResult = KA_INVALID_FILE; }, {"DecodeBuffer error!"},
            kHeadDecode3, {"out JNI_ABORT", "data JNI_ABORT"}, Outcome::kInput},
        Row{"success", false, Input::kJpeg, None, {}, kHeadDecode3, {"out 0", "data JNI_ABORT"},
            Outcome::kNewArray}),
    RowName);

// --- GetDecodeScaleDownHeadC ---------------------------------------------------------------------

class ScaledHeadRows : public DecoderBridgeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ScaledHeadRows, Run) {
    const Row& row = GetParam();
    jbyteArray input = Array(row.input);
    Arrange(row);
    const jobject got = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_GetDecodeScaleDownHeadC(
        env(), nullptr, Handle(row.zeroHandle), input);
    Check(row, "GetDecodeScaleDownHeadC", input, OfObject(got));
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, ScaledHeadRows,
    ::testing::Values(
        Row{"zero handle", true, Input::kJpeg, None, {"arrayData = NULL"}, {}, {}, Outcome::kNull},
        Row{"null array", false, Input::kNull, None, {"arrayData = NULL"}, {}, {}, Outcome::kNull},
        Row{"empty array", false, Input::kEmpty, None, {"arrayData nDataLen = 0"}, {}, {},
            Outcome::kNull},
        Row{"pin fails", false, Input::kJpeg, FailPin, {"elements = NULL"}, {}, {}, Outcome::kNull},
        Row{"head fails", false, Input::kJpeg, FailHead, {"DecodeBufferHead"}, kHeadOnly, kData,
            Outcome::kNull},
        Row{"scaled head fails", false, Input::kJpeg,
            [](Faults& f) { f.dec.scaledHeadResult = KA_INVALID_PARAM; }, {}, kBothHeads, kData,
            Outcome::kNull},
        Row{"no class", false, Input::kJpeg, NoHeadClass, {}, kBothHeads, kData, Outcome::kNull},
        Row{"no field h", false, Input::kJpeg, NoFieldH, {}, kBothHeads, kData, Outcome::kNull},
        Row{"success", false, Input::kJpeg, None, {}, kBothHeads, kData, Outcome::kObject}),
    RowName);

// --- what the rows do not show ---------------------------------------------------------------------

using DecoderNativesTest = DecoderBridgeTest;

TEST_F(DecoderNativesTest, ZeroHandleTouchesNeitherJniNorTheLibrary) {
    jbyteArray input = Array(Input::kJpeg);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBufferHeadC(env(), nullptr, 0, input),
              nullptr);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferByteC(env(), nullptr, 0, input),
              input);
    EXPECT_TRUE(jni.Calls().empty());
    EXPECT_TRUE(EventsStartingWith("dec:").empty());
}

TEST_F(DecoderNativesTest, HeadCarriesTheDecodersSizeWidthFirst) {
    fakes::Decoder().head = {640, 480};
    jbyteArray input = Array(Input::kJpeg);
    const jobject head = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeBufferHeadC(
        env(), nullptr, Handle(false), input);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(jni.ClassNameOf(head), kHeadClass);
    EXPECT_EQ(jni.IntField(head, "w"), 640);
    EXPECT_EQ(jni.IntField(head, "h"), 480);
    EXPECT_LT(fakes::EventIndex("jni:SetIntField w 640"), fakes::EventIndex("jni:SetIntField h 480"));
    EXPECT_EQ(fakes::Decoder().bytesSeen, (std::vector<std::vector<uint8_t>>{{0xFF, 0xD8, 0xFF, 0xD9}}));
}

TEST_F(DecoderNativesTest, ByteArrayOfAFourByTwoImageHoldsTheDecodedBytes) {
    fakes::FakeDecoderScript& dec = fakes::Decoder();
    for (uint8_t i = 0; i < 24; ++i) dec.pixels.push_back(static_cast<uint8_t>(100 + i));
    jbyteArray input = Array(Input::kJpeg);
    const jbyteArray out = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferByteC(
        env(), nullptr, Handle(false), input);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, input);
    EXPECT_EQ(jni.Bytes(out), dec.pixels);
    EXPECT_EQ(EventsStartingWith("jni:NewByteArray").size(), 1u);
    EXPECT_EQ(EventsStartingWith("jni:NewByteArray")[0].rfind("jni:NewByteArray 24 ", 0), 0u);
    // Pinned once, the same bytes for the head and the decode.
    ASSERT_EQ(dec.dataSeen.size(), 2u);
    EXPECT_EQ(dec.dataSeen[0], dec.dataSeen[1]);
    EXPECT_EQ(dec.bytesSeen[1], jni.Bytes(input));
    EXPECT_EQ(jni.Bytes(input), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9})) << "input unchanged";
}

TEST_F(DecoderNativesTest, ByteArraySizeLimitIsTheLargestSignedInt) {
    const struct {
        ImageHeadInfo head;
        bool asked;  // NewByteArray called (and failed here, to spare 2 GB)
    } cases[] = {
        {{1, 715827882}, true},    // 2147483646 bytes
        {{1, 715827883}, false},   // 2147483649
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.nHeight);
        fakes::ClearEvents();
        fakes::Decoder().head = c.head;
        jni.FailCall(JniFn::NewByteArray);
        jbyteArray input = Array(Input::kJpeg);
        EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferByteC(
                      env(), nullptr, Handle(false), input),
                  input);
        EXPECT_EQ(EventsStartingWith("jni:NewByteArray").size(), c.asked ? 1u : 0u);
        jni.ClearException();
    }
}

TEST_F(DecoderNativesTest, ScaledHeadPassesTheFullSizeAndFormatTwo) {
    fakes::FakeDecoderScript& dec = fakes::Decoder();
    dec.head = {640, 480};
    dec.scaledW = 320;
    dec.scaledH = 240;
    jbyteArray input = Array(Input::kJpeg);
    const jobject head = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_GetDecodeScaleDownHeadC(
        env(), nullptr, Handle(false), input);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(dec.scaledHeadArgs[0], 640);
    EXPECT_EQ(dec.scaledHeadArgs[1], 480);
    EXPECT_EQ(dec.scaledHeadArgs[2], 2);
    EXPECT_EQ((std::vector<int>(dec.outputsOnEntry, dec.outputsOnEntry + 3)),
              (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(jni.IntField(head, "w"), 320);
    EXPECT_EQ(jni.IntField(head, "h"), 240);

    // A decoder that succeeds without writing leaves the zeros.
    dec.scaledHeadWrites = false;
    const jobject empty = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_GetDecodeScaleDownHeadC(
        env(), nullptr, Handle(false), input);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(jni.IntField(empty, "w"), 0);
    EXPECT_EQ(jni.IntField(empty, "h"), 0);
}

TEST_F(DecoderNativesTest, BitmapDecodesWriteStraightIntoTheLockedPixels) {
    fakes::FakeDecoderScript& dec = fakes::Decoder();
    dec.pixels.assign(4 * 2 * 4, 0x5A);
    jbyteArray input = Array(Input::kJpeg);
    jobject bitmap = jni.NewOpaqueObject();
    ASSERT_TRUE(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferC(
        env(), nullptr, Handle(false), input, bitmap));
    EXPECT_EQ(dec.lastDst, fakes::Bitmap().pixels.data());
    EXPECT_EQ(fakes::Bitmap().pixels, dec.pixels);
    EXPECT_EQ(fakes::Bitmap().lastBitmap, bitmap);

    fakes::Bitmap().SetRgba(2, 1);
    dec.pixels.assign(2 * 1 * 4, 0x6B);
    dec.outputsOnEntry[0] = dec.outputsOnEntry[1] = dec.outputsOnEntry[2] = -1;
    ASSERT_TRUE(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageScaleDownC(
        env(), nullptr, Handle(false), input, bitmap));
    EXPECT_EQ(dec.lastDst, fakes::Bitmap().pixels.data());
    EXPECT_EQ(fakes::Bitmap().pixels, dec.pixels);
    EXPECT_EQ((std::vector<int>(dec.outputsOnEntry, dec.outputsOnEntry + 3)),
              (std::vector<int>{0, 0, 0}));
}

// The library parses the input again to decode: each decode is told the size
// its destination was made for, so changed bytes cannot make it write past it.
TEST_F(DecoderNativesTest, DecodesAreBoundToTheSizeTheBridgeChecked) {
    fakes::FakeDecoderScript& dec = fakes::Decoder();
    jbyteArray input = Array(Input::kJpeg);
    jobject bitmap = jni.NewOpaqueObject();
    ASSERT_TRUE(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferC(
        env(), nullptr, Handle(false), input, bitmap));
    EXPECT_EQ(dec.expected.nWidth, 4);
    EXPECT_EQ(dec.expected.nHeight, 2);

    dec.expected = {0, 0};
    ASSERT_NE(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageBufferByteC(
                  env(), nullptr, Handle(false), input),
              input);
    EXPECT_EQ(dec.expected.nWidth, 4);
    EXPECT_EQ(dec.expected.nHeight, 2);

    fakes::Bitmap().SetRgba(2, 1);
    dec.expected = {0, 0};
    ASSERT_TRUE(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DecodeImageScaleDownC(
        env(), nullptr, Handle(false), input, bitmap));
    EXPECT_EQ(dec.expected.nWidth, 2);
    EXPECT_EQ(dec.expected.nHeight, 1);
}

TEST_F(DecoderNativesTest, ConstructAndDestructWriteNothing) {
    fakes::ClearEvents();
    fakes::Decoder().createdWith = reinterpret_cast<IKaImgDecoder*>(1);
    const jlong handle = Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ConstructC(env(), nullptr);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(fakes::Decoder().createdWith, nullptr) << "Create is given a null pointer";
    Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DestructC(env(), nullptr, handle);
    EXPECT_EQ(fakes::Decoder().destroyed, kajni::FromHandle<IKaImgDecoder>(handle));
    Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_DestructC(env(), nullptr, 0);
    EXPECT_EQ(EventsStartingWith("dec:"), (std::vector<std::string>{"dec:Create", "dec:Destroy"}));

    fakes::Decoder().createFails = true;
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_ConstructC(env(), nullptr), 0);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(jni.Calls().empty());
}

}  // namespace
