/* The engine's allocator and the memory pool laid over the block that the
 * host lends at start. Every module allocates through Alloc, ReAlloc and
 * Free (the platform's malloc family); the lent block only receives the
 * control record of a Two-Level Segregated Fit pool and is never allocated
 * from. */
#ifndef QELV_MEMORY_H
#define QELV_MEMORY_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Signature in word 0 of a laid pool. */
#define QELV_MEMORY_POOL_SIGNATURE 0x2A59FA59u
/* A block must be larger than this to receive a pool. */
#define QELV_MEMORY_POOL_MIN_BLOCK 3251u

/* Return a new block of size bytes, or NULL. */
QELV_API void* QelvMemory_Alloc(size_t size);
/* Resize a block; a NULL block allocates. NULL on failure (the old block
 * stays valid). */
QELV_API void* QelvMemory_ReAlloc(void* pointer, size_t size);
/* Free a block; NULL is ignored. */
QELV_API void QelvMemory_Free(void* pointer);

/* Lays a pool over block when it is not NULL, 4-byte aligned and larger
 * than QELV_MEMORY_POOL_MIN_BLOCK bytes; otherwise does nothing. Answers 0. */
QELV_API int QelvMemory_Init(void* block, uint32_t size);
/* Marks the laid pool dead (word 0 = 0). Only the pool that Init laid is
 * written; any other pointer, NULL included, is left alone. */
QELV_API void QelvMemory_Shutdown(void* pool);
/* 1 while a laid pool still carries its signature, else 0. */
QELV_API int QelvMemory_GetIsInitialized(void);
/* Words 1 and 2 of a pool: used and maximum used bytes (0 for NULL). */
QELV_API uint32_t QelvMemory_GetUsed(void* pool);
QELV_API uint32_t QelvMemory_GetMaxSize(void* pool);

QELV_END_DECLS

#endif
