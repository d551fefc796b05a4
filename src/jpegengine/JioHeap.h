// The jpeg engine's build of the support library: the heap that carves every
// engine structure out of the caller's work buffer, the environment that
// carries that heap and the file callbacks to every engine object, and the
// memory, string and arithmetic utilities the engine uses instead of the C
// library. The object eraser has its own build (hlq_objer_); the two never mix.
#ifndef JPEGENGINE_JIO_HEAP_H
#define JPEGENGINE_JIO_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "halcyx_Common.h"
#include "halcyx_JpegIoCallbacks.h"

#define HLQ_FN(name) hlq_jio_##name
#include "HlqLib.decl.inl"
#undef HLQ_FN

// Handed to every engine object at construction; objects keep a reference and
// allocate through its heap.
struct hlq_jio_Environment {
    hlq_jio_Heap heap;
    halcyx_JpegIoCallbacks callbacks;  // zero until the caller installs a table
};

// Blocks for records that hold pointers or 64-bit fields: aligned for any
// type (the heap itself only keeps 4-byte alignment). Freed only through
// hlq_jio_Heap_freeRecord.
void* hlq_jio_Heap_mallocRecord(hlq_jio_Heap* heap, uint64_t size);
int32_t hlq_jio_Heap_freeRecord(hlq_jio_Heap* heap, void* pointer);

// Constructs the heap over the buffer and clears the callback table. Returns 0.
int32_t hlq_jio_construct_Environment(hlq_jio_Environment* env, void* buffer, uint32_t size);
int32_t hlq_jio_destruct_Environment(hlq_jio_Environment* env);
// Exchanges the complete contents of two environments.
int32_t hlq_jio_swap_Environment(hlq_jio_Environment* a, hlq_jio_Environment* b);

#endif
