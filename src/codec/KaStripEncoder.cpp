#include "codec/KaStripEncoder.h"

#include <setjmp.h>

#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

// The entropy coder's interface. Debian installs the header; a libjpeg-turbo
// outside the versions this hook was written for, or one without the
// header, leaves the bit-level join out: files without markers are then one
// plain session.
#if __has_include(<jpegint.h>) && defined(LIBJPEG_TURBO_VERSION_NUMBER) && \
    LIBJPEG_TURBO_VERSION_NUMBER >= 2001000 && LIBJPEG_TURBO_VERSION_NUMBER < 2002000
extern "C" {
#include <jpegint.h>
}
#define KA_ENTROPY_HOOK 1
static_assert(sizeof(jpeg_entropy_encoder) == 3 * sizeof(void (*)()),
              "the entropy coder is start_pass, encode_mcu and finish_pass");
#else
#define KA_ENTROPY_HOOK 0
#endif

#include "IKaImgEncoder.h"
#include "KaImageDefs.h"
#include "KaLimits.h"
#include "KaYuvFrames.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaWorkers.h"

namespace ka {
namespace {

// ---- libjpeg plumbing ------------------------------------------------------------
// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the worker. Everything between the setjmp and the libjpeg
// calls is plain data, so the jump skips no destructor.

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1); }

// Warnings would go to stderr; an encode of checked input has none to give.
void OutputMessage(j_common_ptr) {}

// Grows a buffer to at least nAtLeast bytes, doubling; false (the buffer
// untouched) when out of memory.
bool GrowBuffer(CKaStripEncoder::Buffer* b, size_t nAtLeast) {
    size_t cap = std::max<size_t>(b->nCapacity, 64 * 1024);
    while (cap < nAtLeast) cap *= 2;
    void* p = realloc(b->pData, cap);
    if (p == nullptr) return false;
    b->pData = static_cast<unsigned char*>(p);
    b->nCapacity = cap;
    return true;
}

// Writes after nUsed bytes of a worker's buffer, growing it as libjpeg fills it.
struct DestMgr {
    jpeg_destination_mgr pub;
    CKaStripEncoder::Buffer* pBuffer;
    size_t nUsed;
};

DestMgr* Dest(j_compress_ptr cinfo) { return reinterpret_cast<DestMgr*>(cinfo->dest); }

void Grow(j_compress_ptr cinfo, size_t nAtLeast) {
    DestMgr* d = Dest(cinfo);
    if (!GrowBuffer(d->pBuffer, nAtLeast)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

void InitDest(j_compress_ptr cinfo) {
    DestMgr* d = Dest(cinfo);
    // libjpeg stores a byte before it looks at the room left.
    if (d->pBuffer->nCapacity - d->nUsed < 4096) Grow(cinfo, d->nUsed + 4096);
    d->pub.next_output_byte = d->pBuffer->pData + d->nUsed;
    d->pub.free_in_buffer = d->pBuffer->nCapacity - d->nUsed;
}

// Called when the whole buffer is full.
boolean EmptyDest(j_compress_ptr cinfo) {
    DestMgr* d = Dest(cinfo);
    const size_t full = d->pBuffer->nCapacity;
    Grow(cinfo, full * 2);
    d->pub.next_output_byte = d->pBuffer->pData + full;
    d->pub.free_in_buffer = d->pBuffer->nCapacity - full;
    return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
    DestMgr* d = Dest(cinfo);
    d->nUsed = static_cast<size_t>(d->pub.next_output_byte - d->pBuffer->pData);
}

// ---- Huffman codes, as libjpeg derives them from its tables ------------------------

struct HuffCodes {
    uint16_t code[256];
    uint8_t size[256];  // 0: no code for the symbol
};

void DeriveCodes(const JHUFF_TBL* t, HuffCodes* out) {
    memset(out, 0, sizeof *out);
    if (t == nullptr) return;
    unsigned code = 0;
    int p = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < t->bits[len] && p < 256; ++i, ++p) {
            out->code[t->huffval[p]] = static_cast<uint16_t>(code++);
            out->size[t->huffval[p]] = static_cast<uint8_t>(len);
        }
        code <<= 1;
    }
}

constexpr int kMaxBlocks = C_MAX_BLOCKS_IN_MCU;
constexpr int kMaxComps = MAX_COMPS_IN_SCAN;

// What the join needs of an MCU: which component each block belongs to, and
// each component's codes.
struct McuLayout {
    int nBlocks = 0;
    int comp[kMaxBlocks] = {};  // index into the scan's components
    int nComps = 0;
    HuffCodes dc[kMaxComps];
    HuffCodes ac[kMaxComps];
};

// ---- the bit-level join ------------------------------------------------------------

inline uint64_t LoadBe64(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StoreBe64(unsigned char* p, uint64_t v) {
    v = __builtin_bswap64(v);
    memcpy(p, &v, 8);
}

// A byte 0xFF among the eight.
inline bool HasFF(uint64_t v) {
    return ((~v - 0x0101010101010101ull) & v & 0x8080808080808080ull) != 0;
}

// Entropy-coded bytes into a buffer: bits at any position, 0xFF stuffed.
class BitWriter {
public:
    // Writes after the nUsed bytes the buffer holds.
    BitWriter(CKaStripEncoder::Buffer* pBuffer, size_t nUsed) : mpBuffer(pBuffer), mUsed(nUsed) {}

    bool ok() const { return mOk; }
    size_t Size() const { return mUsed; }

    // Room for n more bytes.
    bool Reserve(size_t n) {
        if (mpBuffer->nCapacity - mUsed >= n) return true;
        if (!GrowBuffer(mpBuffer, mUsed + n)) mOk = false;
        return mOk;
    }

    void PutBytesAligned(const unsigned char* p, size_t n) {
        if (!Reserve(n)) return;
        memcpy(mpBuffer->pData + mUsed, p, n);
        mUsed += n;
    }

    // Up to 24 bits.
    void Put(uint32_t bits, int nBits) {
        mAcc = (mAcc << nBits) | (bits & ((1u << nBits) - 1));
        mnAcc += nBits;
        while (mnAcc >= 8) {
            mnAcc -= 8;
            Emit(static_cast<unsigned char>(mAcc >> mnAcc));
        }
        mAcc &= (1u << mnAcc) - 1;
    }

    // n stuffed bytes of whole coded bytes, at the present bit position.
    void PutStuffed(const unsigned char* p, size_t n) {
        if (mnAcc == 0) {
            PutBytesAligned(p, n);
            return;
        }
        const int shift = mnAcc;
        size_t i = 0;
        while (i < n && mOk) {
            if (i + 8 <= n) {
                const uint64_t in = LoadBe64(p + i);
                if (!HasFF(in)) {
                    if (!Reserve(16)) return;
                    const uint64_t outWord = (mAcc << (64 - shift)) | (in >> shift);
                    mAcc = in & ((1u << shift) - 1);
                    unsigned char* to = mpBuffer->pData + mUsed;
                    if (!HasFF(outWord)) {
                        StoreBe64(to, outWord);
                        mUsed += 8;
                    } else {
                        for (int k = 56; k >= 0; k -= 8) Emit(static_cast<unsigned char>(outWord >> k));
                    }
                    i += 8;
                    continue;
                }
            }
            // A byte at a time around a stuffed 0xFF and at the end.
            const unsigned char b = p[i];
            i += b == 0xFF ? 2 : 1;
            Put(b, 8);
        }
    }

    // Ones up to the byte, as libjpeg pads.
    void PadToByte() {
        if (mnAcc > 0) Put(0x7F, 8 - mnAcc);
    }

private:
    void Emit(unsigned char b) {
        if (!Reserve(2)) return;
        mpBuffer->pData[mUsed++] = b;
        if (b == 0xFF) mpBuffer->pData[mUsed++] = 0;
    }

    CKaStripEncoder::Buffer* mpBuffer;
    size_t mUsed;
    uint64_t mAcc = 0;  // the mnAcc bits not yet written
    int mnAcc = 0;
    bool mOk = true;
};

// Bits without stuffing, in a fixed array: a strip's held-back MCU. Ten
// blocks of at most 27 + 63 × 26 bits fit.
constexpr int kMaxHeadBytes = 2304;

struct RawBits {
    unsigned char bytes[kMaxHeadBytes];
    int nBits;

    void Put(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i, ++nBits) {
            const int at = nBits >> 3;
            if (at >= kMaxHeadBytes) return;  // cannot happen for a real MCU
            if ((nBits & 7) == 0) bytes[at] = 0;
            bytes[at] = static_cast<unsigned char>(bytes[at] | ((bits >> i) & 1) << (7 - (nBits & 7)));
        }
    }
    int Bit(int i) const { return bytes[i >> 3] >> (7 - (i & 7)) & 1; }
};

const int kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline int BitLength(int v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(v)); }

// One block as libjpeg's sequential Huffman coder writes it; false for a
// symbol the tables have no code for.
template <typename Writer>
bool PutBlock(Writer* w, const JCOEF* block, int pred, const HuffCodes& dc, const HuffCodes& ac) {
    int diff = block[0] - pred;
    int mag = diff < 0 ? -diff : diff;
    if (diff < 0) --diff;
    int nBits = BitLength(mag);
    if (nBits > 11 || dc.size[nBits] == 0) return false;
    w->Put(dc.code[nBits], dc.size[nBits]);
    if (nBits > 0) w->Put(static_cast<uint32_t>(diff), nBits);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int v = block[kZigzag[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            if (ac.size[0xF0] == 0) return false;
            w->Put(ac.code[0xF0], ac.size[0xF0]);
            run -= 16;
        }
        mag = v < 0 ? -v : v;
        if (v < 0) --v;
        nBits = BitLength(mag);
        const int symbol = (run << 4) + nBits;
        if (nBits > 10 || ac.size[symbol] == 0) return false;
        w->Put(ac.code[symbol], ac.size[symbol]);
        w->Put(static_cast<uint32_t>(v), nBits);
        run = 0;
    }
    if (run > 0) {
        if (ac.size[0] == 0) return false;
        w->Put(ac.code[0], ac.size[0]);
    }
    return true;
}

// The bits of the hook's closing MCU: how many, and how many ones end them.
bool SentinelBits(const McuLayout& l, int* pnBits, int* pnTrailingOnes) {
    int total = 0, ones = 0;
    for (int b = 0; b < l.nBlocks; ++b) {
        const HuffCodes& dc = l.dc[l.comp[b]];
        const HuffCodes& ac = l.ac[l.comp[b]];
        if (dc.size[0] == 0 || ac.size[0] == 0) return false;
        const unsigned codes[2] = {dc.code[0], ac.code[0]};
        const int sizes[2] = {dc.size[0], ac.size[0]};
        for (int i = 0; i < 2; ++i) {
            total += sizes[i];
            const int t = __builtin_ctz(~codes[i]);  // trailing ones
            ones = t >= sizes[i] ? ones + sizes[i] : t;
        }
    }
    // libjpeg never gives a code of all ones, so a zero always ends the run.
    if (ones >= total) return false;
    *pnBits = total;
    *pnTrailingOnes = ones;
    return true;
}

// A strip's coded bytes without the closing MCU and the padding: nStuffed
// bytes of nRaw whole coded bytes (the last of them lastFull), then the top
// nLastBits bits of lastByte.
struct StripBits {
    size_t nStuffed;
    size_t nRaw;
    unsigned char lastFull;
    unsigned char lastByte;
    int nLastBits;
};

bool TrimStrip(const unsigned char* p, size_t n, int nSentinelBits, int nSentinelOnes,
               StripBits* out) {
    // Ones at the end: the padding (0..7), then the closing MCU's own.
    int ones = 0;
    size_t at = n;
    for (;;) {
        if (at == 0) return false;
        size_t byteAt = at - 1;
        if (byteAt > 0 && p[byteAt] == 0x00 && p[byteAt - 1] == 0xFF) --byteAt;
        const unsigned char b = p[byteAt];
        at = byteAt;
        if (b == 0xFF) {
            ones += 8;
            continue;
        }
        ones += __builtin_ctz(~static_cast<unsigned>(b));
        break;
    }
    const int padding = ones - nSentinelOnes;
    if (padding < 0 || padding > 7) return false;
    const int drop = padding + nSentinelBits;
    // Whole coded bytes to take off the end; the first of them keeps
    // (8 - drop % 8) % 8 of its bits.
    const int nDropBytes = (drop + 7) / 8;
    at = n;
    unsigned char first = 0;
    for (int i = 0; i < nDropBytes; ++i) {
        if (at == 0) return false;
        size_t byteAt = at - 1;
        if (byteAt > 0 && p[byteAt] == 0x00 && p[byteAt - 1] == 0xFF) --byteAt;
        first = p[byteAt];
        at = byteAt;
    }
    out->nStuffed = at;
    out->nLastBits = (8 - drop % 8) % 8;
    out->lastByte = first;
    out->lastFull = 0;
    if (at > 0) out->lastFull = p[at >= 2 && p[at - 1] == 0x00 && p[at - 2] == 0xFF ? at - 2 : at - 1];
    size_t nStuffs = 0;
    for (const unsigned char* q = p; q < p + at;) {
        q = static_cast<const unsigned char*>(memchr(q, 0xFF, static_cast<size_t>(p + at - q)));
        if (q == nullptr) break;
        ++nStuffs;
        q += 2;
    }
    out->nRaw = at - nStuffs;
    return true;
}

// ---- one encode ----------------------------------------------------------------------

// Where a strip's session output landed in its worker's buffer.
struct StripOut {
    int worker;
    size_t dataStart;  // first byte after SOS
    size_t dataLen;    // up to, not including, EOI
    size_t headerStart;
    size_t sofOffset;  // from headerStart
    // Without markers: the strip's first MCU, held back, and the last DC
    // value of each component in the strip; its own bits, trimmed in the
    // worker; at the join, the held-back MCU's bits, the bits of the byte it
    // starts in that earlier strips hold, and where its bytes went.
    int lastDc[kMaxComps];
    JBLOCK head[kMaxBlocks];
    StripBits bits;
    RawBits headBits;
    uint32_t carry;
    int nCarry;
    int joinTask;
    size_t joinStart;
    size_t joinLen;
};

struct Job {
    const StripImage* pImage;
    const StripPlan* pPlan;
    CKaStripEncoder::Buffer* pBuffers;
    StripOut* pOuts;
    bool bitJoin;
    McuLayout layout;  // filled by the worker of strip 0
    std::atomic<bool> bitsLost{false};  // a strip did not end as the hook ends it
    std::atomic<int> nNext{0};
    std::atomic<int> rc{KA_OK};
};

#if KA_ENTROPY_HOOK
// Sits in front of libjpeg's Huffman coder for one strip (see the header).
// libjpeg's own functions take their state from cinfo->entropy, so the hook
// replaces two of its function pointers and is found through client_data.
struct EntropyHook {
    jpeg_entropy_encoder inner;  // libjpeg's functions
    StripOut* pOut;
    bool holdFirst;
    long nMcus;
    int offset[kMaxComps];
    JBLOCK sentinel[kMaxBlocks];
};

EntropyHook* HookOf(j_compress_ptr cinfo) { return static_cast<EntropyHook*>(cinfo->client_data); }

boolean HookEncodeMcu(j_compress_ptr cinfo, JBLOCKROW* data) {
    EntropyHook* h = HookOf(cinfo);
    StripOut* out = h->pOut;
    const int n = cinfo->blocks_in_MCU;
    if (h->holdFirst && h->nMcus++ == 0) {
        for (int b = 0; b < n; ++b) {
            memcpy(out->head[b], data[b][0], sizeof(JBLOCK));
            out->lastDc[cinfo->MCU_membership[b]] = data[b][0][0];
        }
        for (int c = 0; c < cinfo->comps_in_scan; ++c) h->offset[c] = out->lastDc[c];
        return TRUE;
    }
    for (int b = 0; b < n; ++b) {
        const int c = cinfo->MCU_membership[b];
        JCOEF* block = data[b][0];
        out->lastDc[c] = block[0];
        block[0] = static_cast<JCOEF>(block[0] - h->offset[c]);
    }
    return (*h->inner.encode_mcu)(cinfo, data);
}

// An MCU of DC differences 0 and nothing else: bits the join knows, so it
// can tell where the strip's own bits end within the padded last byte.
void HookFinishPass(j_compress_ptr cinfo) {
    EntropyHook* h = HookOf(cinfo);
    JBLOCKROW rows[kMaxBlocks];
    memset(h->sentinel, 0, sizeof h->sentinel);
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
        const int c = cinfo->MCU_membership[b];
        h->sentinel[b][0] = static_cast<JCOEF>(h->pOut->lastDc[c] - h->offset[c]);
        rows[b] = &h->sentinel[b];
    }
    (*h->inner.encode_mcu)(cinfo, rows);
    (*h->inner.finish_pass)(cinfo);
}

void InstallHook(j_compress_ptr cinfo, EntropyHook* h, StripOut* out, bool holdFirst) {
    h->inner = *cinfo->entropy;
    cinfo->entropy->encode_mcu = HookEncodeMcu;
    cinfo->entropy->finish_pass = HookFinishPass;
    cinfo->client_data = h;
    h->pOut = out;
    h->holdFirst = holdFirst;
    h->nMcus = 0;
    for (int c = 0; c < kMaxComps; ++c) {
        h->offset[c] = 0;
        out->lastDc[c] = 0;
    }
}

void CaptureLayout(j_compress_ptr cinfo, McuLayout* l) {
    l->nBlocks = cinfo->blocks_in_MCU;
    l->nComps = cinfo->comps_in_scan;
    for (int b = 0; b < l->nBlocks; ++b) l->comp[b] = cinfo->MCU_membership[b];
    for (int c = 0; c < l->nComps; ++c) {
        const jpeg_component_info* comp = cinfo->cur_comp_info[c];
        DeriveCodes(cinfo->dc_huff_tbl_ptrs[comp->dc_tbl_no], &l->dc[c]);
        DeriveCodes(cinfo->ac_huff_tbl_ptrs[comp->ac_tbl_no], &l->ac[c]);
    }
}
#endif

struct Worker {
    j_compress_ptr cinfo;
    ErrorMgr err;
    DestMgr dest;
    JSAMPARRAY lumaRows;  // NV21 with sides not whole blocks: padded copies
    JSAMPARRAY uRows;
    JSAMPARRAY vRows;
    int lumaWidth;   // samples per row the compressor reads
    int chromaWidth;
#if KA_ENTROPY_HOOK
    EntropyHook hook;
#endif
    bool haveSentinel;
    int nSentinelBits;
    int nSentinelOnes;
};

// As TurboJPEG sets up its compressor (setCompDefaults), with the restart
// interval added.
void Configure(Worker* w, const StripImage& image, const StripPlan& plan) {
    j_compress_ptr cinfo = w->cinfo;
    cinfo->image_width = static_cast<JDIMENSION>(image.width);
    cinfo->image_height = static_cast<JDIMENSION>(image.height);
    switch (image.clrFormat) {
        case KA_CLR_GRAY8: cinfo->in_color_space = JCS_GRAYSCALE; cinfo->input_components = 1; break;
        case KA_CLR_RGB888: cinfo->in_color_space = JCS_EXT_RGB; cinfo->input_components = 3; break;
        case KA_CLR_BGR888: cinfo->in_color_space = JCS_EXT_BGR; cinfo->input_components = 3; break;
        case KA_CLR_RGBA8888: cinfo->in_color_space = JCS_EXT_RGBX; cinfo->input_components = 4; break;
        case KA_CLR_BGRA8888: cinfo->in_color_space = JCS_EXT_BGRX; cinfo->input_components = 4; break;
        default: cinfo->in_color_space = JCS_EXT_RGB; cinfo->input_components = 3; break;  // NV21
    }
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, image.quality, TRUE);
    cinfo->dct_method = image.quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(cinfo, image.subsamp == TJSAMP_GRAY ? JCS_GRAYSCALE : JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = plan.mcuWidth / 8;
    cinfo->comp_info[0].v_samp_factor = plan.mcuHeight / 8;
    if (cinfo->num_components == 3) {
        for (int c = 1; c < 3; ++c) {
            cinfo->comp_info[c].h_samp_factor = 1;
            cinfo->comp_info[c].v_samp_factor = 1;
        }
    }
    cinfo->restart_interval = static_cast<unsigned int>(plan.restartInterval);

    if (image.clrFormat == KA_CLR_NV21) {
        cinfo->raw_data_in = TRUE;
        // The compressor reads whole blocks: 8-sample multiples of each plane.
        w->lumaWidth = (image.width + 7) / 8 * 8;
        w->chromaWidth = (image.width + 15) / 16 * 8;
        j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
        if (w->lumaWidth != image.width) {
            w->lumaRows = (*cinfo->mem->alloc_sarray)(common, JPOOL_PERMANENT,
                                                      static_cast<JDIMENSION>(w->lumaWidth), 16);
        }
        w->uRows = (*cinfo->mem->alloc_sarray)(common, JPOOL_PERMANENT,
                                               static_cast<JDIMENSION>(w->chromaWidth), 8);
        w->vRows = (*cinfo->mem->alloc_sarray)(common, JPOOL_PERMANENT,
                                               static_cast<JDIMENSION>(w->chromaWidth), 8);
    }
}

void WritePacked(Worker* w, const StripImage& image, int y0, int nRows) {
    const size_t pitch = image.nRowStride > 0
                             ? static_cast<size_t>(image.nRowStride)
                             : static_cast<size_t>(image.width) * KaBytesPerPixel(image.clrFormat);
    JSAMPROW rows[16];
    while (w->cinfo->next_scanline < static_cast<JDIMENSION>(nRows)) {
        const int first = static_cast<int>(w->cinfo->next_scanline);
        const int n = std::min(16, nRows - first);
        for (int i = 0; i < n; ++i) {
            // libjpeg never writes through its input rows.
            rows[i] = const_cast<JSAMPROW>(image.pSrc + (y0 + first + i) * pitch);
        }
        jpeg_write_scanlines(w->cinfo, rows, static_cast<JDIMENSION>(n));
    }
}

// Where a 4:2:0 image's samples are: NV21 in one buffer, or three planes.
struct Yuv420 {
    const unsigned char* pY;
    size_t yStride;
    const unsigned char* pU;
    const unsigned char* pV;
    size_t uStride, vStride;
    int uStep, vStep;  // pixel strides
};

Yuv420 SourceOf(const StripImage& image) {
    if (image.pPlanes != nullptr) {
        const KaYuvPlane* p = image.pPlanes;
        return {p[0].pData, static_cast<size_t>(p[0].nRowStride), p[1].pData, p[2].pData,
                static_cast<size_t>(p[1].nRowStride), static_cast<size_t>(p[2].nRowStride),
                p[1].nPixelStride, p[2].nPixelStride};
    }
    const int cw = (image.width + 1) / 2;
    const unsigned char* pVU = image.pSrc + static_cast<size_t>(image.width) * image.height;
    return {image.pSrc, static_cast<size_t>(image.width), pVU + 1, pVU,
            static_cast<size_t>(2 * cw), static_cast<size_t>(2 * cw), 2, 2};
}

// One chroma row of each plane into packed rows; the interleaved layouts
// (NV21, and the NV12 most cameras give as planes) in one libyuv split.
void ChromaRows(const Yuv420& src, int cy, int cw, unsigned char* pU, unsigned char* pV) {
    const unsigned char* u = src.pU + cy * src.uStride;
    const unsigned char* v = src.pV + cy * src.vStride;
    if (src.uStep == 2 && src.vStep == 2 && u == v + 1) {
        libyuv::SplitUVPlane(v, 0, pV, 0, pU, 0, cw, 1);
        return;
    }
    if (src.uStep == 2 && src.vStep == 2 && v == u + 1) {
        libyuv::SplitUVPlane(u, 0, pU, 0, pV, 0, cw, 1);
        return;
    }
    for (int x = 0; x < cw; ++x) {
        pU[x] = u[x * src.uStep];
        pV[x] = v[x * src.vStep];
    }
}

// 4:2:0 goes in as raw Y, U and V rows, one MCU row (16 luma rows) a call,
// with the last column and row repeated to whole blocks, as
// tjCompressFromYUVPlanes pads them.
void WriteYuv420(Worker* w, const StripImage& image, int y0, int nRows) {
    const int width = image.width, height = image.height;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const Yuv420 src = SourceOf(image);
    JSAMPROW yRows[16];
    JSAMPARRAY planes[3] = {yRows, w->uRows, w->vRows};
    for (int r0 = 0; r0 < nRows; r0 += 16) {
        for (int i = 0; i < 16; ++i) {
            const int y = std::min(y0 + r0 + i, height - 1);
            const unsigned char* from = src.pY + static_cast<size_t>(y) * src.yStride;
            if (w->lumaRows == nullptr) {
                yRows[i] = const_cast<JSAMPROW>(from);
                continue;
            }
            memcpy(w->lumaRows[i], from, static_cast<size_t>(width));
            memset(w->lumaRows[i] + width, from[width - 1],
                   static_cast<size_t>(w->lumaWidth - width));
            yRows[i] = w->lumaRows[i];
        }
        for (int i = 0; i < 8; ++i) {
            const int cy = std::min((y0 + r0) / 2 + i, ch - 1);
            ChromaRows(src, cy, cw, w->uRows[i], w->vRows[i]);
            const size_t pad = static_cast<size_t>(w->chromaWidth - cw);
            memset(w->uRows[i] + cw, w->uRows[i][cw - 1], pad);
            memset(w->vRows[i] + cw, w->vRows[i][cw - 1], pad);
        }
        jpeg_write_raw_data(w->cinfo, planes, 16);
    }
}

// The session's bytes are SOI, tables, SOF, (DRI,) SOS, entropy data, EOI.
bool FindData(const unsigned char* p, size_t nLen, size_t* pnDataStart, size_t* pnSof) {
    size_t at = 2;
    *pnSof = 0;
    while (at + 4 <= nLen && p[at] == 0xFF) {
        const size_t len = static_cast<size_t>(p[at + 2]) << 8 | p[at + 3];
        if (p[at + 1] == 0xC0) *pnSof = at;
        if (p[at + 1] == 0xDA) {
            *pnDataStart = at + 2 + len;
            return *pnSof != 0 && *pnDataStart + 2 <= nLen;
        }
        at += 2 + len;
    }
    return false;
}

void CompressStrip(Worker* w, Job* job, int nStrip) {
    const StripImage& image = *job->pImage;
    const StripPlan& plan = *job->pPlan;
    const int y0 = nStrip * plan.stripRows;
    const int nRows = std::min(plan.stripRows, image.height - y0);
    const size_t start = w->dest.nUsed;
    StripOut& out = job->pOuts[nStrip];
    w->cinfo->image_height = static_cast<JDIMENSION>(nRows);
    jpeg_start_compress(w->cinfo, TRUE);
#if KA_ENTROPY_HOOK
    if (job->bitJoin) {
        if (nStrip == 0) CaptureLayout(w->cinfo, &job->layout);
        if (!w->haveSentinel) {
            McuLayout layout;
            CaptureLayout(w->cinfo, &layout);
            if (!SentinelBits(layout, &w->nSentinelBits, &w->nSentinelOnes)) job->bitsLost = true;
            w->haveSentinel = true;
        }
        InstallHook(w->cinfo, &w->hook, &out, nStrip > 0);
    }
#endif
    if (image.clrFormat == KA_CLR_NV21) {
        WriteYuv420(w, image, y0, nRows);
    } else {
        WritePacked(w, image, y0, nRows);
    }
    jpeg_finish_compress(w->cinfo);

    const unsigned char* p = w->dest.pBuffer->pData + start;
    const size_t len = w->dest.nUsed - start;
    size_t dataStart = 0, sof = 0;
    if (!FindData(p, len, &dataStart, &sof)) {
        job->rc.store(KA_OUT_OF_MEMORY);
        return;
    }
    out.worker = static_cast<int>(w->dest.pBuffer - job->pBuffers);
    out.headerStart = start;
    out.sofOffset = sof;
    out.dataStart = start + dataStart;
    out.dataLen = len - dataStart - 2;
    if (job->bitJoin &&
        !TrimStrip(p + dataStart, out.dataLen, w->nSentinelBits, w->nSentinelOnes, &out.bits)) {
        job->bitsLost = true;
    }
}

// One pool task: a compressor of its own (leased from the cache), strips
// claimed one by one. No C++ object lives in this frame: longjmp leaves it.
bool CompressStrips(Worker* w, Job* job, int nWorker) {
    if (setjmp(w->err.jump)) return false;  // checked input leaves only memory to fail
    w->dest.pub.init_destination = InitDest;
    w->dest.pub.empty_output_buffer = EmptyDest;
    w->dest.pub.term_destination = TermDest;
    w->dest.pBuffer = &job->pBuffers[nWorker];
    w->dest.nUsed = 0;
    w->cinfo->dest = &w->dest.pub;
    Configure(w, *job->pImage, *job->pPlan);
    for (;;) {
        if (job->rc.load(std::memory_order_relaxed) != KA_OK) break;
        const int nStrip = job->nNext.fetch_add(1);
        if (nStrip >= job->pPlan->nStrips) break;
        CompressStrip(w, job, nStrip);
    }
    return true;
}

void RunWorker(Job* job, int nWorker) {
    kacache::Lease<j_compress_ptr> cinfo;
    if (!cinfo) {
        job->rc.store(KA_OUT_OF_MEMORY);
        return;
    }
    Worker w;
    memset(&w, 0, sizeof w);
    w.cinfo = cinfo.get();
    w.cinfo->err = jpeg_std_error(&w.err.pub);
    w.err.pub.error_exit = ErrorExit;
    w.err.pub.output_message = OutputMessage;
    const bool done = CompressStrips(&w, job, nWorker);
    w.cinfo->client_data = nullptr;  // the hook's, not for the next user
    if (!done) {
        cinfo.Discard();
        job->rc.store(KA_OUT_OF_MEMORY);
    }
    // NV21's padded rows were made in the permanent pool: not for the next user.
    if (job->pImage->clrFormat == KA_CLR_NV21) cinfo.Discard();
}

// Working memory of one worker: its compressor's row buffers (a component
// row of the MCU's height, before downsampling), its tables, the least
// output buffer it grows from, and without markers its part of the join.
int64_t WorkerBytes(const StripImage& image, const StripPlan& plan, bool bitJoin) {
    const int comps = image.subsamp == TJSAMP_GRAY ? 1 : 3;
    return int64_t{plan.mcusPerRow} * plan.mcuWidth * plan.mcuHeight * comps * 2 +
           static_cast<int64_t>(kacache::kJpegCompressorBytes) + (bitJoin ? 2 : 1) * (64 << 10);
}

int64_t SegmentBits(const StripOut& o) {
    return o.headBits.nBits + 8 * static_cast<int64_t>(o.bits.nRaw) + o.bits.nLastBits;
}

// The last n (at most 7, and at most SegmentBits) bits of a strip's bits:
// its held-back MCU, its whole bytes, its last bits.
uint32_t SegmentTail(const StripOut& o, int n) {
    uint32_t tail = 0;
    int have = 0;
    auto take = [&](uint32_t bits, int count) {
        const int use = std::min(count, n - have);
        tail |= (bits & ((1u << use) - 1)) << have;
        have += use;
    };
    if (o.bits.nLastBits > 0) take(o.bits.lastByte >> (8 - o.bits.nLastBits), o.bits.nLastBits);
    if (have < n && o.bits.nRaw > 0) take(o.bits.lastFull, 8);
    for (int i = o.headBits.nBits - 1; have < n && i >= 0; --i) take(o.headBits.Bit(i), 1);
    return tail;
}

// One strip's bytes, into the task's buffer: the bits its first byte takes
// from earlier strips, its held-back MCU, its own bits. The bits of a last
// byte it does not fill are the next strip's to write; the last strip pads.
bool WriteStrip(StripOut* o, const CKaStripEncoder::Buffer* pBuffers, bool last,
                CKaStripEncoder::Buffer* pInto, int nTask) {
    const size_t start = o->joinStart;
    BitWriter w(pInto, start);
    if (!w.Reserve(o->bits.nStuffed + kMaxHeadBytes + 64)) return false;
    if (o->nCarry > 0) w.Put(o->carry, o->nCarry);
    const RawBits& head = o->headBits;
    for (int i = 0; i + 8 <= head.nBits; i += 8) w.Put(head.bytes[i >> 3], 8);
    if (head.nBits % 8 != 0) {
        w.Put(head.bytes[head.nBits >> 3] >> (8 - head.nBits % 8), head.nBits % 8);
    }
    w.PutStuffed(pBuffers[o->worker].pData + o->dataStart, o->bits.nStuffed);
    if (o->bits.nLastBits > 0) w.Put(o->bits.lastByte >> (8 - o->bits.nLastBits), o->bits.nLastBits);
    if (last) w.PadToByte();
    o->joinTask = nTask;
    o->joinStart = start;
    o->joinLen = w.Size() - start;
    return w.ok();
}

// The file from the strips' sessions, without markers. The held-back MCUs
// are coded and each strip's place in the bit stream found on this thread;
// the strips' bytes are written, and copied into the file, on the workers.
// KA_NOT_EXECUTE when a held-back MCU has a symbol the tables cannot code
// (the encode then runs as one session).
int JoinBits(Job* job, const CKaStripEncoder::Buffer* pBuffers, CKaStripEncoder::Buffer* pJoins,
             int nTasks, CKaStripEncoder::Sink sink, void* ctx, size_t* pnLen) {
    const StripPlan& plan = *job->pPlan;
    StripOut* outs = job->pOuts;
    const McuLayout& layout = job->layout;
    uint32_t carry = 0;
    int nCarry = 0;
    for (int s = 0; s < plan.nStrips; ++s) {
        StripOut& out = outs[s];
        out.headBits.nBits = 0;
        if (s > 0) {
            int pred[kMaxComps];
            memcpy(pred, outs[s - 1].lastDc, sizeof pred);
            for (int b = 0; b < layout.nBlocks; ++b) {
                const int c = layout.comp[b];
                if (!PutBlock(&out.headBits, out.head[b], pred[c], layout.dc[c], layout.ac[c])) {
                    return KA_NOT_EXECUTE;
                }
                pred[c] = out.head[b][0];
            }
        }
        out.carry = carry;
        out.nCarry = nCarry;
        const int64_t bits = SegmentBits(out);
        const int next = static_cast<int>((nCarry + bits) % 8);
        if (bits >= next) {
            carry = SegmentTail(out, next);
        } else {
            const int n = static_cast<int>(bits);
            carry = ((carry << n) | SegmentTail(out, n)) & ((1u << next) - 1);
        }
        nCarry = next;
    }

    // Each task appends the strips it takes to its own buffer, made about
    // its share of the file at once rather than grown strip by strip.
    size_t share = 0;
    for (int s = 0; s < plan.nStrips; ++s) share += outs[s].dataLen + kMaxHeadBytes;
    share = share / static_cast<size_t>(nTasks) + share / 8;
    size_t used[64] = {};
    std::atomic<int> nNext{0};
    std::atomic<bool> failed{false};
    auto write = [&](int nTask) {
        for (;;) {
            const int s = nNext.fetch_add(1);
            if (s >= plan.nStrips || failed.load(std::memory_order_relaxed)) return;
            outs[s].joinStart = used[nTask];
            if (used[nTask] == 0 && pJoins[nTask].nCapacity < share &&
                !GrowBuffer(&pJoins[nTask], share)) {
                failed = true;
                return;
            }
            if (!WriteStrip(&outs[s], pBuffers, s == plan.nStrips - 1, &pJoins[nTask], nTask)) {
                failed = true;
                return;
            }
            used[nTask] += outs[s].joinLen;
        }
    };
    ParallelFor(nTasks, nTasks, write);
    if (failed) return KA_OUT_OF_MEMORY;

    const StripOut& first = outs[0];
    const size_t headerLen = first.dataStart - first.headerStart;
    size_t total = headerLen + 2;
    for (int s = 0; s < plan.nStrips; ++s) total += outs[s].joinLen;
    unsigned char* pDst = sink(ctx, total);
    if (pDst == nullptr) return KA_OUT_OF_MEMORY;
    memcpy(pDst, pBuffers[first.worker].pData + first.headerStart, headerLen);
    pDst[first.sofOffset + 5] = static_cast<unsigned char>(job->pImage->height >> 8);
    pDst[first.sofOffset + 6] = static_cast<unsigned char>(job->pImage->height);
    size_t at = headerLen;
    for (int s = 0; s < plan.nStrips; ++s) {
        outs[s].headerStart = at;  // now: where the strip's bytes go
        at += outs[s].joinLen;
    }
    auto copy = [&](int s) {
        memcpy(pDst + outs[s].headerStart, pJoins[outs[s].joinTask].pData + outs[s].joinStart,
               outs[s].joinLen);
    };
    ParallelFor(plan.nStrips, total >= (1u << 20) ? nTasks : 1, copy);
    pDst[total - 2] = 0xFF;
    pDst[total - 1] = JPEG_EOI;
    *pnLen = total;
    return KA_OK;
}

int Gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

StripPlan BasePlan(int width, int subsamp) {
    StripPlan plan;
    plan.mcuWidth = tjMCUWidth[subsamp];
    plan.mcuHeight = tjMCUHeight[subsamp];
    plan.mcusPerRow = (width + plan.mcuWidth - 1) / plan.mcuWidth;
    return plan;
}

int McuRows(const StripPlan& plan, int height) {
    return (height + plan.mcuHeight - 1) / plan.mcuHeight;
}

bool Small(int width, int height) { return static_cast<int64_t>(width) * height < kMinParallelPixels; }

}  // namespace

StripPlan PlanStrips(int width, int height, int subsamp, int nMinIntervalPixels) {
    StripPlan plan = BasePlan(width, subsamp);
    const int mcuRows = McuRows(plan, height);
    const int64_t rowPixels = static_cast<int64_t>(plan.mcusPerRow) * plan.mcuWidth * plan.mcuHeight;
    int64_t rows = (nMinIntervalPixels + rowPixels - 1) / rowPixels;
    // DRI is 16 bits; an interval longer than the image is the image.
    rows = std::min<int64_t>({std::max<int64_t>(rows, 1), 65535 / plan.mcusPerRow, mcuRows});
    plan.intervalRows = static_cast<int>(rows) * plan.mcuHeight;
    plan.restartInterval = static_cast<int>(rows) * plan.mcusPerRow;
    plan.nIntervals = (height + plan.intervalRows - 1) / plan.intervalRows;
    plan.stripRows = plan.intervalRows * kIntervalsPerStrip;
    plan.nStrips = (height + plan.stripRows - 1) / plan.stripRows;
    plan.nMaxThreads = Small(width, height) ? 1 : plan.nStrips;
    return plan;
}

StripPlan PlanStripsEvery(int width, int height, int subsamp, int nMcus) {
    StripPlan plan = BasePlan(width, subsamp);
    const int mcuRows = McuRows(plan, height);
    plan.restartInterval = nMcus;
    plan.nIntervals = static_cast<int>(
        (static_cast<int64_t>(plan.mcusPerRow) * mcuRows + nMcus - 1) / nMcus);
    // A strip starts where an interval starts with an MCU row: every
    // nMcus / gcd MCU rows, and then on strips of about the size of the
    // library's own cut.
    const int64_t step = nMcus / Gcd(nMcus, plan.mcusPerRow);
    const int64_t rowPixels = static_cast<int64_t>(plan.mcusPerRow) * plan.mcuWidth * plan.mcuHeight;
    const int64_t wanted =
        (static_cast<int64_t>(kMinIntervalPixels) * kIntervalsPerStrip + rowPixels - 1) / rowPixels;
    const int64_t rows = std::min<int64_t>((wanted + step - 1) / step * step, mcuRows);
    plan.stripRows = static_cast<int>(rows) * plan.mcuHeight;
    plan.nStrips = (height + plan.stripRows - 1) / plan.stripRows;
    plan.nMaxThreads = Small(width, height) ? 1 : plan.nStrips;
    return plan;
}

StripPlan PlanStripsWithoutMarkers(int width, int height, int subsamp, int nThreads) {
    StripPlan plan = BasePlan(width, subsamp);
    const int mcuRows = McuRows(plan, height);
    const int threads = Small(width, height) ? 1 : std::max(1, nThreads);
    const int wanted = threads == 1 ? 1 : std::min(mcuRows, threads * kStripsPerThread);
    plan.stripRows = (mcuRows + wanted - 1) / wanted * plan.mcuHeight;
    plan.nStrips = (height + plan.stripRows - 1) / plan.stripRows;
    plan.nMaxThreads = std::min(threads, plan.nStrips);
    return plan;
}

StripPlan PlanEncode(int width, int height, int subsamp, int restart) {
    if (restart == kRestartRows) return PlanStrips(width, height, subsamp);
    if (restart > 0) return PlanStripsEvery(width, height, subsamp, restart);
    return PlanStripsWithoutMarkers(width, height, subsamp, GetWorkerCount());
}

int ParseRestart(int nEncodeParam, int* pnRestart) {
    const int nMcus = static_cast<int>(static_cast<unsigned>(nEncodeParam) >> KA_ENC_RESTART_MCUS_SHIFT);
    const bool none = (nEncodeParam & KA_ENC_NO_RESTART) != 0;
    const bool rows = (nEncodeParam & KA_ENC_RESTART_ROWS) != 0;
    if (static_cast<int>(none) + static_cast<int>(rows) + static_cast<int>(nMcus > 0) > 1) {
        return KA_INVALID_PARAM;
    }
    const bool progressive = (nEncodeParam & KA_ENC_PROGRESSIVE) != 0;
    if (progressive && (rows || nMcus > 0)) return KA_INVALID_PARAM;
    *pnRestart = none || progressive ? kRestartNone
                 : rows              ? kRestartRows
                 : nMcus > 0         ? nMcus
                                     : kDefaultRestart;
    return KA_OK;
}

int CKaStripEncoder::Encode(const StripImage& image, const StripPlan& plan, Sink sink, void* ctx,
                            size_t* pnLen, StripStats* pStats) {
    const bool bitJoin = plan.restartInterval == 0 && plan.nStrips > 1 && BitJoinWorks();
    if (plan.restartInterval == 0 && plan.nStrips > 1 && !bitJoin) {
        const StripPlan one = PlanStripsWithoutMarkers(image.width, image.height, image.subsamp, 1);
        return EncodeStrips(image, one, sink, ctx, pnLen, pStats, false);
    }
    return EncodeStrips(image, plan, sink, ctx, pnLen, pStats, bitJoin);
}

// A tiny image in strips of one MCU row, against tjCompress2.
bool CKaStripEncoder::BitJoinWorks() {
#if KA_ENTROPY_HOOK
    static const bool works = [] {
        const int width = 40, height = 40;
        unsigned char src[width * height * 3];
        for (int i = 0; i < width * height * 3; ++i) {
            src[i] = static_cast<unsigned char>((i * 7 + (i / 120) * 13 + (i % 11) * 29) & 0xFF);
        }
        StripImage image;
        image.pSrc = src;
        image.clrFormat = KA_CLR_RGB888;
        image.width = width;
        image.height = height;
        image.subsamp = TJSAMP_420;
        image.quality = 75;
        StripPlan plan = PlanStripsWithoutMarkers(width, height, TJSAMP_420, 1);
        plan.stripRows = 16;
        plan.nStrips = 3;
        struct Out {
            unsigned char* p = nullptr;
            static unsigned char* Sink(void* ctx, size_t n) {
                return static_cast<Out*>(ctx)->p = static_cast<unsigned char*>(malloc(n));
            }
        } ours;
        CKaStripEncoder encoder;
        size_t nOurs = 0;
        StripStats stats;
        const int rc = encoder.EncodeStrips(image, plan, &Out::Sink, &ours, &nOurs, &stats, true);
        bool same = false;
        tjhandle tj = tjInitCompress();
        unsigned char* pTheirs = nullptr;
        unsigned long nTheirs = 0;
        if (rc == KA_OK && stats.joinedBits && tj != nullptr &&
            tjCompress2(tj, src, width, 0, height, TJPF_RGB, &pTheirs, &nTheirs, TJSAMP_420, 75,
                        0) == 0) {
            same = nTheirs == nOurs && memcmp(pTheirs, ours.p, nOurs) == 0;
        }
        tjFree(pTheirs);
        if (tj != nullptr) tjDestroy(tj);
        free(ours.p);
        return same;
    }();
    return works;
#else
    return false;
#endif
}

int CKaStripEncoder::EncodeStrips(const StripImage& image, const StripPlan& plan, Sink sink,
                                  void* ctx, size_t* pnLen, StripStats* pStats, bool bitJoin) {
    StripOut* outs = static_cast<StripOut*>(calloc(static_cast<size_t>(plan.nStrips), sizeof(StripOut)));
    if (outs == nullptr) return KA_OUT_OF_MEMORY;
    // Fewer workers rather than more memory than the budget; none fits:
    // refused. (The output is the caller's, and not counted.)
    const int64_t perWorker = WorkerBytes(image, plan, bitJoin);
    const int64_t records = static_cast<int64_t>(plan.nStrips) * sizeof(StripOut);
    const int nFit = static_cast<int>(std::min<int64_t>(
        (KaGetLimits().nMemoryBudget - records) / perWorker, kMaxWorkers));
    if (nFit < 1) {
        free(outs);
        return KA_OUT_OF_MEMORY;
    }
    const int nTasks = std::max(
        1, std::min({plan.nMaxThreads, plan.nStrips, GetWorkerCount(), kMaxWorkers, nFit}));
    if (bitJoin && nTasks == 1 && nFit == 1 && plan.nMaxThreads > 1) {
        // One worker gains nothing from strips.
        free(outs);
        const StripPlan one = PlanStripsWithoutMarkers(image.width, image.height, image.subsamp, 1);
        return EncodeStrips(image, one, sink, ctx, pnLen, pStats, false);
    }
    // Each worker's buffers, spares from the cache where there are some.
    Buffer buffers[kMaxWorkers];
    Buffer joins[kMaxWorkers];
    for (int i = 0; i < nTasks; ++i) {
        for (Buffer* b : {&buffers[i], &joins[i]}) {
            if (b == &joins[i] && !bitJoin) continue;
            const kacache::Block spare = kacache::TakeBlock(0);
            b->pData = spare.pData;
            b->nCapacity = spare.nCapacity;
        }
    }
    struct GiveBack {
        Buffer* p;
        int n;
        ~GiveBack() {
            for (int i = 0; i < n; ++i) kacache::GiveBlock(kacache::Block{p[i].pData, p[i].nCapacity});
        }
    } giveBuffers{buffers, nTasks}, giveJoins{joins, nTasks};
    Job job;
    job.pImage = &image;
    job.pPlan = &plan;
    job.pBuffers = buffers;
    job.pOuts = outs;
    job.bitJoin = bitJoin;

    auto work = [&job](int nTask) { RunWorker(&job, nTask); };
    ParallelFor(nTasks, nTasks, work);
    if (pStats != nullptr) {
        pStats->nStrips = plan.nStrips;
        pStats->nThreads = nTasks;
        pStats->joinedBits = bitJoin;
    }
    int rc = job.rc.load();
    if (rc != KA_OK) {
        free(outs);
        return rc;
    }

    if (bitJoin) {
        rc = job.bitsLost ? KA_NOT_EXECUTE
                          : JoinBits(&job, buffers, joins, nTasks, sink, ctx, pnLen);
        free(outs);
        if (rc != KA_NOT_EXECUTE) return rc;
        // Not what the hook should leave: one plain session instead.
        if (pStats != nullptr) pStats->joinedBits = false;
        const StripPlan one = PlanStripsWithoutMarkers(image.width, image.height, image.subsamp, 1);
        return EncodeStrips(image, one, sink, ctx, pnLen, pStats, false);
    }

    size_t total = outs[0].dataStart - outs[0].headerStart + 2;  // headers and EOI
    for (int s = 0; s < plan.nStrips; ++s) total += outs[s].dataLen + (s > 0 ? 2 : 0);
    Buffer& whole = buffers[outs[0].worker];
    if (plan.nStrips == 1 && mAdopt != nullptr && outs[0].headerStart == 0 &&
        mAdopt(ctx, whole.pData, whole.nCapacity)) {
        whole = Buffer();  // the caller's now
        *pnLen = total;
        free(outs);
        return KA_OK;
    }
    unsigned char* pDst = sink(ctx, total);
    if (pDst == nullptr) {
        free(outs);
        return KA_OUT_OF_MEMORY;
    }

    // Strip 0's headers, the frame given the image's height.
    const StripOut& first = outs[0];
    const size_t headerLen = first.dataStart - first.headerStart;
    memcpy(pDst, buffers[first.worker].pData + first.headerStart, headerLen);
    pDst[first.sofOffset + 5] = static_cast<unsigned char>(image.height >> 8);
    pDst[first.sofOffset + 6] = static_cast<unsigned char>(image.height);

    // Each strip's place follows from the sizes before it; the copies are
    // independent, so large outputs are copied on the workers too.
    size_t at = headerLen;
    for (int s = 0; s < plan.nStrips; ++s) {
        outs[s].headerStart = at;  // now: where the strip's marker and data go
        at += (s > 0 ? 2 : 0) + outs[s].dataLen;
    }
    const int64_t stripMcus = static_cast<int64_t>(plan.stripRows / plan.mcuHeight) * plan.mcusPerRow;
    auto copy = [&](int s) {
        unsigned char* to = pDst + outs[s].headerStart;
        // The strip's first interval in the file: its markers were numbered
        // from 0 by its session.
        const int first = plan.restartInterval > 0
                              ? static_cast<int>(s * stripMcus / plan.restartInterval % 8) : 0;
        if (s > 0) {
            *to++ = 0xFF;
            *to++ = static_cast<unsigned char>(JPEG_RST0 + (first + 7) % 8);
        }
        memcpy(to, buffers[outs[s].worker].pData + outs[s].dataStart, outs[s].dataLen);
        if (first == 0) return;
        unsigned char* end = to + outs[s].dataLen;
        for (unsigned char* p = to; p + 1 < end;) {
            p = static_cast<unsigned char*>(memchr(p, 0xFF, static_cast<size_t>(end - p - 1)));
            if (p == nullptr) break;
            if (p[1] >= JPEG_RST0 && p[1] <= JPEG_RST0 + 7) {
                p[1] = static_cast<unsigned char>(JPEG_RST0 + (p[1] - JPEG_RST0 + first) % 8);
            }
            p += 2;
        }
    };
    ParallelFor(plan.nStrips, total >= (1u << 20) ? nTasks : 1, copy);
    pDst[total - 2] = 0xFF;
    pDst[total - 1] = JPEG_EOI;
    *pnLen = total;
    free(outs);
    return KA_OK;
}

}  // namespace ka
