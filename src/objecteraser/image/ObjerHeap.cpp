#include "ObjerHeap.h"

#define HLQ_FN(name) hlq_objer_##name
#include "HlqLib.impl.inl"
#undef HLQ_FN

int32_t hlq_objer_construct_Environment(hlq_objer_Environment* env, void* buffer, uint32_t size) {
    return hlq_objer_construct_Heap(&env->heap, buffer, size);
}

int32_t hlq_objer_destruct_Environment(hlq_objer_Environment*) { return hlq_objer_destruct_Heap(); }

int32_t hlq_objer_swap_Environment(hlq_objer_Environment* a, hlq_objer_Environment* b) {
    const hlq_objer_Environment t = *a;
    *a = *b;
    *b = t;
    return HALCYX_RESULT_OK;
}

// The raw payload pointer is kept in the 32-bit word just below the aligned
// address, as its offset from the heap's base (the word is 4 bytes on every
// target, so a pointer does not fit there on a 64-bit host).
void* hlq_objer_Env_mallocAlignment(hlq_objer_Environment* env, uint64_t size, uint32_t alignment) {
    uint32_t a = 4;
    while (a < alignment) {
        if (a >= 0x40000000u) return nullptr;
        a <<= 1;
    }
    if (size > 0xFFFFFFFFull) return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(hlq_objer_Heap_malloc(&env->heap, size + a + 4));
    if (!raw) return nullptr;
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (r + 4 + a - 1) & ~static_cast<uintptr_t>(a - 1);
    uint8_t* out = raw + (aligned - r);
    const uint32_t offset = static_cast<uint32_t>(raw - env->heap.base);
    hlq_objer_custom_memcpy(out - 4, &offset, 4);
    return out;
}

int32_t hlq_objer_Env_freeAlignment(hlq_objer_Environment* env, void* pointer) {
    if (!pointer) return HALCYX_RESULT_OK;
    uint8_t* p = static_cast<uint8_t*>(pointer);
    if (!env->heap.base || p < env->heap.base + 20 || p > env->heap.limit) {
        return HALCYX_RESULT_GENERAL_FAILURE;
    }
    uint32_t offset = 0;
    hlq_objer_custom_memcpy(&offset, p - 4, 4);
    if (offset > static_cast<uint64_t>(env->heap.limit - env->heap.base)) {
        return HALCYX_RESULT_GENERAL_FAILURE;
    }
    return hlq_objer_Heap_free(&env->heap, env->heap.base + offset);
}
