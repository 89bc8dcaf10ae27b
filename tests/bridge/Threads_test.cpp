// KaImageThreads' natives against the fake JNIEnv: the count and the result
// pass through unchanged, with no JNI call and no log line.
#include "BridgeTest.h"
#include "FakeThreads.h"
#include "com_qumbra_dtw_KaImageJI_KaImageThreads.h"

namespace {

class ThreadsTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::Threads() = fakes::FakeThreads();
    }
};

TEST_F(ThreadsTest, SetPassesTheCountAndReturnsTheLibrarysCode) {
    for (int code : {0, 2}) {
        fakes::Threads().setResult = code;
        EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageThreads_SetThreadCountC(env(), nullptr, 7),
                  code);
        EXPECT_EQ(fakes::Threads().lastSet, 7);
    }
    EXPECT_EQ(fakes::Threads().setCalls, 2);
    EXPECT_TRUE(jni.Calls().empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ThreadsTest, GetReturnsTheLibrarysCount) {
    fakes::Threads().count = 5;
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_KaImageThreads_GetThreadCountC(env(), nullptr), 5);
    EXPECT_EQ(fakes::Threads().setCalls, 0);
    EXPECT_TRUE(jni.Calls().empty());
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
