// Natives of KaCameraFrames against the fake JNIEnv and the scripted camera
// functions: direct buffers read in place with no pin, arrays pinned once
// each and released read-only, rotate and mirror pinned critically with no
// JNI call inside (the fake reports one), every span checked before anything
// is pinned, the result code in status[0] and no exception raised.
#include <string>
#include <vector>

#include "BridgeTest.h"
#include "FakeTransformers.h"
#include "FakeYuvFrames.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_KaCameraFrames.h"

namespace {


// Values count up from first and wrap at 256, so Iota(3, 254) gives 254, 255, 0. The frames here
// are under 256 bytes, so no value repeats and a read that starts a byte off shows up in the
// comparison.
std::vector<uint8_t> Iota(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// The scripted library state sits behind fakes:: functions rather than in the fixture, so it
// outlives a test and has to be reset before each one. A test scripts its results after SetUp,
// else the reset would wipe them.
class CameraFramesTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetYuvFrames();
        fakes::ResetTransformers();
    }
    void TearDown() override {
        // The library hands over a JPEG that the native has to give back with KaFreeJpeg on every
        // path, also when no Java array could be made for it. Checking here covers each test,
        // whatever else it looks at.
        EXPECT_EQ(fakes::YuvFrames().outstandingJpegs, 0) << "a JPEG was never freed";
        EXPECT_FALSE(jni.ExceptionPending()) << jni.PendingException();
        // Typed natives write no line.
        EXPECT_TRUE(log.Lines().empty());
        // The base checks for pins and references run last. The expectations above are non-fatal,
        // so a failure there does not keep these from running.
        BridgeTest::TearDown();
    }
};

// --- EncodeYuv420DirectC ---------------------------------------------------------------

struct PlaneArg {
    // Null and non-direct objects are allowed, as the refusal rows need them.
    jobject buffer;
    // pos and len are in bytes: the plane is the span from pos to pos + len, which has to lie
    // inside the buffer's capacity.
    jint pos, len, rowStride, pixelStride;
};

// An 8 x 4 image: Y rows of 10 bytes from position 3, planar chroma of 4 x 2.
struct DirectFrame {
    // The lengths are tight where it matters. Y needs 3 strides of 10 plus a last row of 8, which
    // is 38, and ends at 3 + 38 = 41 of 64. V needs 6 + 4 = 10 and ends at 2 + 10 = 12, the last
    // byte of its buffer; U also ends exactly at 12, with two bytes of row padding. A bounds check
    // that is one too strict would refuse this frame.
    explicit DirectFrame(FakeJni& jni)
        : y(jni.NewDirectBuffer(64, 0x10)), u(jni.NewDirectBuffer(12, 0x80)),
          v(jni.NewDirectBuffer(12, 0x90)),
          planes{{y, 3, 38, 10, 1}, {u, 0, 12, 6, 1}, {v, 2, 10, 6, 1}} {}
    // Members are initialised in the order they are declared, and planes copies these three
    // handles, so they have to stay above it.
    jobject y, u, v;
    PlaneArg planes[3];
};

// Passes the plane values on unchecked, so that a bad one reaches the native as it is. Only the
// image size is fixed, at 8 x 4, the size DirectFrame is laid out for.
jbyteArray EncodeDirect(JNIEnv* env, const PlaneArg (&p)[3], jint param, jintArray status) {
    return Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_EncodeYuv420DirectC(
        env, nullptr, p[0].buffer, p[0].pos, p[0].len, p[0].rowStride, p[0].pixelStride,
        p[1].buffer, p[1].pos, p[1].len, p[1].rowStride, p[1].pixelStride, p[2].buffer, p[2].pos,
        p[2].len, p[2].rowStride, p[2].pixelStride, 8, 4, param, status);
}

TEST_F(CameraFramesTest, DirectPlanesReachTheLibraryInPlaceAndTheJpegComesBackWithCode0) {
    DirectFrame f(jni);
    // The start value -7 is none of the codes expected here, so a status that was never written
    // can be told from one that was set to KA_OK.
    jintArray status = jni.NewIntArray(1, -7);
    jbyteArray out = EncodeDirect(env(), f.planes, 85, status);

    ASSERT_NE(out, nullptr);
    const fakes::FakeYuvFrames& lib = fakes::YuvFrames();
    EXPECT_EQ(jni.Bytes(out), lib.encoded);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OK});
    EXPECT_EQ(lib.encodeCalls, 1);
    EXPECT_EQ(lib.width, 8);
    EXPECT_EQ(lib.height, 4);
    EXPECT_EQ(lib.nEncodeParam, 85);
    const jobject buffers[3] = {f.y, f.u, f.v};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Comparing addresses proves more than comparing bytes would: a copy has the same content
        // but lies elsewhere. For Y the library has to see the buffer's base + 3.
        EXPECT_EQ(lib.planes[i].pData, jni.Address(buffers[i]) + f.planes[i].pos) << "in place";
        EXPECT_EQ(lib.planes[i].nLen, f.planes[i].len);
        EXPECT_EQ(lib.planes[i].nRowStride, f.planes[i].rowStride);
        EXPECT_EQ(lib.planes[i].nPixelStride, f.planes[i].pixelStride);
    }
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), 0);
    // The JPEG belongs to the library until it is freed, so the free has to come after the encode
    // that made it.
    EXPECT_LT(fakes::EventIndex("lib:KaEncodeYuv420Planes"), fakes::EventIndex("lib:KaFreeJpeg"));
}

// encodes and returnsJpeg are separate because the library can run and still no JPEG reach Java:
// in the last three rows encodes is true and returnsJpeg false.
struct DirectCase {
    const char* name;
    int plane;        // the plane changed, -1 for none
    int change;       // what is done to it
    int libResult;    // scripted
    bool failNewArray;
    jint wantStatus;  // -7: left alone
    bool encodes;
    bool returnsJpeg;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DirectCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

enum Change { kNone, kNotDirect, kNull, kPastCapacity, kNegativePos, kNegativeLen };

// Rows with a plane number are refused by the native itself, so the library is scripted to succeed
// and must not be called. Rows with plane -1 leave the frame valid and let the failure come from
// the library or from NewByteArray.
const DirectCase kDirectCases[] = {
    {"UNotDirect", 1, kNotDirect, KA_OK, false, KA_INVALID_PARAM, false, false},
    {"NullV", 2, kNull, KA_OK, false, KA_INVALID_PARAM, false, false},
    {"YSpanPastTheCapacity", 0, kPastCapacity, KA_OK, false, KA_INVALID_PARAM, false, false},
    {"NegativePosition", 1, kNegativePos, KA_OK, false, KA_INVALID_PARAM, false, false},
    {"NegativeLength", 2, kNegativeLen, KA_OK, false, KA_INVALID_PARAM, false, false},
    {"LibraryRefuses", -1, kNone, KA_INVALID_PARAM, false, KA_INVALID_PARAM, true, false},
    {"LibraryOverBudget", -1, kNone, KA_OUT_OF_MEMORY, false, KA_OUT_OF_MEMORY, true, false},
    // OutOfMemoryError is pending then: no JNI call may follow, not even the status.
    {"NewByteArrayFails", -1, kNone, KA_OK, true, -7, true, false},
};

class EncodeDirectTest : public CameraFramesTest,
                         public ::testing::WithParamInterface<DirectCase> {};

TEST_P(EncodeDirectTest, FollowsItsTable) {
    const DirectCase& c = GetParam();
    DirectFrame f(jni);
    if (c.plane >= 0) {
        // A reference, so the change lands in the frame that is passed to the native below.
        PlaneArg& p = f.planes[c.plane];
        switch (c.change) {
            case kNotDirect: p.buffer = jni.NewOpaqueObject(); break;
            case kNull: p.buffer = nullptr; break;
            // 64 is the capacity of the Y buffer, so this fits plane 0: pos becomes 64 - 38 + 1 =
            // 27 and the span ends at 65, a single byte too far.
            case kPastCapacity: p.pos = 64 - p.len + 1; break;
            case kNegativePos: p.pos = -1; break;
            case kNegativeLen: p.len = -1; break;
        }
    }
    fakes::YuvFrames().encodeResult = c.libResult;
    if (c.failNewArray) jni.FailCall(JniFn::NewByteArray);
    jintArray status = jni.NewIntArray(1, -7);

    jbyteArray out = EncodeDirect(env(), f.planes, 0, status);

    EXPECT_EQ(out != nullptr, c.returnsJpeg);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{c.wantStatus});
    EXPECT_EQ(fakes::YuvFrames().encodeCalls, c.encodes ? 1 : 0);
    // No row delivers a JPEG, so nothing may be copied into a Java array, not even after an encode
    // that succeeded.
    EXPECT_EQ(jni.CountOf(JniFn::SetByteArrayRegion), 0);
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates. Keep the names in the table to that.
INSTANTIATE_TEST_SUITE_P(Table, EncodeDirectTest, ::testing::ValuesIn(kDirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The status array is optional. Without it a caller still learns of success or failure from the
// result, which is a JPEG or null. The empty array matters because SetIntArrayRegion on it would
// raise an exception, so the native has to look at the length first.
TEST_F(CameraFramesTest, ANullOrEmptyStatusArrayIsLeftAlone) {
    DirectFrame f(jni);
    EXPECT_NE(EncodeDirect(env(), f.planes, 0, nullptr), nullptr);
    fakes::YuvFrames().encodeResult = KA_OUT_OF_MEMORY;
    EXPECT_EQ(EncodeDirect(env(), f.planes, 0, jni.NewIntArray(0)), nullptr);
    EXPECT_EQ(jni.CountOf(JniFn::SetIntArrayRegion), 0);
}

// --- EncodeYuv420ArraysC -----------------------------------------------------------------

constexpr int kW = 8, kH = 4, kLuma = kW * kH, kChroma = 2 * 4 * 2;

// Strides and size are fixed: luma rows of 8 bytes, chroma rows of 8 with a pixel stride of 2. The
// last chroma sample then starts at 8 + 3 * 2 = 14, so a plane needs 15 bytes, kChroma - 1, and
// not 16.
jbyteArray EncodeArrays(JNIEnv* env, jbyteArray y, jint yOff, jint yLen, jbyteArray u, jint uOff,
                        jint uLen, jbyteArray v, jint vOff, jint vLen, jintArray status) {
    return Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_EncodeYuv420ArraysC(
        env, nullptr, y, yOff, yLen, kW, 1, u, uOff, uLen, 2 * 4, 2, v, vOff, vLen, 2 * 4, 2, kW,
        kH, 90, status);
}

// The NV21 shape that encodeNv21 sends: one array, V at the chroma start, U
// a byte after it.
TEST_F(CameraFramesTest, OneArrayServesThreePlanesWithOnePinReleasedReadOnly) {
    const std::vector<uint8_t> frame = Iota(kLuma + kChroma, 1);
    jbyteArray nv21 = jni.NewArray(frame);
    jintArray status = jni.NewIntArray(1, -7);

    // Null for u and v means that they lie in y's array, with offsets counted from its start. V
    // spans 32 to 47 and U 33 to 48, the exact end of the 48-byte frame.
    jbyteArray out = EncodeArrays(env(), nv21, 0, kLuma, nullptr, kLuma + 1, kChroma - 1, nullptr,
                                  kLuma, kChroma - 1, status);

    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OK});
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 1);
    ASSERT_EQ(jni.Releases().size(), 1u);
    EXPECT_EQ(jni.Releases()[0].mode, JNI_ABORT);
    const fakes::FakeYuvFrames& lib = fakes::YuvFrames();
    // Both chroma pointers are measured from the luma pointer, which shows that they come from the
    // same pin and not from copies.
    EXPECT_EQ(lib.planes[1].pData, lib.planes[0].pData + kLuma + 1);
    EXPECT_EQ(lib.planes[2].pData, lib.planes[0].pData + kLuma);
    EXPECT_EQ(lib.planeBytes[0], std::vector<uint8_t>(frame.begin(), frame.begin() + kLuma));
    // The end is one short because V stops at 47; the last byte of the frame belongs to U alone.
    EXPECT_EQ(lib.planeBytes[2], std::vector<uint8_t>(frame.begin() + kLuma, frame.end() - 1));
    EXPECT_EQ(lib.planes[1].nLen, kChroma - 1);
    EXPECT_EQ(jni.Bytes(nv21), frame);
}

TEST_F(CameraFramesTest, ThreeArraysArePinnedOnceEachAndReleasedInReverse) {
    // Each array has its own fill value, so swapped planes would show in planeBytes. The spans of
    // y (4 + 32 = 36) and u (1 + 15 = 16) end exactly at the end of their arrays.
    jbyteArray y = jni.NewArray(kLuma + 4, 1), u = jni.NewArray(kChroma, 2),
               v = jni.NewArray(kChroma, 3);
    jintArray status = jni.NewIntArray(1, -7);

    ASSERT_NE(EncodeArrays(env(), y, 4, kLuma, u, 1, kChroma - 1, v, 0, kChroma - 1, status),
              nullptr);

    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OK});
    const fakes::FakeYuvFrames& lib = fakes::YuvFrames();
    EXPECT_EQ(lib.planeBytes[0], std::vector<uint8_t>(kLuma, 1));
    EXPECT_EQ(lib.planeBytes[1], std::vector<uint8_t>(kChroma - 1, 2));
    EXPECT_EQ(lib.planeBytes[2], std::vector<uint8_t>(kChroma - 1, 3));
    ASSERT_EQ(jni.Releases().size(), 3u);
    EXPECT_EQ(jni.Releases()[0].array, v);
    EXPECT_EQ(jni.Releases()[1].array, u);
    EXPECT_EQ(jni.Releases()[2].array, y);
    for (const auto& r : jni.Releases()) EXPECT_EQ(r.mode, JNI_ABORT);
    // v is the first array released, so a JPEG freed before that is freed while all three pins are
    // still held.
    EXPECT_LT(fakes::EventIndex("lib:KaFreeJpeg"),
              fakes::EventIndex("jni:ReleaseByteArrayElements " + jni.Name(v) + " JNI_ABORT"));
}

struct ArraysCase {
    const char* name;
    jint uOff, uLen;  // u's span; the other planes are right
    bool nullY;
    // Counted from 0 in the order y, u, v, so 1 is the pin of u.
    int failPin;      // the n-th GetByteArrayElements fails, -1 for none
    int libResult;
    jint wantStatus;
    int pins;         // GetByteArrayElements calls
    bool encodes;
};
void PrintTo(const ArraysCase& c, std::ostream* os) { *os << c.name; }

// The first four rows expect 0 pins, since every span is checked before the first pin.
// USpanPastItsArray ends at 1 + 16 = 17 of 16. NegativeOffset sums to -1 + 15 = 14, which would
// fit, so the sign needs a check of its own. NullY is refused although null is accepted for u and
// v. PinOfUFails still counts 3 calls, as v is tried too.
const ArraysCase kArraysCases[] = {
    {"USpanPastItsArray", 1, kChroma, false, -1, KA_OK, KA_INVALID_PARAM, 0, false},
    {"NegativeOffset", -1, kChroma - 1, false, -1, KA_OK, KA_INVALID_PARAM, 0, false},
    {"NegativeLength", 0, -1, false, -1, KA_OK, KA_INVALID_PARAM, 0, false},
    {"NullY", 1, kChroma - 1, true, -1, KA_OK, KA_INVALID_PARAM, 0, false},
    {"PinOfUFails", 1, kChroma - 1, false, 1, KA_OK, KA_OUT_OF_MEMORY, 3, false},
    {"LibraryCodePassesThrough", 1, kChroma - 1, false, -1, KA_INVALID_PARAM, KA_INVALID_PARAM, 3,
     true},
};

class EncodeArraysTest : public CameraFramesTest,
                         public ::testing::WithParamInterface<ArraysCase> {};

TEST_P(EncodeArraysTest, FollowsItsTable) {
    const ArraysCase& c = GetParam();
    jbyteArray y = jni.NewArray(kLuma), u = jni.NewArray(kChroma), v = jni.NewArray(kChroma);
    if (c.failPin >= 0) jni.FailCall(JniFn::GetByteArrayElements, c.failPin);
    fakes::YuvFrames().encodeResult = c.libResult;
    jintArray status = jni.NewIntArray(1, -7);

    // No row ends in a JPEG, so null is expected throughout and the status is what tells the
    // failures apart.
    EXPECT_EQ(EncodeArrays(env(), c.nullY ? nullptr : y, 0, kLuma, u, c.uOff, c.uLen, v, 0,
                           kChroma - 1, status),
              nullptr);

    EXPECT_EQ(jni.Ints(status), std::vector<jint>{c.wantStatus});
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), c.pins);
    EXPECT_EQ(fakes::YuvFrames().encodeCalls, c.encodes ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeArraysTest, ::testing::ValuesIn(kArraysCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- RotateNV21C, MirrorNV21C --------------------------------------------------------------

constexpr int kFW = 4, kFH = 3, kFrame = kFW * kFH + 2 * 2 * 2;

TEST_F(CameraFramesTest, RotatePinsBothArraysCriticallyAndReleasesResultFirst) {
    // A frame of 4 x 3 takes 12 luma bytes and, with the odd height rounded up, 2 chroma rows of
    // 4: 20 in all. The destination has 3 bytes to spare, which has to be accepted.
    jbyteArray src = jni.NewArray(Iota(kFrame)), dst = jni.NewArray(kFrame + 3);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_RotateNV21C(env(), nullptr, src, dst,
                                                                       kFW, kFH, 270),
              KA_OK);

    const fakes::FakeYuvFrames& lib = fakes::YuvFrames();
    EXPECT_EQ(lib.rotateCalls, 1);
    EXPECT_EQ(lib.degrees, 270);
    EXPECT_EQ(lib.width, kFW);
    EXPECT_EQ(lib.height, kFH);
    ASSERT_NE(lib.rotateSrc, nullptr);
    // Iota makes each byte equal to its index, so the last one, 19, shows that the whole frame was
    // there at the right start.
    EXPECT_EQ(lib.rotateSrc[kFrame - 1], kFrame - 1);
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), 2);
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
    ASSERT_EQ(jni.Releases().size(), 2u);
    EXPECT_EQ(jni.Releases()[0].array, dst);
    // Mode 0 copies the result back on a VM that pinned a copy; JNI_ABORT here would lose the
    // rotated frame. The source was only read, so it is dropped with JNI_ABORT.
    EXPECT_EQ(jni.Releases()[0].mode, 0);
    EXPECT_EQ(jni.Releases()[1].array, src);
    EXPECT_EQ(jni.Releases()[1].mode, JNI_ABORT);
}

TEST_F(CameraFramesTest, MirrorHonoursBothOffsetsAndWritesIntoTheCallersArray) {
    const std::vector<uint8_t> frame = Iota(kFrame, 50);
    std::vector<uint8_t> padded(5, 0xEE);
    padded.insert(padded.end(), frame.begin(), frame.end());
    // The source holds 5 + 20 bytes and the destination 2 + 20 + 2. The filler values 0xEE and
    // 0xAA do not occur in the frames, so a read or write outside the frame is visible.
    jbyteArray src = jni.NewArray(padded), dst = jni.NewArray(kFrame + 4, 0xAA);
    // The fake writes these bytes in place of a real mirrored frame; the test is about where they
    // land, not about the mirroring.
    fakes::Mirror().writes = Iota(kFrame, 1);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21C(
                  env(), nullptr, src, 5, dst, 2, kFW, kFH, KA_MIRROR_TOP_BOTTOM),
              KA_OK);

    EXPECT_EQ(fakes::Mirror().srcSeen, frame);
    EXPECT_EQ(fakes::Mirror().direction, KA_MIRROR_TOP_BOTTOM);
    std::vector<uint8_t> want(2, 0xAA);
    const std::vector<uint8_t> written = Iota(kFrame, 1);
    want.insert(want.end(), written.begin(), written.end());
    want.insert(want.end(), 2, 0xAA);
    EXPECT_EQ(jni.Bytes(dst), want) << "the frame at offset 2, the rest untouched";
    EXPECT_EQ(jni.CountOf(JniFn::NewByteArray), 0) << "no array made per frame";
}

// Rotate and mirror share their checks; each case runs through both.
struct FrameCase {
    const char* name;
    int srcLen, dstLen;  // -1: null array
    bool sameArray;      // dst is src (offsets 0 and dstOff)
    jint dstOff;         // mirror only; rotate writes at 0
    int width, height;
    int failCritical;    // the n-th critical pin fails, -1 for none
    int libResult;
    jint want;
    // 0 means refused before any pin. A failing pin is counted too, so SourcePinFails has 1 and
    // DestinationPinFails 2.
    int criticals;       // critical pins taken
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// kFrame is 20. In FrameBeyondAnArray the luma alone is 3,600,000,000 bytes, over the int range,
// so the size has to be computed in something wider than 32 bits. In SameArrayOverlapping the
// destination spans 19 to 39 of 40 and so fits, but shares byte 19 with the source. That is found
// by comparing pinned addresses, hence 2 pins and not 0.
const FrameCase kFrameCases[] = {
    {"Success", kFrame, kFrame, false, 0, kFW, kFH, -1, KA_OK, KA_OK, 2},
    {"SourceAByteShort", kFrame - 1, kFrame, false, 0, kFW, kFH, -1, KA_OK, KA_INVALID_PARAM, 0},
    {"DestinationAByteShort", kFrame, kFrame - 1, false, 0, kFW, kFH, -1, KA_OK,
     KA_INVALID_PARAM, 0},
    {"NullDestination", kFrame, -1, false, 0, kFW, kFH, -1, KA_OK, KA_INVALID_PARAM, 0},
    {"NullSource", -1, kFrame, false, 0, kFW, kFH, -1, KA_OK, KA_INVALID_PARAM, 0},
    {"WidthZero", kFrame, kFrame, false, 0, 0, kFH, -1, KA_OK, KA_INVALID_PARAM, 0},
    {"FrameBeyondAnArray", kFrame, kFrame, false, 0, 60000, 60000, -1, KA_OK, KA_INVALID_PARAM, 0},
    // A VM that pins in place hands out one address twice.
    {"SameArrayOverlapping", 2 * kFrame, 0, true, kFrame - 1, kFW, kFH, -1, KA_OK,
     KA_INVALID_PARAM, 2},
    {"DestinationPinFails", kFrame, kFrame, false, 0, kFW, kFH, 1, KA_OK, KA_OUT_OF_MEMORY, 2},
    {"SourcePinFails", kFrame, kFrame, false, 0, kFW, kFH, 0, KA_OK, KA_OUT_OF_MEMORY, 1},
    {"LibraryCodePassesThrough", kFrame, kFrame, false, 0, kFW, kFH, -1, KA_INVALID_PARAM,
     KA_INVALID_PARAM, 2},
};

class RotateMirrorTest : public CameraFramesTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    // Only the arguments differ between the two natives; arrays, failing pin and scripted code are
    // set up alike. Both fakes get the same library code, so one row serves either call.
    jint Run(bool rotate) {
        const FrameCase& c = GetParam();
        jbyteArray src = c.srcLen < 0 ? nullptr : jni.NewArray(c.srcLen);
        // sameArray is looked at first, so dstLen has no effect in such a row.
        jbyteArray dst = c.sameArray ? src : c.dstLen < 0 ? nullptr : jni.NewArray(c.dstLen);
        if (c.failCritical >= 0) jni.FailCall(JniFn::GetPrimitiveArrayCritical, c.failCritical);
        fakes::YuvFrames().rotateResult = c.libResult;
        fakes::Mirror().result = c.libResult;
        if (rotate) {
            // Rotate writes at offset 0: the same array always overlaps.
            return Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_RotateNV21C(
                env(), nullptr, src, dst, c.width, c.height, 90);
        }
        return Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21C(
            env(), nullptr, src, 0, dst, c.dstOff, c.width, c.height, KA_MIRROR_LEFT_RIGHT);
    }
};

TEST_P(RotateMirrorTest, RotateFollowsItsTable) {
    const FrameCase& c = GetParam();
    EXPECT_EQ(Run(true), c.want);
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), c.criticals);
    // Tells who produced the code. A refusal by the native is scripted with a library that would
    // succeed, so an error with libResult KA_OK means the library was not called. This holds only
    // while no row combines a refusal with a failing libResult.
    const bool reached = c.want == KA_OK || c.libResult != KA_OK;
    EXPECT_EQ(fakes::YuvFrames().rotateCalls, reached ? 1 : 0);
}

// The same rows, but here dstOff counts: the overlap row shares a single byte, where rotate shares
// the whole frame.
TEST_P(RotateMirrorTest, MirrorFollowsItsTable) {
    const FrameCase& c = GetParam();
    EXPECT_EQ(Run(false), c.want);
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), c.criticals);
    const bool reached = c.want == KA_OK || c.libResult != KA_OK;
    EXPECT_EQ(fakes::Mirror().calls, reached ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RotateMirrorTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of SameArrayOverlapping: source 0 to 20 and destination 20 to 40 touch but share
// no byte. A check that refused any repeated array, or was off by one, would fail here.
TEST_F(CameraFramesTest, MirrorAcceptsOneArrayWhenTheFramesLieApart) {
    jbyteArray both = jni.NewArray(2 * kFrame);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21C(
                  env(), nullptr, both, 0, both, kFrame, kFW, kFH, KA_MIRROR_BOTH),
              KA_OK);
    EXPECT_EQ(fakes::Mirror().calls, 1);
}

// --- MirrorNV21DirectC -------------------------------------------------------------------

TEST_F(CameraFramesTest, DirectMirrorReadsAndWritesTheBuffersInPlace) {
    jobject src = jni.NewDirectBuffer(kFrame + 3), dst = jni.NewDirectBuffer(kFrame + 1, 0xAA);
    // Fills the source from position 3 with 7, 8 and so on up to 26, the bytes srcSeen is compared
    // with below.
    for (int i = 0; i < kFrame; ++i) jni.Address(src)[3 + i] = static_cast<unsigned char>(i + 7);
    fakes::Mirror().writes = Iota(kFrame, 1);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21DirectC(
                  env(), nullptr, src, 3, dst, 1, kFW, kFH, KA_MIRROR_LEFT_RIGHT),
              KA_OK);

    EXPECT_EQ(fakes::Mirror().srcSeen, Iota(kFrame, 7));
    // The byte in front of position 1 has to keep its fill. The frame then ends at 1 + 20 = 21,
    // the buffer's full capacity.
    EXPECT_EQ(jni.Address(dst)[0], 0xAA);
    EXPECT_EQ(std::vector<uint8_t>(jni.Address(dst) + 1, jni.Address(dst) + 1 + kFrame),
              Iota(kFrame, 1));
    EXPECT_EQ(jni.CountOf(JniFn::GetPrimitiveArrayCritical), 0);
    EXPECT_EQ(jni.CountOf(JniFn::GetByteArrayElements), 0);
}

// The cases share two buffers of 40 and 20 bytes, which is fine as long as each call is refused
// before anything is written.
TEST_F(CameraFramesTest, DirectMirrorRefusesWhatDoesNotFitBeforeCallingTheLibrary) {
    jobject big = jni.NewDirectBuffer(2 * kFrame);
    jobject frame = jni.NewDirectBuffer(kFrame);
    struct Case {
        const char* name;
        jobject src;
        jint srcPos;
        jobject dst;
        jint dstPos;
        int width;
    };
    // Each row breaks one rule. The short destination ends at 21 + 20 = 41 of 40, and the overlap
    // starts at 19, inside the source's 0 to 20.
    const Case cases[] = {
        {"heap source", jni.NewOpaqueObject(), 0, frame, 0, kFW},
        {"destination a byte short", frame, 0, big, kFrame + 1, kFW},
        {"negative position", big, -1, frame, 0, kFW},
        {"overlap within one buffer", big, 0, big, kFrame - 1, kFW},
        {"one buffer twice", frame, 0, frame, 0, kFW},
        {"width zero", big, 0, frame, 0, 0},
    };
    for (const Case& k : cases) {
        // The cases run through one assertion, so the trace is what names the one that failed.
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21DirectC(
                      env(), nullptr, k.src, k.srcPos, k.dst, k.dstPos, k.width, kFH,
                      KA_MIRROR_LEFT_RIGHT),
                  KA_INVALID_PARAM);
    }
    // Counted once after the loop, and before the accepted call below, which does reach the
    // library.
    EXPECT_EQ(fakes::Mirror().calls, 0);
    // Apart within one buffer is two frames.
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaCameraFrames_MirrorNV21DirectC(
                  env(), nullptr, big, 0, big, kFrame, kFW, kFH, KA_MIRROR_LEFT_RIGHT),
              KA_OK);
}

}  // namespace
