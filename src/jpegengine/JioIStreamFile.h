// The engine's buffered reader of JPEG and map files over the caller's file
// callbacks. Normal mode keeps one 16384-byte window; compound mode also keeps
// a growing copy of the file's beginning in a caller-supplied extend buffer,
// so that a reader that returns to the start (headers, a second pass) finds it
// in memory.
#ifndef JPEGENGINE_JIO_ISTREAM_FILE_H
#define JPEGENGINE_JIO_ISTREAM_FILE_H

#include <stdint.h>

#include "JioStream.h"

class hlq_jio_IStreamFile;
using hlq_jio_IStreamFileRead = int32_t (*)(hlq_jio_IStreamFile* stream, void* buffer, int32_t count);

class hlq_jio_IStreamFile final : public hlq_jio_IStream {
public:
    explicit hlq_jio_IStreamFile(hlq_jio_Environment* env);
    int32_t open(const char* path) override;
    int32_t openExt(const char* path, int32_t ext) override;
    int32_t close() override;
    int32_t read(void* buffer, int32_t count) override;  // by the installed read routine
    int32_t tell() override;
    int32_t seek(int32_t position) override;

    hlq_jio_IStreamFileRead readRoutine;
    void* cell;  // from the allocate callback
    int32_t isOpen = 0;
    hlq_jio_Environment* environment;
    char* name = nullptr;       // heap copy of the path last opened
    int32_t mode = 0;           // 0 normal, 1 compound
    uint8_t* buffer = nullptr;  // own window, bufferSize bytes
    int32_t bufferSize = 16384;
    int32_t bufferStart = 0;   // file offset of the window's first byte
    int32_t bufferLength = 0;  // valid bytes in the window
    int32_t position = 0;
    int32_t filePosition = 0;         // where the file stands after the last seek or read
    uint8_t* extendBuffer = nullptr;  // caller's copy of the file's beginning
    int32_t extendFilled = 0;
    int32_t extendLimit = 0;
    int32_t extendSize = 0;
};

int32_t hlq_jio_construct_IStreamFile(hlq_jio_IStreamFile* stream, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_IStreamFile(hlq_jio_IStreamFile* stream);
int32_t hlq_jio_IStreamFile_open(hlq_jio_IStreamFile* stream, const char* path);
// 0; HALCYX_RESULT_BAD_STATE (no callbacks' cell, compound mode without extend
// buffer, unknown mode); HALCYX_RESULT_FILE_ERROR (the open callback refused);
// HALCYX_RESULT_NO_MEMORY (no window: the file stays open, reads return 0).
int32_t hlq_jio_IStreamFile_openExt(hlq_jio_IStreamFile* stream, const char* path, int32_t ext);
int32_t hlq_jio_IStreamFile_close(hlq_jio_IStreamFile* stream);
int32_t hlq_jio_IStreamFile_read(hlq_jio_IStreamFile* stream, void* buffer, int32_t count);
int32_t hlq_jio_IStreamFile_tell(hlq_jio_IStreamFile* stream);
int32_t hlq_jio_IStreamFile_seek(hlq_jio_IStreamFile* stream, int32_t position);
int32_t hlq_jio_IStreamFile_getBufferSize(hlq_jio_IStreamFile* stream, int32_t* size);
int32_t hlq_jio_IStreamFile_setBufferSize(hlq_jio_IStreamFile* stream, int32_t size);
int32_t hlq_jio_IStreamFile_setBuffer(hlq_jio_IStreamFile* stream, uint8_t* buffer, int32_t size);
int32_t hlq_jio_IStreamFile_setMode(hlq_jio_IStreamFile* stream, int32_t mode);
int32_t hlq_jio_IStreamFile_changeModeForce(hlq_jio_IStreamFile* stream, int32_t mode);

int32_t hlq_jio_IStreamFile_openExt_NormalBuffer(hlq_jio_IStreamFile* stream, const char* path, int32_t ext);
int32_t hlq_jio_IStreamFile_openExt_CompoundBuffer(hlq_jio_IStreamFile* stream, const char* path, int32_t ext);
int32_t hlq_jio_IStreamFile_close_NormalBuffer(hlq_jio_IStreamFile* stream);
int32_t hlq_jio_IStreamFile_close_CompoundBuffer(hlq_jio_IStreamFile* stream);
int32_t hlq_jio_IStreamFile_read_NormalBuffer(hlq_jio_IStreamFile* stream, void* buffer, int32_t count);
int32_t hlq_jio_IStreamFile_read_CompoundBuffer(hlq_jio_IStreamFile* stream, void* buffer, int32_t count);
int32_t hlq_jio_IStreamFile_read_ExtendBuffer(hlq_jio_IStreamFile* stream, void* buffer, int32_t count);

#endif
