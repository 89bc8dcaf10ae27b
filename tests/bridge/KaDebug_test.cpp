// The trace unit: the three line formats, the 2047-character cut, lines that
// are never read as formats, and the result texts.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "trace/KaDebug.h"
#include "LogCapture.h"

namespace {

constexpr char kTag[] = "jni/../../../src/KaDebug";

TEST(KaDebugTest, AutoLogWritesEntryThenExitWithTheSameLine) {
    LogCapture log;
    {
        CKaAutoLog scope("KaImageJI/jni/KaImageDecoder_jni", 42, "Java_x_IsJpegBufferC");
        ASSERT_EQ(log.Lines().size(), 1u);
    }
    const std::vector<LogLine> expected = {
        {kInfo, kTag, "KaImageJI/jni/KaImageDecoder_jni, line:42, Java_x_IsJpegBufferC in"},
        {kInfo, kTag, "KaImageJI/jni/KaImageDecoder_jni, line:42, Java_x_IsJpegBufferC out"},
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST(KaDebugTest, AutoTimerWritesOneLineOnlyAtDestruction) {
    LogCapture log;
    {
        CKaAutoTimer scope("KaImageJI/jni/KaImageDataTransformer_jni", 7, "Java_x_KaMirrorBufferC");
        EXPECT_TRUE(log.Lines().empty());
    }
    ASSERT_EQ(log.Lines().size(), 1u);
    const LogLine& line = log.Lines()[0];
    EXPECT_EQ(line.priority, kInfo);
    EXPECT_EQ(line.tag, kTag);
    const std::string prefix = "KaImageJI/jni/KaImageDataTransformer_jni, line:7, "
                               "Java_x_KaMirrorBufferC time: ";
    ASSERT_EQ(line.message.compare(0, prefix.size(), prefix), 0) << line.message;
    const std::string elapsed = line.message.substr(prefix.size());
    ASSERT_FALSE(elapsed.empty());
    EXPECT_EQ(elapsed.find_first_not_of("-0123456789"), std::string::npos) << elapsed;
}

TEST(KaDebugTest, PercentSignsReachTheLogUnchanged) {
    LogCapture log;
    { CKaAutoLog scope("dir/%s%n%d", 1, "f%x"); }
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].message, "dir/%s%n%d, line:1, f%x in");
    EXPECT_EQ(log.Lines()[1].message, "dir/%s%n%d, line:1, f%x out");
}

TEST(KaDebugTest, LinesAreFormattedIntoAtMost2047Characters) {
    char line[kadebug::kLineSize];
    const std::string path(3000, 'p');
    kadebug::FormatLine(line, "%s, line:%d, %s in", path.c_str(), 5, "fn");
    EXPECT_EQ(std::string(line), path.substr(0, 2047));

    const std::string fits(2047 - std::string(", line:5, fn in").size(), 'q');
    kadebug::FormatLine(line, "%s, line:%d, %s in", fits.c_str(), 5, "fn");
    EXPECT_EQ(std::string(line), fits + ", line:5, fn in") << "exactly 2047 stay whole";
}

TEST(KaDebugTest, LongLinesReachTheLoggerAsTheirBeginning) {
    LogCapture log;
    const std::string path(3000, 'p');
    { CKaAutoLog scope(path.c_str(), 5, "fn"); }
    ASSERT_EQ(log.Lines().size(), 2u);
    for (const LogLine& line : log.Lines()) {
        // The logger library may cut further (liblog keeps 1023 characters).
        EXPECT_LE(line.message.size(), 2047u);
        EXPECT_GE(line.message.size(), 1023u);
        EXPECT_EQ(line.message, path.substr(0, line.message.size()));
    }
}

TEST(KaDebugTest, TraceShorthandNamesTheEnclosingFunctionAndLine) {
    LogCapture log;
    const int line = __LINE__ + 1;
    { KA_TRACE_LOG("some/path"); }
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].message,
              "some/path, line:" + std::to_string(line) + ", TestBody in");
}

// Burns processor time until clock() has advanced by at least nTicks.
void Spin(clock_t nTicks) {
    const clock_t until = clock() + nTicks;
    volatile unsigned spin = 0;
    while (clock() < until) spin = spin + 1;
}

TEST(KaDebugTest, ClockReadingIsClockUnconverted) {
    Spin(1000);
    const clock_t before = clock();
    const int reading = GetCurTimeMillionSec();
    const clock_t after = clock();
    EXPECT_GE(reading, static_cast<int>(before));
    EXPECT_LE(reading, static_cast<int>(after));
}

// The time line carries the difference of two clock readings taken inside
// the scope: within the clock readings around it, and not a raw reading
// (the clock already stands far above the window when the scope opens).
TEST(KaDebugTest, TimeLineIsTheProcessorTimeOfTheScope) {
    Spin(200000);  // 0.2 s of processor time before the scope
    LogCapture log;
    const clock_t before = clock();
    {
        CKaAutoTimer scope("p", 1, "f");
        Spin(20000);
    }
    const clock_t after = clock();
    ASSERT_EQ(log.Lines().size(), 1u);
    const std::string prefix = "p, line:1, f time: ";
    const std::string& message = log.Lines()[0].message;
    ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << message;
    const long elapsed = std::stol(message.substr(prefix.size()));
    EXPECT_GE(elapsed, 20000) << message;
    EXPECT_LE(elapsed, static_cast<long>(after - before)) << message;
}

TEST(KaDebugTest, ResultTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "Ok."},
        {1, "Not execute."},
        {2, "Invalid param!"},
        {3, "Out of memory!"},
        {4, "Invalid file!"},
        {5, "Create file failed!"},
        {6, "Write file error!"},
        {7, "Unknown error code."},
        {-1, "Unknown error code."},
        {INT32_MIN, "Unknown error code."},
        {INT32_MAX, "Unknown error code."},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(KaErrCodeToString(c.code), c.text) << c.code;
    }
}

// Static storage: a text taken earlier is still intact, at the same address,
// after every other code has been looked up (a shared buffer would not be).
TEST(KaDebugTest, ResultTextsOutliveLaterLookups) {
    const char* first = KaErrCodeToString(3);
    for (int code = -2; code <= 8; ++code) (void)KaErrCodeToString(code);
    EXPECT_STREQ(first, "Out of memory!");
    EXPECT_EQ(static_cast<const void*>(first), static_cast<const void*>(KaErrCodeToString(3)));
}

}  // namespace
