// The JPEG marker codes that the library's marker walkers share.
#ifndef KAIMAGE_SRC_KAJPEGMARKERS_H
#define KAIMAGE_SRC_KAJPEGMARKERS_H

#include <cstdint>

namespace kajpeg {

constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kTEM = 0x01;

// SOF0..SOF15 but DHT, JPG and DAC, which share the range.
constexpr bool IsFrameHeader(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

constexpr bool IsRst(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

}  // namespace kajpeg

#endif  // KAIMAGE_SRC_KAJPEGMARKERS_H
