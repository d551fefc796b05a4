// Records and result codes shared by both public C interfaces of the object
// eraser library (the jpeg engine's and the object eraser's), and by every
// internal module of their two builds.
#ifndef HALCYX_COMMON_H
#define HALCYX_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every public call and most internal operations answer one of these. A step
// made of several sub-steps ORs their codes, so callers test bits when they
// need the cause.
typedef int32_t halcyx_Result;

#define HALCYX_RESULT_OK ((int32_t)0)
#define HALCYX_RESULT_GENERAL_FAILURE ((int32_t)0x80000000u)
#define HALCYX_RESULT_BAD_PARAMETER ((int32_t)0x80000001u)
#define HALCYX_RESULT_BAD_STATE ((int32_t)0x80000002u)
#define HALCYX_RESULT_NO_MEMORY ((int32_t)0x80000004u)
#define HALCYX_RESULT_FILE_ERROR ((int32_t)0x80000008u)
#define HALCYX_RESULT_UNSUPPORTED ((int32_t)0x80000010u)

// A handle is the address of a caller-owned, pointer-sized cell; initialize
// stores the context's address there and every later call reads it back.
typedef void* halcyx_Handle;

// A caller-owned picture. The interfaces keep pointers to its planes and never
// copy or free them; the pixel format travels separately, by name.
typedef struct halcyx_ImageDesc {
    int32_t width;
    int32_t height;
    void* plane0;  // packed: all pixels; planar and semi-planar: Y
    void* plane1;  // planar: U (V for YVU names); semi-planar: interleaved chroma
    void* plane2;  // planar: the remaining chroma plane
} halcyx_ImageDesc;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(halcyx_ImageDesc) == 20, "ImageDesc layout of the 32-bit target");
#endif

#endif
