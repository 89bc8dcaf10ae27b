// Natives of KaImageThreads: the image library's thread count, passed through.
#include "com_qumbra_dtw_KaImageJI_KaImageThreads.h"

#include "KaImageThreads.h"

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaImageThreads_SetThreadCountC(
    JNIEnv*, jclass, jint nThreads) {
    return KaSetImageThreadCount(nThreads);
}

extern "C" JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_KaImageThreads_GetThreadCountC(
    JNIEnv*, jclass) {
    return KaGetImageThreadCount();
}
