#include "trace/KaDebug.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "KaLog.h"

namespace {

constexpr char kTag[] = "jni/../../../src/KaDebug";

void FormatLineV(char (&line)[kadebug::kLineSize], const char* pFormat, va_list args) {
    vsnprintf(line, kadebug::kLineSize, pFormat, args);
}

// The line is formatted once and handed over as an argument, so a '%' in a
// path or name reaches the log unchanged. (The logger may cut long messages
// further: liblog keeps 1023 characters of a printed message.)
__attribute__((format(printf, 1, 2))) void WriteLine(const char* pFormat, ...) {
    if (!kadebug::Writes(ANDROID_LOG_INFO)) return;
    char line[kadebug::kLineSize];
    va_list args;
    va_start(args, pFormat);
    FormatLineV(line, pFormat, args);
    va_end(args);
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s", line);
}

}  // namespace

bool kadebug::Writes(int priority) { return priority >= KaGetLogMinPriority(); }

void kadebug::Print(int priority, const char* pTag, const char* pFormat, ...) {
    if (!Writes(priority)) return;
    va_list args;
    va_start(args, pFormat);
    __android_log_vprint(priority, pTag, pFormat, args);
    va_end(args);
}

void kadebug::FormatLine(char (&line)[kLineSize], const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    FormatLineV(line, pFormat, args);
    va_end(args);
}

CKaAutoLog::CKaAutoLog(const char* pFileName, int nLine, const char* pFuncName)
    : pFileName(pFileName), nLine(nLine), pFuncName(pFuncName) {
    WriteLine("%s, line:%d, %s in", pFileName, nLine, pFuncName);
}

CKaAutoLog::~CKaAutoLog() {
    WriteLine("%s, line:%d, %s out", pFileName, nLine, pFuncName);
}

CKaAutoTimer::CKaAutoTimer(const char* pFileName, int nLine, const char* pFuncName)
    : pFileName(pFileName), nLine(nLine), pFuncName(pFuncName) {
    nStartTime = GetCurTimeMillionSec();  // last, so the interval starts here
}

CKaAutoTimer::~CKaAutoTimer() {
    const int nNow = GetCurTimeMillionSec();
    // Two's-complement difference: the clock may wrap in 32 bits.
    const int nElapsed = static_cast<int>(static_cast<unsigned>(nNow) -
                                          static_cast<unsigned>(nStartTime));
    WriteLine("%s, line:%d, %s time: %d", pFileName, nLine, pFuncName, nElapsed);
}

int GetCurTimeMillionSec() {
    return static_cast<int>(clock());
}

const char* KaErrCodeToString(int nCode) {
    static const char* const kTexts[] = {
        "Ok.",
        "Not execute.",
        "Invalid param!",
        "Out of memory!",
        "Invalid file!",
        "Create file failed!",
        "Write file error!",
    };
    const unsigned nIndex = static_cast<unsigned>(nCode);
    return nIndex < sizeof kTexts / sizeof kTexts[0] ? kTexts[nIndex] : "Unknown error code.";
}
