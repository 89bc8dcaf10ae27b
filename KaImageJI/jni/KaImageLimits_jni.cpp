// Natives of KaImageLimits: the library's limits, read and set as a whole.
#include "com_qumbra_dtw_KaImageJI_KaImageLimits.h"

#include "KaLimits.h"
#include "KaMemory.h"

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMaxPixelsC(JNIEnv*, jclass) {
    return static_cast<jlong>(KaGetLimits().nMaxPixels);
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMemoryBudgetC(JNIEnv*, jclass) {
    return static_cast<jlong>(KaGetLimits().nMemoryBudget);
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLimits_GetMaxScansC(JNIEnv*, jclass) {
    return static_cast<jint>(KaGetLimits().nMaxScans);
}

// The library's result code: 0, or KA_INVALID_PARAM with nothing changed.
extern "C" JNIEXPORT jint JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLimits_SetLimitsC(JNIEnv*, jclass, jlong nMaxPixels,
                                                       jlong nMemoryBudget, jint nMaxScans) {
    const KaLimits limits{static_cast<int64_t>(nMaxPixels), static_cast<int64_t>(nMemoryBudget),
                          static_cast<int32_t>(nMaxScans)};
    return KaSetLimits(limits);
}

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_KaImageLimits_TrimMemoryC(JNIEnv*, jclass) {
    KaTrimMemory();
}
