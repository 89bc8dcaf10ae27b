// Where the restart markers of a baseline JPEG lie, and which MCU rows start
// right after one: the places a decode can be split into strips. Reads only;
// safe on any input.
#ifndef KAIMAGE_SRC_KARESTARTSCAN_H
#define KAIMAGE_SRC_KARESTARTSCAN_H

#include <cstddef>
#include <cstdint>

namespace ka {

class RestartScan {
public:
    RestartScan() = default;
    ~RestartScan();
    RestartScan(const RestartScan&) = delete;
    RestartScan& operator=(const RestartScan&) = delete;

    // True for an 8-bit Huffman sequential file (SOF0/SOF1) of one or three
    // components with a restart interval and one scan holding every
    // component, whose entropy-coded data holds exactly the markers the
    // interval implies, numbered in sequence, and ends at EOI. Anything else
    // (progressive, arithmetic, no DRI, damaged or cut-off data, out of
    // memory) gives false.
    bool Scan(const uint8_t* pData, size_t nDataLen);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int McuHeight() const { return mMcuHeight; }  // pixel rows of an MCU row at full size
    int McuRows() const { return mMcuRows; }
    int McusPerRow() const { return mMcusPerRow; }
    int Interval() const { return mInterval; }
    int Components() const { return mComponents; }
    int BlocksPerMcu() const { return mBlocksPerMcu; }  // 8 x 8 blocks of every component
    // Bytes of the marker table this object holds.
    size_t MarkerBytes() const { return static_cast<size_t>(mMarkerCount) * sizeof(uint32_t); }
    // A component has fewer rows than the luma: fancy upsampling of a row
    // then reads the chroma rows above and below it.
    bool VerticalContext() const { return mVerticalContext; }
    // Every MCU row that is a multiple of this starts just after a marker.
    int BoundaryStep() const { return mBoundaryStep; }

    uint32_t SofHeightPos() const { return mSofHeightPos; }  // the frame's 2-byte height
    uint32_t ScanStart() const { return mScanStart; }        // first entropy-coded byte
    // First entropy-coded byte of MCU row nRow (a multiple of BoundaryStep()).
    uint32_t RowStart(int nRow) const;
    // Global index of the first marker after the start of MCU row nRow.
    int FirstMarkerOfRow(int nRow) const;
    // Where the data of MCU rows up to nEndRow (exclusive) ends: the marker
    // after the interval holding the last of their MCUs, or the EOI.
    uint32_t RowsEnd(int nEndRow) const;
    // Memory of the marker table.
    int64_t IndexBytes() const { return int64_t{mMarkerCount} * sizeof(uint32_t); }

private:
    bool ParseHeaders(const uint8_t* p, size_t n);
    bool FindMarkers(const uint8_t* p, size_t n);

    int mWidth = 0;
    int mHeight = 0;
    int mMcuHeight = 0;
    int mMcuRows = 0;
    int mMcusPerRow = 0;
    int mInterval = 0;
    int mComponents = 0;
    int mBlocksPerMcu = 0;
    bool mVerticalContext = false;
    int mBoundaryStep = 0;
    uint32_t mSofHeightPos = 0;
    uint32_t mScanStart = 0;
    uint32_t mScanEnd = 0;
    uint32_t* mpMarkers = nullptr;  // offset of each RSTn's 0xFF, in order
    int mMarkerCount = 0;
};

}  // namespace ka

#endif  // KAIMAGE_SRC_KARESTARTSCAN_H
