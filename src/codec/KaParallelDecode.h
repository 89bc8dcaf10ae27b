// Whole-file decodes and the parallel decode of files without usable restart
// markers: strips of MCU rows, each run through the engine (libjpeg-turbo's
// own IDCT, upsampling and colour code) with its MCUs handed over by the
// decode_mcu hook, on the library's pool.
#ifndef KAIMAGE_SRC_CODEC_KAPARALLELDECODE_H
#define KAIMAGE_SRC_CODEC_KAPARALLELDECODE_H

#include <cstdint>

#include "codec/KaDecodeEngine.h"
#include "codec/KaMcuSource.h"

namespace kacodec {

// The MCUs of one whole scan, from any MCU row on: what the strips of a
// parallel decode take. The parallel entropy decoder provides it; so does
// the reference CoefScan (CoefScanMcus below).
class ScanMcus {
public:
    // Chunks the entropy pass ran in (statistics).
    virtual int Chunks() const = 0;
    // A source of the MCUs of rows nRow, nRow + 1, ... in scan order, used by
    // one thread; null when it cannot give one (the decode then falls back).
    virtual McuSource* Open(int nRow) = 0;
    virtual void Close(McuSource* pSource) = 0;

protected:
    ~ScanMcus() = default;
};

// Where a decode may be split: a single-scan 8-bit Huffman sequential file
// (SOF0 or SOF1) of one or three components. Reads only; safe on any input.
struct ScanLayout {
    int width = 0;
    int height = 0;
    int mcuHeight = 0;  // pixel rows of an MCU row at full size
    int mcuRows = 0;
    bool verticalContext = false;  // fancy upsampling reads the chroma rows around a row
    uint32_t sofHeightPos = 0;
    uint32_t scanStart = 0;  // first byte after the SOS segment
};
bool ReadScanLayout(const uint8_t* pData, size_t nDataLen, ScanLayout* pLayout);

// Decodes the file at eighths / 8 into the target in nStrips strips of MCU
// rows fed from mcus, on at most nStrips threads. Returns the strips decoded,
// or 0 when the file is not one this path takes or anything went wrong (a
// source that fails, a libjpeg warning, a size that does not match); the
// target then holds anything and the caller decodes as it would otherwise.
// A progress hook that says stop gives -1 (KA_CANCELLED for the caller).
int DecodeFromMcus(const void* pData, int nDataLen, int eighths, const Target& target,
                   ScanMcus& mcus, int nStrips, Progress* pProgress = nullptr);

// How one whole decode may run.
struct DecodeOptions {
    int eighths = 0;              // 0: the factor tjDecompress2 picks for the target's size
    Progress* pProgress = nullptr;
    int64_t nOtherBytes = 0;      // what the call holds besides, against the memory budget
    // 0: the path and the strips follow from the file, its size and the
    // thread count; else the parallel path is taken in exactly this many
    // strips wherever the file allows it, whatever its size (tests).
    int nStrips = 0;
};

// A whole-file decode into the target, exactly as the single-threaded engine
// gives it: restart strips, the parallel decode or one thread, whichever the
// file, its size and the thread count allow (eligibility in KaParallelDecode.cpp).
int DecodeFile(const void* pData, int nDataLen, const Target& target,
               const DecodeOptions& options = DecodeOptions());

// The reference coefficients as strips' MCUs: for tests and the self-test.
class CoefScan;
class CoefScanMcus final : public ScanMcus {
public:
    explicit CoefScanMcus(const CoefScan& scan) : mScan(scan) {}
    int Chunks() const override { return 1; }
    McuSource* Open(int nRow) override;
    void Close(McuSource* pSource) override;

private:
    const CoefScan& mScan;
};

// What the last whole-file decode in this process used, zeros when it ran on
// one thread or split at restart markers (a test statistic).
struct ParallelStats {
    int chunks;
    int strips;
    int64_t bytes;  // working memory beyond the destination: the entropy pass's and the strips'
};
ParallelStats LastParallelStats();

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_KAPARALLELDECODE_H
