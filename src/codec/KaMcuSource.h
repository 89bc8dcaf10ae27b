// What feeds libjpeg's coefficient stage in place of its own entropy decoder:
// the blocks of one MCU at a time, in scan order. The decode engine installs
// a source through its decode_mcu hook; the parallel entropy decoder and the
// region index provide them.
#ifndef KAIMAGE_SRC_CODEC_KAMCUSOURCE_H
#define KAIMAGE_SRC_CODEC_KAMCUSOURCE_H

#include <cstdio>

#include <jpeglib.h>

namespace kacodec {

class McuSource {
public:
    // Writes the coefficients (natural order, as libjpeg's decode_mcu gives
    // them) of the next MCU into pBlocks[0 .. blocks_in_MCU), which the
    // caller has zeroed; a null pBlocks skips that MCU (jpeg_skip_scanlines
    // asks so). False: the data cannot give this MCU; the decode fails.
    virtual bool NextMcu(JBLOCKROW* pBlocks) = 0;

protected:
    ~McuSource() = default;
};

}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_KAMCUSOURCE_H
