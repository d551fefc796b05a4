// The object eraser's build of the support library: the heap over the
// caller's work buffer, the environment every eraser object allocates
// through, aligned allocation for the motion detector's tables, and the
// memory, string and arithmetic utilities. The jpeg engine has its own build
// (hlq_jio_); a block of one heap is never freed through the other.
#ifndef OBJECTERASER_OBJER_HEAP_H
#define OBJECTERASER_OBJER_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "halcyx_Common.h"

#define HLQ_FN(name) hlq_objer_##name
#include "HlqLib.decl.inl"
#undef HLQ_FN

// Handed to every eraser object at construction; the heap record alone.
struct hlq_objer_Environment {
    hlq_objer_Heap heap;
};

// Constructs the heap over the buffer. Returns 0.
int32_t hlq_objer_construct_Environment(hlq_objer_Environment* env, void* buffer, uint32_t size);
int32_t hlq_objer_destruct_Environment(hlq_objer_Environment* env);
// Exchanges the complete contents of two environments.
int32_t hlq_objer_swap_Environment(hlq_objer_Environment* a, hlq_objer_Environment* b);

// Returns size bytes at an address that is a multiple of the alignment (raised
// to a power of two of at least 4), or null. Free only with Env_freeAlignment.
void* hlq_objer_Env_mallocAlignment(hlq_objer_Environment* env, uint64_t size, uint32_t alignment);
int32_t hlq_objer_Env_freeAlignment(hlq_objer_Environment* env, void* pointer);

#endif
