// Call tracing for the native methods, and the texts of the result codes.
// Exported for other native code under their C++ names.
#ifndef KAIMAGE_SRC_KADEBUG_H
#define KAIMAGE_SRC_KADEBUG_H

#define KA_EXPORT __attribute__((visibility("default")))

// Writes an entry line when constructed and an exit line when destroyed.
// Keeps the two pointers it is given: both must outlive the scope.
class CKaAutoLog {
public:
    KA_EXPORT CKaAutoLog(const char* pFileName, int nLine, const char* pFuncName);
    KA_EXPORT virtual ~CKaAutoLog();

    CKaAutoLog(const CKaAutoLog&) = delete;
    CKaAutoLog& operator=(const CKaAutoLog&) = delete;

private:
    const char* pFileName;
    int nLine;
    const char* pFuncName;
};

// Writes one line when destroyed: the processor time (clock() ticks) that
// passed since construction.
class CKaAutoTimer {
public:
    KA_EXPORT CKaAutoTimer(const char* pFileName, int nLine, const char* pFuncName);
    KA_EXPORT virtual ~CKaAutoTimer();

    CKaAutoTimer(const CKaAutoTimer&) = delete;
    CKaAutoTimer& operator=(const CKaAutoTimer&) = delete;

private:
    const char* pFileName;
    int nLine;
    const char* pFuncName;
    int nStartTime;
};

// clock(), unconverted: processor time of the whole process.
KA_EXPORT int GetCurTimeMillionSec();

// Fixed text of a result code; never null, never to be freed.
KA_EXPORT const char* KaErrCodeToString(int nCode);

namespace kadebug {
// Every line of the bridge goes through here: __android_log_print, unless
// the priority is below the minimum of KaLog.h.
__attribute__((format(printf, 3, 4))) void Print(int priority, const char* pTag,
                                                 const char* pFormat, ...);
// Whether a line of this priority is written now.
bool Writes(int priority);

// Size of the stack buffer a trace line is formatted in: at most 2047
// characters reach the logger, whatever the path and name.
constexpr unsigned kLineSize = 2048;
__attribute__((format(printf, 2, 3))) void FormatLine(char (&line)[kLineSize],
                                                      const char* pFormat, ...);
}  // namespace kadebug

// Opens a trace scope for the rest of the enclosing function, with its
// source path, this line and the function's own (exported) name.
#define KA_TRACE_LOG(path) CKaAutoLog kaTraceScope_((path), __LINE__, __func__)
#define KA_TRACE_TIMER(path) CKaAutoTimer kaTraceScope_((path), __LINE__, __func__)

#endif  // KAIMAGE_SRC_KADEBUG_H
