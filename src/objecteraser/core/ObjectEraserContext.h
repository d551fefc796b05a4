// The context of the public object eraser interface: the first block of the
// caller's work buffer, holding the core, the run's parameters, the state of
// the call sequence and the heap record of the whole buffer. Only the
// interface (halcyx_ObjectEraser.cpp) touches it; tests read its state.
#ifndef OBJECTERASER_OBJECT_ERASER_CONTEXT_H
#define OBJECTERASER_OBJECT_ERASER_CONTEXT_H

#include <stdint.h>

#include "ObjerHeap.h"
#include "ObjerObjEraser.h"

enum : int32_t {
    HALCYX_OBJECT_ERASER_STATE_INITIALISED = 1,
    HALCYX_OBJECT_ERASER_STATE_STARTED = 2,
    HALCYX_OBJECT_ERASER_STATE_DETECTED = 3,
};

struct halcyx_ObjectEraserContext {
    hlq_objer_ObjEraser core;
    int32_t width;
    int32_t height;
    int32_t format;                     // 23 to 28
    int32_t imageCount;                 // 3 to 15, the base included
    int32_t mode;                       // always 2: photos are given again at render time
    int32_t state;                      // 1 initialised, 2 started, 3 detected
    int32_t detectThreshold;            // public value, 1 to 64
    hlq_objer_Environment environment;  // the heap over the whole buffer, this block included
};

// Bytes getBufferSize reserves for the context block: 1392 on the target;
// on a wider host as much as the record, its block header and the slack for
// aligning it take.
int32_t hlq_objer_ObjectEraserIF_getContextRoom(void);

#endif
