/*
 * Builds the support library under the hlq_jio_ prefix. On top of its 4-byte-aligned heap it adds
 * the environment helpers and record blocks aligned for any type.
 */
#include "JioHeap.h"

#include <cstddef>

#define HLQ_FN(name) hlq_jio_##name
#include "HlqLib.impl.inl"
#undef HLQ_FN

int32_t hlq_jio_construct_Environment(hlq_jio_Environment* env, void* buffer, uint32_t size) {
    hlq_jio_construct_Heap(&env->heap, buffer, size);
    hlq_jio_custom_memset(&env->callbacks, 0, static_cast<int32_t>(sizeof(env->callbacks)));
    return HALCYX_RESULT_OK;
}

// The environment argument is unused; the heap teardown takes no arguments.
int32_t hlq_jio_destruct_Environment(hlq_jio_Environment*) { return hlq_jio_destruct_Heap(); }

int32_t hlq_jio_swap_Environment(hlq_jio_Environment* a, hlq_jio_Environment* b) {
    const hlq_jio_Environment t = *a;
    *a = *b;
    *b = t;
    return HALCYX_RESULT_OK;
}

// Over-allocates by the alignment plus 4 bytes so that the stored distance and the fully aligned
// record both fit. Example with 16-byte alignment: raw 0x1004 gives aligned 0x1010, and back = 12
// is written at 0x100C.
void* hlq_jio_Heap_mallocRecord(hlq_jio_Heap* heap, uint64_t size) {
    constexpr uint32_t kAlign = alignof(std::max_align_t);
    if (size == 0 || size > 0xFFFFFFFFull) return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(hlq_jio_Heap_malloc(heap, size + kAlign + 4));
    if (!raw) return nullptr;
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (r + 4 + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
    uint8_t* out = raw + (aligned - r);
    // The distance back to the heap block sits just in front of the record.
    const uint32_t back = static_cast<uint32_t>(out - raw);
    hlq_jio_custom_memcpy(out - 4, &back, 4);
    return out;
}

int32_t hlq_jio_Heap_freeRecord(hlq_jio_Heap* heap, void* pointer) {
    if (!pointer) return HALCYX_RESULT_OK;
    uint8_t* out = static_cast<uint8_t*>(pointer);
    uint32_t back = 0;
    hlq_jio_custom_memcpy(&back, out - 4, 4);
    // back can only be 4 to alignment + 3 when the block came from mallocRecord; other values are
    // refused.
    if (back < 4 || back > alignof(std::max_align_t) + 3) return HALCYX_RESULT_GENERAL_FAILURE;
    return hlq_jio_Heap_free(heap, out - back);
}
