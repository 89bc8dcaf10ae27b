// Scripted stand-in for the image library's EXIF tag functions in bridge
// unit tests: each records what it was given ("tags:<function> ...") and
// answers what the script says.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEEXIFTAGS_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEEXIFTAGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "KaExifTags.h"

namespace fakes {

struct FakeExifTagsScript {
    // Scripted answers.
    int result = KA_EXIF_OK;            // of every function
    int failed = -1;                    // KaExifEditTags' *pnFailed
    uint32_t tiffOffset = 0;            // KaExifFindTiff
    uint32_t tiffLength = 0;
    std::string text;                   // KaExifGetTag; empty: the tag is absent
    std::vector<uint8_t> out;           // KaExifEditTags and KaExifWriteJpeg

    // Observations.
    std::vector<uint8_t> input;         // the bytes the last call read (TIFF, or JPEG for FindTiff)
    std::vector<std::pair<std::string, std::string>> edits;  // "\x01" marks a null value
    std::string name;                   // KaExifGetTag's
    int allocated = 0;                  // handed out and not given back
};

FakeExifTagsScript& ExifTags();
void ResetExifTags();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEEXIFTAGS_H
