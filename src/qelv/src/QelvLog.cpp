// Engine logging: info and error lines, loader messages and the assertion hook.
#include "QelvLog.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>

extern "C" {

int QelvLog(const char* tag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = __android_log_vprint(ANDROID_LOG_INFO, tag, format, ap);
    va_end(ap);
    return n;
}

int QelvError(const char* tag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = __android_log_vprint(ANDROID_LOG_ERROR, tag, format, ap);
    va_end(ap);
    return n;
}

int QelvSystem_Printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    // A va_list that vprintf has consumed cannot be read again, so this copy gives the Android log
    // the same arguments.
    va_copy(again, ap);
    std::vprintf(format, ap);
    // Flushes so the text reaches standard output at once rather than staying in the buffer.
    std::fflush(stdout);
    __android_log_vprint(ANDROID_LOG_INFO, QELV_LOG_TAG, format, again);
    va_end(again);
    va_end(ap);
    // Answers 1 whatever either output did.
    return 1;
}

void QeAssert(void) {}

}  // extern "C"
