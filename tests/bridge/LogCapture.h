// Captures the Android log lines written while it lives, through the real
// logger library's __android_log_set_logger.
#ifndef KAIMAGE_TESTS_BRIDGE_LOGCAPTURE_H
#define KAIMAGE_TESTS_BRIDGE_LOGCAPTURE_H

#include <ostream>
#include <string>
#include <vector>

struct LogLine {
    int priority;
    std::string tag;
    std::string message;

    bool operator==(const LogLine& o) const {
        return priority == o.priority && tag == o.tag && message == o.message;
    }
};
std::ostream& operator<<(std::ostream& os, const LogLine& line);

constexpr int kInfo = 4;
constexpr int kError = 6;

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const;
    // Only the lines with this tag.
    std::vector<LogLine> LinesTagged(const std::string& tag) const;
    void Clear();
};

#endif  // KAIMAGE_TESTS_BRIDGE_LOGCAPTURE_H
