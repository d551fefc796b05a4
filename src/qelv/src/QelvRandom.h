/* Random numbers for particles and the wallpaper's effects, from the
 * platform's 48-bit generator, seeded once from the time of the first use. */
#ifndef QELV_RANDOM_H
#define QELV_RANDOM_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* 0 to 2^31 - 1. */
QELV_API int32_t GetRandomNumber(void);
/* [0, 1). */
QELV_API float GetRandomFloat(void);
/* [min, max). */
QELV_API float GetRandomFloatByRange(float min, float max);
/* An integer in [min, max]. */
QELV_API int GetRandomInt(int min, int max);

QELV_END_DECLS

#endif
