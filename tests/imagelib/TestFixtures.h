// The test data files (tests/data, KA_TEST_DATA) as bytes.
#ifndef KAIMAGE_TESTS_IMAGELIB_TESTFIXTURES_H
#define KAIMAGE_TESTS_IMAGELIB_TESTFIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bytes of a file below the test data folder; a missing or empty one
// fails the test that asked for it.
inline std::vector<uint8_t> Fixture(const std::string& path) {
    std::ifstream in(std::string(KA_TEST_DATA) + "/" + path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << path;
    return bytes;
}

#endif  // KAIMAGE_TESTS_IMAGELIB_TESTFIXTURES_H
