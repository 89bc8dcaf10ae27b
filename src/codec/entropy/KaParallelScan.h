// Entropy decoding of single-scan 8-bit Huffman JPEGs (baseline and extended
// sequential) without a usable restart interval, split over the worker pool.
//
// ParallelScan decodes the whole scan once, in byte ranges decoded at the
// same time from guessed starting states; each range is checked to fall in
// step with the one before it, then the DC predictors are fixed up. It keeps
// the coefficients in a compact sparse form and hands them out per MCU row.
// ScanIndex runs the same pass without keeping coefficients and keeps the
// entropy state (bit position, DC predictors) at the start of every MCU row,
// so a source can decode any row onward on demand.
//
// Both give exactly libjpeg-turbo's coefficients, or nothing: anything the
// sequential decoder would warn about or fail on (a bad code, a marker or a
// short file, trailing data, a range that never falls in step) makes the
// factory return null, and the caller decodes sequentially. No exceptions:
// allocation failure and the memory budget are a null result too.
#ifndef KAIMAGE_SRC_CODEC_ENTROPY_KAPARALLELSCAN_H
#define KAIMAGE_SRC_CODEC_ENTROPY_KAPARALLELSCAN_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/KaMcuSource.h"

namespace kacodec {

struct ScanShared;  // the parsed scan, the unstuffed data, and what the pass recorded

// MCUs in scan order, from one MCU row to the end of the image; NextMcu
// after the last MCU gives false. The object it came from must outlive it.
// Not for use from two threads at once; make one source per thread.
class ScanMcuSource final : public McuSource {
public:
    ~ScanMcuSource();
    bool NextMcu(JBLOCKROW* pBlocks) override;
    // MCUs handed out so far, skipped ones included, counted from row 0.
    int64_t McuIndex() const { return mMcu; }

private:
    friend class ParallelScan;
    friend class ScanIndex;
    ScanMcuSource() = default;
    bool NextStored(JBLOCKROW* pBlocks);
    bool NextDecoded(JBLOCKROW* pBlocks);

    const ScanShared* mpScan = nullptr;
    bool mStored = false;  // true: from ParallelScan's coefficients
    int64_t mMcu = 0;
    // Stored coefficients: the range being read, its local MCU and entry.
    int mRange = 0;
    uint32_t mEntry = 0;
    // Decoding: the bit reader's state and the DC predictors; reading the
    // caller's bytes, a window of them unstuffed and where it goes on.
    void FillWindow();
    uint8_t* mpWindow = nullptr;
    size_t mWindowFill = 0;
    size_t mFilePos = 0;
    const uint8_t* mpNext = nullptr;
    uintptr_t mBits = 0;
    int mBitCount = 0;
    uint16_t mPred[4] = {};
};

// What both factories take beyond the file.
struct ScanOptions {
    int nThreads = 1;        // at most this many threads of the pool (and the pool's own cap)
    int64_t nBudget = 0;     // bytes the pass may hold, over it gives null; 0: the library's budget
    int nChunks = 0;         // byte ranges; 0 chooses from the size and the threads
    // ScanIndex only: its sources read the caller's bytes, which must then
    // outlive the index and every source, instead of an unstuffed copy of
    // the scan the index would keep (about the size of the file).
    bool bReadCallerBytes = false;
    // When not null: set to whether a null result came from the budget alone
    // running out (the file may still go through ScanIndex, which keeps far
    // less).
    bool* pOverBudget = nullptr;
};

// What the markers say, without decoding: false when neither factory can
// take the file (not a single-scan 8-bit Huffman file, a usable restart
// interval, a table libjpeg-turbo refuses). True does not promise a decode.
struct ScanProbe {
    int width = 0;
    int height = 0;
    int mcuRows = 0;
    int mcusPerRow = 0;
    int blocksInMcu = 0;
    size_t scanStart = 0;  // first entropy-coded byte
};
bool ProbeScan(const uint8_t* pJpeg, size_t nLen, ScanProbe* pOut);

class ParallelScan {
public:
    // Null: not such a file, or anything above went wrong.
    static std::unique_ptr<ParallelScan> Decode(const uint8_t* pJpeg, size_t nLen,
                                                const ScanOptions& options);
    ~ParallelScan();

    int McuRows() const;
    int McusPerRow() const;
    int BlocksInMcu() const;
    // Byte ranges the pass decoded at once (1: it ran as a single range).
    int ChunksUsed() const;
    // Bytes held (coefficients, records, unstuffed data), all counted
    // against the budget while the pass ran.
    int64_t MemoryBytes() const;
    // Distance in bits from each range's start to where it fell in step
    // with the range before it: largest and total over the ranges.
    int64_t MaxSyncBits() const;
    int64_t TotalSyncBits() const;
    // Where the scan's entropy-coded data ends: the offset of the EOI marker.
    size_t ScanEnd() const;

    // Null on allocation failure or a row out of range. Keeps no pointer to
    // the file; this object must outlive the source.
    std::unique_ptr<ScanMcuSource> SourceAt(int nMcuRow) const;

private:
    ParallelScan() = default;
    ScanShared* mpScan = nullptr;
};

class ScanIndex {
public:
    static std::unique_ptr<ScanIndex> Build(const uint8_t* pJpeg, size_t nLen,
                                            const ScanOptions& options);
    ~ScanIndex();

    int McuRows() const;
    int McusPerRow() const;
    int BlocksInMcu() const;
    int ChunksUsed() const;
    // Bytes the index keeps (its row states and the unstuffed data).
    int64_t MemoryBytes() const;
    size_t ScanEnd() const;

    // Decodes from the state recorded at row nMcuRow; null on allocation
    // failure or a row out of range. This object must outlive the source.
    std::unique_ptr<ScanMcuSource> SourceAt(int nMcuRow) const;

private:
    ScanIndex() = default;
    ScanShared* mpScan = nullptr;
};

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_ENTROPY_KAPARALLELSCAN_H
