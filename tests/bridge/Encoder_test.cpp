// The five encoder natives against the fake JNIEnv, bitmap layer and encoder.
#include <string>
#include <vector>

#include "BridgeTest.h"
#include "FakeEncoder.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_CKaImageEncoder.h"

namespace {

// The tag that each of the natives' own lines must carry; Line() puts it into the expected lines,
// and a line under another tag fails the comparison.
constexpr char kTag[] = "KaImageJI/jni/KaImageEncoder_jni";
// The tag of the trace scope's two framing lines, which differs from kTag although their text
// names the native's source. OwnLines checks both lines against it.
constexpr char kTraceTag[] = "jni/../../../src/KaDebug";

// "I:text" or "E:text": a line of the encoder natives at INFO or ERROR.
LogLine Line(const std::string& coded) {
    // Only a leading 'E' means ERROR, so any other first letter gives INFO. The letter and the
    // colon are dropped: "E:arrayData = NULL" becomes the message "arrayData = NULL" at kError. A
    // string shorter than two characters makes substr throw.
    return LogLine{coded[0] == 'E' ? kError : kInfo, kTag, coded.substr(2)};
}

// Expected lines print a handle through kajni::LogValue, the conversion the expected element
// address also uses, so the text may differ from the plain jlong.
std::string HandleText(jlong handle) {
    return std::to_string(kajni::LogValue(handle));
}

// Gives each test a live encoder made through ConstructC and checks afterwards that its records
// went back. The fakes keep what they were told and what they saw in shared state, so a test
// scripts them first, calls one native, then compares result, log lines, counters and event order.
class EncoderBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // Must come before ConstructC: a createGivesNull left set by an earlier test would make it
        // return 0, and old counters would spoil the exact counts below.
        fakes::ResetEncoder();
        handle = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_ConstructC(env(), nullptr);
        // A fatal failure here skips the test body but not TearDown, which then passes 0 to
        // DestructC.
        ASSERT_NE(handle, 0);
        // Drops the events of the construction, so event positions and lists cover only what the
        // test itself causes.
        fakes::ClearEvents();
    }

    void TearDown() override {
        // Checked for each test while the encoder still exists, so a table row need not ask for it
        // and a leak can't be hidden by the destruction below.
        EXPECT_EQ(fakes::Encoder().outstandingRecords, 0) << "a record was never released";
        EXPECT_FALSE(fakes::Encoder().releasedForeignRecord);
        Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_DestructC(env(), nullptr, handle);
        BridgeTest::TearDown();
    }

    // The method's own lines, once the trace scope's entry and exit lines are
    // seen to frame them.
    std::vector<LogLine> OwnLines(const std::string& method) {
        const std::vector<LogLine>& lines = log.Lines();
        // With fewer than two lines the range returned at the end would be invalid. Exactly two
        // are fine and give an empty list, meaning the native wrote nothing of its own.
        if (lines.size() < 2) {
            ADD_FAILURE() << "no trace lines around " << method;
            return {};
        }
        const LogLine& in = lines.front();
        const LogLine& out = lines.back();
        // The line number between head and tail is left unchecked, so moving code inside the
        // native's source doesn't break these tests.
        const std::string head = "KaImageJI/jni/KaImageEncoder_jni, line:";
        const std::string tail = ", Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_" + method + " in";
        EXPECT_EQ(in.tag, kTraceTag);
        EXPECT_EQ(in.message.compare(0, head.size(), head), 0) << in.message;
        // The size test comes first because the subtraction is unsigned and would wrap for a
        // message shorter than tail.
        EXPECT_TRUE(in.message.size() > tail.size() &&
                    in.message.compare(in.message.size() - tail.size(), tail.size(), tail) == 0)
            << in.message;
        // The exit line is the entry line with its last two characters, "in", replaced by "out".
        // The line number must therefore be the same in both.
        EXPECT_EQ(out, (LogLine{kInfo, kTraceTag, in.message.substr(0, in.message.size() - 2) + "out"}));
        return std::vector<LogLine>(lines.begin() + 1, lines.end() - 1);
    }

    // Releases of arrayData with JNI_ABORT, the only way it may be released.
    int SourceReleases(jbyteArray source) const {
        // Counts rather than reports a flag, so a double release gives 2 and fails against the
        // expected 1. With a null source the expected count is 0.
        int n = 0;
        for (const auto& r : jni.Releases()) {
            EXPECT_EQ(r.array, source) << "only the source array is ever pinned";
            EXPECT_EQ(r.mode, JNI_ABORT);
            n += r.array == source;
        }
        return n;
    }

    jlong handle = 0;
};

// ---- ConstructC, DestructC ------------------------------------------------------------------

TEST_F(EncoderBridgeTest, ConstructAndDestructCarryTheEncoderAndWriteNothing) {
    // A second encoder beside the fixture's own, which TearDown still destroys. lastCreated now
    // refers to this one.
    const jlong made = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_ConstructC(env(), nullptr);
    EXPECT_EQ(made, kajni::ToHandle(fakes::Encoder().lastCreated));
    Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_DestructC(env(), nullptr, made);
    EXPECT_EQ(fakes::Encoder().lastDestroyed, fakes::Encoder().lastCreated);

    // Affects only later constructions; the fixture's handle already exists, and the next SetUp
    // resets the flag.
    fakes::Encoder().createGivesNull = true;
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_ConstructC(env(), nullptr), 0);
    // Taken as a baseline because destroying the encoder above has already raised the count.
    const int destroyed = fakes::Encoder().destroyCalls;
    Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_DestructC(env(), nullptr, 0);
    EXPECT_EQ(fakes::Encoder().destroyCalls, destroyed) << "a zero handle calls nothing";

    // Unlike the encode natives, these two have no trace frame either. OwnLines depends on that:
    // it takes the first line in the log as the entry line of the native under test.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(jni.Calls().empty());
}

// ---- EncodeBufferC ------------------------------------------------------------------------------

enum class Fault { kNone, kPinFails, kEncodeFails, kNoRecord, kNewArrayFails };

// Arms at most one fault, either in the fake JNIEnv or in the shared encoder state. The tests call
// it after building their inputs and right before the native, so that the native is what meets the
// fault.
void Script(FakeJni& jni, Fault fault) {
    switch (fault) {
        case Fault::kPinFails: jni.FailCall(JniFn::GetByteArrayElements); break;
        case Fault::kEncodeFails: fakes::Encoder().encodeResult = KA_OUT_OF_MEMORY; break;
        case Fault::kNoRecord: fakes::Encoder().encodeGivesNoRecord = true; break;
        case Fault::kNewArrayFails: jni.FailCall(JniFn::NewByteArray); break;
        case Fault::kNone: break;
    }
}

// One row of inputs and expected effects: the fields up to fault set up the call, the rest say
// what must be seen after it. The name also becomes the test's suffix.
struct BufferCase {
    const char* name;
    bool nullHandle;
    bool nullArray;
    size_t arrayLen;
    Fault fault;
    const char* failLine;  // written after the entry line, or null
    bool progress;         // the elements and clrFormat lines
    bool encodes;
    // True only when the encoder handed out a record; a failed encode, or one that gives no
    // record, leaves nothing to return.
    bool releasesRecord;
    // Follows the pin, not the outcome: once the elements were obtained they must be released,
    // whether or not the encode worked.
    bool releasesSource;
};
// Found by GoogleTest through argument-dependent lookup; without it a failing row would be printed
// as raw bytes.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

// The rows go from the earliest exit to success, each getting further than the one before.
// NewByteArrayFails is the one to watch when changing cleanup: the result is null, yet both the
// record and the source must be released.
const BufferCase kBufferCases[] = {
    {"NullHandle", true, false, 16, Fault::kNone, "arrayData = NULL", false, false, false, false},
    {"NullArray", false, true, 0, Fault::kNone, "arrayData = NULL", false, false, false, false},
    {"EmptyArray", false, false, 0, Fault::kNone, "arrayData, nDataLen = 0", false, false, false, false},
    {"PinFails", false, false, 16, Fault::kPinFails, nullptr, false, false, false, false},
    {"EncodeFails", false, false, 16, Fault::kEncodeFails, nullptr, true, true, false, true},
    {"EncodeGivesNoRecord", false, false, 16, Fault::kNoRecord, nullptr, true, true, false, true},
    {"NewByteArrayFails", false, false, 16, Fault::kNewArrayFails, nullptr, true, true, true, true},
    {"Success", false, false, 16, Fault::kNone, nullptr, true, true, true, true},
};

// Adds the parameter to the existing fixture. WithParamInterface is used because TestWithParam
// would bring in a second ::testing::Test base.
class EncodeBufferTest : public EncoderBridgeTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(EncodeBufferTest, FollowsItsTable) {
    const BufferCase& c = GetParam();
    const jlong h = c.nullHandle ? 0 : handle;
    // The 16 bytes of the non-empty rows are exactly one 2 x 2 RGBA image: 2 * 2 * 4.
    jbyteArray source = c.nullArray ? nullptr : jni.NewArray(c.arrayLen, 0x42);
    Script(jni, c.fault);

    jbyteArray result = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBufferC(
        env(), nullptr, h, source, KA_CLR_RGBA8888, 2, 2, 0);

    // Expected in every row, so the native must write it before it checks its arguments, a zero
    // handle included.
    std::vector<LogLine> want = {Line("E:enter encoder buffer , pImgEnc = " + HandleText(h))};
    if (c.failLine != nullptr) want.push_back(Line(std::string("E:") + c.failLine));
    if (c.progress) {
        // The pinned address can't be known beforehand, so it is read back from the pointer the
        // encoder received. That works only in rows where the encoder was reached, which are the
        // rows with progress set.
        const intptr_t elements = kajni::LogValue(fakes::Encoder().pSrc);
        want.push_back(Line("E:enter EncodeBuffer , elements = " + std::to_string(elements)));
        want.push_back(Line("E:enter EncodeBuffer , clrFormat = 2"));
    }
    EXPECT_EQ(OwnLines("EncodeBufferC"), want);

    const fakes::FakeEncoderState& enc = fakes::Encoder();
    EXPECT_EQ(enc.encodeBufferCalls, c.encodes ? 1 : 0);
    EXPECT_EQ(enc.releaseCalls, c.releasesRecord ? 1 : 0);
    EXPECT_EQ(SourceReleases(source), c.releasesSource ? 1 : 0);
    // The order can be compared only where both releases are expected.
    if (c.releasesRecord && c.releasesSource) {
        EXPECT_LT(fakes::EventIndex("enc:ReleaseEncodedData"),
                  fakes::EventIndex("jni:ReleaseByteArrayElements " + jni.Name(source) + " JNI_ABORT"))
            << "the record goes back before its source is released";
    }
    // Holds for the Success row alone; each other row must return null.
    if (c.fault == Fault::kNone && !c.nullHandle && !c.nullArray && c.arrayLen > 0) {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(jni.Bytes(result), enc.encoded);
        // The one pin is the source's. A second would mean the native filled the result through
        // its elements instead of a region copy.
        EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 1) << "the result is never pinned";
    } else {
        EXPECT_EQ(result, nullptr);
    }
}

// The row names become test names, so they must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, EncodeBufferTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderBridgeTest, EncodeBufferHandsThePinnedBytesAndArgumentsThrough) {
    std::vector<uint8_t> pixels(300);
    // Neighbouring bytes differ and the values wrap at 256 (index 36 gives 252, index 37 gives 3),
    // so shifted or truncated data shows. 300 bytes is a 20 x 10 NV21 image: 200 for luma and 100
    // for chroma.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    jbyteArray source = jni.NewArray(pixels);
    // Far longer than the 300 source bytes, so a result sized from the source instead of the
    // record would fail.
    fakes::Encoder().encoded.assign(5000, 0x99);

    jbyteArray result = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBufferC(
        env(), nullptr, handle, source, KA_CLR_NV21, 20, 10, 0x1234);

    const fakes::FakeEncoderState& enc = fakes::Encoder();
    EXPECT_EQ(enc.src, pixels);
    EXPECT_EQ(enc.nSrcLen, 300);
    EXPECT_EQ(enc.clrFormat, KA_CLR_NV21);
    EXPECT_EQ(enc.width, 20);
    EXPECT_EQ(enc.height, 10);
    EXPECT_EQ(enc.nEncodeParam, 0x1234);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(jni.Bytes(result), enc.encoded);
    // The event text holds start and length, and the whole list is compared, so copying in pieces
    // would fail even if the bytes came out right.
    EXPECT_EQ(EventsStartingWith("jni:SetByteArrayRegion"),
              std::vector<std::string>{"jni:SetByteArrayRegion " + jni.Name(result) + " 0 5000"})
        << "one block copy";
}

// ---- EncodeFileC ----------------------------------------------------------------------------

// UTF-16 paths the native must refuse or pass on as they are.
enum class PathKind { kPlain, kNull, kNul, kHighAtEnd, kHighBeforeLetter, kLowFirst };

// Builds the bad paths from UTF-16 units, since unpaired surrogates have no valid UTF-8 form to
// start from.
jstring MakePath(FakeJni& jni, PathKind kind) {
    switch (kind) {
        case PathKind::kPlain: return jni.NewString("/data/out.jpg");
        case PathKind::kNull: return nullptr;
        // The explicit length keeps what follows the NUL: 7 units, the NUL and 5 more make 13.
        // Without it the string would end at "/data/a". The NUL sits at index 7, as the table's
        // line says.
        case PathKind::kNul: return jni.NewString16(std::u16string(u"/data/a\0b.jpg", 13));
        case PathKind::kHighAtEnd: return jni.NewString16(u"/data/x\xD83D");
        // The hex escape ends at 'x', which is no hex digit; a following letter from a to f would
        // be read as part of it. The surrogate is at index 6, after "/data/".
        case PathKind::kHighBeforeLetter: return jni.NewString16(u"/data/\xD83Dx.jpg");
        case PathKind::kLowFirst: return jni.NewString16(u"/data/\xDE00x.jpg");
    }
    return nullptr;
}

// A row of refusals: inputs first, then the log line, the release and the code the native must
// return without reaching the encoder.
struct FileCase {
    const char* name;
    bool nullHandle;
    bool nullArray;
    size_t arrayLen;
    PathKind path;
    Fault fault;
    const char* line;  // the method's one line, or null
    bool releasesSource;
    jint result;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The path is examined after the source is pinned, so each path row expects a release. A null path
// gives KA_NOT_EXECUTE without a line, while a malformed one gives KA_INVALID_PARAM and a line
// with the index of the offending unit.
const FileCase kFileCases[] = {
    {"NullHandle", true, false, 16, PathKind::kPlain, Fault::kNone, "E:arrayData = NULL", false, KA_NOT_EXECUTE},
    {"NullArray", false, true, 0, PathKind::kPlain, Fault::kNone, "E:arrayData = NULL", false, KA_NOT_EXECUTE},
    {"EmptyArray", false, false, 0, PathKind::kPlain, Fault::kNone, "E:arrayData, nDataLen = 0", false,
     KA_NOT_EXECUTE},
    {"PinFails", false, false, 16, PathKind::kPlain, Fault::kPinFails, nullptr, false, KA_NOT_EXECUTE},
    {"NullPath", false, false, 16, PathKind::kNull, Fault::kNone, nullptr, true, KA_NOT_EXECUTE},
    {"NulInPath", false, false, 16, PathKind::kNul, Fault::kNone, "E:filePath refused: a NUL at index 7",
     true, KA_INVALID_PARAM},
    {"HighSurrogateAtEnd", false, false, 16, PathKind::kHighAtEnd, Fault::kNone,
     "E:filePath refused: an unpaired surrogate at index 7", true, KA_INVALID_PARAM},
    {"HighSurrogateBeforeALetter", false, false, 16, PathKind::kHighBeforeLetter, Fault::kNone,
     "E:filePath refused: an unpaired surrogate at index 6", true, KA_INVALID_PARAM},
    {"LowSurrogateAlone", false, false, 16, PathKind::kLowFirst, Fault::kNone,
     "E:filePath refused: an unpaired surrogate at index 6", true, KA_INVALID_PARAM},
};

class EncodeFileTest : public EncoderBridgeTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(EncodeFileTest, RefusesWithoutCallingTheLibrary) {
    const FileCase& c = GetParam();
    jbyteArray source = c.nullArray ? nullptr : jni.NewArray(c.arrayLen, 1);
    jstring path = MakePath(jni, c.path);
    Script(jni, c.fault);

    const jint rc = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeFileC(
        env(), nullptr, c.nullHandle ? 0 : handle, source, KA_CLR_RGB888, 2, 2, path, 90);

    EXPECT_EQ(rc, c.result);
    // Unlike EncodeBufferC, this native has no fixed entry line of its own, so a row without a
    // line expects nothing between the trace lines.
    std::vector<LogLine> want;
    if (c.line != nullptr) want.push_back(Line(c.line));
    EXPECT_EQ(OwnLines("EncodeFileC"), want);
    EXPECT_EQ(fakes::Encoder().encodeFileCalls, 0);
    EXPECT_EQ(SourceReleases(source), c.releasesSource ? 1 : 0);
    // GetStringUTFChars would write a NUL as two bytes and a surrogate pair as six, so the native
    // has to read the path some other way.
    EXPECT_EQ(jni.CountOf(JniFn::GetStringUTFChars), 0) << "modified UTF-8 names another file";
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderBridgeTest, EncodeFileReturnsTheLibraryCodeUnchanged) {
    // An accented name and an emoji, which modified UTF-8 would spell in six bytes.
    const std::string name = "/sdcard/DCIM/\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.jpg";
    // Bare numbers stand beside the named codes, so that a native translating or clamping results
    // would be noticed.
    for (const int code : std::vector<int>{KA_OK, KA_NOT_EXECUTE, KA_INVALID_PARAM, KA_OUT_OF_MEMORY,
                           KA_CREATE_FILE_FAILED, KA_WRITE_FILE_ERROR, -1, 1000}) {
        SCOPED_TRACE(code);
        // Events and log are emptied each round: OwnLines looks at the first and last line of the
        // whole log, and the release list below must hold this round's entry alone.
        fakes::ClearEvents();
        log.Clear();
        fakes::Encoder().fileResult = code;
        // Twelve bytes are one 2 x 2 RGB888 image: 2 * 2 * 3.
        jbyteArray source = jni.NewArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        jstring path = jni.NewString(name);

        EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeFileC(
                      env(), nullptr, handle, source, KA_CLR_RGB888, 2, 2, path, 0x1055),
                  code);

        const fakes::FakeEncoderState& enc = fakes::Encoder();
        EXPECT_EQ(enc.nEncodeParam, 0x1055) << "the parameter before the path";
        EXPECT_EQ(enc.path, name) << "the path as UTF-8, four bytes for the emoji";
        EXPECT_EQ(enc.src, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(enc.clrFormat, KA_CLR_RGB888);
        EXPECT_EQ(enc.width, 2);
        EXPECT_EQ(enc.height, 2);
        EXPECT_TRUE(OwnLines("EncodeFileC").empty()) << "a failed encode writes no line";
        // The prefix also matches releases of string characters, so a single entry proves that no
        // string buffer was held and given back.
        EXPECT_EQ(EventsStartingWith("jni:Release"),
                  (std::vector<std::string>{"jni:ReleaseByteArrayElements " + jni.Name(source) +
                                            " JNI_ABORT"}))
            << "the path is copied out, nothing of it is held";
    }
}

// ---- EncodeBitmapC --------------------------------------------------------------------------

struct BitmapCase {
    const char* name;
    bool nullHandle;
    int getInfoResult;
    int lockResult;
    bool lockGivesNull;
    int32_t format;
    uint32_t stride;  // 0: width * 4
    Fault fault;
    // "I:" / "E:" lines; "I:<desc>" is the description line of the bitmap.
    std::vector<std::string> lines;
    // Means that the lock succeeded and needs an unlock, not that it was tried: LockFails has
    // false, LockGivesNull has true.
    bool locks;
    bool encodes;
    bool releasesRecord;
};
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

constexpr char kDraw[] = "I:bitmap draw Texture";
// A placeholder, since the description holds the row's stride and format; the test swaps in the
// full text before comparing.
constexpr char kDesc[] = "I:<desc>";
// 20 bytes is a tight RGB_565 row for width 10 (10 * 2), so this bitmap is refused although it has
// no padding.
const std::string kRefusedRgb565 =
    "E:bitmap refused: only RGBA_8888 with rows of width * 4 bytes, format is 4, stride is 20";
// A tight row would be 10 * 4 = 40 bytes; 48 leaves 8 bytes of padding, which the encoder call has
// no stride argument to describe.
const std::string kRefusedStride =
    "E:bitmap refused: only RGBA_8888 with rows of width * 4 bytes, format is 1, stride is 48";

// Format and stride are judged after the lock, so the refused rows still expect an unlock. The
// strings used here must be defined above the table, because they are initialised in order of
// definition.
const BitmapCase kBitmapCases[] = {
    {"NullHandle", true, 0, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kNone,
     {"E:pImgEnc = NULL"}, false, false, false},
    {"GetInfoFails", false, -1, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kNone,
     {kDraw, "I:AndroidBitmap_getInfo() failed ! error=-1"}, false, false, false},
    {"LockFails", false, 0, -2, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kNone,
     {kDraw, kDesc, "I:AndroidBitmap_lockPixels() failed ! error=-2"}, false, false, false},
    {"LockGivesNull", false, 0, 0, true, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kNone,
     {kDraw, kDesc, "E:pixelscolor = NULL"}, true, false, false},
    {"Rgb565Refused", false, 0, 0, false, ANDROID_BITMAP_FORMAT_RGB_565, 20, Fault::kNone,
     {kDraw, kDesc, kRefusedRgb565}, true, false, false},
    {"PaddedRowsRefused", false, 0, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 48, Fault::kNone,
     {kDraw, kDesc, kRefusedStride}, true, false, false},
    {"EncodeFails", false, 0, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kEncodeFails,
     {kDraw, kDesc}, true, true, false},
    {"EncodeGivesNoRecord", false, 0, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kNoRecord,
     {kDraw, kDesc}, true, true, false},
    {"NewByteArrayFails", false, 0, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0,
     Fault::kNewArrayFails, {kDraw, kDesc}, true, true, true},
    {"Success", false, 0, 0, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0, Fault::kNone,
     {kDraw, kDesc}, true, true, true},
    // Only a negative lock result is a failure here.
    {"PositiveLockResultIsALock", false, 0, 1, false, ANDROID_BITMAP_FORMAT_RGBA_8888, 0,
     Fault::kNone, {kDraw, kDesc}, true, true, true},
};

class EncodeBitmapTest : public EncoderBridgeTest, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(EncodeBitmapTest, FollowsItsTable) {
    const BitmapCase& c = GetParam();
    fakes::FakeBitmapLayer& bitmap = fakes::Bitmap();
    // Has to come first, as the lines below override parts of the info it fills in. A row with
    // stride 0 keeps the tight 40 bytes.
    bitmap.SetRgba(10, 5, 0x7F);
    bitmap.info.format = c.format;
    if (c.stride != 0) bitmap.info.stride = c.stride;
    bitmap.info.flags = 3;
    bitmap.getInfoResult = c.getInfoResult;
    bitmap.lockResult = c.lockResult;
    bitmap.lockGivesNull = c.lockGivesNull;
    Script(jni, c.fault);

    jbyteArray result = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBitmapC(
        env(), nullptr, c.nullHandle ? 0 : handle, jni.NewOpaqueObject(), KA_CLR_RGBA8888, 90);

    // The stride is read back from the bitmap, not from the row, where 0 only means the default.
    // The Success row thus expects "stride is 40".
    const std::string desc = "color image :: width is 10; height is 5; stride is " +
                             std::to_string(bitmap.info.stride) + "; format is " +
                             std::to_string(c.format) + ";flags is3";
    std::vector<LogLine> want;
    for (const std::string& coded : c.lines) want.push_back(Line(coded == kDesc ? "I:" + desc : coded));
    EXPECT_EQ(OwnLines("EncodeBitmapC"), want);

    const fakes::FakeEncoderState& enc = fakes::Encoder();
    EXPECT_EQ(bitmap.unlockCalls, c.locks ? 1 : 0) << "unlocked once exactly when locked";
    EXPECT_EQ(enc.encodeBufferCalls, c.encodes ? 1 : 0);
    EXPECT_EQ(enc.releaseCalls, c.releasesRecord ? 1 : 0);
    if (c.releasesRecord) {
        // The record must go back while the pixels are still locked, the same order as record
        // before source in EncodeBufferC.
        EXPECT_LT(fakes::EventIndex("enc:ReleaseEncodedData"), fakes::EventIndex("bitmap:unlock"));
    }
    if (c.nullHandle) {
        EXPECT_EQ(bitmap.getInfoCalls, 0);
    }
    // True for Success and for PositiveLockResultIsALock, the two rows that return an array.
    if (c.fault == Fault::kNone && c.releasesRecord) {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(jni.Bytes(result), enc.encoded);
    } else {
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_TRUE(jni.Releases().empty()) << "no array is pinned";
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeBitmapTest, ::testing::ValuesIn(kBitmapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderBridgeTest, ATenByFiveBitmapHandsTheEncoderItsTwoHundredLockedBytes) {
    fakes::FakeBitmapLayer& bitmap = fakes::Bitmap();
    bitmap.SetRgba(10, 5);
    // 10 * 5 * 4 gives 200 bytes, so the index fits a byte without wrapping and each value occurs
    // once; any shift or reordering shows.
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = static_cast<uint8_t>(i);

    // The colour format deliberately differs from the bitmap's own RGBA_8888, so the check below
    // can tell which of the two reached the encoder.
    jbyteArray result = Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBitmapC(
        env(), nullptr, handle, jni.NewOpaqueObject(), KA_CLR_BGRA8888, 0x0455);

    const fakes::FakeEncoderState& enc = fakes::Encoder();
    EXPECT_EQ(enc.pSrc, bitmap.pixels.data()) << "the locked pixels, not a copy";
    EXPECT_EQ(enc.nSrcLen, 200);
    EXPECT_EQ(enc.src, bitmap.pixels);
    EXPECT_EQ(enc.width, 10);
    EXPECT_EQ(enc.height, 5);
    EXPECT_EQ(enc.clrFormat, KA_CLR_BGRA8888) << "from Java, not from the bitmap";
    EXPECT_EQ(enc.nEncodeParam, 0x0455);
    EXPECT_NE(result, nullptr);
    // The full list fixes both order and count: one query, one lock, one unlock.
    EXPECT_EQ(EventsStartingWith("bitmap:"),
              (std::vector<std::string>{"bitmap:getInfo", "bitmap:lock", "bitmap:unlock"}));
}

}  // namespace
