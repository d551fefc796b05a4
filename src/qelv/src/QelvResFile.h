/* A file read whole into memory, or a block of caller memory, behind one
 * handle: the texture loaders, the scene reader and the shader-from-file
 * call take their bytes from it. A buffer read from a file carries one NUL
 * byte behind the data, so a text file can be used as a C string. */
#ifndef QELV_RES_FILE_H
#define QELV_RES_FILE_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

#define QELV_RES_FILE_PATH 64

typedef struct QelvResFile {
    int32_t isOpen;       /* 1 when data is available */
    int32_t isMemoryFile; /* 1 when the data belongs to the caller */
    uint32_t size;        /* bytes of data (without the NUL) */
    void* data;
    char path[QELV_RES_FILE_PATH]; /* at most 63 characters and a NUL */
} QelvResFile;

/* Reads the whole file; 0 (test IsOpen: a short read leaves the record
 * closed), or -1 when the file cannot be opened. A longer path is opened
 * whole and kept truncated in the path field. */
QELV_API int QelvResFile_Create(QelvResFile* res, const char* path);
/* Wraps caller memory; the caller keeps ownership. Answers 0. */
QELV_API int QelvResFile_CreateFromMemory(QelvResFile* res, void* data, uint32_t size);
QELV_API int QelvResFile_IsOpen(const QelvResFile* res);
QELV_API int QelvResFile_IsMemoryFile(const QelvResFile* res);
QELV_API uint32_t QelvResFile_GetSize(const QelvResFile* res);
QELV_API void* QelvResFile_DataPtr(const QelvResFile* res);
QELV_API const char* QelvResFile_StringPtr(const QelvResFile* res);
QELV_API const char* QelvResFile_GetReadPath(const QelvResFile* res);
/* Copies path (truncated to 63 characters); NULL empties the field. */
QELV_API void QelvResFile_SetReadPath(QelvResFile* res, const char* path);
/* Frees a buffer read from a file and clears the record but its path. */
QELV_API void QelvResFile_Close(QelvResFile* res);
QELV_API void QelvResFile_Release(QelvResFile* res);
/* 1 when the file can be opened for reading. */
QELV_API int QelvResFile_Exists(const char* path);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvResFile, 80);

#endif
