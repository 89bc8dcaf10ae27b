// Desktop libjnigraphics: the three bitmap calls on the stand-in
// android.graphics.Bitmap, whose pixels live in a direct ByteBuffer.
#include <android/bitmap.h>

namespace {

// Fields of the stand-in class, looked up per call so nothing is cached
// across class loaders.
struct BitmapFields {
    jint width = 0;
    jint height = 0;
    jint rowBytes = 0;
    jint format = 0;
    // Starts as recycled, so a struct that was never filled in cannot pass for a usable bitmap.
    jboolean recycled = JNI_TRUE;
};

// On true the caller owns the local reference in pClass and must delete it; on false pClass and
// pOut are untouched, no reference is left behind and no lookup exception stays pending.
bool ReadFields(JNIEnv* env, jobject bitmap, jclass* pClass, BitmapFields* pOut) {
    jclass cls = env->FindClass("android/graphics/Bitmap");
    if (cls == nullptr) {
        env->ExceptionClear();
        return false;
    }
    if (!env->IsInstanceOf(bitmap, cls)) {
        env->DeleteLocalRef(cls);
        return false;
    }
    // Each lookup runs only if the one before it succeeded, because a failed GetFieldID leaves an
    // exception pending and JNI forbids further lookups until it is cleared. A null at the end
    // therefore stands for a failure at any step.
    jfieldID width = env->GetFieldID(cls, "mWidth", "I");
    jfieldID height = width ? env->GetFieldID(cls, "mHeight", "I") : nullptr;
    jfieldID rowBytes = height ? env->GetFieldID(cls, "mRowBytes", "I") : nullptr;
    jfieldID format = rowBytes ? env->GetFieldID(cls, "mNativeFormat", "I") : nullptr;
    jfieldID recycled = format ? env->GetFieldID(cls, "mRecycled", "Z") : nullptr;
    if (recycled == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(cls);
        return false;
    }
    pOut->width = env->GetIntField(bitmap, width);
    pOut->height = env->GetIntField(bitmap, height);
    pOut->rowBytes = env->GetIntField(bitmap, rowBytes);
    pOut->format = env->GetIntField(bitmap, format);
    pOut->recycled = env->GetBooleanField(bitmap, recycled);
    *pClass = cls;
    return true;
}

// Adds delta to the lock count; the count lets tests see every lock released.
bool AddLocks(JNIEnv* env, jobject bitmap, jclass cls, int delta) {
    jfieldID locks = env->GetFieldID(cls, "mLockCount", "I");
    if (locks == nullptr) {
        env->ExceptionClear();
        return false;
    }
    const jint now = env->GetIntField(bitmap, locks);
    // An unlock without a lock gives 0 - 1 = -1, so it is refused and the count stays at 0.
    if (now + delta < 0) return false;
    env->SetIntField(bitmap, locks, now + delta);
    return true;
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info) {
    if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jclass cls = nullptr;
    BitmapFields fields;
    if (!ReadFields(env, jbitmap, &cls, &fields)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    // The class served only the lookups; dropping it here covers both returns below.
    env->DeleteLocalRef(cls);
    if (fields.recycled) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    // A null info turns the call into a check that the bitmap is usable.
    if (info != nullptr) {
        info->width = static_cast<uint32_t>(fields.width);
        info->height = static_cast<uint32_t>(fields.height);
        info->stride = static_cast<uint32_t>(fields.rowBytes);
        info->format = fields.format;
        info->flags = 0;
    }
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addrPtr) {
    if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jclass cls = nullptr;
    BitmapFields fields;
    if (!ReadFields(env, jbitmap, &cls, &fields)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    int result = ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    // A recycled bitmap takes the same path as a missing field; clearing when no exception is
    // pending does nothing.
    jfieldID bufferField = fields.recycled ? nullptr
                           : env->GetFieldID(cls, "mBuffer", "Ljava/nio/ByteBuffer;");
    if (bufferField == nullptr) {
        env->ExceptionClear();
    } else {
        jobject buffer = env->GetObjectField(jbitmap, bufferField);
        // Null unless the buffer is direct, and then the lock fails.
        void* pixels = buffer ? env->GetDirectBufferAddress(buffer) : nullptr;
        if (buffer) env->DeleteLocalRef(buffer);
        // The count goes up before the address is handed out, so a failed lock leaves both the
        // count and addrPtr's target as they were.
        if (pixels != nullptr && AddLocks(env, jbitmap, cls, +1)) {
            if (addrPtr != nullptr) *addrPtr = pixels;
            result = ANDROID_BITMAP_RESULT_SUCCESS;
        }
    }
    env->DeleteLocalRef(cls);
    return result;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap) {
    if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jclass cls = nullptr;
    BitmapFields fields;
    // fields.recycled is not checked here, so a bitmap recycled while locked can still give its
    // lock back.
    if (!ReadFields(env, jbitmap, &cls, &fields)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    const bool ok = AddLocks(env, jbitmap, cls, -1);
    env->DeleteLocalRef(cls);
    return ok ? ANDROID_BITMAP_RESULT_SUCCESS : ANDROID_BITMAP_RESULT_BAD_PARAMETER;
}
