#include "codec/KaParallelDecode.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "KaImageDefs.h"
#include "KaImageThreads.h"
#include "KaLimits.h"
#include "codec/KaCoefSource.h"
#include "codec/KaSplitProgress.h"
#include "codec/KaStripDecoder.h"
#include "codec/entropy/KaParallelScan.h"
#include "metadata/KaJpegMarkers.h"
#include "runtime/KaWorkers.h"

namespace kacodec {
namespace {

constexpr int kMaxStrips = 64;

// Below this many pixels (full size, whatever the scale: the entropy pass
// is the same work at every scale) a decode stays on one thread, and each
// strip has at least this many. Measured (bench/native/ParallelDecode_bench.cpp
// and the goals rows of ParallelBench): 12 and 8 MP files gain at 2 threads
// and more; a 1 MP photo gains nothing on a busy machine, so it stays on one.
constexpr int64_t kMinParallelPixels = (int64_t{5} << 20) / 4;
constexpr int64_t kMinStripPixels = int64_t{1} << 18;

std::atomic<int> gLastChunks{0};
std::atomic<int> gLastStrips{0};
std::atomic<int64_t> gLastBytes{0};

inline int Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// One strip in MCU rows: the rows it writes, and the rows it decodes around
// them for the chroma context of fancy upsampling, then throws away.
struct StripRows {
    int decodeStart;
    int keepStart;
    int keepEnd;
    int decodeEnd;
};

int PlanStrips(const ScanLayout& layout, int nWanted, StripRows* pStrips) {
    const int rows = layout.mcuRows;
    const int n = std::min(nWanted, rows);
    const int context = layout.verticalContext ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        StripRows& s = pStrips[i];
        s.keepStart = static_cast<int>(static_cast<int64_t>(i) * rows / n);
        s.keepEnd = static_cast<int>(static_cast<int64_t>(i + 1) * rows / n);
        s.decodeStart = i == 0 ? 0 : s.keepStart - context;
        s.decodeEnd = i + 1 == n ? rows : s.keepEnd + context;
    }
    return n;
}

struct Job {
    const uint8_t* pData;
    const ScanLayout* pLayout;
    const Target* pTarget;
    int eighths;
    int bytesPerPixel;
    ScanMcus* pMcus;
    const StripRows* pStrips;
    SharedProgress* pProgress;
};

int OutputRow(const Job& job, int mcuRow) {
    return mcuRow >= job.pLayout->mcuRows
               ? job.pTarget->height
               : mcuRow * job.pLayout->mcuHeight * job.eighths / 8;
}

bool RunStrip(const Job& job, int nStrip) {
    const StripRows& strip = job.pStrips[nStrip];
    const ScanLayout& layout = *job.pLayout;
    const Target& target = *job.pTarget;
    const int first = OutputRow(job, strip.decodeStart);
    const int nRows = OutputRow(job, strip.decodeEnd) - first;
    const int keepFirst = OutputRow(job, strip.keepStart);
    const int keepEnd = OutputRow(job, strip.keepEnd);
    if (nRows <= 0) return false;
    uint8_t** rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * nRows));
    // Rows decoded only for their neighbours all land in one scratch row.
    uint8_t* scratch =
        static_cast<uint8_t*>(std::malloc(static_cast<size_t>(target.width) * job.bytesPerPixel));
    McuSource* pSource = job.pMcus->Open(strip.decodeStart);
    bool ok = rows != nullptr && scratch != nullptr && pSource != nullptr;
    if (ok) {
        for (int i = 0; i < nRows; ++i) {
            const int y = first + i;
            rows[i] = y >= keepFirst && y < keepEnd
                          ? target.pDst + static_cast<size_t>(y) * target.nPitch
                          : scratch;
        }
        StripProgress progress(*job.pProgress, keepFirst - first, keepEnd - first);
        Strip s;
        s.pData = job.pData;
        s.nSofHeightPos = layout.sofHeightPos;
        s.nScanStart = layout.scanStart;
        s.nDataStart = s.nDataEnd = layout.scanStart;
        s.nFirstMarker = 0;
        s.nFrameHeight = strip.decodeEnd == layout.mcuRows
                             ? layout.height - strip.decodeStart * layout.mcuHeight
                             : (strip.decodeEnd - strip.decodeStart) * layout.mcuHeight;
        s.clrFormat = target.clrFormat;
        s.eighths = job.eighths;
        s.pSource = pSource;
        s.ppRows = rows;
        s.nRows = nRows;
        s.pStop = &job.pProgress->stop;
        s.pProgress = &progress;
        ok = DecodeStrip(s, target.width);
    }
    if (pSource != nullptr) job.pMcus->Close(pSource);
    std::free(scratch);
    std::free(rows);
    return ok;
}

// Below this many budget bytes per file byte the stored pass is not tried.
constexpr int64_t kStoredBytesPerFileByte = 4;

// The strips' MCUs from the parallel entropy pass: its stored coefficients
// (ParallelScan) or each row's entropy state (ScanIndex).
template <typename Scan>
class ScanSourceMcus final : public ScanMcus {
public:
    explicit ScanSourceMcus(const Scan& scan) : mScan(scan) {}
    int Chunks() const override { return mScan.ChunksUsed(); }
    McuSource* Open(int nRow) override { return mScan.SourceAt(nRow).release(); }
    void Close(McuSource* pSource) override { delete static_cast<ScanMcuSource*>(pSource); }

private:
    const Scan& mScan;
};

// Working memory of one strip beyond the entropy pass's: libjpeg's
// decompressor (its sample rows, about three MCU rows of every component
// at full size, and the colour buffers) and our row pointers and scratch row.
int64_t StripBytes(const ScanLayout& layout, int bytesPerPixel) {
    return int64_t{layout.width} * layout.mcuHeight * 3 * 3 + int64_t{layout.width} * 8 +
           int64_t{layout.width} * bytesPerPixel + (int64_t{64} << 10);
}

// The parallel decode, when the file and its size make it pay: strips
// decoded, 0 when it did not run, -1 when the progress hook stopped it.
int DecodeInParallel(const void* pData, int nDataLen, int eighths, const Target& target,
                     Progress* pProgress, int nStrips, int64_t nOtherBytes) {
    const int threads = ka::GetWorkerCount();
    if ((nStrips == 0 && threads < 2) || eighths == 0) return 0;
    ScanLayout layout;
    if (!ReadScanLayout(static_cast<const uint8_t*>(pData), static_cast<size_t>(nDataLen),
                        &layout)) {
        return 0;
    }
    const int64_t pixels = int64_t{layout.width} * layout.height;
    int strips = nStrips;
    if (strips == 0) {
        if (pixels < kMinParallelPixels) return 0;
        strips = static_cast<int>(std::min<int64_t>(threads, pixels / kMinStripPixels));
        strips = std::min(strips, layout.mcuRows / 2);
        if (strips < 2) return 0;
    }
    // The strips' buffers and the entropy pass share the budget; fewer
    // strips leave the pass more.
    const int64_t budget = KaGetLimits().nMemoryBudget - nOtherBytes;
    const int bpp = target.clrFormat == kClrStoredCmyk ? 4 : KaBytesPerPixel(target.clrFormat);
    const int64_t perStrip = StripBytes(layout, bpp);
    while (strips > 1 && budget - strips * perStrip < budget / 2) --strips;
    if (nStrips == 0 && strips < 2) return 0;
    ScanOptions options;
    options.nThreads = threads;
    options.nBudget = budget - strips * perStrip;
    bool overBudget = false;
    options.pOverBudget = &overBudget;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    const size_t n = static_cast<size_t>(nDataLen);
    // The stored pass holds about five times the file; with a budget far
    // below that, it would only run out part way.
    const bool storeFits = options.nBudget / kStoredBytesPerFileByte >= nDataLen;
    std::unique_ptr<ParallelScan> scan =
        storeFits ? ParallelScan::Decode(p, n, options) : nullptr;
    if (!storeFits) overBudget = true;
    // Strips from what the pass kept; its memory and theirs for the statistics.
    auto decodeFrom = [&](const auto& kept) {
        if (kept.McuRows() != layout.mcuRows) return 0;
        ScanSourceMcus<std::decay_t<decltype(kept)>> mcus(kept);
        const int split = DecodeFromMcus(pData, nDataLen, eighths, target, mcus, strips, pProgress);
        if (split > 0) gLastBytes.store(kept.MemoryBytes() + split * perStrip);
        return split;
    };
    if (scan != nullptr) return decodeFrom(*scan);
    if (!overBudget) return 0;
    // Too little budget to keep the coefficients: keep only each row's
    // entropy state, and let every strip decode its rows' entropy data again
    // from the caller's bytes. Slower than the stored pass, still parallel.
    options.pOverBudget = nullptr;
    options.bReadCallerBytes = true;
    std::unique_ptr<ScanIndex> index = ScanIndex::Build(p, n, options);
    return index != nullptr ? decodeFrom(*index) : 0;
}

}  // namespace

bool ReadScanLayout(const uint8_t* p, size_t n, ScanLayout* pLayout) {
    if (p == nullptr || n < 4 || n > 0x7FFFFFFF || p[0] != 0xFF || p[1] != kajpeg::kSOI) {
        return false;
    }
    ScanLayout layout;
    size_t pos = 2;
    int components = 0;
    int vMax = 0, vMin = 4;
    for (;;) {
        if (pos >= n || p[pos] != 0xFF) return false;
        while (pos < n && p[pos] == 0xFF) ++pos;
        if (pos + 3 > n) return false;
        const uint8_t marker = p[pos++];
        if (kajpeg::IsRst(marker) || marker == 0x01) continue;  // no length
        if (marker == kajpeg::kEOI || marker == 0xDC) return false;  // EOI before a scan, DNL
        const size_t len = static_cast<size_t>(Be16(p + pos));
        if (len < 2 || len > n - pos) return false;
        const uint8_t* seg = p + pos + 2;
        const size_t segLen = len - 2;
        if (marker == 0xC0 || marker == 0xC1) {
            if (components != 0 || segLen < 6 || seg[0] != 8) return false;
            layout.sofHeightPos = static_cast<uint32_t>(pos + 3);
            layout.height = Be16(seg + 1);
            layout.width = Be16(seg + 3);
            components = seg[5];
            if (layout.width == 0 || layout.height == 0 || (components != 1 && components != 3) ||
                segLen < 6 + 3 * static_cast<size_t>(components)) {
                return false;
            }
            for (int c = 0; c < components; ++c) {
                const int h = seg[7 + 3 * c] >> 4, v = seg[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4) return false;
                vMax = std::max(vMax, v);
                vMin = std::min(vMin, v);
            }
        } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            return false;  // progressive, lossless, hierarchical, arithmetic
        } else if (marker == kajpeg::kSOS) {
            // One scan with every component: a file split into several
            // scans cannot be cut into rows.
            if (components == 0 || segLen < 1 || seg[0] != components) return false;
            layout.scanStart = static_cast<uint32_t>(pos + len);
            break;
        }
        pos += len;
    }
    // A single-component scan codes one 8 x 8 block per MCU.
    layout.mcuHeight = components == 1 ? 8 : 8 * vMax;
    layout.verticalContext = components != 1 && vMin < vMax;
    layout.mcuRows = (layout.height + layout.mcuHeight - 1) / layout.mcuHeight;
    *pLayout = layout;
    return true;
}

int DecodeFromMcus(const void* pData, int nDataLen, int eighths, const Target& target,
                   ScanMcus& mcus, int nStrips, Progress* pProgress) {
    const int bpp = target.clrFormat == kClrStoredCmyk ? 4 : KaBytesPerPixel(target.clrFormat);
    if (pData == nullptr || nDataLen <= 0 || target.pDst == nullptr || bpp == 0 ||
        target.width <= 0 || target.height <= 0 || target.nPitch < target.width * bpp ||
        eighths < 1 || eighths > 8 || nStrips < 1 || !HookWorks()) {
        return 0;
    }
    ScanLayout layout;
    if (!ReadScanLayout(static_cast<const uint8_t*>(pData), static_cast<size_t>(nDataLen),
                        &layout)) {
        return 0;
    }
    StripRows strips[kMaxStrips];
    const int count = PlanStrips(layout, std::min(nStrips, kMaxStrips), strips);
    SharedProgress shared;
    shared.pUser = pProgress;
    shared.totalRows = target.height;
    Job job{static_cast<const uint8_t*>(pData), &layout, &target, eighths, bpp, &mcus, strips,
            &shared};
    std::atomic<bool> failed{false};
    auto task = [&job, &failed, &shared](int i) {
        if (!failed.load(std::memory_order_relaxed) && !RunStrip(job, i)) {
            failed.store(true, std::memory_order_relaxed);
            shared.stop.store(true);
        }
    };
    ka::ParallelFor(count, count, task);
    if (shared.cancelled.load()) return -1;
    if (failed.load()) return 0;
    gLastChunks.store(mcus.Chunks());
    gLastStrips.store(count);
    return count;
}

int DecodeFile(const void* pData, int nDataLen, const Target& target,
               const DecodeOptions& options) {
    gLastChunks.store(0);
    gLastStrips.store(0);
    gLastBytes.store(0);
    // Files with restart markers on row boundaries split at the markers.
    if (options.eighths == 0 && target.clrFormat != kClrStoredCmyk &&
        target.clrFormat != KA_CLR_RGB565) {
        const int split =
            ka::DecodeInStrips(pData, nDataLen, target.clrFormat, target.pDst, target.width,
                               target.nPitch, target.height, 0, options.nOtherBytes,
                               options.pProgress);
        if (split > 0) return KA_OK;
        if (split < 0) return KA_CANCELLED;
    }
    // Files without usable markers: the parallel entropy pass, then strips;
    // anything unusual leaves them to the single-threaded decode.
    ScanLayout layout;
    int eighths = options.eighths;
    if (eighths == 0 && ReadScanLayout(static_cast<const uint8_t*>(pData),
                                       static_cast<size_t>(nDataLen), &layout)) {
        eighths = TjFactorFor(layout.width, layout.height, target.width, target.height);
    }
    const int split =
        DecodeInParallel(pData, nDataLen, eighths, target, options.pProgress, options.nStrips,
                         options.nOtherBytes);
    if (split > 0) return KA_OK;
    if (split < 0) return KA_CANCELLED;
    gLastChunks.store(0);
    gLastStrips.store(0);
    if (options.eighths != 0) {
        return DecodeAtEighths(pData, nDataLen, options.eighths, target, options.pProgress);
    }
    return DecodeSized(pData, nDataLen, target, options.pProgress);
}

McuSource* CoefScanMcus::Open(int nRow) {
    return new (std::nothrow) CoefScan::Source(mScan.At(nRow));
}

void CoefScanMcus::Close(McuSource* pSource) { delete static_cast<CoefScan::Source*>(pSource); }

ParallelStats LastParallelStats() {
    return {gLastChunks.load(), gLastStrips.load(), gLastBytes.load()};
}

}  // namespace kacodec

void KaGetLastDecodeSplit(int* pnChunks, int* pnStrips) {
    const kacodec::ParallelStats stats = kacodec::LastParallelStats();
    if (pnChunks != nullptr) *pnChunks = stats.chunks;
    if (pnStrips != nullptr) *pnStrips = stats.strips;
}
