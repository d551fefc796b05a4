// The base layer's log: the Android log and an optional log file.
#include "vos/VLog.h"

#include <android/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vos/VAllocFault.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

CVFile CVLog::s_logFile;
CVMutex CVLog::s_logMutex;

namespace {

const char kTag[] = "VLog";

// Only these five substrings trigger formatting; a format that uses only other conversions, such
// as "%u", is written verbatim.
bool HasConversion(const char* format) {
    static const char* const kConversions[] = {"%d", "%s", "%f", "%x", "%p"};
    for (const char* c : kConversions) {
        if (std::strstr(format, c) != nullptr) return true;
    }
    return false;
}

// Writes n bytes; true when all of them were written.
bool WriteAll(const char* p, size_t n) { return CVLog::s_logFile.Write(p, static_cast<unsigned long>(n)) == n; }

}  // namespace

CVLog::~CVLog() {
    if (s_logFile.IsOpened()) s_logFile.Close();
}

// These overloads and __VPrint discard their input; only Print reaches the Android log and the
// file.
void CVLog::Log(ELOGPRIORITY, const char*, ...) {}

void CVLog::Log(ELOGPRIORITY, const CVString*, ...) {}

void __VPrint(const char*, ...) {}

int CVLog::InitFilePath(const CVString& path) {
    if (s_logFile.IsOpened()) return 0;
    // Mode 4 ("r+b") keeps an existing log; only when that fails does 0x1004 ("w+b") create the
    // file. WriteLog then appends by seeking to the end.
    if (!s_logFile.Open(path, 4) && !s_logFile.Open(path, 0x1004)) return 0;
    if (s_logMutex.GetHandle() == nullptr) s_logMutex.Create(VTEXT("LogFileMutex"));
    return 1;
}

int CVLog::UnInitFilePath() {
    if (s_logFile.IsOpened()) s_logFile.Close();
    return 1;
}

void CVLog::Print(ELOGPRIORITY priority, const char* format, va_list args) {
    if (format == nullptr) return;
    char small[512];
    char* heap = nullptr;
    const char* text = format;
    if (HasConversion(format)) {
        va_list measure;
        va_copy(measure, args);
        // The measuring pass uses a copy because a va_list is consumed by use. The length excludes
        // the terminator, so up to 511 characters fit the 512-byte stack buffer.
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length < 0) return;
        char* out = small;
        if (length > 511) {
            heap = static_cast<char*>(VFaultMalloc(static_cast<size_t>(length) + 1));
            if (heap == nullptr) return;
            out = heap;
        }
        va_list use;
        va_copy(use, args);
        std::vsnprintf(out, static_cast<size_t>(length) + 1, format, use);
        va_end(use);
        text = out;
    }
    if (priority >= VLOG_VERBOSE && priority <= VLOG_ERROR) {
        // The priority is added as an offset to ANDROID_LOG_VERBOSE; a priority outside the range
        // goes only to the file.
        __android_log_write(ANDROID_LOG_VERBOSE + static_cast<int>(priority), kTag, text);
    }
    if (s_logFile.IsOpened()) {
        s_logMutex.Lock();
        WriteLog(priority, text);
        s_logMutex.Unlock();
    }
    // heap is null when the stack buffer was used, and free does nothing with null.
    std::free(heap);
}

void CVLog::WriteLog(ELOGPRIORITY priority, const char* text) {
    if (text == nullptr || !s_logFile.IsOpened()) return;
    // Each entry is appended at the end of the file; no newline is added, so the text must carry
    // its own.
    s_logFile.SeekToEnd();
    tagVTime now;
    VTime_GetCurrentTime(&now);
    char stamp[64];
    int n = std::snprintf(stamp, sizeof stamp, "[%04d:%02d:%02d][%02d:%02d:%02d]\t", static_cast<int>(now.year),
                          static_cast<int>(now.month), static_cast<int>(now.day), static_cast<int>(now.hour),
                          static_cast<int>(now.minute), static_cast<int>(now.second));
    if (n <= 0 || !WriteAll(stamp, static_cast<size_t>(n))) return;
    static const char* const kTags[] = {"[V]\t", "[D]\t", "[I]\t", "[W]\t", "[E]\t"};
    if (priority >= VLOG_VERBOSE && priority <= VLOG_ERROR) {
        if (!WriteAll(kTags[priority], 4)) return;
    }
    size_t length = std::strlen(text);
    if (length > 0 && !WriteAll(text, length)) return;
    s_logFile.Flush();
}

}  // namespace _tamsu_vi
