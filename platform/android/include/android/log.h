/* Android log interface as the deliverables call it. On this host the
 * messages go to standard error and may be captured by tests
 * (see android/log_capture.h). */
#ifndef VI_PLATFORM_ANDROID_LOG_H
#define VI_PLATFORM_ANDROID_LOG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT = 1,
    ANDROID_LOG_VERBOSE = 2,
    ANDROID_LOG_DEBUG = 3,
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
    ANDROID_LOG_FATAL = 7,
    ANDROID_LOG_SILENT = 8
} android_LogPriority;

/* Writes one line of text under a tag (a null tag is accepted). Answers the
 * number of bytes written, or a negative value. */
int __android_log_write(int prio, const char* tag, const char* text);

/* Formats like printf and writes the result as one line. */
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* The va_list form of __android_log_print. */
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif

#endif
