// Programs some tests compare our output against (djpeg, jpegtran, exiftool,
// exiv2). tools/setup.sh installs them; a test that needs a missing one fails
// naming it, instead of reporting a difference that is not ours.
#ifndef KAIMAGE_TESTS_IMAGELIB_EXTERNALTOOLS_H
#define KAIMAGE_TESTS_IMAGELIB_EXTERNALTOOLS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace katest {

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Adds a failure naming the tool when it is missing; true when it is there.
inline bool ExpectTool(const std::string& name) {
    if (HaveTool(name)) return true;
    ADD_FAILURE() << name << " is not installed; ./ka setup (tools/setup.sh) installs it";
    return false;
}

}  // namespace katest

#endif  // KAIMAGE_TESTS_IMAGELIB_EXTERNALTOOLS_H
