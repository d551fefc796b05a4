// Declarations of the small support library (work-buffer heap, memory and
// string utilities, integer square root, byte swaps) that the jpeg engine and
// the object eraser each carry as a build of their own. The including header
// defines HLQ_FN(name) to attach its prefix (hlq_jio_ or hlq_objer_); no
// include guard, since each build includes this once under its own prefix.
//
// Needs <stdint.h> and <stddef.h>.

// The heap that carves every engine structure out of the caller's single work
// buffer. Blocks are chained through 32-bit offsets from base, so a block
// header is 16 bytes and the block sizes are the same on every target.
struct HLQ_FN(Heap) {
    uint8_t* base;       // buffer start rounded up to 4; the first header lives here
    uint8_t* limit;      // buffer end rounded down to 4; no block reaches past it
    uint8_t* highWater;  // highest block end ever handed out
    uint8_t* freeHead;   // lowest-addressed free block, null when nothing is free
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(struct HLQ_FN(Heap)) == 16, "four 32-bit words on the target");
#endif

// Sets up the heap over [buffer, buffer + size) as one free block. A buffer
// too small for one block header (after alignment) is left without blocks, so
// that every allocation from it fails and nothing is written. Returns 0.
int32_t HLQ_FN(construct_Heap)(struct HLQ_FN(Heap)* heap, void* buffer, uint32_t size);
int32_t HLQ_FN(destruct_Heap)(void);

// Returns a 4-byte aligned block of at least size bytes, or null when size is
// 0, when the request cannot be represented or when no free block is large
// enough (first fit by address).
void* HLQ_FN(Heap_malloc)(struct HLQ_FN(Heap)* heap, uint64_t size);

// Releases a block and merges it with free neighbours. Null answers 0; a
// pointer that is not a live block of this heap answers
// HALCYX_RESULT_GENERAL_FAILURE and changes nothing.
int32_t HLQ_FN(Heap_free)(struct HLQ_FN(Heap)* heap, void* pointer);

// How many bytes of the buffer the engine has ever needed.
uint32_t HLQ_FN(Heap_getMaxUsedSize)(const struct HLQ_FN(Heap)* heap);

// 1 when the free list and the physical chain are consistent, else 0.
int32_t HLQ_FN(Heap_checks)(const struct HLQ_FN(Heap)* heap);

// Memory and string utilities used instead of the C library.
void HLQ_FN(custom_memset)(void* dst, int32_t value, int32_t n);
void HLQ_FN(custom_memcpy)(void* dst, const void* src, int32_t n);
int32_t HLQ_FN(8bit_memcpy)(void* dst, const void* src, int32_t n);
int32_t HLQ_FN(8bit_memset)(void* dst, int32_t value, int32_t n);
int32_t HLQ_FN(custom_memcmp)(const void* a, const void* b, int32_t n);
int32_t HLQ_FN(custom_strlen)(const char* s);
int32_t HLQ_FN(custom_strcmp)(const char* a, const char* b);
int32_t HLQ_FN(custom_stricmp)(const char* a, const char* b);
char* HLQ_FN(custom_strcpy)(char* dst, const char* src);
const char* HLQ_FN(custom_strchr)(const char* s, int32_t c);
const char* HLQ_FN(custom_strrchr)(const char* s, int32_t c);

// Floor of the square root of a non-negative value.
int32_t HLQ_FN(isqrt)(int32_t a);

// Reverse 2, 4 or 8 bytes in place; HALCYX_RESULT_BAD_PARAMETER for null.
int32_t HLQ_FN(swapbo2)(void* p);
int32_t HLQ_FN(swapbo4)(void* p);
int32_t HLQ_FN(swapbo8)(void* p);
