// The scene reader's byte stream over a resource file.
#include "QelvSourceStream.h"

#include <cstring>

#include "QelvLog.h"
#include "QelvMemory.h"

namespace {

// Bytes left behind the position; 0 for a stream without a file.
uint64_t remaining(const QelvSourceStream* stream) {
    // The result is 64-bit so that callers can compare n * 2 or n * 4 against it without wrapping.
    // A position past the file's size gives 0 instead of an unsigned underflow. The size is asked
    // of the file on every call.
    if (!stream || !stream->file) return 0;
    uint32_t size = QelvResFile_GetSize(stream->file);
    return stream->position <= size ? size - stream->position : 0;
}

// This does no bounds check of its own; every caller checks remaining() first and only then reads
// through this pointer.
const uint8_t* cursor(const QelvSourceStream* stream) {
    return static_cast<const uint8_t*>(QelvResFile_DataPtr(stream->file)) + stream->position;
}

}  // namespace

extern "C" {

// The stream is emptied before anything can fail, so after a failed Create the file is NULL and
// Release on the stream does nothing.
int QelvSourceStream_Create(QelvSourceStream* stream, const char* path) {
    if (!stream) return 0;
    stream->file = nullptr;
    stream->position = 0;
    QelvResFile* file = static_cast<QelvResFile*>(QelvMemory_Alloc(sizeof(QelvResFile)));
    if (!file) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_Create> out of memory");
        return 0;
    }
    // On an open failure the half-built file is released and its record freed, so a failed Create
    // leaves nothing owned by the stream.
    if (QelvResFile_Create(file, path) != 0 || !QelvResFile_IsOpen(file)) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_Create> open file %s failed", path ? path : "(null)");
        QelvResFile_Release(file);
        QelvMemory_Free(file);
        return 0;
    }
    stream->file = file;
    return 1;
}

int QelvSourceStream_CreateFromMemory(QelvSourceStream* stream, void* data, uint32_t size) {
    if (!stream) return 0;
    stream->file = nullptr;
    stream->position = 0;
    QelvResFile* file = static_cast<QelvResFile*>(QelvMemory_Alloc(sizeof(QelvResFile)));
    if (!file) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_CreateFromMemory> out of memory");
        return 0;
    }
    // A NULL block is refused only after the record has been allocated, so the record is freed on
    // that path as well.
    if (!data || QelvResFile_CreateFromMemory(file, data, size) != 0 || !QelvResFile_IsOpen(file)) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_CreateFromMemory> open failed");
        QelvMemory_Free(file);
        return 0;
    }
    stream->file = file;
    return 1;
}

void QelvSourceStream_Release(QelvSourceStream* stream) {
    if (!stream || !stream->file) return;
    QelvResFile_Release(stream->file);
    QelvMemory_Free(stream->file);
    stream->file = nullptr;
}

int QelvSourceStream_Skip(QelvSourceStream* stream, uint32_t n) {
    // Example: with 10 bytes left, Skip(10) lands exactly on the end and succeeds, while Skip(11)
    // fails and leaves the position unchanged.
    if (n > remaining(stream)) {
        QelvLog(QELV_LOG_TAG, "<QelvSourceStream_Skip> pass beyond end of stream");
        return 0;
    }
    stream->position += n;
    return 1;
}

int QelvSourceStream_Read(QelvSourceStream* stream, void* buffer, uint32_t n) {
    // n = 0 succeeds even at the end and never touches the buffer.
    if (n > remaining(stream)) return 0;
    if (n > 0) std::memcpy(buffer, cursor(stream), n);
    stream->position += n;
    return 1;
}

int QelvSourceStream_Read16(QelvSourceStream* stream, uint16_t* out) {
    if (remaining(stream) < 2) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_ReadMarker> read WORD fail");
        return 0;
    }
    const uint8_t* p = cursor(stream);
    *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
    stream->position += 2;
    return 1;
}

int QelvSourceStream_Read32(QelvSourceStream* stream, uint32_t* out) {
    if (remaining(stream) < 4) return 0;
    const uint8_t* p = cursor(stream);
    *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
    stream->position += 4;
    return 1;
}

int QelvSourceStream_ReadArray16(QelvSourceStream* stream, uint16_t* out, uint32_t n) {
    // A short stream fails at once rather than once per value.
    if (static_cast<uint64_t>(n) * 2u > remaining(stream)) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_ReadMarker> read WORD fail");
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) QelvSourceStream_Read16(stream, &out[i]);
    return 1;
}

int QelvSourceStream_ReadArray32(QelvSourceStream* stream, uint32_t* out, uint32_t n) {
    // Every value is attempted; a short stream fails them all at once.
    if (static_cast<uint64_t>(n) * 4u > remaining(stream)) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_Read> read array fail");
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) QelvSourceStream_Read32(stream, &out[i]);
    return 1;
}

int QelvSourceStream_ReadMarker(QelvSourceStream* stream, uint32_t* tag, uint32_t* length) {
    // A missing tag fails without a message, as at a plain end of data. A tag without its length
    // is logged, and by then the position has already moved past the tag.
    if (!QelvSourceStream_Read32(stream, tag)) return 0;
    if (!QelvSourceStream_Read32(stream, length)) {
        QelvError(QELV_LOG_TAG, "<QelvSourceStream_ReadMarker> read marker fail");
        return 0;
    }
    return 1;
}

}  // extern "C"
