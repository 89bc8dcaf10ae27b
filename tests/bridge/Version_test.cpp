// CKaImageVersion.InitC against the fake JNIEnv.
#include "BridgeTest.h"
#include "com_qumbra_dtw_KaImageJI_CKaImageVersion.h"

namespace {

constexpr char kTag[] = "KaImageJI/jni/KaImageVersion_jni";
constexpr char kClass[] = "com/qumbra/dtw/KaImageJI/CKaImageVersion";
// All three tests expect exactly these two lines, since InitC logs on entry and on exit even when
// a lookup fails or the object is null.
const std::vector<LogLine> kTwoLines = {{kInfo, kTag, "KaImage InitC in"},
                                        {kInfo, kTag, "InitC out"}};

class VersionTest : public BridgeTest {};

TEST_F(VersionTest, SetsTheFiveNumbersInOrderAndLogsTwoLines) {
    jobject version = jni.NewInstance(kClass);
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageVersion_InitC(env(), version), 0);

    EXPECT_EQ(log.Lines(), kTwoLines);
    const std::vector<std::string> writes = EventsStartingWith("jni:SetIntField");
    // Comparing the whole list checks order and count together, so a sixth write or a swapped pair
    // fails too.
    EXPECT_EQ(writes, (std::vector<std::string>{
                          "jni:SetIntField frameworkVersion 1", "jni:SetIntField trunk_LvAPI 1",
                          "jni:SetIntField branch_LvAPI 0", "jni:SetIntField trunk_iterator 2",
                          "jni:SetIntField branch_iterator 0"}));
    // All five lookups come before the first write.
    EXPECT_LT(fakes::EventIndex("jni:GetFieldID branch_iterator I"),
              fakes::EventIndex("jni:SetIntField frameworkVersion 1"));
    EXPECT_EQ(jni.Calls().front(), JniFn::GetObjectClass);

    // A second call writes the same values again.
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageVersion_InitC(env(), version), 0);
    // Calls add up over both runs: five writes each, so 10.
    EXPECT_EQ(jni.CountOf(JniFn::SetIntField), 10);
    EXPECT_EQ(jni.IntField(version, "trunk_iterator"), 2);
}

TEST_F(VersionTest, AClassLackingAFieldGetsNoneAndTheErrorStaysPending) {
    // branch_LvAPI is the one left out. The class is redefined before NewInstance, so the object
    // belongs to the reduced class.
    jni.DefineClass(kClass, {"frameworkVersion", "trunk_LvAPI", "trunk_iterator", "branch_iterator"});
    jobject version = jni.NewInstance(kClass);

    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageVersion_InitC(env(), version), 0);

    EXPECT_EQ(log.Lines(), kTwoLines);
    EXPECT_EQ(jni.CountOf(JniFn::SetIntField), 0);
    // frameworkVersion and trunk_LvAPI are found and branch_LvAPI fails, which makes three.
    EXPECT_EQ(jni.CountOf(JniFn::GetFieldID), 3) << "no lookup after the one that failed";
    // Most JNI functions must not be called while an exception is pending, so the failed lookup
    // has to be the last call.
    EXPECT_EQ(jni.Calls().back(), JniFn::GetFieldID);
    EXPECT_EQ(jni.PendingException(), "java/lang/NoSuchFieldError");
    // Even a field whose lookup succeeded stays unwritten.
    EXPECT_FALSE(jni.HasIntField(version, "frameworkVersion"));
}

TEST_F(VersionTest, NullObjectCallsNothing) {
    EXPECT_EQ(Java_com_qumbra_dtw_KaImageJI_CKaImageVersion_InitC(env(), nullptr), 0);
    EXPECT_EQ(log.Lines(), kTwoLines);
    EXPECT_TRUE(jni.Calls().empty());
}

}  // namespace
