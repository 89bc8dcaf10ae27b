// Natives of KaImageLog: the library's log minimum (KaLog.h), which the
// bridge's trace unit reads before each line. Nothing is kept here.
#include "com_qumbra_dtw_KaImageJI_KaImageLog.h"

#include "KaLog.h"

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLog_SetMinPriorityC(JNIEnv*, jclass, jint priority) {
    KaSetLogMinPriority(priority);
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLog_GetMinPriorityC(JNIEnv*, jclass) {
    return KaGetLogMinPriority();
}
