// KaImageLimits' natives against the fake JNIEnv and the fake limits.
#include "BridgeTest.h"
#include "KaImageDefs.h"
#include "com_qumbra_dtw_KaImageJI_KaImageLimits.h"

namespace {

class LimitsNativesTest : public BridgeTest {};

// Values cross as they are, 64-bit budgets above 2 GB included; a refused
// set changes nothing. No JNI call, no line.
TEST_F(LimitsNativesTest, SetAndGetPassValuesThroughUnchanged) {
    const jlong big = jlong{3} << 30;
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_SetLimitsC(env(), nullptr, 1234, big, 7),
              0);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMaxPixelsC(env(), nullptr), 1234);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMemoryBudgetC(env(), nullptr), big);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMaxScansC(env(), nullptr), 7);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_SetLimitsC(env(), nullptr, 0, big, 7),
              KA_INVALID_PARAM);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMaxPixelsC(env(), nullptr), 1234);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageLimits_SetLimitsC(
                  env(), nullptr, kKaMaxPixels, kKaDefaultMemoryBudget, kKaDefaultMaxScans),
              0);
    EXPECT_TRUE(jni.Calls().empty());
    EXPECT_TRUE(log.Lines().empty());
}

// trimMemory() is the library's trim, and nothing else.
TEST_F(LimitsNativesTest, TrimMemoryTrimsTheLibrarysCache) {
    fakes::ClearEvents();
    Java_com_qumbra_dtw_KaImageJI_KaImageLimits_TrimMemoryC(env(), nullptr);
    EXPECT_EQ(fakes::Events(), std::vector<std::string>{"mem:Trim"});
    EXPECT_TRUE(jni.Calls().empty());
}

}  // namespace
