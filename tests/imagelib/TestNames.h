// Names of parameterised cases, as GoogleTest accepts them in a test's name.
#ifndef KAIMAGE_TESTS_IMAGELIB_TESTNAMES_H
#define KAIMAGE_TESTS_IMAGELIB_TESTNAMES_H

#include <cctype>
#include <string>

// Every character that is not a letter or a digit becomes '_'.
inline std::string TestNameOf(std::string name) {
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

#endif  // KAIMAGE_TESTS_IMAGELIB_TESTNAMES_H
