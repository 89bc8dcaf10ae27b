/*
 * Feeds libjpeg a shorter JPEG pieced together from slices of the caller's buffer, with two
 * replacement bytes for the frame height. UseRestartSource fills in the state and hooks; libjpeg
 * then pulls the pieces in order through FillInput, and SkipInput crosses them by the same route.
 * Nothing is copied, so pData and pSource must outlive the decode.
 */
#include "codec/KaRestartSource.h"

namespace ka {
namespace {

const JOCTET kEoi[2] = {0xFF, 0xD9};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    // The cast relies on pub being the first member of RestartSource.
    RestartSource* s = reinterpret_cast<RestartSource*>(cinfo->src);
    const JOCTET* p = kEoi;
    size_t n = 0;
    // Empty pieces are passed over, as TRUE promises libjpeg at least one byte. After the data,
    // piece stays at 4 and EOI repeats.
    while (n == 0) {
        switch (s->piece++) {
            case 0: p = s->pData; n = s->sofHeightPos; break;
            case 1: p = s->height; n = 2; break;
            case 2:
                p = s->pData + s->sofHeightPos + 2;
                n = s->scanStart - s->sofHeightPos - 2;
                break;
            case 3: p = s->pData + s->dataStart; n = s->dataEnd - s->dataStart; break;
            default: p = kEoi; n = 2; s->piece = 4; break;
        }
    }
    s->pub.next_input_byte = p;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long nBytes) {
    jpeg_source_mgr* src = cinfo->src;
    if (nBytes <= 0) return;
    while (static_cast<size_t>(nBytes) > src->bytes_in_buffer) {
        nBytes -= static_cast<long>(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    src->next_input_byte += nBytes;
    src->bytes_in_buffer -= static_cast<size_t>(nBytes);
}

// The rows' markers keep their numbers in the file; libjpeg counts from
// RST0. A marker with the file's number for the expected one is accepted
// without a warning; any other goes to libjpeg's own recovery, which warns.
boolean ResyncToRestart(j_decompress_ptr cinfo, int desired) {
    const RestartSource* s = reinterpret_cast<const RestartSource*>(cinfo->src);
    // With firstMarker 3 and desired 6, (6 + 3) & 7 = 1, so RST1 is accepted; zeroing
    // unread_marker marks it consumed.
    if (cinfo->unread_marker == JPEG_RST0 + ((desired + s->firstMarker) & 7)) {
        cinfo->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(cinfo, desired);
}

}  // namespace

void UseRestartSource(j_decompress_ptr cinfo, const RestartScan& scan, const uint8_t* pData,
                      int nStartRow, int nEndRow, RestartSource* pSource) {
    RestartSource& src = *pSource;
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInput;
    src.pub.skip_input_data = SkipInput;
    src.pub.resync_to_restart = ResyncToRestart;
    src.pub.term_source = TermSource;
    // An empty buffer makes libjpeg's first read call FillInput.
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.pData = pData;
    src.sofHeightPos = scan.SofHeightPos();
    src.scanStart = scan.ScanStart();
    src.dataStart = scan.RowStart(nStartRow);
    src.dataEnd = scan.RowsEnd(nEndRow);
    src.firstMarker = scan.FirstMarkerOfRow(nStartRow);
    src.piece = 0;
    // The last MCU row may be partial: with height 100 and 16-line MCUs, rows [4, 7) give 100 - 64
    // = 36, rows [2, 4) give 32.
    const int height = nEndRow == scan.McuRows()
                           ? scan.Height() - nStartRow * scan.McuHeight()
                           : (nEndRow - nStartRow) * scan.McuHeight();
    src.height[0] = static_cast<JOCTET>(height >> 8);
    src.height[1] = static_cast<JOCTET>(height & 0xFF);
    cinfo->src = &src.pub;
}

}  // namespace ka
