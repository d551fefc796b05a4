/* Key-frame animation of up to 16 float values, linearly interpolated
 * between keys; used by the wallpaper for fades and camera moves. Both
 * records belong to the caller. */
#ifndef QELV_FLOAT_ANIMATION_H
#define QELV_FLOAT_ANIMATION_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

#define QELV_FLOAT_ANIMATION_MAX_VALUES 16

/* keyCount rows of (1 + valueCount) floats: the key's time, then its
 * values; times grow from row to row. */
typedef struct QelvFloatKeyFrameSequence {
    uint32_t keyCount;
    uint32_t stride;     /* bytes between output values */
    uint32_t valueCount; /* at most 16 */
    const float* keys;
} QelvFloatKeyFrameSequence;

typedef struct QelvFloatAnimation {
    void* output; /* value i at output + i x stride */
    const QelvFloatKeyFrameSequence* sequence;
    int32_t state;      /* 1 running, 0 stopped */
    uint32_t argument;  /* fourth argument of Setup, unused */
    uint32_t loopCount; /* 0 loops for ever */
    int32_t endMode;    /* 2 keeps the last key's values at the end */
    float elapsed;      /* time into the current pass */
    float currentTime;
    float nextTime;
    uint32_t currentKey;
    uint32_t nextKey;
    uint32_t loopsRemaining;
    float currentValues[QELV_FLOAT_ANIMATION_MAX_VALUES];
    float nextValues[QELV_FLOAT_ANIMATION_MAX_VALUES];
} QelvFloatAnimation;

#define QELV_FLOAT_ANIMATION_STOPPED 0
#define QELV_FLOAT_ANIMATION_RUNNING 1

QELV_API int QelvFloatKeyFrameSequence_Setup(QelvFloatKeyFrameSequence* sequence, uint32_t keyCount,
                                             uint32_t valueCount, uint32_t stride, const float* keys);
/* Clears the record, stores its fields and resets it (stopped). */
QELV_API int QelvFloatAnimation_Setup(QelvFloatAnimation* animation, void* output,
                                      const QelvFloatKeyFrameSequence* sequence, uint32_t argument, uint32_t loopCount);
QELV_API int QelvFloatAnimation_Reset(QelvFloatAnimation* animation);
/* Answers 1. */
QELV_API int QelvFloatAnimation_Start(QelvFloatAnimation* animation);
/* Advances by dt (the keys' time unit), writes the values and answers the
 * state: 1 while running, 0 once the last loop has ended. */
QELV_API int QelvFloatAnimation_Animate(QelvFloatAnimation* animation, float dt);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvFloatKeyFrameSequence, 16);
QELV_TARGET_SIZE(QelvFloatAnimation, 176);

#endif
