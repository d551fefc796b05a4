// Byte streams of the jpeg engine. Every byte the engine reads or writes goes
// through one of these: the input interface hlq_jio_IStream and the output
// interface hlq_jio_OStream, with memory streams over a caller's buffer and a
// buffered file output stream over the caller's file callbacks (the buffered
// file input stream is in JioIStreamFile.h). All memory of a stream comes from
// the work-buffer heap of its environment; stream records are constructed in
// place inside the engine context or a caller's frame.
#ifndef JPEGENGINE_JIO_STREAM_H
#define JPEGENGINE_JIO_STREAM_H

#include <stdint.h>

#include "JioHeap.h"

// Input interface. Positions and counts are signed 32-bit byte counts.
class hlq_jio_IStream {
public:
    virtual int32_t open(const char* path) = 0;
    virtual int32_t openExt(const char* path, int32_t ext) = 0;
    virtual int32_t close() = 0;
    virtual int32_t read(void* buffer, int32_t count) = 0;  // bytes delivered
    virtual int32_t tell() = 0;
    virtual int32_t seek(int32_t position) = 0;

protected:
    hlq_jio_IStream() = default;
    ~hlq_jio_IStream() = default;
};

// Output interface.
class hlq_jio_OStream {
public:
    virtual int32_t open(const char* path) = 0;
    virtual int32_t close() = 0;
    virtual int32_t write(const void* data, int32_t count) = 0;  // bytes taken
    virtual int32_t tell() = 0;
    virtual int32_t seek(int32_t position) = 0;
    virtual int32_t sync() = 0;

protected:
    hlq_jio_OStream() = default;
    ~hlq_jio_OStream() = default;
};

// Input over [start, end) of a caller's memory.
class hlq_jio_IStreamMemory final : public hlq_jio_IStream {
public:
    explicit hlq_jio_IStreamMemory(hlq_jio_Environment* env) : environment(env) {}
    int32_t open(const char* path) override;
    int32_t openExt(const char* path, int32_t ext) override;
    int32_t close() override;
    int32_t read(void* buffer, int32_t count) override;
    int32_t tell() override;
    int32_t seek(int32_t position) override;

    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    const uint8_t* current = nullptr;
    hlq_jio_Environment* environment;
};

// Buffered file output through the caller's callbacks, or, in whole-in-memory
// mode, output kept entirely in one heap buffer.
class hlq_jio_OStreamFile final : public hlq_jio_OStream {
public:
    explicit hlq_jio_OStreamFile(hlq_jio_Environment* env);
    int32_t open(const char* path) override;
    int32_t close() override;
    int32_t write(const void* data, int32_t count) override;
    int32_t tell() override;
    int32_t seek(int32_t position) override;
    int32_t sync() override;

    void* cell;  // from the allocate callback
    int32_t isOpen = 0;
    hlq_jio_Environment* environment;
    char* name = nullptr;       // heap copy of the path last opened
    uint8_t* buffer = nullptr;  // write-back window, bufferSize bytes
    int32_t bufferSize = 16384;
    int32_t bufferStart = 0;   // file offset of the window's first byte
    int32_t bufferLength = 0;  // bytes in the window (whole-in-memory: highest position)
    int32_t position = 0;
    int32_t filePosition = 0;
    int32_t wholeInMemory = 0;
};

// Output into [start, end) of a caller's memory.
class hlq_jio_OStreamMemory final : public hlq_jio_OStream {
public:
    explicit hlq_jio_OStreamMemory(hlq_jio_Environment* env) : environment(env) {}
    int32_t open(const char* path) override;
    int32_t close() override;
    int32_t write(const void* data, int32_t count) override;
    int32_t tell() override;
    int32_t seek(int32_t position) override;
    int32_t sync() override;

    char* name = nullptr;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint8_t* current = nullptr;
    uint8_t* highWater = nullptr;  // one past the highest byte written
    int32_t synced = 0;
    hlq_jio_Environment* environment;
};

int32_t hlq_jio_construct_IStreamMemory(hlq_jio_IStreamMemory* stream, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_IStreamMemory(hlq_jio_IStreamMemory* stream);
int32_t hlq_jio_IStreamMemory_setMemory(hlq_jio_IStreamMemory* stream, const void* start, const void* end);
int32_t hlq_jio_IStreamMemory_open(hlq_jio_IStreamMemory* stream, const char* path);
int32_t hlq_jio_IStreamMemory_openExt(hlq_jio_IStreamMemory* stream, const char* path, int32_t ext);
int32_t hlq_jio_IStreamMemory_close(hlq_jio_IStreamMemory* stream);
int32_t hlq_jio_IStreamMemory_read(hlq_jio_IStreamMemory* stream, void* buffer, int32_t count);
int32_t hlq_jio_IStreamMemory_tell(hlq_jio_IStreamMemory* stream);
int32_t hlq_jio_IStreamMemory_seek(hlq_jio_IStreamMemory* stream, int32_t position);

int32_t hlq_jio_construct_OStreamFile(hlq_jio_OStreamFile* stream, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_OStreamFile(hlq_jio_OStreamFile* stream);
int32_t hlq_jio_OStreamFile_open(hlq_jio_OStreamFile* stream, const char* path);
int32_t hlq_jio_OStreamFile_close(hlq_jio_OStreamFile* stream);
int32_t hlq_jio_OStreamFile_write(hlq_jio_OStreamFile* stream, const void* data, int32_t count);
int32_t hlq_jio_OStreamFile_tell(hlq_jio_OStreamFile* stream);
int32_t hlq_jio_OStreamFile_seek(hlq_jio_OStreamFile* stream, int32_t position);
int32_t hlq_jio_OStreamFile_sync(hlq_jio_OStreamFile* stream);
// Takes effect at the next open; every close returns to 16384 bytes, normal mode.
int32_t hlq_jio_OStreamFile_setBufferSize(hlq_jio_OStreamFile* stream, int32_t size, int32_t wholeInMemory);
// Closes and hands the buffer (a heap block the caller then owns) and the
// content length over; in normal mode the data goes to the file first and the
// length is 0.
int32_t hlq_jio_OStreamFile_closeAndProcessBuffer(hlq_jio_OStreamFile* stream, uint8_t** buffer, int32_t* length);

int32_t hlq_jio_construct_OStreamMemory(hlq_jio_OStreamMemory* stream, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_OStreamMemory(hlq_jio_OStreamMemory* stream);
int32_t hlq_jio_OStreamMemory_setMemory(hlq_jio_OStreamMemory* stream, void* start, void* end);
int32_t hlq_jio_OStreamMemory_open(hlq_jio_OStreamMemory* stream, const char* name);
int32_t hlq_jio_OStreamMemory_close(hlq_jio_OStreamMemory* stream);
int32_t hlq_jio_OStreamMemory_write(hlq_jio_OStreamMemory* stream, const void* data, int32_t count);
int32_t hlq_jio_OStreamMemory_tell(hlq_jio_OStreamMemory* stream);
int32_t hlq_jio_OStreamMemory_seek(hlq_jio_OStreamMemory* stream, int32_t position);
// Writes the content to a file of the stream's name through the callbacks.
int32_t hlq_jio_OStreamMemory_sync(hlq_jio_OStreamMemory* stream);

// Endian readers: one read of the full width; missing bytes read as 0. Return 0.
int32_t hlq_jio_IStream_read16BE(hlq_jio_IStream* stream, uint16_t* value);
int32_t hlq_jio_IStream_read32BE(hlq_jio_IStream* stream, uint32_t* value);
int32_t hlq_jio_IStream_read64BE(hlq_jio_IStream* stream, uint64_t* value);
int32_t hlq_jio_IStream_read16LE(hlq_jio_IStream* stream, uint16_t* value);
int32_t hlq_jio_IStream_read32LE(hlq_jio_IStream* stream, uint32_t* value);
int32_t hlq_jio_IStream_read64LE(hlq_jio_IStream* stream, uint64_t* value);
// Endian writers: one write; HALCYX_RESULT_FILE_ERROR when it takes fewer bytes.
int32_t hlq_jio_OStream_write16BE(hlq_jio_OStream* stream, const uint16_t* value);
int32_t hlq_jio_OStream_write32BE(hlq_jio_OStream* stream, const uint32_t* value);
int32_t hlq_jio_OStream_write64BE(hlq_jio_OStream* stream, const uint64_t* value);
int32_t hlq_jio_OStream_write16LE(hlq_jio_OStream* stream, const uint16_t* value);
int32_t hlq_jio_OStream_write32LE(hlq_jio_OStream* stream, const uint32_t* value);
int32_t hlq_jio_OStream_write64LE(hlq_jio_OStream* stream, const uint64_t* value);

// Heap copy of a NUL-terminated string, or null (shared by the file streams).
char* hlq_jio_Stream_copyName(hlq_jio_Environment* environment, const char* path);

#endif
