// Natives of CKaImageDataTransformer and CKaImageJPEGTransformer against the
// fake JNIEnv and the scripted transformers: the log lines in order with the
// timer's last, what reaches the library, release order, and the refusals.
#include <cstring>
#include <string>
#include <vector>

#include "BridgeTest.h"
#include "FakeTransformers.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_CKaImageDataTransformer.h"
#include "com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer.h"

namespace {

constexpr char kMirrorTag[] = "KaImageDataTransformer_jni";
// This tag has no JPEG in it although kJpegPath does. Both are compared as whole strings, so
// neither may be adjusted to match the other.
constexpr char kJpegTag[] = "KaImageTransformer_jni";
constexpr char kTraceTag[] = "jni/../../../src/KaDebug";
constexpr char kMirrorPath[] = "KaImageJI/jni/KaImageDataTransformer_jni";
constexpr char kJpegPath[] = "KaImageJI/jni/KaImageJPEGTransformer_jni";
constexpr char kMirrorFn[] = "Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC";
constexpr char kJpegFn[] =
    "Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_TransformJpegToJpegC";

// Expected lines build the address through the same LogValue the bridge offers, so they hold for
// 32-bit and 64-bit builds, where the printed number can differ in sign.
std::string Value(jlong handle) {
    return std::to_string(kajni::LogValue(handle));
}
std::string Value(const void* p) {
    return std::to_string(kajni::LogValue(p));
}

// Neighbouring bytes differ, so a shifted or shortened copy fails the comparison; values wrap to 0
// after 255.
std::vector<uint8_t> Iota(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// The four lines that both natives write before they check anything, which is why the refusal
// tests expect them too, even for a null handle. The mirror direction and the transform param are
// not among them.
std::vector<LogLine> ArgLines(const char* tag, jlong hImage, int width, int height, int inSize) {
    return {{kInfo, tag, "enter Transform , hImage = " + Value(hImage)},
            {kInfo, tag, "enter Transform , width = " + std::to_string(width)},
            {kInfo, tag, "enter Transform , height = " + std::to_string(height)},
            {kInfo, tag, "enter Transform , inSize = " + std::to_string(inSize)}};
}

// Handles are made and destroyed through the real natives, and the fixture owns them: tests take
// one from NewMirror or NewJpegTransformer and must not destruct it themselves, or teardown would
// do so a second time.
class TransformerTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetTransformers();
    }
    void TearDown() override {
        for (jlong h : mMirrors) {
            Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_DestructC(env(), nullptr, h);
        }
        for (jlong h : mJpegTransformers) {
            Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_DestructC(env(), nullptr, h);
        }
        BridgeTest::TearDown();
    }

    // The lines of one call: the timer's line last, one only, and the rest
    // with the class's tag, returned for comparison.
    std::vector<LogLine> LinesBeforeTimer(const char* path, const char* fn) {
        std::vector<LogLine> lines = log.Lines();
        EXPECT_EQ(log.LinesTagged(kTraceTag).size(), 1u) << "one time line a call";
        // back() and pop_back() need at least one element; the expectation above has already
        // recorded the failure when there is none.
        if (lines.empty()) return lines;
        // A copy, not a reference, because the next line removes the element.
        const LogLine timer = lines.back();
        lines.pop_back();
        EXPECT_EQ(timer.priority, kInfo);
        EXPECT_EQ(timer.tag, kTraceTag);
        // The text is checked in two pieces, so the source line number between them and the
        // elapsed time at the end may vary without breaking the tests.
        const std::string head = std::string(path) + ", line:";
        const std::string name = std::string(", ") + fn + " time: ";
        EXPECT_EQ(timer.message.compare(0, head.size(), head), 0) << timer.message;
        EXPECT_NE(timer.message.find(name), std::string::npos) << timer.message;
        return lines;
    }

    // The handle of a transformer made through ConstructC, with the log and
    // event log cleared afterwards; destroyed at teardown.
    jlong NewMirror() {
        mMirrors.push_back(
            Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_ConstructC(env(), nullptr));
        // Construction writes a line of its own; it is cleared so that a test can compare the
        // complete log of the call it makes.
        log.Clear();
        fakes::ClearEvents();
        return mMirrors.back();
    }
    jlong NewJpegTransformer() {
        mJpegTransformers.push_back(
            Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_ConstructC(env(), nullptr));
        log.Clear();
        fakes::ClearEvents();
        return mJpegTransformers.back();
    }

private:
    std::vector<jlong> mMirrors, mJpegTransformers;
};

// --- ConstructC / DestructC of both classes -------------------------------------------

struct Lifecycle {
    const char* name;
    const char* tag;
    jlong (*construct)(JNIEnv*, jclass);
    void (*destruct)(JNIEnv*, jclass, jlong);
    // The counters are read through functions at the moment of the check. Values stored in the
    // table would be those from static initialization, before any test ran.
    int (*constructed)();
    int (*destroyed)();
    const void* (*lastDestroyed)();
};

const Lifecycle kLifecycles[] = {
    {"CKaImageDataTransformer", kMirrorTag,
     Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_ConstructC,
     Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_DestructC,
     [] { return fakes::Mirror().constructed; }, [] { return fakes::Mirror().destroyed; },
     [] { return fakes::Mirror().lastDestroyed; }},
    {"CKaImageJPEGTransformer", kJpegTag,
     Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_ConstructC,
     Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_DestructC,
     [] { return fakes::JpegTransformer().constructed; },
     [] { return fakes::JpegTransformer().destroyed; },
     [] { return fakes::JpegTransformer().lastDestroyed; }},
};

// Both classes go through the same steps. Each has its own fake, so the counters stand at 1 in
// either round, and the log is cleared between steps so that each comparison covers one call.
TEST_F(TransformerTest, ConstructAndDestructLogOneLineEachAndDestroyOnce) {
    for (const Lifecycle& c : kLifecycles) {
        SCOPED_TRACE(c.name);
        log.Clear();
        const jlong h = c.construct(env(), nullptr);
        ASSERT_NE(h, 0);
        EXPECT_EQ(c.constructed(), 1);
        EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
                                   {kInfo, c.tag, "enter TransformConstruct , hImage = " + Value(h)}}))
            << "no time line at construction";

        log.Clear();
        c.destruct(env(), nullptr, h);
        EXPECT_EQ(c.destroyed(), 1);
        // Only the address is compared; the object is already gone and must not be dereferenced.
        EXPECT_EQ(c.lastDestroyed(), kajni::FromHandle<void>(h));
        EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
                                   {kInfo, c.tag, "enter TransformDestruct , hImage = " + Value(h)}}));

        log.Clear();
        // A zero handle still writes its line, with hImage = 0, but must not reach the library's
        // destroy function.
        c.destruct(env(), nullptr, 0);
        EXPECT_EQ(c.destroyed(), 1) << "a zero handle destroys nothing";
        EXPECT_EQ(log.Lines(),
                  (std::vector<LogLine>{{kInfo, c.tag, "enter TransformDestruct , hImage = 0"}}));
    }
    EXPECT_TRUE(jni.Calls().empty()) << "neither touches JNI";
}

// --- KaMirrorBufferC ---------------------------------------------------------------------

constexpr int kW = 4, kH = 3;
// The odd height rounds the chroma rows up to 2, so the frame takes 12 + 8 = 20 bytes. Computing 4
// * 3 * 3 / 2 = 18 would be too small.
constexpr int kFrame = kW * kH + 2 * 2 * 2;  // 4 x 3: Y, then 2 x 2 V/U pairs

// Follows one successful call from the logged arguments to the time line. Source bytes 100 to 119
// and scripted output 1 to 20 do not overlap, so a result that merely repeated the source would be
// noticed.
TEST_F(TransformerTest, MirrorLogsArgumentsCallsOnceAndReleasesResultBeforeSource) {
    const jlong h = NewMirror();
    const std::vector<uint8_t> frame = Iota(kFrame, 100);
    jbyteArray src = jni.NewArray(frame);
    fakes::Mirror().writes = Iota(kFrame, 1);
    // The result array has inSize bytes, here 25, not the frame's 20. The library fills the first
    // 20, and the last 5 keep the zeros of a new Java array, as the resize below expects.
    const int inSize = kFrame + 5;  // larger than the frame: the rest stays 0

    jbyteArray out = Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC(
        env(), nullptr, h, src, kW, kH, inSize, KA_MIRROR_TOP_BOTTOM);

    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> expected = Iota(kFrame, 1);
    expected.resize(inSize, 0);
    EXPECT_EQ(jni.Bytes(out), expected);

    const fakes::FakeMirror& fake = fakes::Mirror();
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.self, kajni::FromHandle<void>(h));
    EXPECT_EQ(fake.width, kW);
    EXPECT_EQ(fake.height, kH);
    EXPECT_EQ(fake.direction, KA_MIRROR_TOP_BOTTOM);
    EXPECT_EQ(fake.srcSeen, frame);

    std::vector<LogLine> lines = ArgLines(kMirrorTag, h, kW, kH, inSize);
    lines.push_back({kInfo, kMirrorTag, "after xxx Transform , inSize = " + std::to_string(inSize)});
    EXPECT_EQ(LinesBeforeTimer(kMirrorPath, kMirrorFn), lines);

    const std::string outName = jni.Name(out), srcName = jni.Name(src);
    // The order required is: result pinned, library called, line written, result released with
    // mode 0 so its bytes are copied back, source released with JNI_ABORT as it was only read. The
    // guards give the last two steps by being destroyed in reverse order.
    const int call = fakes::EventIndex("lib:MirrorYUVBuffer");
    const int after = fakes::EventIndex("log:after xxx Transform , inSize = " + std::to_string(inSize));
    const int releaseOut = fakes::EventIndex("jni:ReleaseByteArrayElements " + outName + " 0");
    const int releaseSrc =
        fakes::EventIndex("jni:ReleaseByteArrayElements " + srcName + " JNI_ABORT");
    EXPECT_LT(fakes::EventIndex("jni:GetByteArrayElements " + outName), call);
    EXPECT_LT(call, after);
    EXPECT_LT(after, releaseOut);
    EXPECT_LT(releaseOut, releaseSrc);
    // The time line has to be the very last event, so the timer must outlive both pins and its
    // figure includes the cost of releasing them.
    EXPECT_EQ(static_cast<int>(fakes::Events().size()) - 1,
              fakes::EventIndex(std::string("log:") + log.Lines().back().message))
        << "the time line comes after every release";
    // The library writes straight into the pinned result, so no region copy is needed.
    EXPECT_EQ(jni.CountOf(JniFn::SetByteArrayRegion), 0) << "no pixel copied by the bridge";
}

// One handle and one source serve all three calls, which shows that a call leaves nothing behind
// that would stop the next one.
TEST_F(TransformerTest, MirrorPassesEachDirectionThrough) {
    const jlong h = NewMirror();
    jbyteArray src = jni.NewArray(kFrame);
    for (int direction : {int{KA_MIRROR_LEFT_RIGHT}, int{KA_MIRROR_TOP_BOTTOM}, int{KA_MIRROR_BOTH}}) {
        jbyteArray out = Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC(
            env(), nullptr, h, src, kW, kH, kFrame, direction);
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(fakes::Mirror().direction, direction);
    }
    EXPECT_EQ(fakes::Mirror().calls, 3);
}

// The library writes nothing for an unknown direction or a side that is not
// positive: an array of zeros would read as a mirrored frame, so null.
struct MirrorRefusal {
    const char* name;
    bool nullHandle;
    bool nullSrc;
    // Length of the source array; not used when nullSrc is set.
    int srcLen;
    int inSize;
    int width;
    int height;
    int direction;
    // Looked at only when failNth is not -1; the rows without a failure name NewByteArray merely
    // to fill the field.
    JniFn failFn;
    // Counts calls from 0. The native pins the source first and the result second, so
    // GetByteArrayElements with 0 fails on the source and with 1 on the result.
    int failNth;  // -1: nothing fails
    // True just for the rows that fail after the source was pinned, when the result could not be
    // created or pinned. In the other rows there must be no release at all.
    bool srcPinned;  // released again with JNI_ABORT
};

constexpr int kLR = KA_MIRROR_LEFT_RIGHT;
// Each row breaks one condition and keeps the others valid, so a refusal can be traced to its
// check: inSize 19 and a 19-byte source each miss the 20-byte frame by one. With both sides 0 the
// frame size is 0 and the lengths agree, which leaves the check on the sides to refuse it.
const MirrorRefusal kMirrorRefusals[] = {
    {"null handle", true, false, kFrame, kFrame, kW, kH, kLR, JniFn::NewByteArray, -1, false},
    {"null srcData", false, true, 0, kFrame, kW, kH, kLR, JniFn::NewByteArray, -1, false},
    {"inSize below the frame", false, false, kFrame, kFrame - 1, kW, kH, kLR, JniFn::NewByteArray,
     -1, false},
    {"srcData shorter than the frame", false, false, kFrame - 1, kFrame, kW, kH, kLR,
     JniFn::NewByteArray, -1, false},
    {"negative inSize", false, false, kFrame, -4, kW, kH, kLR, JniFn::NewByteArray, -1, false},
    {"direction 0", false, false, kFrame, kFrame, kW, kH, 0, JniFn::NewByteArray, -1, false},
    {"direction 4", false, false, kFrame, kFrame, kW, kH, 4, JniFn::NewByteArray, -1, false},
    {"direction -1", false, false, kFrame, kFrame, kW, kH, -1, JniFn::NewByteArray, -1, false},
    {"width 0", false, false, kFrame, kFrame, 0, kH, kLR, JniFn::NewByteArray, -1, false},
    {"negative height", false, false, kFrame, kFrame, kW, -3, kLR, JniFn::NewByteArray, -1, false},
    {"both sides 0, inSize 0", false, false, 0, 0, 0, 0, kLR, JniFn::NewByteArray, -1, false},
    {"srcData cannot be pinned", false, false, kFrame, kFrame, kW, kH, kLR,
     JniFn::GetByteArrayElements, 0, false},
    {"result cannot be created", false, false, kFrame, kFrame, kW, kH, kLR, JniFn::NewByteArray, 0,
     true},
    {"result cannot be pinned", false, false, kFrame, kFrame, kW, kH, kLR,
     JniFn::GetByteArrayElements, 1, true},
};

TEST_F(TransformerTest, MirrorRefusalsReturnNullWithoutCallingTheLibrary) {
    const jlong live = NewMirror();
    for (const MirrorRefusal& c : kMirrorRefusals) {
        SCOPED_TRACE(c.name);
        // A new environment for each row starts the call counts at 0, so failNth and the release
        // count refer to this row alone. The transformer handle can be shared because it is not
        // tied to an environment.
        FakeJni fresh;
        JNIEnv* e = fresh.env();
        jbyteArray src = c.nullSrc ? nullptr : fresh.NewArray(c.srcLen);
        // Armed after the source array exists, so that the failure strikes a call made by the
        // native.
        if (c.failNth >= 0) fresh.FailCall(c.failFn, c.failNth);
        const jlong h = c.nullHandle ? 0 : live;
        log.Clear();

        EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC(
                      e, nullptr, h, src, c.width, c.height, c.inSize, c.direction),
                  nullptr);
        EXPECT_EQ(fakes::Mirror().calls, 0);
        // The argument lines alone are expected. The line starting with after belongs to a
        // completed library call and must not appear here.
        EXPECT_EQ(LinesBeforeTimer(kMirrorPath, kMirrorFn),
                  ArgLines(kMirrorTag, h, c.width, c.height, c.inSize));
        EXPECT_EQ(fresh.OutstandingPins(), 0);
        EXPECT_EQ(fresh.CountOf(JniFn::ReleaseByteArrayElements), c.srcPinned ? 1 : 0);
        if (c.srcPinned) {
            EXPECT_EQ(fresh.Releases()[0].mode, JNI_ABORT);
        }
        EXPECT_TRUE(fresh.Problems().empty()) << ::testing::PrintToString(fresh.Problems());
    }
}

// Here the arguments pass the bridge's checks and the library itself answers with an error. Both
// arrays are pinned by then, hence two releases, and the caller gets null, not an array the
// library never filled.
TEST_F(TransformerTest, MirrorThatTheLibraryRefusesReturnsNullAndReleasesBoth) {
    const jlong h = NewMirror();
    jbyteArray src = jni.NewArray(kFrame);
    fakes::Mirror().result = KA_INVALID_PARAM;

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC(
                  env(), nullptr, h, src, kW, kH, kFrame, KA_MIRROR_BOTH),
              nullptr);
    EXPECT_EQ(fakes::Mirror().calls, 1);
    EXPECT_EQ(jni.OutstandingPins(), 0);
    EXPECT_EQ(jni.CountOf(JniFn::ReleaseByteArrayElements), 2);
}

// --- TransformJpegToJpegC -------------------------------------------------------------

TEST_F(TransformerTest, TransformCopiesTheOutputOnceAndThenGivesItBack) {
    const jlong h = NewJpegTransformer();
    fakes::FakeJpegTransformer& fake = fakes::JpegTransformer();
    // Seven bytes, which is the length the region copy further down must show.
    fake.output = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    // The array holds 12 bytes but inSize is 10, so the library may see only the first 10. An
    // inSize below the array length is valid; one above it is refused.
    const std::vector<uint8_t> jpeg = Iota(12, 40);
    jbyteArray src = jni.NewArray(jpeg);
    const int param = KA_XFORM_ROTATE_90 | KA_XFORM_TRIM | KA_XFORM_PROGRESSIVE;  // 2309

    jbyteArray out = Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_TransformJpegToJpegC(
        env(), nullptr, h, src, 640, 480, 10, param);

    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), fake.output);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.self, kajni::FromHandle<void>(h));
    EXPECT_EQ(fake.width, 640);
    EXPECT_EQ(fake.height, 480);
    EXPECT_EQ(fake.inSize, 10);
    EXPECT_EQ(fake.param, param);
    EXPECT_EQ(fake.srcSeen, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 10));
    // Given back once, after the copy; the transformer itself lives on.
    EXPECT_EQ(fake.releaseOutputCalls, 1);
    EXPECT_EQ(fake.destroyed, 0);

    std::vector<LogLine> lines = ArgLines(kJpegTag, h, 640, 480, 10);
    lines.push_back({kInfo, kJpegTag, "after xxx Transform , pDstData = " + Value(fake.handedOut)});
    EXPECT_EQ(LinesBeforeTimer(kJpegPath, kJpegFn), lines);
    // The param is never logged; compare whole numbers, as a logged address
    // may hold its digits.
    for (const LogLine& line : log.Lines()) {
        const std::string& m = line.message;
        // Walks through the runs of digits. In "width = 640" the other characters are passed one
        // at a time with nothing to compare; at the 6 the search finds no non-digit, so stop
        // becomes the end of the string, 640 is compared, and the loop ends.
        for (size_t i = 0; i < m.size();) {
            const size_t end = m.find_first_not_of("0123456789", i);
            const size_t stop = end == std::string::npos ? m.size() : end;
            if (stop > i) EXPECT_NE(m.substr(i, stop - i), std::to_string(param)) << m;
            i = stop + 1;
        }
    }

    // Copied with one SetByteArrayRegion; the result is never pinned.
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 1);
    EXPECT_EQ(EventsStartingWith("jni:SetByteArrayRegion"),
              (std::vector<std::string>{"jni:SetByteArrayRegion " + jni.Name(out) + " 0 7"}));
    const int call = fakes::EventIndex("lib:TransformJpegToJpeg");
    const int copy = fakes::EventIndex("jni:SetByteArrayRegion " + jni.Name(out) + " 0 7");
    const int release =
        fakes::EventIndex("jni:ReleaseByteArrayElements " + jni.Name(src) + " JNI_ABORT");
    const int givenBack = fakes::EventIndex("lib:ReleaseOutput");
    // The output belongs to the library until ReleaseOutput, so the copy into the Java array has
    // to come before it. The source is also released after the copy; no order is asked between
    // that release and ReleaseOutput.
    EXPECT_LT(call, copy);
    EXPECT_LT(copy, givenBack);
    EXPECT_LT(copy, release);
    EXPECT_EQ(static_cast<int>(fakes::Events().size()) - 1,
              fakes::EventIndex(std::string("log:") + log.Lines().back().message));
}

TEST_F(TransformerTest, TransformThatTouchesNoOutputGivesAnEmptyArrayAndLogsZero) {
    const jlong h = NewJpegTransformer();
    // The fake leaves the output pointer and length as the native passed them in. The bridge must
    // therefore start them at null and 0, or it would log and copy from indeterminate values.
    fakes::JpegTransformer().touchOutputs = false;
    fakes::JpegTransformer().result = KA_INVALID_FILE;
    jbyteArray src = jni.NewArray(Iota(8));

    jbyteArray out = Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_TransformJpegToJpegC(
        env(), nullptr, h, src, 0, 0, 8, KA_XFORM_NONE);

    // An empty array and not null, although the library reported KA_INVALID_FILE: here the output
    // length decides, unlike in the mirror native, where an error code gives null. Width and
    // height 0 are accepted as well.
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(jni.Bytes(out).empty());
    std::vector<LogLine> lines = ArgLines(kJpegTag, h, 0, 0, 8);
    lines.push_back({kInfo, kJpegTag, "after xxx Transform , pDstData = 0"});
    EXPECT_EQ(LinesBeforeTimer(kJpegPath, kJpegFn), lines);
}

struct JpegRefusal {
    const char* name;
    bool nullHandle;
    bool nullSrc;
    int srcLen;
    int inSize;
    JniFn failFn;
    // Counted from 0, so 0 fails the first call of failFn.
    int failNth;         // -1: nothing fails
    // Also decides the releases: in these rows the source is pinned exactly when the library is
    // called, since the earlier refusals come before the pin or are the failed pin itself.
    bool called;         // the library was asked before the refusal
    int reportedLen;     // what the fake reports, when called
    // With a length of 4 and no data there is nothing to copy from, so the bridge must check the
    // pointer as well as the length.
    bool reportNullData;
};

// The first six rows must stop before the library is called, the last three after it. An inSize of
// 9 for an 8-byte array would let the library read past the end. In the last row the output is
// valid and only the Java array is missing, yet the output still has to be given back.
const JpegRefusal kJpegRefusals[] = {
    {"null handle", true, false, 8, 8, JniFn::NewByteArray, -1, false, 0, false},
    {"null srcData", false, true, 0, 8, JniFn::NewByteArray, -1, false, 0, false},
    {"inSize 0", false, false, 8, 0, JniFn::NewByteArray, -1, false, 0, false},
    {"negative inSize", false, false, 8, -1, JniFn::NewByteArray, -1, false, 0, false},
    {"inSize beyond the array", false, false, 8, 9, JniFn::NewByteArray, -1, false, 0, false},
    {"srcData cannot be pinned", false, false, 8, 8, JniFn::GetByteArrayElements, 0, false, 0,
     false},
    {"negative output length", false, false, 8, 8, JniFn::NewByteArray, -1, true, -3, false},
    {"output length without bytes", false, false, 8, 8, JniFn::NewByteArray, -1, true, 4, true},
    {"result cannot be created", false, false, 8, 8, JniFn::NewByteArray, 0, true, 4, false},
};

TEST_F(TransformerTest, TransformRefusalsReturnNullAndReleaseWhatWasPinned) {
    const jlong live = NewJpegTransformer();
    for (const JpegRefusal& c : kJpegRefusals) {
        SCOPED_TRACE(c.name);
        FakeJni fresh;
        JNIEnv* e = fresh.env();
        fakes::FakeJpegTransformer& fake = fakes::JpegTransformer();
        // The fake outlives the rows, so its call counter is set to 0 here and its release counter
        // after the check below; otherwise the later rows would see sums.
        fake.calls = 0;
        fake.output = Iota(4);
        fake.reportedLen = c.reportedLen;
        fake.reportNullData = c.reportNullData;
        jbyteArray src = c.nullSrc ? nullptr : fresh.NewArray(c.srcLen);
        if (c.failNth >= 0) fresh.FailCall(c.failFn, c.failNth);
        const jlong h = c.nullHandle ? 0 : live;
        log.Clear();

        EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_TransformJpegToJpegC(
                      e, nullptr, h, src, 0, 0, c.inSize, KA_XFORM_ROTATE_180),
                  nullptr);
        EXPECT_EQ(fake.calls, c.called ? 1 : 0);
        // What the library made is given back whether or not it could be copied.
        EXPECT_EQ(fake.releaseOutputCalls, c.called ? 1 : 0);
        fake.releaseOutputCalls = 0;
        std::vector<LogLine> lines = ArgLines(kJpegTag, h, 0, 0, c.inSize);
        // The line with pDstData is written as soon as the library returns, before its output is
        // judged, so it appears even for a negative length or missing data.
        if (c.called) {
            lines.push_back(
                {kInfo, kJpegTag, "after xxx Transform , pDstData = " + Value(fake.handedOut)});
        }
        EXPECT_EQ(LinesBeforeTimer(kJpegPath, kJpegFn), lines);
        EXPECT_EQ(fresh.OutstandingPins(), 0);
        EXPECT_EQ(fresh.CountOf(JniFn::ReleaseByteArrayElements), c.called ? 1 : 0);
        // No refusal may get as far as the copy, whichever side of the library call it happens on.
        EXPECT_EQ(fresh.CountOf(JniFn::SetByteArrayRegion), 0);
        EXPECT_TRUE(fresh.Problems().empty()) << ::testing::PrintToString(fresh.Problems());
    }
}

}  // namespace
