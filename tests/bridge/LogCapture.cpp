/*
 * Log lines go into one static list that all captures share: constructing a LogCapture empties it
 * and installs the hook, and destroying one restores the stderr logger and empties it again.
 * Captures must therefore not overlap.
 */
#include "LogCapture.h"

#include <android/log.h>

#include "FakeJni.h"

namespace {

std::vector<LogLine>& Captured() {
    static std::vector<LogLine> lines;
    return lines;
}

void Capture(const struct __android_logger_data* pData, const char* pMessage) {
    Captured().push_back(LogLine{pData->priority, pData->tag ? pData->tag : "",
                                 pMessage ? pMessage : ""});
    // Also recorded as an event, so tests can check a line's place among JNI and library calls.
    fakes::RecordEvent("log:" + Captured().back().message);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const LogLine& line) {
    return os << "{" << line.priority << ", \"" << line.tag << "\", \"" << line.message << "\"}";
}

LogCapture::LogCapture() {
    Captured().clear();
    __android_log_set_logger(Capture);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(__android_log_stderr_logger);
    Captured().clear();
}

const std::vector<LogLine>& LogCapture::Lines() const {
    return Captured();
}

std::vector<LogLine> LogCapture::LinesTagged(const std::string& tag) const {
    std::vector<LogLine> out;
    for (const auto& line : Captured()) {
        if (line.tag == tag) out.push_back(line);
    }
    return out;
}

void LogCapture::Clear() {
    Captured().clear();
}
