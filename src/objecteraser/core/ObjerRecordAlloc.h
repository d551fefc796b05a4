// Arrays of records from the eraser's work-buffer heap. Heap blocks are
// 4-byte aligned, which is all any record needs on the 32-bit target; where
// a record holds pointers on a wider host it needs their alignment, and gets
// it from the heap's aligned allocation at a few bytes per block. Callers:
// the eraser core and its difference calculator.
#ifndef OBJECTERASER_OBJER_RECORD_ALLOC_H
#define OBJECTERASER_OBJER_RECORD_ALLOC_H

#include <stdint.h>

#include "ObjerHeap.h"

// count records of T, uninitialised, or null (count not positive, heap
// exhausted).
template <typename T>
T* hlq_objer_allocRecords(hlq_objer_Environment* environment, int32_t count) {
    if (count <= 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    if (alignof(T) <= 4) return static_cast<T*>(hlq_objer_Heap_malloc(&environment->heap, bytes));
    return static_cast<T*>(hlq_objer_Env_mallocAlignment(environment, bytes, alignof(T)));
}

// Frees what allocRecords<T> gave; null answers 0.
template <typename T>
int32_t hlq_objer_freeRecords(hlq_objer_Environment* environment, T* records) {
    if (!records) return 0;
    if (alignof(T) <= 4) return hlq_objer_Heap_free(&environment->heap, records);
    return hlq_objer_Env_freeAlignment(environment, records);
}

// Heap bytes one such block costs beyond a plain one (0 on the target).
template <typename T>
constexpr int64_t hlq_objer_recordAlignmentCost() {
    return alignof(T) <= 4 ? 0 : static_cast<int64_t>(alignof(T)) + 4;
}

#endif
