// The KaJpegTransforms native against the fake JNIEnv and the scripted JPEG
// transformer: one transformer for the call, its output copied once, the
// result code in the status, and no log line on any path.
#include <vector>

#include "BridgeTest.h"
#include "FakeTransformers.h"
#include "com_qumbra_dtw_KaImageJI_KaJpegTransforms.h"

namespace {

using fakes::JpegTransformer;
using Bytes = std::vector<uint8_t>;

class JpegTransformsTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        fakes::ResetTransformers();
    }
    void TearDown() override {
        EXPECT_EQ(JpegTransformer().constructed, JpegTransformer().destroyed);
        EXPECT_TRUE(log.Lines().empty()) << "the typed layer writes no line";
        EXPECT_FALSE(jni.ExceptionPending()) << jni.PendingException();
        BridgeTest::TearDown();
    }
    // The status starts at -7, a value no test here expects, so a native that never writes it
    // fails the comparison with the wanted code.
    jintArray Status() { return jni.NewIntArray(std::vector<jint>{-7}); }
    jbyteArray Transform(jbyteArray src, jint param, jintArray status) {
        return Java_com_qumbra_dtw_KaImageJI_KaJpegTransforms_TransformC(env(), nullptr, src,
                                                                           param, status);
    }
};

TEST_F(JpegTransformsTest, TheOutputIsCopiedAndTheTransformerGoesWithTheCall) {
    JpegTransformer().output = {0xFF, 0xD8, 7, 7, 0xFF, 0xD9};
    jintArray status = Status();
    const Bytes src = {0xFF, 0xD8, 1, 2, 3};
    // The parameter is 5 + 256 = 261. A bit set above the low byte shows that the jint reaches the
    // transformer whole.
    jbyteArray out = Transform(jni.NewArray(src), 5 | (1 << 8), status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(jni.Bytes(out), JpegTransformer().output);
    EXPECT_EQ(JpegTransformer().srcSeen, src);
    EXPECT_EQ(JpegTransformer().param, 5 | (1 << 8));
    EXPECT_EQ(JpegTransformer().width, 0);
    EXPECT_EQ(JpegTransformer().height, 0);
    EXPECT_EQ(JpegTransformer().constructed, 1);
    EXPECT_EQ(JpegTransformer().destroyed, 1);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OK});
    // JNI_ABORT drops the pinned elements without copying them back, which suits a source that is
    // only read.
    EXPECT_EQ(jni.Releases().back().mode, JNI_ABORT);
}

TEST_F(JpegTransformsTest, FailuresGiveNullAndTheCode) {
    struct Case {
        const char* name;
        int result;
        bool empty;
        jint code;
    };
    // In the third row the transformer reports KA_OK but its output stays empty; the native must
    // then answer KA_NOT_EXECUTE instead of passing KA_OK on with no array.
    for (const Case& c : {Case{"refused", KA_INVALID_FILE, false, KA_INVALID_FILE},
                          Case{"over the budget", KA_OUT_OF_MEMORY, false, KA_OUT_OF_MEMORY},
                          Case{"nothing made", KA_OK, true, KA_NOT_EXECUTE}}) {
        SCOPED_TRACE(c.name);
        // Without this reset the {1, 2} set for the second row would still be there in the third,
        // which needs an empty output.
        fakes::ResetTransformers();
        JpegTransformer().result = c.result;
        // The failing rows get output too, so a null result shows that the code decides, not a
        // lack of bytes.
        if (!c.empty) JpegTransformer().output = {1, 2};
        jintArray status = Status();
        EXPECT_EQ(Transform(jni.NewArray({0xFF, 0xD8}), 1, status), nullptr);
        EXPECT_EQ(jni.Ints(status), std::vector<jint>{c.code});
    }
    // The calls below share one status array. Each wants a different code from the call before it,
    // so a leftover value cannot pass.
    jintArray status = Status();
    EXPECT_EQ(Transform(nullptr, 1, status), nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_INVALID_PARAM});
    EXPECT_EQ(Transform(jni.NewArray(Bytes{}), 1, status), nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_INVALID_FILE});
    fakes::ResetTransformers();
    jni.FailCall(JniFn::GetByteArrayElements);
    EXPECT_EQ(Transform(jni.NewArray({0xFF, 0xD8}), 1, status), nullptr);
    EXPECT_EQ(jni.Ints(status), std::vector<jint>{KA_OUT_OF_MEMORY});
    // The pin fails before the transformer is reached, so it must not have been run.
    EXPECT_EQ(JpegTransformer().calls, 0);
}

}  // namespace
