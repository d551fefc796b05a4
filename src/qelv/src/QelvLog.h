/* Logging of the engine: info and error lines to the Android log, loader
 * messages to standard output and the log, and the empty assertion hook.
 * Engine messages go under the tag "Qelv" and begin with the function's
 * name in angle brackets. */
#ifndef QELV_LOG_H
#define QELV_LOG_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

#define QELV_LOG_TAG "Qelv"

#if defined(__GNUC__)
#define QELV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QELV_PRINTF(fmt, args)
#endif

/* Info priority (4); answers what the log answered. */
QELV_API int QelvLog(const char* tag, const char* format, ...) QELV_PRINTF(2, 3);
/* Error priority (6); answers what the log answered. */
QELV_API int QelvError(const char* tag, const char* format, ...) QELV_PRINTF(2, 3);
/* Standard output, then the Android log at info priority under "Qelv";
 * answers 1. */
QELV_API int QelvSystem_Printf(const char* format, ...) QELV_PRINTF(1, 2);
/* Assertion hook, called where an allocation failed: does nothing, since
 * the caller answers the failure itself; a debugger may break here. */
QELV_API void QeAssert(void);

QELV_END_DECLS

#endif
