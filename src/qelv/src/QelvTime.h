/* The engine's millisecond clock and frame-rate counter. Every module and
 * the host read time through these calls; the clock itself reads one
 * replaceable source, the platform's gettimeofday unless a test has put a
 * clock of its own in its place. */
#ifndef QELV_TIME_H
#define QELV_TIME_H

#include <sys/time.h>

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Frame counter owned by the caller of QelvTime_UpdateFPS. */
typedef struct QelvFrameRate {
    uint32_t frameCount;
    float framesPerSecond;
} QelvFrameRate;

/* Restarts the clock; answers the millisecond part (0-999) of the start. */
QELV_API uint32_t QelvTime_Init(void);
/* Milliseconds since the start, or 0xFFFFFFFF when the time cannot be read. */
QELV_API uint32_t QelvTime_Get(void);
/* Milliseconds since the previous GetElapsed (or since the start); one mark
 * is shared by every caller. */
QELV_API uint32_t QelvTime_GetElapsed(void);
/* Counts one frame; every 5000 ms or more it stores the frames per second
 * of the window in rec and prints it to standard error. */
QELV_API void QelvTime_UpdateFPS(QelvFrameRate* rec);

/* The source of wall-clock time, gettimeofday's contract: fill now and
 * answer 0, or answer -1 on failure. */
typedef int (*QelvTimeSource)(struct timeval* now);
/* Replaces the clock's source (NULL restores gettimeofday). Tests use it to
 * step time without sleeping; the next QelvTime_Init starts on it. */
QELV_API void QelvTime_SetSource(QelvTimeSource source);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvFrameRate, 8);

#endif
