// Natives of KaExif: stateless, each takes the bytes it works on. The Java
// class keeps the TIFF block between calls, so no native object outlives a
// call. No trace scope: the EXIF calls are many and small, as CKaJpegHead's.
// Failures come back as null with a KaExifTagResult in status[0]; nothing
// here raises an exception.
#include "com_qumbra_dtw_KaImageJI_KaExif.h"

#include <string>
#include <vector>

#include "KaExifTags.h"
#include "KaJniUtil.h"

namespace {

// status[0] = the result, status[1] = the index of the edit refused.
void SetStatus(JNIEnv* env, jintArray status, int result, int failed = -1) {
    // Room for both values is checked first, because SetIntArrayRegion past the end would raise
    // ArrayIndexOutOfBoundsException. Without a fitting array the caller learns of a failure only
    // from the null result.
    if (status == nullptr || env->GetArrayLength(status) < 2) return;
    const jint values[2] = {result, failed};
    env->SetIntArrayRegion(status, 0, 2, values);
}

// Reads string i of array into out; false when it is null (or fails).
bool StringAt(JNIEnv* env, jobjectArray array, jsize i, std::string* out) {
    // i must lie inside the array, or this raises; EditC's loop bound sees to that.
    jstring s = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    if (s == nullptr) return false;
    bool ok = false;
    {
        // The inner block releases the characters while s is still a valid reference;
        // DeleteLocalRef must come after it.
        kajni::ScopedUtfChars chars(env, s);
        if (chars) {
            out->assign(chars.c_str());
            ok = true;
        }
    }
    env->DeleteLocalRef(s);  // one reference at a time, however many edits
    return ok;
}

// The result bytes in a new Java array, then given back to the library.
jbyteArray TakeResult(JNIEnv* env, uint8_t* pOut, size_t nOut, jintArray status) {
    // Copy first, then free: the free runs even when no array could be made, so pOut does not
    // leak. Callers must not touch pOut afterwards.
    jbyteArray array = kajni::NewByteArrayFrom(env, pOut, static_cast<jint>(nOut));
    KaExifFree(pOut);
    if (array != nullptr) SetStatus(env, status, KA_EXIF_OK);  // else OutOfMemoryError is pending
    return array;
}

}  // namespace

// There is no status array here, so a null input, a failed pin and a JPEG in which no TIFF block
// is found all look the same to Java: null.
extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaExif_ReadExifC(
    JNIEnv* env, jclass, jbyteArray arrayJpeg) {
    if (arrayJpeg == nullptr) return nullptr;
    const jsize nJpeg = env->GetArrayLength(arrayJpeg);
    kajni::ScopedByteArrayRO jpeg(env, arrayJpeg);
    if (!jpeg) return nullptr;
    uint32_t offset = 0, length = 0;
    if (KaExifFindTiff(jpeg.bytes(), static_cast<size_t>(nJpeg), &offset, &length) != KA_EXIF_OK) {
        return nullptr;
    }
    // offset counts from the start of the JPEG, and the copy is made while the pin still holds.
    // With offset 30 and length 500, bytes 30 to 529 become a 500-byte array.
    return kajni::NewByteArrayFrom(env, jpeg.bytes() + offset, static_cast<jint>(length));
}

// The text goes back as raw bytes and not as a jstring, so no character set is assumed here; Java
// has to decode it.
extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaExif_GetAttributeC(
    JNIEnv* env, jclass, jbyteArray arrayTiff, jstring tag) {
    if (arrayTiff == nullptr || tag == nullptr) return nullptr;
    const jsize nTiff = env->GetArrayLength(arrayTiff);
    kajni::ScopedUtfChars name(env, tag);
    if (!name) return nullptr;
    kajni::ScopedByteArrayRO tiff(env, arrayTiff);
    if (!tiff) return nullptr;
    char* pText = nullptr;
    // A success without text is treated like a missing tag, which also keeps the length count
    // below off a null pointer.
    if (KaExifGetTag(tiff.bytes(), static_cast<uint32_t>(nTiff), name.c_str(), &pText) != KA_EXIF_OK ||
        pText == nullptr) {
        return nullptr;
    }
    // The count stops at the terminating zero and leaves it out: "abc" gives an array of 3 bytes.
    jbyteArray text = kajni::NewByteArrayFrom(env, pText, static_cast<jint>(std::char_traits<char>::length(pText)));
    KaExifFree(pText);
    return text;
}

// Works in three stages: copy all strings out of Java, edit with only the TIFF array pinned, then
// build the result once that pin is gone.
extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaExif_EditC(
    JNIEnv* env, jclass, jbyteArray arrayTiff, jobjectArray tags, jobjectArray values, jintArray status) {
    if (tags == nullptr || values == nullptr || env->GetArrayLength(tags) != env->GetArrayLength(values)) {
        SetStatus(env, status, KA_EXIF_BAD_VALUE);
        return nullptr;
    }
    const jsize nEdits = env->GetArrayLength(tags);
    // Copied out first, so no string stays pinned or referenced during the edit.
    std::vector<std::string> names(static_cast<size_t>(nEdits)), texts(static_cast<size_t>(nEdits));
    // edits holds c_str() pointers into names and texts, so those vectors get their full size up
    // front and must not grow: a reallocation would leave the pointers dangling.
    std::vector<KaExifTagEdit> edits(static_cast<size_t>(nEdits));
    for (jsize i = 0; i < nEdits; ++i) {
        const size_t k = static_cast<size_t>(i);
        // The first null name ends the call before anything is edited. For tags {a, null, c},
        // status becomes {KA_EXIF_UNKNOWN_TAG, 1}.
        if (!StringAt(env, tags, i, &names[k])) {
            // A null name is refused; an exception pending (no memory) goes up as it is.
            if (!env->ExceptionCheck()) SetStatus(env, status, KA_EXIF_UNKNOWN_TAG, i);
            return nullptr;
        }
        const bool hasValue = StringAt(env, values, i, &texts[k]);
        // StringAt returns false both for a null value and for a failed read. Only the pending
        // exception tells them apart; without this check a failed read would go on as a null
        // value.
        if (env->ExceptionCheck()) return nullptr;
        // A null value reaches the library as nullptr, distinct from an empty string.
        edits[k] = {names[k].c_str(), hasValue ? texts[k].c_str() : nullptr};
    }
    // A null TIFF block is not refused here, unlike in SetThumbnailC: it counts as length 0 and
    // the edit still runs.
    const jsize nTiff = arrayTiff != nullptr ? env->GetArrayLength(arrayTiff) : 0;
    uint8_t* pOut = nullptr;
    uint32_t nOut = 0;
    int failed = -1;
    int rc = KA_EXIF_OK;
    {
        kajni::ScopedByteArrayRO tiff(env, arrayTiff);
        if (arrayTiff != nullptr && !tiff) return nullptr;
        rc = KaExifEditTags(tiff.bytes(), static_cast<uint32_t>(nTiff), edits.data(), nEdits, &pOut,
                            &nOut, &failed);
    }
    if (rc != KA_EXIF_OK) {
        // failed is the index the library set, or still -1 if it named no edit.
        SetStatus(env, status, rc, failed);
        return nullptr;
    }
    return TakeResult(env, pOut, nOut, status);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaExif_SaveToC(
    JNIEnv* env, jclass, jbyteArray arrayJpeg, jbyteArray arrayTiff, jintArray status) {
    if (arrayJpeg == nullptr || arrayTiff == nullptr) {
        SetStatus(env, status, KA_EXIF_BAD_VALUE);
        return nullptr;
    }
    const jsize nJpeg = env->GetArrayLength(arrayJpeg);
    const jsize nTiff = env->GetArrayLength(arrayTiff);
    uint8_t* pOut = nullptr;
    size_t nOut = 0;
    int rc = KA_EXIF_OK;
    {
        kajni::ScopedByteArrayRO jpeg(env, arrayJpeg);
        if (!jpeg) return nullptr;
        kajni::ScopedByteArrayRO tiff(env, arrayTiff);
        if (!tiff) return nullptr;
        // Both inputs are pinned read-only; the rewritten JPEG arrives in pOut, a buffer of the
        // library's that TakeResult copies and frees after the pins are released.
        rc = KaExifWriteJpeg(jpeg.bytes(), static_cast<size_t>(nJpeg), tiff.bytes(),
                             static_cast<uint32_t>(nTiff), &pOut, &nOut);
    }
    if (rc != KA_EXIF_OK) {
        SetStatus(env, status, rc);
        return nullptr;
    }
    return TakeResult(env, pOut, nOut, status);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaExif_GetThumbnailC(
    JNIEnv* env, jclass, jbyteArray arrayTiff) {
    if (arrayTiff == nullptr) return nullptr;
    const jsize nTiff = env->GetArrayLength(arrayTiff);
    kajni::ScopedByteArrayRO tiff(env, arrayTiff);
    if (!tiff) return nullptr;
    uint32_t offset = 0, length = 0;
    // The offset counts from the start of the TIFF block, not of the JPEG. A thumbnail of length 0
    // counts as none, so Java gets null and not an empty array.
    if (KaExifFindThumbnail(tiff.bytes(), static_cast<uint32_t>(nTiff), &offset, &length) !=
            KA_EXIF_OK ||
        length == 0) {
        return nullptr;
    }
    return kajni::NewByteArrayFrom(env, tiff.bytes() + offset, static_cast<jint>(length));
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_qumbra_dtw_KaImageJI_KaExif_SetThumbnailC(
    JNIEnv* env, jclass, jbyteArray arrayTiff, jbyteArray arrayThumb, jintArray status) {
    if (arrayTiff == nullptr) {
        SetStatus(env, status, KA_EXIF_BAD_VALUE);
        return nullptr;
    }
    const jsize nTiff = env->GetArrayLength(arrayTiff);
    const jsize nThumb = arrayThumb != nullptr ? env->GetArrayLength(arrayThumb) : 0;
    uint8_t* pOut = nullptr;
    uint32_t nOut = 0;
    // Starting from this code lets a failed pin skip the library call and still report lack of
    // memory through the common check below.
    int rc = KA_EXIF_NO_MEMORY;
    {
        kajni::ScopedByteArrayRO tiff(env, arrayTiff);
        kajni::ScopedByteArrayRO thumb(env, arrayThumb);
        // A null arrayThumb is valid input, passed on as nullptr with length 0. Testing it first
        // keeps it from being taken for a failed pin.
        if (tiff && (arrayThumb == nullptr || thumb)) {
            rc = KaExifSetThumbnail(tiff.bytes(), static_cast<uint32_t>(nTiff),
                                    arrayThumb != nullptr ? thumb.bytes() : nullptr,
                                    static_cast<uint32_t>(nThumb), &pOut, &nOut);
        }
    }
    if (rc != KA_EXIF_OK) {
        SetStatus(env, status, rc);
        return nullptr;
    }
    return TakeResult(env, pOut, nOut, status);
}
