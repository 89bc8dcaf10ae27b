// Bench-only JNI library: the native sides of the comparisons, called from
// the same JVM as the bridge so that both sides are measured in one run.
// Each reference holds its own copy of the input and preallocated outputs,
// so a native call costs the codec's work and nothing the bridge would add.
#include <android/log.h>
#include <jni.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "CKaImgTransformer.h"
#include "IKaImgDecoder.h"
#include "trace/KaDebug.h"

namespace {

// One JPEG and the codec state of every native side that works on it.
struct JpegRef {
    unsigned char* pJpeg = nullptr;
    unsigned long nJpegLen = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nSubsamp = 0;
    tjhandle hDec = nullptr;
    tjhandle hEnc = nullptr;
    tjhandle hXform = nullptr;
    unsigned char* pEncoded = nullptr;  // encoder output, sized for the worst case
    unsigned long nEncodedCap = 0;
    unsigned char* pRotated = nullptr;  // transform output, likewise
    unsigned long nRotatedCap = 0;
};

void FreeRef(JpegRef* pRef) {
    if (pRef == nullptr) return;
    if (pRef->hDec) tjDestroy(pRef->hDec);
    if (pRef->hEnc) tjDestroy(pRef->hEnc);
    if (pRef->hXform) tjDestroy(pRef->hXform);
    tjFree(pRef->pEncoded);
    tjFree(pRef->pRotated);
    free(pRef->pJpeg);
    delete pRef;
}

JpegRef* RefOf(jlong handle) {
    return reinterpret_cast<JpegRef*>(static_cast<intptr_t>(handle));
}

unsigned char* Address(JNIEnv* env, jobject buffer, jlong nNeeded) {
    if (buffer == nullptr) return nullptr;
    if (env->GetDirectBufferCapacity(buffer) < nNeeded) return nullptr;
    return static_cast<unsigned char*>(env->GetDirectBufferAddress(buffer));
}

// A logger that costs what a real sink costs, one write per line, without
// flooding the console: lines go to /dev/null and are counted.
int gNullFd = -1;
std::atomic<long long> gLines{0};

void NullLogger(const struct __android_logger_data*, const char* pMessage) {
    gLines.fetch_add(1, std::memory_order_relaxed);
    if (gNullFd >= 0 && pMessage != nullptr) {
        ssize_t ignored = write(gNullFd, pMessage, strlen(pMessage));
        (void)ignored;
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_installNullLogger(JNIEnv*,
                                                                                      jclass) {
    if (gNullFd < 0) gNullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    __android_log_set_logger(NullLogger);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_loggedLines(JNIEnv*,
                                                                                 jclass) {
    return gLines.load();
}

JNIEXPORT jlong JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_openJpeg(JNIEnv* env, jclass,
                                                                              jbyteArray jpeg) {
    const jsize nLen = jpeg ? env->GetArrayLength(jpeg) : 0;
    if (nLen <= 0) return 0;
    JpegRef* pRef = new JpegRef;
    pRef->pJpeg = static_cast<unsigned char*>(malloc(nLen));
    pRef->nJpegLen = static_cast<unsigned long>(nLen);
    pRef->hDec = tjInitDecompress();
    pRef->hEnc = tjInitCompress();
    pRef->hXform = tjInitTransform();
    int colorspace = 0;
    if (pRef->pJpeg == nullptr || !pRef->hDec || !pRef->hEnc || !pRef->hXform) {
        FreeRef(pRef);
        return 0;
    }
    env->GetByteArrayRegion(jpeg, 0, nLen, reinterpret_cast<jbyte*>(pRef->pJpeg));
    if (tjDecompressHeader3(pRef->hDec, pRef->pJpeg, pRef->nJpegLen, &pRef->nWidth,
                            &pRef->nHeight, &pRef->nSubsamp, &colorspace) != 0) {
        FreeRef(pRef);
        return 0;
    }
    pRef->nEncodedCap = tjBufSize(pRef->nWidth, pRef->nHeight, TJSAMP_420);
    pRef->nRotatedCap = tjBufSize(pRef->nHeight, pRef->nWidth, pRef->nSubsamp);
    pRef->pEncoded = tjAlloc(static_cast<int>(pRef->nEncodedCap));
    pRef->pRotated = tjAlloc(static_cast<int>(pRef->nRotatedCap));
    if (pRef->pEncoded == nullptr || pRef->pRotated == nullptr) {
        FreeRef(pRef);
        return 0;
    }
    // Fault the output pages in now, as a long-running native app would have.
    memset(pRef->pEncoded, 0, pRef->nEncodedCap);
    memset(pRef->pRotated, 0, pRef->nRotatedCap);
    return static_cast<jlong>(reinterpret_cast<intptr_t>(pRef));
}

JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_closeJpeg(JNIEnv*, jclass,
                                                                              jlong handle) {
    FreeRef(RefOf(handle));
}

JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_width(JNIEnv*, jclass,
                                                                          jlong handle) {
    return RefOf(handle)->nWidth;
}

JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_height(JNIEnv*, jclass,
                                                                           jlong handle) {
    return RefOf(handle)->nHeight;
}

// What a native app does to show a JPEG: read the header for the size, then
// decode into pixels it already holds; at full size when width is 0, else at
// the DCT scale that gives width x height.
JNIEXPORT jboolean JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_decodeAt(
    JNIEnv* env, jclass, jlong handle, jobject dst, jint pixelFormat, jint width, jint height) {
    JpegRef* pRef = RefOf(handle);
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(pRef->hDec, pRef->pJpeg, pRef->nJpegLen, &w, &h, &subsamp,
                            &colorspace) != 0) {
        return JNI_FALSE;
    }
    if (width > 0) {
        w = width;
        h = height;
    }
    if (pixelFormat < 0 || pixelFormat >= TJ_NUMPF) return JNI_FALSE;
    unsigned char* pDst = Address(env, dst, static_cast<jlong>(w) * h * tjPixelSize[pixelFormat]);
    if (pDst == nullptr) return JNI_FALSE;
    return tjDecompress2(pRef->hDec, pRef->pJpeg, pRef->nJpegLen, pDst, w, 0, h, pixelFormat,
                         0) == 0;
}

static jint EncodeRgba(JNIEnv* env, jlong handle, jobject src, jint w, jint h, jint quality,
                       int flags) {
    JpegRef* pRef = RefOf(handle);
    unsigned char* pSrc = Address(env, src, static_cast<jlong>(w) * h * 4);
    if (pSrc == nullptr || tjBufSize(w, h, TJSAMP_420) > pRef->nEncodedCap) return 0;
    unsigned long nSize = pRef->nEncodedCap;
    if (tjCompress2(pRef->hEnc, pSrc, w, 0, h, TJPF_RGBA, &pRef->pEncoded, &nSize, TJSAMP_420,
                    quality, TJFLAG_NOREALLOC | flags) != 0) {
        return 0;
    }
    return static_cast<jint>(nSize);
}

// Quality in the low byte, TurboJPEG's chroma subsampling 4:2:0: what the
// bridge's encoder does by default. Returns the JPEG's size, 0 on failure.
JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_encodeRgba(
    JNIEnv* env, jclass, jlong handle, jobject src, jint w, jint h, jint quality) {
    return EncodeRgba(env, handle, src, w, h, quality, 0);
}

// As encodeRgba, progressive: the encode that writes no restart markers.
JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_encodeRgbaProgressive(
    JNIEnv* env, jclass, jlong handle, jobject src, jint w, jint h, jint quality) {
    return EncodeRgba(env, handle, src, w, h, quality, TJFLAG_PROGRESSIVE);
}

// As encodeRgba, but into a worst-case buffer allocated for the call and
// freed after it, as the image library does for each EncodedData record.
JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_encodeRgbaFresh(
    JNIEnv* env, jclass, jlong handle, jobject src, jint w, jint h, jint quality) {
    JpegRef* pRef = RefOf(handle);
    unsigned char* pSrc = Address(env, src, static_cast<jlong>(w) * h * 4);
    if (pSrc == nullptr) return 0;
    unsigned long nSize = tjBufSize(w, h, TJSAMP_420);
    unsigned char* pJpeg = tjAlloc(static_cast<int>(nSize));
    if (pJpeg == nullptr) return 0;
    const int rc = tjCompress2(pRef->hEnc, pSrc, w, 0, h, TJPF_RGBA, &pJpeg, &nSize, TJSAMP_420,
                               quality, TJFLAG_NOREALLOC);
    tjFree(pJpeg);
    return rc == 0 ? static_cast<jint>(nSize) : 0;
}

// Lossless transform of the reference's own bytes; returns the output size.
JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_transform(JNIEnv*, jclass,
                                                                              jlong handle,
                                                                              jint op) {
    JpegRef* pRef = RefOf(handle);
    tjtransform xform;
    memset(&xform, 0, sizeof xform);
    xform.op = op;
    unsigned long nSize = pRef->nRotatedCap;
    if (tjTransform(pRef->hXform, pRef->pJpeg, pRef->nJpegLen, 1, &pRef->pRotated, &nSize, &xform,
                    TJFLAG_NOREALLOC) != 0) {
        return 0;
    }
    return static_cast<jint>(nSize);
}

// As transform, with what the image library does per call: a new TurboJPEG
// instance and a new output buffer of 1.25 x the input, freed afterwards.
JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_transformFresh(JNIEnv*,
                                                                                   jclass,
                                                                                   jlong handle,
                                                                                   jint op) {
    JpegRef* pRef = RefOf(handle);
    tjhandle hXform = tjInitTransform();
    if (hXform == nullptr) return 0;
    unsigned long nCap = pRef->nJpegLen + pRef->nJpegLen / 4 + 65536;
    unsigned char* pBuf = tjAlloc(static_cast<int>(nCap));
    unsigned char* pDst = pBuf;
    unsigned long nSize = nCap;
    tjtransform xform;
    memset(&xform, 0, sizeof xform);
    xform.op = op;
    const int rc = pBuf ? tjTransform(hXform, pRef->pJpeg, pRef->nJpegLen, 1, &pDst, &nSize,
                                      &xform, 0)
                        : -1;
    if (pDst != pBuf) tjFree(pDst);
    tjFree(pBuf);
    tjDestroy(hXform);
    return rc == 0 ? static_cast<jint>(nSize) : 0;
}

// The last transform's output, for checking it against the bridge's.
JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_lastTransform(
    JNIEnv* env, jclass, jlong handle, jint nSize) {
    JpegRef* pRef = RefOf(handle);
    jbyteArray out = env->NewByteArray(nSize);
    if (out != nullptr) {
        env->SetByteArrayRegion(out, 0, nSize, reinterpret_cast<jbyte*>(pRef->pRotated));
    }
    return out;
}

JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_copy(JNIEnv* env, jclass,
                                                                         jobject src, jobject dst,
                                                                         jint n) {
    unsigned char* pSrc = Address(env, src, n);
    unsigned char* pDst = Address(env, dst, n);
    if (pSrc && pDst) memcpy(pDst, pSrc, static_cast<size_t>(n));
}

// The image library's mirror called natively: the bridge's mirror minus JNI.
JNIEXPORT jint JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_mirror(
    JNIEnv* env, jclass, jobject src, jobject dst, jint w, jint h, jint direction) {
    const int64_t nFrame = CKaImgTransformer::FrameSize(w, h);
    unsigned char* pSrc = Address(env, src, nFrame);
    unsigned char* pDst = Address(env, dst, nFrame);
    if (pSrc == nullptr || pDst == nullptr) return KA_INVALID_PARAM;
    CKaImgTransformer transformer;
    return transformer.MirrorYUVBuffer(pSrc, w, h, static_cast<MirrorDirection>(direction), pDst);
}

// Three calls that take a byte array, to take a traced call apart: nothing;
// a trace scope alone (the bridge's own entry and exit lines); and what the
// bridge's IsJpegBufferC does without its scope (pin, check, unpin).
JNIEXPORT jboolean JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_empty(JNIEnv*, jclass,
                                                                              jbyteArray) {
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_tracedEmpty(JNIEnv*,
                                                                                    jclass,
                                                                                    jbyteArray) {
    // The bridge's source path, and a name as long as the bridge's own.
    CKaAutoLog scope("KaImageJI/jni/KaImageDecoder_jni", __LINE__,
                     "Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_IsJpegBufferC");
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_untracedIsJpeg(
    JNIEnv* env, jclass, jbyteArray data) {
    if (data == nullptr) return JNI_FALSE;
    const jsize nLen = env->GetArrayLength(data);
    jbyte* pData = env->GetByteArrayElements(data, nullptr);
    if (pData == nullptr) return JNI_FALSE;
    const bool isJpeg = IKaImgDecoder::IsJpegBuffer(pData, nLen);
    env->ReleaseByteArrayElements(data, pData, JNI_ABORT);
    return isJpeg ? JNI_TRUE : JNI_FALSE;
}

// Pinning as the bridge does it, and as it could be done: GetByteArrayElements
// copies on HotSpot (and copies back on mode 0); the critical variant does not.
JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_pinElements(
    JNIEnv* env, jclass, jbyteArray data, jboolean writeBack) {
    jbyte* pData = env->GetByteArrayElements(data, nullptr);
    if (pData == nullptr) return;
    pData[0] = pData[0];  // touch it, as a decoder would
    env->ReleaseByteArrayElements(data, pData, writeBack ? 0 : JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_pinCritical(
    JNIEnv* env, jclass, jbyteArray data, jboolean writeBack) {
    void* pData = env->GetPrimitiveArrayCritical(data, nullptr);
    if (pData == nullptr) return;
    static_cast<jbyte*>(pData)[0] = static_cast<jbyte*>(pData)[0];
    env->ReleasePrimitiveArrayCritical(data, pData, writeBack ? 0 : JNI_ABORT);
}

// The VM's own block copy out of an array, into memory the caller holds.
JNIEXPORT void JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_copyRegion(
    JNIEnv* env, jclass, jbyteArray data, jobject dst) {
    const jsize nLen = env->GetArrayLength(data);
    jbyte* pDst = reinterpret_cast<jbyte*>(Address(env, dst, nLen));
    if (pDst != nullptr) env->GetByteArrayRegion(data, 0, nLen, pDst);
}

JNIEXPORT jboolean JNICALL Java_com_qumbra_dtw_KaImageJI_bench_NativeRef_isCopy(JNIEnv* env,
                                                                               jclass,
                                                                               jbyteArray data) {
    jboolean isCopy = JNI_FALSE;
    jbyte* pData = env->GetByteArrayElements(data, &isCopy);
    if (pData != nullptr) env->ReleaseByteArrayElements(data, pData, JNI_ABORT);
    return isCopy;
}

}  // extern "C"
