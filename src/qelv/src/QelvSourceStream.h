/* The byte stream the scene reader works on: a whole file read into memory,
 * or a caller's memory block used in place, with a read position. Every
 * multi-byte value is little-endian and assembled byte by byte, so reads
 * give the same values on any host; nothing reads past the end. */
#ifndef QELV_SOURCE_STREAM_H
#define QELV_SOURCE_STREAM_H

#include "QelvDefs.h"
#include "QelvResFile.h"

QELV_BEGIN_DECLS

typedef struct QelvSourceStream {
    QelvResFile* file; /* allocated, opened and owned by the stream */
    uint32_t position; /* bytes from the start of the image */
} QelvSourceStream;

/* Reads the whole file; 1, or 0 (logged) when it cannot be opened or no
 * memory is left. */
QELV_API int QelvSourceStream_Create(QelvSourceStream* stream, const char* path);
/* The same over a caller's block, which is neither copied nor freed. */
QELV_API int QelvSourceStream_CreateFromMemory(QelvSourceStream* stream, void* data, uint32_t size);
/* Releases and frees the file; the file pointer becomes NULL. */
QELV_API void QelvSourceStream_Release(QelvSourceStream* stream);
/* 1 and the position advances, or 0 (logged) when n passes the end. */
QELV_API int QelvSourceStream_Skip(QelvSourceStream* stream, uint32_t n);
/* Copies n bytes; 0 without a message when they pass the end. */
QELV_API int QelvSourceStream_Read(QelvSourceStream* stream, void* buffer, uint32_t n);
QELV_API int QelvSourceStream_Read16(QelvSourceStream* stream, uint16_t* out);
QELV_API int QelvSourceStream_Read32(QelvSourceStream* stream, uint32_t* out);
/* n values; 1 only when all n were read (n = 0 gives 1). */
QELV_API int QelvSourceStream_ReadArray16(QelvSourceStream* stream, uint16_t* out, uint32_t n);
QELV_API int QelvSourceStream_ReadArray32(QelvSourceStream* stream, uint32_t* out, uint32_t n);
/* The tag and length of a block head; 1 or 0. */
QELV_API int QelvSourceStream_ReadMarker(QelvSourceStream* stream, uint32_t* tag, uint32_t* length);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvSourceStream, 8);

#endif
