/*
 * Mirrors NV21 frames left to right, top to bottom or both, by several interchangeable routes.
 * MirrorNV21 works out which axes flip, then either hands the frame to libyuv or picks a pair of
 * row reversers and runs luma and chroma through the same plane loop. The vertical flip is done by
 * choosing the source row, so the reversers deal with the horizontal one alone. On x86 one macro
 * generates the vector reversers, and a runtime CPU check decides whether they may be called.
 */
#include "transform/KaMirrorRows.h"

#include <libyuv/planar_functions.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define KA_MIRROR_X86 1
#endif

namespace kamirror {
namespace {

// Reverses n units of a row: bytes for Y, V/U pairs for chroma.
using RowFn = void (*)(const uint8_t* src, uint8_t* dst, int n);

// s starts one past the row and steps back before each read, so n = 0 touches nothing and a b c
// comes out as c b a.
void BytesScalar(const uint8_t* src, uint8_t* dst, int n) {
    const uint8_t* s = src + n;
    for (int i = 0; i < n; ++i) dst[i] = *--s;
}

// n counts pairs, so the row is 2 * n bytes. Only the order of the pairs is reversed: V0 U0 V1 U1
// becomes V1 U1 V0 U0, keeping V ahead of U as NV21 needs.
void PairsScalar(const uint8_t* src, uint8_t* dst, int n) {
    const uint8_t* s = src + 2 * n;
    for (int i = 0; i < n; ++i) {
        s -= 2;
        dst[2 * i] = s[0];
        dst[2 * i + 1] = s[1];
    }
}

#if KA_MIRROR_X86

// The target attribute allows intrinsics beyond the instruction set the file is built for. Being
// force-inlined, a helper can only be called from a function whose target includes its own; SSSE3
// includes SSE2, so those rows can share Load128 and Store128.
#define KA_TARGET(t) __attribute__((target(t), always_inline)) inline

KA_TARGET("sse2") __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KA_TARGET("sse2") void Store128(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
KA_TARGET("avx2") __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KA_TARGET("avx2") void Store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// SSE2 has no byte shuffle: reverse the 16-bit words, then swap the bytes
// inside each word.
KA_TARGET("sse2") __m128i ReversePairsSse2(__m128i v) {
    // Words 0 1 2 3 4 5 6 7 become 4 5 6 7 0 1 2 3 here; the next two lines reverse the low and
    // the high four, giving 7 6 5 4 3 2 1 0.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}
KA_TARGET("sse2") __m128i ReverseBytesSse2(__m128i v) {
    v = ReversePairsSse2(v);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
KA_TARGET("ssse3") __m128i ReverseBytesSsse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}
KA_TARGET("ssse3") __m128i ReversePairsSsse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}
// vpshufb works inside each 128-bit lane, so the lanes are swapped after.
KA_TARGET("avx2") __m256i ReverseBytesAvx2(__m256i v) {
    const __m256i m = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                       15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // With lanes A B, the shuffle gives reversed A, reversed B; picking quadwords 2 3 0 1 then
    // puts reversed B first, which completes the 32-byte reversal.
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, m), _MM_SHUFFLE(1, 0, 3, 2));
}
KA_TARGET("avx2") __m256i ReversePairsAvx2(__m256i v) {
    const __m256i m = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                       14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, m), _MM_SHUFFLE(1, 0, 3, 2));
}

// One vector row reverser: two vectors a step, then one, then a last vector
// that overlaps what is already written (src and dst never overlap, so the
// rewrite stores the same bytes). Rows shorter than a vector go scalar.
#define KA_MIRROR_ROW(name, TGT, VEC, W, LOAD, STORE, REVERSE, UNIT, SCALAR)  \
    __attribute__((target(TGT))) void name(const uint8_t* src, uint8_t* dst, int n) { \
        const int bytes = n * (UNIT);                                            \
        if (bytes < (W)) {                                                       \
            SCALAR(src, dst, n);                                                 \
            return;                                                              \
        }                                                                        \
        const uint8_t* end = src + bytes;                                        \
        int i = 0;                                                               \
        for (; i + 2 * (W) <= bytes; i += 2 * (W)) {                             \
            const VEC a = LOAD(end - i - (W));                                   \
            const VEC b = LOAD(end - i - 2 * (W));                               \
            STORE(dst + i, REVERSE(a));                                          \
            STORE(dst + i + (W), REVERSE(b));                                    \
        }                                                                        \
        if (i + (W) <= bytes) {                                                  \
            STORE(dst + i, REVERSE(LOAD(end - i - (W))));                        \
            i += (W);                                                            \
        }                                                                        \
        if (i < bytes) STORE(dst + bytes - (W), REVERSE(LOAD(src)));             \
    }

// For 50 bytes with W = 16 the loop runs once (i = 32), the single step brings i to 48, and the
// last store fills dst 34 to 49 from src 0 to 15. For pairs, bytes and W are both even, so no
// vector splits a pair. The AVX2 rows pass the SSSE3 ones as SCALAR, so 16 to 31 bytes still get
// vectors.
KA_MIRROR_ROW(BytesSse2, "sse2", __m128i, 16, Load128, Store128, ReverseBytesSse2, 1, BytesScalar)
KA_MIRROR_ROW(PairsSse2, "sse2", __m128i, 16, Load128, Store128, ReversePairsSse2, 2, PairsScalar)
KA_MIRROR_ROW(BytesSsse3, "ssse3", __m128i, 16, Load128, Store128, ReverseBytesSsse3, 1,
              BytesScalar)
KA_MIRROR_ROW(PairsSsse3, "ssse3", __m128i, 16, Load128, Store128, ReversePairsSsse3, 2,
              PairsScalar)
KA_MIRROR_ROW(BytesAvx2, "avx2", __m256i, 32, Load256, Store256, ReverseBytesAvx2, 1, BytesSsse3)
KA_MIRROR_ROW(PairsAvx2, "avx2", __m256i, 32, Load256, Store256, ReversePairsAvx2, 2, PairsSsse3)

#undef KA_MIRROR_ROW
#undef KA_TARGET

#endif  // KA_MIRROR_X86

struct Rows {
    RowFn bytes;
    RowFn pairs;
};

// PathAvailable is asked first because running a vector row on a CPU without its instructions
// would fault. Whatever matches no case ends in the scalar pair, so neither pointer is null.
Rows RowsFor(Path path) {
    if (PathAvailable(path)) {
        switch (path) {
#if KA_MIRROR_X86
            case Path::kSse2: return {BytesSse2, PairsSse2};
            case Path::kSsse3: return {BytesSsse3, PairsSsse3};
            case Path::kAvx2: return {BytesAvx2, PairsAvx2};
#endif
            default: break;
        }
    }
    return {BytesScalar, PairsScalar};
}

// rows x stride bytes; units is what one row holds (bytes or pairs).
void MirrorPlane(RowFn reverse, const uint8_t* src, uint8_t* dst, int units, int rows,
                 size_t stride, bool leftRight, bool topBottom) {
    for (int y = 0; y < rows; ++y) {
        // The destination is filled top down either way; only the source index is flipped, so with
        // 4 rows y = 0 reads row 3. The casts make the offsets size_t products rather than int
        // ones.
        const uint8_t* s = src + static_cast<size_t>(topBottom ? rows - 1 - y : y) * stride;
        uint8_t* d = dst + static_cast<size_t>(y) * stride;
        if (leftRight) {
#if KA_MIRROR_X86
            // Each row is read backwards and the next one starts a new
            // stream the hardware prefetcher has yet to find. Upside down,
            // the rows join into one descending stream and need no help.
            if (!topBottom && y + 1 < rows) {
                const char* next = reinterpret_cast<const char*>(s + stride);
                for (size_t off = 0; off < stride; off += 64) _mm_prefetch(next + off, _MM_HINT_T0);
            }
#endif
            reverse(s, d, units);
        } else {
            // units is not needed here: both calls pass a stride that is exactly one row's
            // payload, so the whole stride is copied.
            std::memcpy(d, s, stride);
        }
    }
}

void MirrorLibyuv(const uint8_t* src, int width, int height, bool leftRight, bool topBottom,
                  uint8_t* dst) {
    const int chromaW = (width + 1) / 2;
    const int chromaH = (height + 1) / 2;
    const uint8_t* srcVU = src + static_cast<size_t>(width) * height;
    uint8_t* dstVU = dst + static_cast<size_t>(width) * height;
    // A negative height reads the source bottom-up.
    const int yRows = topBottom ? -height : height;
    const int vuRows = topBottom ? -chromaH : chromaH;
    if (leftRight) {
        libyuv::MirrorPlane(src, width, dst, width, width, yRows);
        // MirrorUVPlane counts its width in pairs while CopyPlane counts bytes, hence chromaW here
        // and 2 * chromaW in the copy below.
        libyuv::MirrorUVPlane(srcVU, 2 * chromaW, dstVU, 2 * chromaW, chromaW, vuRows);
    } else {
        libyuv::CopyPlane(src, width, dst, width, width, yRows);
        libyuv::CopyPlane(srcVU, 2 * chromaW, dstVU, 2 * chromaW, 2 * chromaW, vuRows);
    }
}

}  // namespace

const char* PathName(Path path) {
    switch (path) {
        case Path::kScalar: return "scalar";
        case Path::kSse2: return "sse2";
        case Path::kSsse3: return "ssse3";
        case Path::kAvx2: return "avx2";
        case Path::kLibyuv: return "libyuv";
    }
    return "?";
}

bool PathAvailable(Path path) {
    switch (path) {
        case Path::kScalar:
        case Path::kLibyuv: return true;
#if KA_MIRROR_X86
        case Path::kSse2: return __builtin_cpu_supports("sse2");
        case Path::kSsse3: return __builtin_cpu_supports("ssse3");
        case Path::kAvx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

Path DefaultPath() {
    static const Path chosen = [] {
        // Ordered widest first, so the first hit is kept. The local static is initialised once
        // even when threads race. libyuv is not a candidate, so MirrorNV21 uses it only when the
        // caller names it.
        for (Path p : {Path::kAvx2, Path::kSsse3, Path::kSse2}) {
            if (PathAvailable(p)) return p;
        }
        return Path::kScalar;
    }();
    return chosen;
}

void MirrorNV21(Path path, const uint8_t* src, int width, int height,
                MirrorDirection direction, uint8_t* dst) {
    const bool leftRight = direction == KA_MIRROR_LEFT_RIGHT || direction == KA_MIRROR_BOTH;
    const bool topBottom = direction == KA_MIRROR_TOP_BOTTOM || direction == KA_MIRROR_BOTH;
    if (!leftRight && !topBottom) return;
    if (path == Path::kLibyuv) {
        MirrorLibyuv(src, width, height, leftRight, topBottom, dst);
        return;
    }
    const Rows rows = RowsFor(path);
    // Odd sides round up: a 5 x 3 frame has 15 luma bytes, then 3 x 2 pairs, 12 bytes, starting at
    // offset 15.
    const int chromaW = (width + 1) / 2;
    const int chromaH = (height + 1) / 2;
    const size_t ySize = static_cast<size_t>(width) * height;
    MirrorPlane(rows.bytes, src, dst, width, height, width, leftRight, topBottom);
    MirrorPlane(rows.pairs, src + ySize, dst + ySize, chromaW, chromaH,
                2 * static_cast<size_t>(chromaW), leftRight, topBottom);
}

}  // namespace kamirror
