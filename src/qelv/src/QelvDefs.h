/* Common definitions of the 3D engine's C interface: export marking and the
 * C linkage wrappers used by every public header of libQelvEngine. */
#ifndef QELV_DEFS_H
#define QELV_DEFS_H

#include <stddef.h>
#include <stdint.h>

/* The library is built with hidden visibility; only calls marked QELV_API
 * (the engine's C interface and its exported globals) leave the library. */
#if defined(__GNUC__)
#define QELV_API __attribute__((visibility("default")))
#define QELV_INTERNAL __attribute__((visibility("hidden")))
#else
#define QELV_API
#define QELV_INTERNAL
#endif

#ifdef __cplusplus
#define QELV_BEGIN_DECLS extern "C" {
#define QELV_END_DECLS }
#else
#define QELV_BEGIN_DECLS
#define QELV_END_DECLS
#endif

/* Records that hold pointers are shared with code built for the 32-bit
 * target, where their sizes are fixed; these checks pin those sizes there
 * and are inert on a 64-bit host, where pointers make them larger. */
#ifdef __cplusplus
#define QELV_TARGET_SIZE(type, bytes) \
    static_assert(sizeof(void*) != 4 || sizeof(type) == (bytes), #type " must be " #bytes " bytes on the target")
#else
#define QELV_TARGET_SIZE(type, bytes)
#endif

#endif
