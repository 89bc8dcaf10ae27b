// The coefficients of a whole single-scan file, read by libjpeg's own
// entropy decoder (jpeg_read_coefficients), handed out as MCUs from any MCU
// row on. The reference every other McuSource is held to, and what the
// engine's self-test feeds its hook; it keeps every coefficient of the image,
// so it is no path for large files.
#ifndef KAIMAGE_SRC_CODEC_KACOEFSOURCE_H
#define KAIMAGE_SRC_CODEC_KACOEFSOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "codec/KaMcuSource.h"

namespace kacodec {

class CoefScan {
public:
    CoefScan() = default;
    ~CoefScan();
    CoefScan(const CoefScan&) = delete;
    CoefScan& operator=(const CoefScan&) = delete;

    // False for a file of more than one scan, on any libjpeg warning or
    // error, or when memory runs out.
    bool Read(const void* pData, size_t nDataLen);

    int McuRows() const { return mMcuRows; }
    int McusPerRow() const { return mMcusPerRow; }
    int BlocksInMcu() const { return mBlocksInMcu; }

    // MCUs in scan order from MCU row nRow on; one thread each.
    class Source final : public McuSource {
    public:
        bool NextMcu(JBLOCKROW* pBlocks) override;
        // Every MCU of the scan was handed out.
        bool Exhausted() const { return mRow >= mScan->mMcuRows; }

    private:
        friend class CoefScan;
        Source(const CoefScan* pScan, int nRow) : mScan(pScan), mRow(nRow) {}
        const CoefScan* mScan;
        int mRow;
        int mCol = 0;
    };
    Source At(int nRow) const { return Source(this, nRow); }

private:
    void Release();

    struct Component {
        JBLOCKROW* pRows = nullptr;  // block rows of the padded array
        int h = 1, v = 1;            // blocks of this component in an MCU
    };
    static constexpr int kMaxScanComps = 4;
    Component mComps[kMaxScanComps];
    int mScanComps = 0;
    int mMcuRows = 0;
    int mMcusPerRow = 0;
    int mBlocksInMcu = 0;
    jpeg_decompress_struct* mpInfo = nullptr;  // owns the coefficient arrays
    void* mpErr = nullptr;
};

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_KACOEFSOURCE_H
