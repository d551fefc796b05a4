// The engine's allocator (the platform's malloc family) and the pool that
// the start lays over the host's memory block.
//
// Nothing is ever allocated from the pool; what callers can observe of it
// is its control record's first words (signature, used and maximum used
// size) and the size and alignment rules for laying it. So the block is
// cleared and those words are written; the free lists stay empty.
#include "QelvMemory.h"

#include <cstdlib>
#include <cstring>

#include "QelvLog.h"
#include "vos/VAllocFault.h"

namespace {

// Bytes of the pool's control record: 29 header words and 24 x 32 free-list
// heads, rounded to 8 bytes; then an 8-byte area record; then one free
// block that covers the rest of the block.
constexpr uint32_t kControlRecordBytes = 3192;
constexpr uint32_t kAreaRecordBytes = 8;

// The pool laid by the last QelvMemory_Init; null when none is laid.
uint32_t* g_poolStart = nullptr;

}  // namespace

extern "C" {

void* QelvMemory_Alloc(size_t size) {
    void* p = _tamsu_vi::VFaultMalloc(size);
    if (!p) QeAssert();
    return p;
}

void* QelvMemory_ReAlloc(void* pointer, size_t size) {
    void* p = pointer ? _tamsu_vi::VFaultRealloc(pointer, size) : _tamsu_vi::VFaultMalloc(size);
    if (!p) QeAssert();
    return p;
}

void QelvMemory_Free(void* pointer) {
    if (pointer) std::free(pointer);
}

int QelvMemory_Init(void* block, uint32_t size) {
    if (!block || (reinterpret_cast<uintptr_t>(block) & 3u) != 0 || size <= QELV_MEMORY_POOL_MIN_BLOCK) return 0;
    std::memset(block, 0, size);
    uint32_t* words = static_cast<uint32_t*>(block);
    uint32_t freeBlock = (size - kControlRecordBytes - kAreaRecordBytes) & ~7u;
    words[0] = QELV_MEMORY_POOL_SIGNATURE;
    words[1] = size - freeBlock;  // used
    words[2] = size - freeBlock;  // maximum used
    g_poolStart = words;
    return 0;
}

void QelvMemory_Shutdown(void* pool) {
    // Only the pool that Init laid is ours to write: a block too small for a
    // pool may not even hold a word at the rounded-up start.
    if (!pool || pool != g_poolStart) return;
    g_poolStart[0] = 0;
    g_poolStart = nullptr;
}

int QelvMemory_GetIsInitialized(void) { return (g_poolStart && g_poolStart[0] == QELV_MEMORY_POOL_SIGNATURE) ? 1 : 0; }

uint32_t QelvMemory_GetUsed(void* pool) { return pool ? static_cast<uint32_t*>(pool)[1] : 0; }

uint32_t QelvMemory_GetMaxSize(void* pool) { return pool ? static_cast<uint32_t*>(pool)[2] : 0; }

}  // extern "C"
