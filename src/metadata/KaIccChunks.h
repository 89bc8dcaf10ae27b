// The chunk joiner behind KaIccRead: where the ICC chunks of a JPEG lie, and
// whether they make one profile.
#ifndef KAIMAGE_SRC_KAICCCHUNKS_H
#define KAIMAGE_SRC_KAICCCHUNKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaicc {

struct Chunk {
    uint8_t seq = 0;     // 1-based
    uint8_t count = 0;   // chunks in the set, as this one says
    uint32_t offset = 0; // of its data in the file
    uint32_t size = 0;
    uint32_t segStart = 0;  // the segment's 0xFF
    uint32_t segEnd = 0;
};

// The ICC APP2 segments before the first SOS or EOI, in file order. A
// segment cut off by the end of the data ends the walk, as do bytes between
// segments. False when p is no JPEG (no SOI).
bool FindChunks(const uint8_t* p, size_t n, std::vector<Chunk>* chunks);

// The bytes the chunks join into, in sequence-number order: their total size,
// or 0 when the set is malformed (no chunk; a count of 0; counts that differ;
// a sequence number of 0, above the count, or seen twice; one missing; a
// total above kKaIccMaxProfileBytes). Order in the file does not matter.
// *order gets the chunk indices by sequence number.
uint32_t PlanJoin(const std::vector<Chunk>& chunks, std::vector<size_t>* order);

// Where the new chunks go in a JPEG: after SOI and the run of APP0 and EXIF
// APP1 segments right behind it (ICC chunks in that run are skipped over).
size_t InsertPos(const uint8_t* p, size_t n);

}  // namespace kaicc

#endif  // KAIMAGE_SRC_KAICCCHUNKS_H
