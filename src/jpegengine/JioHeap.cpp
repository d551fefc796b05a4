#include "JioHeap.h"

#define HLQ_FN(name) hlq_jio_##name
#include "HlqLib.impl.inl"
#undef HLQ_FN

int32_t hlq_jio_construct_Environment(hlq_jio_Environment* env, void* buffer, uint32_t size) {
    hlq_jio_construct_Heap(&env->heap, buffer, size);
    hlq_jio_custom_memset(&env->callbacks, 0, static_cast<int32_t>(sizeof(env->callbacks)));
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_Environment(hlq_jio_Environment*) {
    return hlq_jio_destruct_Heap();
}

int32_t hlq_jio_swap_Environment(hlq_jio_Environment* a, hlq_jio_Environment* b) {
    const hlq_jio_Environment t = *a;
    *a = *b;
    *b = t;
    return HALCYX_RESULT_OK;
}
