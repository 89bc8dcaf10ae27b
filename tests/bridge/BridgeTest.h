// Base fixture of the bridge unit tests: a fake JNIEnv, the captured log, a
// reset bitmap layer and event log, and at teardown the checks that hold for
// every native: no misuse of JNI, nothing left pinned, every lock released.
#ifndef KAIMAGE_TESTS_BRIDGE_BRIDGETEST_H
#define KAIMAGE_TESTS_BRIDGE_BRIDGETEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeBitmap.h"
#include "FakeJni.h"
#include "LogCapture.h"

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::ClearEvents();
        fakes::ResetBitmap();
        log.Clear();
    }

    void TearDown() override {
        EXPECT_TRUE(jni.Problems().empty()) << ::testing::PrintToString(jni.Problems());
        EXPECT_EQ(jni.OutstandingPins(), 0) << "arrays left pinned";
        EXPECT_EQ(jni.OutstandingCriticals(), 0) << "critical pins left";
        EXPECT_EQ(jni.OutstandingUtfChars(), 0) << "string characters not released";
        EXPECT_EQ(jni.OutstandingLocalRefs(), 0) << "local references not deleted";
        const fakes::FakeBitmapLayer& bitmap = fakes::Bitmap();
        const int locked = bitmap.lockResult == 0 ? bitmap.lockCalls : 0;
        if (bitmap.lockResult == 0) {
            EXPECT_EQ(bitmap.unlockCalls, locked) << "lock/unlock unbalanced";
        }
    }

    JNIEnv* env() { return jni.env(); }

    // Events whose text starts with prefix, in order ("jni:Release", "bitmap:").
    static std::vector<std::string> EventsStartingWith(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& e : fakes::Events()) {
            if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
        }
        return out;
    }

    FakeJni jni;
    LogCapture log;
};

#endif  // KAIMAGE_TESTS_BRIDGE_BRIDGETEST_H
