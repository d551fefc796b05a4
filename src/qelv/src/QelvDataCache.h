/* Growable arrays of fixed-size elements copied by value, and the name
 * cache that pairs an array of 32-byte names with an array of data
 * elements, entry i of one belonging to entry i of the other. The model
 * module looks its materials and textures up by name here. */
#ifndef QELV_DATA_CACHE_H
#define QELV_DATA_CACHE_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Result codes of the caches. */
#define QELV_CACHE_NO_ENTRY (-2)
#define QELV_CACHE_DUPLICATE (-5)
#define QELV_CACHE_NO_MEMORY (-6)

/* Names keep their first 32 characters (no terminator when that long) and
 * compare on at most 32 characters. */
#define QELV_NAME_CACHE_NAME 32

typedef struct QelvDataCache {
    void* buffer;
    uint32_t elementSize;
    uint32_t capacity; /* elements */
    uint32_t count;
} QelvDataCache;

typedef struct QelvNameCache {
    QelvDataCache names;
    QelvDataCache data;
} QelvNameCache;

/* Count 0 and room for capacity elements; 0, or -6 without memory. */
QELV_API int QelvDataCache_Create(QelvDataCache* cache, uint32_t capacity, uint32_t elementSize);
/* Appends a copy of one element, growing first when full (doubling up to
 * 1024 bytes of buffer, then by a fifth, at least one element); 0 or -6. */
QELV_API int QelvDataCache_Add(QelvDataCache* cache, const void* element);
/* Element index, or NULL when index is not below the capacity. */
QELV_API void* QelvDataCache_Get(const QelvDataCache* cache, int32_t index);
QELV_API uint32_t QelvDataCache_GetSize(const QelvDataCache* cache);
/* Closes the gap; an index not below the count changes nothing. */
QELV_API void QelvDataCache_Remove(QelvDataCache* cache, int32_t index);
QELV_API void QelvDataCache_Clear(QelvDataCache* cache);
QELV_API void QelvDataCache_Release(QelvDataCache* cache);

QELV_API int QelvNameCache_Create(QelvNameCache* cache, uint32_t capacity, uint32_t dataSize);
/* 0, -5 when the name is there already, -6 without memory. */
QELV_API int QelvNameCache_Add(QelvNameCache* cache, const char* name, const void* data);
/* Index of name, or -1; dataOut (optional) receives the entry's data or NULL. */
QELV_API int QelvNameCache_Find(const QelvNameCache* cache, const char* name, void** dataOut);
QELV_API void* QelvNameCache_GetDataByName(const QelvNameCache* cache, const char* name);
QELV_API void* QelvNameCache_GetData(const QelvNameCache* cache, int32_t index);
/* Copies the name and a NUL (up to 33 bytes); 0, or -2 for no such entry. */
QELV_API int QelvNameCache_GetName(const QelvNameCache* cache, int32_t index, char* destination);
QELV_API uint32_t QelvNameCache_GetSize(const QelvNameCache* cache);
QELV_API void QelvNameCache_Remove(QelvNameCache* cache, int32_t index);
QELV_API void QelvNameCache_RemoveByName(QelvNameCache* cache, const char* name);
QELV_API void QelvNameCache_Clear(QelvNameCache* cache);
QELV_API void QelvNameCache_Release(QelvNameCache* cache);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvDataCache, 16);
QELV_TARGET_SIZE(QelvNameCache, 32);

#endif
