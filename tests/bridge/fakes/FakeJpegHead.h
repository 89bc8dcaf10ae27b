// Scripted stand-in for the image library's CKaJpegHeadMem in bridge unit
// tests: every operation records its arguments (in the shared event log as
// "head:<operation> ...") and answers what the script says.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEJPEGHEAD_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEJPEGHEAD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IKaJpegHead.h"

namespace fakes {

struct FakeJpegHeadScript {
    // Scripted answers.
    int result = 0;                        // of every operation
    KaExifBlock* exifOut = nullptr;        // GetExif writes it when set
    unsigned char* thumbOut = nullptr;     // GetExifThumbnail writes both when writeThumb
    int thumbLenOut = 0;
    bool writeThumb = false;
    int sizeOut = 0;                       // GetWholeFileSize writes it when writeSize
    bool writeSize = false;
    uint8_t fill = 0;                      // GenerateWholeFile writes fill, fill+1, ... over nLength
    int orientationOut = 0;                // GetOrientation writes it when not 0
    std::optional<int> generateResult;     // GenerateWholeFile's, instead of result

    // Observations.
    int constructed = 0;
    int destroyed = 0;
    std::vector<uint8_t> ctorBytes;        // copied in the constructor, as the real object does
    const void* ctorData = nullptr;
    int ctorLength = 0;
    int ctorMode = 0;
    const void* lastThumb = nullptr;       // ReplaceExifThumbnail's bytes
    std::vector<uint8_t> lastThumbBytes;
    unsigned char** releaseThumbArg = nullptr;
};

FakeJpegHeadScript& JpegHead();
void ResetJpegHead();

// A pointer value as the fake writes it into events.
std::string Ptr(const void* p);

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEJPEGHEAD_H
