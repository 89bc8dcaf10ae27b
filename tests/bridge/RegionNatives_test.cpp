// The natives of KaRegionDecoder, KaCancellationSignal and KaImageLog against
// the fake JNIEnv, bitmap layer and library: the region is drawn clipped to
// the bitmap in its own format, a bitmap that cannot take it is refused
// before anything is locked, the signal's flag reaches the library as it is,
// and the log minimum drops the lines below it.
#include "BridgeTest.h"
#include "KaImageDefs.h"
#include "KaJniUtil.h"
#include "com_qumbra_dtw_KaImageJI_KaCancellationSignal.h"
#include "com_qumbra_dtw_KaImageJI_KaImageLog.h"
#include "com_qumbra_dtw_KaImageJI_KaRegionDecoder.h"
#include "trace/KaDebug.h"

#include <android/log.h>

namespace {

constexpr char kTag[] = "KaRegionDecoder_jni";

// Every test starts with a live region decoder over an 8 x 4 image, made through the real native,
// and with the creation event already cleared, so the events a test reads are its own.
class RegionNativesTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // The native is given offset 1 and length 4, so the leading 0 lies outside the slice and
        // the library is told of 4 bytes, not 5.
        jbyteArray data = jni.NewArray(std::vector<uint8_t>{0, 0xFF, 0xD8, 0xFF, 0xD9});
        // Filled with -7 so that a slot the native leaves unwritten shows up in the comparison
        // with code, width and height.
        jintArray status = jni.NewIntArray(3, -7);
        mRegion = Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_CreateC(env(), nullptr, data, 1,
                                                                        4, status);
        ASSERT_NE(mRegion, 0);
        EXPECT_EQ(jni.Ints(status), (std::vector<jint>{KA_OK, 8, 4}));
        EXPECT_EQ(EventsStartingWith("reg:"), std::vector<std::string>{"reg:Create 4"});
        fakes::ClearEvents();
    }
    void TearDown() override {
        // Destroyed before the base teardown because the call still goes through env().
        Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_DestroyC(env(), nullptr, mRegion);
        BridgeTest::TearDown();
    }
    // Decodes into a new opaque bitmap object whose size, stride and format come from
    // fakes::Bitmap(), so a test sets those first. A cancel handle of 0 means no signal.
    jint Decode(jint l, jint t, jint r, jint b, jlong cancel = 0) {
        return Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_DecodeRegionC(
            env(), nullptr, mRegion, l, t, r, b, 1, cancel, jni.NewOpaqueObject());
    }
    jlong mRegion = 0;
};

// The region 1,1 to 7,4 is 6 x 3. It fits the 8 x 4 bitmap whole, is cut to 4 x 2 by the second
// and to 5 x 3 by the third, whose rows hold 10 bytes of pixels in a stride of 12. The event's
// first number is the library's own format code, 2 or 7, not Android's constant.
TEST_F(RegionNativesTest, TheRegionIsClippedToTheBitmapInItsFormat) {
    const struct {
        uint32_t w, h, stride;
        int32_t format;
        const char* event;
    } rows[] = {
        {8, 4, 32, ANDROID_BITMAP_FORMAT_RGBA_8888, "reg:DecodeRegion 2 32 6x3"},  // larger
        {4, 2, 16, ANDROID_BITMAP_FORMAT_RGBA_8888, "reg:DecodeRegion 2 16 4x2"},  // smaller
        {5, 3, 12, ANDROID_BITMAP_FORMAT_RGB_565, "reg:DecodeRegion 7 12 5x3"},    // padded rows
    };
    for (const auto& row : rows) {
        fakes::ClearEvents();
        fakes::FakeBitmapLayer& bitmap = fakes::Bitmap();
        bitmap.SetRgba(row.w, row.h);
        bitmap.info.stride = row.stride;
        bitmap.info.format = row.format;
        EXPECT_EQ(Decode(1, 1, 7, 4), KA_OK);
        EXPECT_EQ(EventsStartingWith("reg:"), std::vector<std::string>{row.event});
    }
    EXPECT_TRUE(log.Lines().empty()) << "a region that decodes writes no line";
}

TEST_F(RegionNativesTest, ABitmapThatCannotTakeTheRegionIsRefusedUnlocked) {
    fakes::FakeBitmapLayer& bitmap = fakes::Bitmap();
    bitmap.SetRgba(8, 4);
    // Eight RGBA pixels need 32 bytes, so this stride is one byte short. SetRgba is called again
    // before each following case to put the layout back.
    bitmap.info.stride = 31;  // shorter than a row
    EXPECT_EQ(Decode(0, 0, 8, 4), 8);
    bitmap.SetRgba(8, 4);
    bitmap.info.format = 8;  // ALPHA_8
    EXPECT_EQ(Decode(0, 0, 8, 4), 8);
    bitmap.SetRgba(8, 4);
    bitmap.lockResult = -1;
    EXPECT_EQ(Decode(0, 0, 8, 4), 8);
    EXPECT_EQ(bitmap.unlockCalls, 0);
    EXPECT_TRUE(EventsStartingWith("reg:DecodeRegion").empty());
    EXPECT_EQ(log.LinesTagged(kTag).size(), 3u);
    // A region outside the image: refused before the bitmap is read.
    bitmap.SetRgba(8, 4);
    // The right edge 9 exceeds the image width of 8. An unchanged count of info calls shows that
    // the bounds are checked before the bitmap layer is asked anything.
    const int infoCalls = bitmap.getInfoCalls;
    EXPECT_EQ(Decode(0, 0, 9, 4), KA_INVALID_PARAM);
    EXPECT_EQ(bitmap.getInfoCalls, infoCalls);
    // A zero handle touches nothing.
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_DecodeRegionC(
                  env(), nullptr, 0, 0, 0, 1, 1, 1, 0, jni.NewOpaqueObject()),
              KA_NOT_EXECUTE);
}

TEST_F(RegionNativesTest, TheSignalsFlagReachesTheLibraryAndACancelWritesNoLine) {
    fakes::Bitmap().SetRgba(8, 4);
    const jlong flag = Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_CreateC(env(), nullptr);
    ASSERT_NE(flag, 0);
    EXPECT_EQ(Decode(0, 0, 8, 4, flag), KA_OK);
    EXPECT_FALSE(Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_IsRaisedC(env(), nullptr, flag));
    // The same handle is used before and after raising, so the change from KA_OK to KA_CANCELLED
    // comes from the flag alone. The flag is destroyed last because the decodes read it through
    // this handle.
    Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_RaiseC(env(), nullptr, flag);
    EXPECT_TRUE(Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_IsRaisedC(env(), nullptr, flag));
    EXPECT_EQ(Decode(0, 0, 8, 4, flag), KA_CANCELLED);
    EXPECT_TRUE(log.Lines().empty()) << "a cancel is the caller's wish, not a failure";
    Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_DestroyC(env(), nullptr, flag);
}

TEST_F(RegionNativesTest, SizeAndMemoryComeFromTheLibrary) {
    jintArray size = jni.NewIntArray(2, -7);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_RegionSizeC(env(), nullptr, mRegion, 1,
                                                                        0, 4, 3, 1, size),
              KA_OK);
    // The size is right minus left by bottom minus top: 4 - 1 = 3 and 3 - 0 = 3. In the next call
    // the right edge 9 lies beyond the width of 8.
    EXPECT_EQ(jni.Ints(size), (std::vector<jint>{3, 3}));
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_RegionSizeC(env(), nullptr, mRegion, 0,
                                                                        0, 9, 3, 1, size),
              KA_INVALID_PARAM);
    // 100 and 12 are the fake library's figures; the natives hand them on unchanged.
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_HeldBytesC(env(), nullptr, mRegion), 100);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaRegionDecoder_IndexBytesC(env(), nullptr, mRegion), 12);
}

TEST(LogSwitchTest, LinesBelowTheMinimumAreNotWritten) {
    LogCapture log;
    // The natives take no object and run here with a null env, so the minimum belongs to the whole
    // process. It has to be set back to 0 before the test ends, or later tests would lose their
    // lines.
    Java_com_qumbra_dtw_KaImageJI_KaImageLog_SetMinPriorityC(nullptr, nullptr, ANDROID_LOG_ERROR);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLog_GetMinPriorityC(nullptr, nullptr),
              ANDROID_LOG_ERROR);
    { CKaAutoLog scope("path", 1, "fn"); }  // INFO: dropped
    kadebug::Print(ANDROID_LOG_WARN, "tag", "%s", "dropped");
    kadebug::Print(ANDROID_LOG_ERROR, "tag", "kept %d", 6);
    Java_com_qumbra_dtw_KaImageJI_KaImageLog_SetMinPriorityC(nullptr, nullptr, ANDROID_LOG_SILENT);
    kadebug::Print(ANDROID_LOG_FATAL, "tag", "%s", "dropped too");
    Java_com_qumbra_dtw_KaImageJI_KaImageLog_SetMinPriorityC(nullptr, nullptr, 0);
    { CKaAutoLog scope("path", 2, "fn"); }  // every line again
    // One line from the ERROR print and two, in and out, from the last scope. ANDROID_LOG_SILENT
    // ranks above FATAL, so under it even the fatal line is dropped.
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[0].message, "kept 6");
    EXPECT_EQ(log.Lines()[1].message, "path, line:2, fn in");
}

}  // namespace
