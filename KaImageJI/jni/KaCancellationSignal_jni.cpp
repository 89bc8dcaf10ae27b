// Natives of KaCancellationSignal: the library's cancel flag, owned by the
// signal's handle. Raising it takes no lock; calls poll it themselves.
#include "com_qumbra_dtw_KaImageJI_KaCancellationSignal.h"

#include "KaCancel.h"
#include "KaJniUtil.h"

// The returned jlong is the flag's only owner on this side: no native here keeps a copy, so Java
// must hold it and hand it to DestroyC to release the flag.
extern "C" JNIEXPORT jlong JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_CreateC(JNIEnv*, jclass) {
    return kajni::ToHandle(KaCancelCreate());
}

// DecodeBitmapC takes the same handle as hCancel and passes the raw pointer on, so the signal must
// stay undestroyed until each such decode has returned.
extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_DestroyC(JNIEnv*, jclass, jlong hCancel) {
    KaCancelDestroy(kajni::FromHandle<KaCancel>(hCancel));
}

extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_RaiseC(JNIEnv*, jclass, jlong hCancel) {
    KaCancelRaise(kajni::FromHandle<KaCancel>(hCancel));
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_IsRaisedC(JNIEnv*, jclass, jlong hCancel) {
    return KaCancelIsRaised(kajni::FromHandle<KaCancel>(hCancel)) ? JNI_TRUE : JNI_FALSE;
}

// nPoll goes to the library unchanged, with no range check here.
extern "C" JNIEXPORT void JNICALL
Java_com_qumbra_dtw_KaImageJI_KaCancellationSignal_RaiseAtPollC(JNIEnv*, jclass, jlong hCancel,
                                                                jint nPoll) {
    KaCancelRaiseAtPoll(kajni::FromHandle<KaCancel>(hCancel), nPoll);
}
