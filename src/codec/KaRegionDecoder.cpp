/*
 * Decodes rectangles of a JPEG, optionally reduced, from a private copy of the file bytes. Create
 * builds the object and runs Init, which checks the limits and records either restart marker
 * positions or, when those give no index, entropy states per MCU row. DecodeRegion maps the region
 * to an area of the reduced image, and Decode picks between resuming from a recorded state and
 * DecodeArea. Reductions above 8 go through a 1/8 scratch image that is then halved.
 */
#include "IKaRegionDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "KaLimits.h"
#include "codec/KaAreaDecode.h"
#include "codec/KaCmyk.h"
#include "codec/KaDecodeEngine.h"
#include "codec/KaParallelDecode.h"
#include "codec/KaRestartScan.h"
#include "codec/entropy/KaParallelScan.h"
#include "runtime/KaLimitsCheck.h"
#include "runtime/KaWorkers.h"
#include "transform/KaPixelTurn.h"

namespace {

constexpr int kMaxSampleSize = 1 << 30;

// Largest power of two not above n, capped at kMaxSampleSize: 6 gives 4, and anything below 2
// gives 1. Comparing p with n / 2 keeps the doubling from overflowing.
int RoundDownPow2(int n) {
    int p = 1;
    while (p <= n / 2 && p < kMaxSampleSize) p *= 2;
    return p;
}

// Rounds up, for a non-negative a and a positive b: 17 over 8 gives 3. The 64-bit a leaves room
// for products such as width times eighths.
int CeilDiv(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

// A CMYK or YCCK frame: Adobe APP14 transform 2, or four components.
bool IsCmykFrame(const kalimits::JpegStructure& s) { return s.nComps == 4; }

// Owns one malloc block for the length of a call. get() is null both when the allocation fails and
// when the size is outside 1 to INT32_MAX, so callers need one test for either.
class Scratch {
public:
    explicit Scratch(int64_t bytes)
        : mBytes(bytes > 0 && bytes <= INT32_MAX
                     ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)))
                     : nullptr) {}
    ~Scratch() { std::free(mBytes); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* get() const { return mBytes; }

private:
    uint8_t* const mBytes;
};

// The engine's progress hook, asking the caller's flag.
class CancelProgress final : public kacodec::Progress {
public:
    explicit CancelProgress(KaCancel* pCancel) : mCancel(pCancel) {}
    bool Continue(int, int) override { return !KaCancelPoll(mCancel); }

private:
    KaCancel* const mCancel;
};

// Holds at most one index in use: mScan when mHasIndex is set, otherwise mpStates, which may be
// null. With neither, regions still decode, through DecodeArea without an index.
class CKaRegionDecoder final : public IKaRegionDecoder {
public:
    ~CKaRegionDecoder() override { std::free(mpData); }

    // Needs a non-null pData and a positive length, which Create checks. A failure can leave the
    // object partly filled; the destructor still frees the copy.
    int Init(const void* pData, int nDataLen) {
        mpData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(nDataLen)));
        if (mpData == nullptr) return KA_OUT_OF_MEMORY;
        std::memcpy(mpData, pData, static_cast<size_t>(nDataLen));
        mDataLen = nDataLen;
        // From the copy: what the index says holds for the bytes decoded.
        if (!kalimits::WalkJpeg(mpData, static_cast<size_t>(mDataLen), &mStructure) ||
            !mStructure.hasFrame) {
            return KA_INVALID_FILE;
        }
        const int rc = kalimits::CheckInput(mStructure, KaGetLimits());
        if (rc != KA_OK) return rc;
        mWidth = mStructure.width;
        mHeight = mStructure.height;
        mHasIndex = mScan.Scan(mpData, static_cast<size_t>(mDataLen));
        // HeldBytes now includes the marker table, so an index that does not fit fails here. The
        // full width stands for the widest region a call can ask for.
        const int budget = CheckBudget(mWidth, 0);
        if (budget != KA_OK || mHasIndex) return budget;
        // No markers on row boundaries: the entropy decoder's states at
        // every MCU row, where the engine's decode_mcu hook can start.
        if (kacodec::ReadScanLayout(mpData, static_cast<size_t>(mDataLen), &mLayout) &&
            kacodec::HookWorks()) {
            kacodec::ScanOptions options;
            options.nThreads = ka::GetWorkerCount();
            // The states may use only what the file copy leaves of the memory budget.
            options.nBudget = KaGetLimits().nMemoryBudget - HeldBytes();
            mpStates = kacodec::ScanIndex::Build(mpData, static_cast<size_t>(mDataLen), options);
            // FromStates picks a state by a row number computed from mLayout, so an index with
            // another row count is dropped.
            if (mpStates != nullptr && mpStates->McuRows() != mLayout.mcuRows) mpStates.reset();
        }
        // Checked again because the states, if built, now count in HeldBytes.
        return CheckBudget(mWidth, 0);
    }

    int Width() const override { return mWidth; }
    int Height() const override { return mHeight; }
    int64_t HeldBytes() const override { return mDataLen + IndexBytes(); }
    int64_t IndexBytes() const override {
        return mHasIndex ? mScan.IndexBytes() : mpStates != nullptr ? mpStates->MemoryBytes() : 0;
    }
    int IndexedRows() const override {
        // Rows 0, step, 2 * step and so on: 10 MCU rows with a step of 3 give 1 + 9 / 3 = 4
        // starting points (0, 3, 6, 9).
        if (mHasIndex) return 1 + (mScan.McuRows() - 1) / mScan.BoundaryStep();
        return mpStates != nullptr ? mpStates->McuRows() : 0;
    }

    int RegionSize(const KaRegion& r, int* pnWidth, int* pnHeight) const override {
        if (pnWidth == nullptr || pnHeight == nullptr || !Inside(r)) return KA_INVALID_PARAM;
        // The left and top edges round down and the right and bottom up, so the output covers the
        // whole region: columns 10 to 21 at sample size 4 give 6 - 2 = 4 pixels.
        const int s = RoundDownPow2(r.nSampleSize);
        *pnWidth = CeilDiv(r.nRight, s) - r.nLeft / s;
        *pnHeight = CeilDiv(r.nBottom, s) - r.nTop / s;
        return KA_OK;
    }

    int DecodeRegion(const KaRegion& r, int clrFormat, void* pDst, int nDstStride, int nClipWidth,
                     int nClipHeight, KaCancel* pCancel) const override {
        int w = 0, h = 0;
        if (pDst == nullptr || RegionSize(r, &w, &h) != KA_OK ||
            (clrFormat != KA_CLR_RGBA8888 && clrFormat != KA_CLR_RGB565) || nClipWidth <= 0 ||
            nClipHeight <= 0 || nClipWidth > w || nClipHeight > h) {
            return KA_INVALID_PARAM;
        }
        const int bpp = clrFormat == KA_CLR_RGB565 ? 2 : 4;
        if (nDstStride < nClipWidth * bpp) return KA_INVALID_PARAM;
        const int s = RoundDownPow2(r.nSampleSize);
        // In pixels of the reduced image. The clip size trims only the right and bottom; the
        // origin stays that of the region.
        const ka::Area out{r.nLeft / s, r.nTop / s, nClipWidth, nClipHeight};
        uint8_t* pOut = static_cast<uint8_t*>(pDst);
        const ka::RestartScan* pScan = mHasIndex ? &mScan : nullptr;
        const bool cmyk = IsCmykFrame(mStructure);
        if (s <= 8) {
            const int rc = CheckBudget(nClipWidth, 0);
            if (rc != KA_OK) return rc;
            // Sample sizes 1, 2, 4 and 8 become 8, 4, 2 and 1 eighths, written straight to the
            // caller's buffer.
            return Decode(pScan, 8 / s, clrFormat, cmyk, out, pOut, nDstStride, pCancel);
        }
        // Halvings of the 1/8 decode: the 1/8 area under the output, each
        // halving of it the same pixels as the full image's halving there.
        int halvings = 0;
        // A sample size of 32 takes two halvings, so scale is 4 and output column 3 starts at
        // column 12 of the 1/8 image.
        for (int t = s; t > 8; t /= 2) ++halvings;
        const int64_t scale = int64_t{1} << halvings;
        const int w8 = CeilDiv(mWidth, 8), h8 = CeilDiv(mHeight, 8);
        const int x8 = static_cast<int>(out.x * scale), y8 = static_cast<int>(out.y * scale);
        // The last output pixel may cover fewer than scale columns at the image's edge, so the end
        // is held to the 1/8 image's own size.
        const int e8x = static_cast<int>(std::min<int64_t>(w8, (out.x + out.width) * scale));
        const int e8y = static_cast<int>(std::min<int64_t>(h8, (out.y + out.height) * scale));
        const ka::Area area{x8, y8, e8x - x8, e8y - y8};
        const int64_t scratchBytes = int64_t{area.width} * 4 * area.height;
        // The scratch image is counted before it is allocated.
        int rc = CheckBudget(area.width, scratchBytes);
        if (rc != KA_OK) return rc;
        Scratch scratch(scratchBytes);
        if (scratch.get() == nullptr) return KA_OUT_OF_MEMORY;
        const int stride = area.width * 4;
        rc = Decode(pScan, 1, KA_CLR_RGBA8888, cmyk, area, scratch.get(), stride, pCancel);
        if (rc != KA_OK) return rc;
        int cw = area.width, ch = area.height;
        for (int i = 0; i < halvings; ++i) {
            // Halves in place with the stride unchanged, so row y of the result still starts at y
            // * stride. Odd sizes round up, keeping the partial pixel at the edge: 5 becomes 3.
            katurn::HalveBox(scratch.get(), stride, cw, ch, scratch.get(), stride);
            cw = (cw + 1) / 2;
            ch = (ch + 1) / 2;
        }
        for (int y = 0; y < nClipHeight; ++y) {
            const uint8_t* pRow = scratch.get() + static_cast<size_t>(y) * stride;
            uint8_t* pDstRow = pOut + static_cast<size_t>(y) * nDstStride;
            if (clrFormat == KA_CLR_RGB565) {
                ka::RgbaRowTo565(pRow, pDstRow, nClipWidth);
            } else {
                std::memcpy(pDstRow, pRow, static_cast<size_t>(nClipWidth) * 4);
            }
        }
        return KA_OK;
    }

private:
    int Decode(const ka::RestartScan* pScan, int eighths, int clrFormat, bool cmyk,
               const ka::Area& a, uint8_t* pDst, int nStride, KaCancel* pCancel) const {
        // From the states only where there are more rows above the area than
        // in it: the engine decodes whole rows, where the skip crops.
        if (mpStates != nullptr && a.y >= a.height) {
            const int rc = FromStates(eighths, clrFormat, a, pDst, nStride, pCancel);
            // Success, cancellation and errors are final; only a refusal falls through to
            // DecodeArea.
            if (rc != kDeclined) return rc;
        }
        return ka::DecodeArea(mpData, mDataLen, pScan, eighths, clrFormat, cmyk, a, pDst, nStride,
                              pCancel);
    }

    // Must differ from the KA_ results FromStates returns, since Decode tells them apart by value.
    static constexpr int kDeclined = -1;

    // The area's MCU rows and one of context on either side, through the
    // engine, its MCUs from the entropy state recorded at the first of them:
    // the rows above are not decoded at all. Full-width rows (the engine
    // does not crop), the area's columns copied out. kDeclined when the
    // engine refuses the strip; the caller then skips the rows above.
    int FromStates(int eighths, int clrFormat, const ka::Area& a, uint8_t* pDst, int nStride,
                   KaCancel* pCancel) const {
        if (KaCancelPoll(pCancel)) return KA_CANCELLED;
        const kacodec::ScanLayout& l = mLayout;
        const int scaledMcu = l.mcuHeight * eighths / 8;
        // An MCU row has to scale to a whole number of output rows, or firstRow would not line up
        // with the area.
        if (scaledMcu <= 0 || l.mcuHeight * eighths % 8 != 0) return kDeclined;
        const int ctx = l.verticalContext ? 1 : 0;
        // With 16-row MCUs at full size, an area at y 100 of height 40 covers MCU rows 6 to 8;
        // context on both sides makes start 5 and end 10.
        const int start = std::max(0, a.y / scaledMcu - ctx);
        const int end = std::min(l.mcuRows, (a.y + a.height + scaledMcu - 1) / scaledMcu + ctx);
        // A strip reaching the last MCU row takes the image's true remaining height, which may end
        // inside that row; others are whole MCU rows.
        const int frameHeight = end == l.mcuRows ? mHeight - start * l.mcuHeight
                                                 : (end - start) * l.mcuHeight;
        const int nRows = CeilDiv(int64_t{frameHeight} * eighths, 8);
        const int fullW = CeilDiv(int64_t{mWidth} * eighths, 8);
        const int bpp = clrFormat == KA_CLR_RGB565 ? 2 : 4;
        const int64_t rowBytes = int64_t{fullW} * bpp;
        // One block holds the area's full-width rows, one spare row and a pointer for each decoded
        // row.
        const int64_t bytes = rowBytes * (a.height + 1) + int64_t{nRows} * sizeof(uint8_t*);
        int rc = CheckBudget(fullW, bytes);
        if (rc != KA_OK) return rc;
        Scratch rows(bytes);
        if (rows.get() == nullptr) return KA_OUT_OF_MEMORY;
        // The row pointers first, where malloc's alignment holds for them.
        uint8_t** ppRows = reinterpret_cast<uint8_t**>(rows.get());
        uint8_t* pAreaRows = rows.get() + int64_t{nRows} * sizeof(uint8_t*);
        uint8_t* pSpare = pAreaRows + rowBytes * a.height;  // rows decoded only for context
        const int firstRow = start * scaledMcu;
        for (int i = 0; i < nRows; ++i) {
            const int y = firstRow + i;
            // Rows outside the area all share the spare row and overwrite each other there, so
            // context costs one row of memory however many rows it has.
            ppRows[i] = y >= a.y && y < a.y + a.height
                            ? pAreaRows + static_cast<size_t>(y - a.y) * rowBytes
                            : pSpare;
        }
        // The source must outlive DecodeStrip, which gets only a raw pointer to it.
        std::unique_ptr<kacodec::ScanMcuSource> source = mpStates->SourceAt(start);
        if (source == nullptr) return KA_OUT_OF_MEMORY;
        CancelProgress progress(pCancel);
        kacodec::Strip strip;
        strip.pData = mpData;
        strip.nSofHeightPos = l.sofHeightPos;
        strip.nScanStart = l.scanStart;
        strip.nDataStart = strip.nDataEnd = l.scanStart;  // the MCUs come from the source
        strip.nFirstMarker = 0;
        strip.nFrameHeight = frameHeight;
        strip.clrFormat = clrFormat;
        strip.eighths = eighths;
        strip.pSource = source.get();
        strip.ppRows = ppRows;
        strip.nRows = nRows;
        strip.pStop = nullptr;
        strip.pProgress = pCancel != nullptr ? &progress : nullptr;
        if (!kacodec::DecodeStrip(strip, fullW)) {
            // A failed strip is a cancellation only if the flag is raised; otherwise Decode
            // retries by the other path.
            return KaCancelIsRaised(pCancel) ? KA_CANCELLED : kDeclined;
        }
        for (int r = 0; r < a.height; ++r) {
            // Only a.width pixels are written per row, so the caller's padding beyond them is
            // untouched.
            std::memcpy(pDst + static_cast<size_t>(r) * nStride,
                        pAreaRows + static_cast<size_t>(r) * rowBytes + static_cast<size_t>(a.x) * bpp,
                        static_cast<size_t>(a.width) * bpp);
        }
        return KA_OK;
    }

    // Right and bottom are exclusive, and empty regions are refused. The sample size is not judged
    // here: RoundDownPow2 turns values below 1 into 1.
    bool Inside(const KaRegion& r) const {
        return r.nLeft >= 0 && r.nTop >= 0 && r.nLeft < r.nRight && r.nTop < r.nBottom &&
               r.nRight <= mWidth && r.nBottom <= mHeight;
    }

    // A call's memory: the decode's own, what the decoder holds (which the
    // call reads), and nExtraBytes of ours.
    int CheckBudget(int outW, int64_t nExtraBytes) const {
        return kalimits::CheckDecode(mStructure, KaGetLimits(), outW, 1,
                                     HeldBytes() + nExtraBytes);
    }

    uint8_t* mpData = nullptr;
    int mDataLen = 0;
    kalimits::JpegStructure mStructure;
    int mWidth = 0;
    int mHeight = 0;
    ka::RestartScan mScan;
    bool mHasIndex = false;
    // Files without the markers: the entropy states at every MCU row.
    kacodec::ScanLayout mLayout;
    std::unique_ptr<kacodec::ScanIndex> mpStates;
};

}  // namespace

int IKaRegionDecoder::Create(const void* pData, int nDataLen, IKaRegionDecoder** ppDecoder) {
    if (ppDecoder == nullptr) return KA_INVALID_PARAM;
    *ppDecoder = nullptr;
    // The output is already null here, so each failure from this point on leaves the caller with a
    // null pointer.
    if (pData == nullptr || nDataLen <= 0) return KA_INVALID_PARAM;
    CKaRegionDecoder* pDecoder = new (std::nothrow) CKaRegionDecoder;
    if (pDecoder == nullptr) return KA_OUT_OF_MEMORY;
    const int rc = pDecoder->Init(pData, nDataLen);
    if (rc != KA_OK) {
        delete pDecoder;
        return rc;
    }
    *ppDecoder = pDecoder;
    return KA_OK;
}

int IKaRegionDecoder::Destroy(IKaRegionDecoder** ppDecoder) {
    if (ppDecoder == nullptr) return KA_INVALID_PARAM;
    // Deleting null does nothing, and clearing the pointer makes a second call harmless.
    delete *ppDecoder;
    *ppDecoder = nullptr;
    return KA_OK;
}
