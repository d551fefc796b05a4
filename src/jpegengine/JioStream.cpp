/*
 * Implements the engine's byte streams: a memory input stream over a caller's range, a buffered
 * file output stream that writes through the environment's I/O callbacks or keeps its whole output
 * in one heap block, a memory output stream that can later be dumped to a named file, and big- and
 * little-endian integer readers and writers over any stream. Each class's virtual methods forward
 * to free functions taking the stream pointer, and the construct and destruct helpers use
 * placement new and explicit destructor calls, so the caller owns the storage. Heap and callbacks
 * come from the environment; a missing environment or callback turns each wrapper into a no-op, or
 * into a failed open.
 */
#include "JioStream.h"

#include <new>

namespace {

const halcyx_JpegIoCallbacks* callbacksOf(const hlq_jio_Environment* env) { return env ? &env->callbacks : nullptr; }

// Asks the host for an opaque file cell; null without an environment or allocator, in which case
// file output later opens without storing anything.
void* allocCell(hlq_jio_Environment* env) {
    const halcyx_JpegIoCallbacks* cb = callbacksOf(env);
    return (cb && cb->allocFileCell) ? cb->allocFileCell(cb->userData) : nullptr;
}

void freeCell(hlq_jio_Environment* env, void* cell) {
    const halcyx_JpegIoCallbacks* cb = callbacksOf(env);
    if (cb && cb->freeFileCell && cell) cb->freeFileCell(cb->userData, cell);
}

// A missing callback reports -1, so callers, which treat any nonzero result as failure, see a
// failed open.
int32_t cbOpen(hlq_jio_Environment* env, const char* path, const char* mode, void* cell, int32_t ext) {
    const halcyx_JpegIoCallbacks* cb = callbacksOf(env);
    if (!cb || !cb->open) return -1;
    return cb->open(cb->userData, path, mode, cell, ext);
}

void cbClose(hlq_jio_Environment* env, void* cell) {
    const halcyx_JpegIoCallbacks* cb = callbacksOf(env);
    if (cb && cb->close) cb->close(cb->userData, cell);
}

void cbWrite(hlq_jio_Environment* env, const void* data, int32_t count, void* cell) {
    const halcyx_JpegIoCallbacks* cb = callbacksOf(env);
    if (cb && cb->write) cb->write(cb->userData, data, count, cell);
}

void cbSeek(hlq_jio_Environment* env, void* cell, int32_t offset) {
    const halcyx_JpegIoCallbacks* cb = callbacksOf(env);
    if (cb && cb->seek) cb->seek(cb->userData, cell, offset);
}

// Only the pointer is checked; every caller ensures the environment is non-null first.
void freeBlock(hlq_jio_Environment* env, void* p) {
    if (p) hlq_jio_Heap_free(&env->heap, p);
}

// A null on either side counts as different, so a first open or a null path always takes the full
// open path.
bool sameName(const char* held, const char* path) { return held && path && hlq_jio_custom_strcmp(held, path) == 0; }

// Endian helpers: the value's bytes laid out most or least significant first.
template <typename T>
int32_t readEndian(hlq_jio_IStream* stream, T* value, bool bigEndian) {
    // Zero-filled so that bytes a short read never delivers come out as zero; the read count is
    // not checked and the result is always OK. Bytes 12 34 give 0x1234 big-endian; little-endian
    // takes k = 1 then 0, giving 0x3412.
    uint8_t b[sizeof(T)] = {};
    stream->read(b, static_cast<int32_t>(sizeof(T)));
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const size_t k = bigEndian ? i : sizeof(T) - 1 - i;
        v = static_cast<T>((v << 8) | b[k]);
    }
    *value = v;
    return HALCYX_RESULT_OK;
}

// Peels the low byte off first and stores it at k, so big-endian puts it last: 0x1234 becomes
// bytes 12 34. A stream that accepts fewer bytes, such as a full memory output stream, yields
// HALCYX_RESULT_FILE_ERROR.
template <typename T>
int32_t writeEndian(hlq_jio_OStream* stream, const T* value, bool bigEndian) {
    uint8_t b[sizeof(T)];
    T v = *value;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const size_t k = bigEndian ? sizeof(T) - 1 - i : i;
        b[k] = static_cast<uint8_t>(v & 0xFF);
        v = static_cast<T>(v >> 8);
    }
    return stream->write(b, static_cast<int32_t>(sizeof(T))) == static_cast<int32_t>(sizeof(T))
               ? HALCYX_RESULT_OK
               : HALCYX_RESULT_FILE_ERROR;
}

}  // namespace

// Heap copy including the terminator; null on a null environment or path, or when the heap is
// exhausted.
char* hlq_jio_Stream_copyName(hlq_jio_Environment* environment, const char* path) {
    if (!environment || !path) return nullptr;
    const int32_t n = hlq_jio_custom_strlen(path);
    char* copy = static_cast<char*>(hlq_jio_Heap_malloc(&environment->heap, static_cast<uint64_t>(n) + 1));
    if (copy) hlq_jio_custom_strcpy(copy, path);
    return copy;
}

// ---------------------------------------------------------------------------
// Memory input stream.

int32_t hlq_jio_IStreamMemory::open(const char* path) { return hlq_jio_IStreamMemory_open(this, path); }
int32_t hlq_jio_IStreamMemory::openExt(const char* path, int32_t ext) {
    return hlq_jio_IStreamMemory_openExt(this, path, ext);
}
int32_t hlq_jio_IStreamMemory::close() { return hlq_jio_IStreamMemory_close(this); }
int32_t hlq_jio_IStreamMemory::read(void* buffer, int32_t count) {
    return hlq_jio_IStreamMemory_read(this, buffer, count);
}
int32_t hlq_jio_IStreamMemory::tell() { return hlq_jio_IStreamMemory_tell(this); }
int32_t hlq_jio_IStreamMemory::seek(int32_t position) { return hlq_jio_IStreamMemory_seek(this, position); }

// Builds the object in caller storage; the destruct helper below runs the destructor but leaves
// that storage to the caller.
int32_t hlq_jio_construct_IStreamMemory(hlq_jio_IStreamMemory* stream, hlq_jio_Environment* environment) {
    new (stream) hlq_jio_IStreamMemory(environment);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_IStreamMemory(hlq_jio_IStreamMemory* stream) {
    stream->~hlq_jio_IStreamMemory();
    return HALCYX_RESULT_OK;
}

// End is exclusive; the stream rewinds to start.
int32_t hlq_jio_IStreamMemory_setMemory(hlq_jio_IStreamMemory* s, const void* start, const void* end) {
    s->start = static_cast<const uint8_t*>(start);
    s->end = static_cast<const uint8_t*>(end);
    s->current = s->start;
    return HALCYX_RESULT_OK;
}

// The name is ignored; open, openExt and close all just rewind, so reopening rereads from the
// first byte.
int32_t hlq_jio_IStreamMemory_open(hlq_jio_IStreamMemory* s, const char*) {
    s->current = s->start;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamMemory_openExt(hlq_jio_IStreamMemory* s, const char*, int32_t) {
    s->current = s->start;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamMemory_close(hlq_jio_IStreamMemory* s) {
    s->current = s->start;
    return HALCYX_RESULT_OK;
}

// Copies the smaller of count and the bytes left and returns that number; 0 signals the end. With
// 10 bytes left and count 16, it copies and returns 10.
int32_t hlq_jio_IStreamMemory_read(hlq_jio_IStreamMemory* s, void* buffer, int32_t count) {
    const uint32_t left = static_cast<uint32_t>(s->end - s->current);
    const uint32_t n = static_cast<uint32_t>(count) < left ? static_cast<uint32_t>(count) : left;
    if (n == 0) return 0;
    hlq_jio_custom_memcpy(buffer, s->current, static_cast<int32_t>(n));
    s->current += n;
    return static_cast<int32_t>(n);
}

int32_t hlq_jio_IStreamMemory_tell(hlq_jio_IStreamMemory* s) { return static_cast<int32_t>(s->current - s->start); }

// A position past the end parks the stream at its end instead of failing, and the result is always
// OK.
int32_t hlq_jio_IStreamMemory_seek(hlq_jio_IStreamMemory* s, int32_t position) {
    const uint32_t size = static_cast<uint32_t>(s->end - s->start);
    s->current = static_cast<uint32_t>(position) <= size ? s->start + static_cast<uint32_t>(position) : s->end;
    return HALCYX_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Buffered file output stream.

namespace {

// Defaults: a 16384-byte window in file mode. Close and a switch to a new name both restore them,
// discarding what setBufferSize chose.
void resetOStreamFile(hlq_jio_OStreamFile* s) {
    s->bufferSize = 16384;
    s->wholeInMemory = 0;
    s->bufferStart = 0;
    s->bufferLength = 0;
    s->position = 0;
    s->filePosition = 0;
}

// Writes the window to the file at its offset.
void flushWindow(hlq_jio_OStreamFile* s) {
    if (s->bufferLength <= 0) return;
    // Seeks only when the tracked file position differs from the window's offset, so sequential
    // windows need no seek callback; afterwards the window is empty and filePosition lies just
    // past the written bytes.
    if (s->filePosition != s->bufferStart) {
        cbSeek(s->environment, s->cell, s->bufferStart);
        s->filePosition = s->bufferStart;
    }
    cbWrite(s->environment, s->buffer, s->bufferLength, s->cell);
    s->filePosition += s->bufferLength;
    s->bufferLength = 0;
    s->bufferStart = 0;
}

// True while the stream can store data: whole-in-memory needs only its buffer,
// normal mode also the callbacks' file cell.
bool canStore(const hlq_jio_OStreamFile* s) {
    return s->environment && s->isOpen && s->buffer && (s->wholeInMemory || s->cell);
}

// Ends whatever is open: normal mode writes the window and closes the file.
void shutOStreamFile(hlq_jio_OStreamFile* s) {
    // Frees only the buffer; the name and the cell stay for the caller to handle.
    if (!s->environment || !s->isOpen) return;
    if (!s->wholeInMemory) {
        if (s->buffer && s->cell) flushWindow(s);
        if (s->cell) cbClose(s->environment, s->cell);
    }
    freeBlock(s->environment, s->buffer);
    s->buffer = nullptr;
    s->isOpen = 0;
}

}  // namespace

// The cell is taken once here and reused across opens; only destruction releases it.
hlq_jio_OStreamFile::hlq_jio_OStreamFile(hlq_jio_Environment* env) : cell(allocCell(env)), environment(env) {}

int32_t hlq_jio_OStreamFile::open(const char* path) { return hlq_jio_OStreamFile_open(this, path); }
int32_t hlq_jio_OStreamFile::close() { return hlq_jio_OStreamFile_close(this); }
int32_t hlq_jio_OStreamFile::write(const void* data, int32_t count) {
    return hlq_jio_OStreamFile_write(this, data, count);
}
int32_t hlq_jio_OStreamFile::tell() { return hlq_jio_OStreamFile_tell(this); }
int32_t hlq_jio_OStreamFile::seek(int32_t position) { return hlq_jio_OStreamFile_seek(this, position); }
int32_t hlq_jio_OStreamFile::sync() { return hlq_jio_OStreamFile_sync(this); }

int32_t hlq_jio_construct_OStreamFile(hlq_jio_OStreamFile* stream, hlq_jio_Environment* environment) {
    new (stream) hlq_jio_OStreamFile(environment);
    return HALCYX_RESULT_OK;
}

// Closes first so a pending window reaches the file while the cell still exists.
int32_t hlq_jio_destruct_OStreamFile(hlq_jio_OStreamFile* s) {
    hlq_jio_OStreamFile_close(s);
    freeCell(s->environment, s->cell);
    s->cell = nullptr;
    s->~hlq_jio_OStreamFile();
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_OStreamFile_open(hlq_jio_OStreamFile* s, const char* path) {
    // Reopening the held name only rewinds the logical position: the file stays open and later
    // writes overwrite it from offset 0.
    if (sameName(s->name, path)) {
        s->position = 0;
        return HALCYX_RESULT_OK;
    }
    // A different name fully ends the previous target and restores the defaults before anything
    // new is opened.
    if (s->name) {
        shutOStreamFile(s);
        s->isOpen = 0;
        freeBlock(s->environment, s->name);
        s->name = nullptr;
        resetOStreamFile(s);
    }
    // Without an environment nothing opens, yet the result is OK; writes then return 0 because
    // canStore fails.
    if (!s->environment) return HALCYX_RESULT_OK;
    s->name = hlq_jio_Stream_copyName(s->environment, path);
    if (!s->name) return HALCYX_RESULT_NO_MEMORY;
    int32_t result = HALCYX_RESULT_OK;
    // Whole-in-memory mode opens no file, and bufferSize is the capacity of the entire output.
    // isOpen is set before allocating, so after NO_MEMORY the stream counts as open but canStore
    // still fails.
    if (s->wholeInMemory) {
        freeBlock(s->environment, s->buffer);
        s->isOpen = 1;
        s->buffer = static_cast<uint8_t*>(
            s->bufferSize > 0 ? hlq_jio_Heap_malloc(&s->environment->heap, static_cast<uint64_t>(s->bufferSize))
                              : nullptr);
        if (!s->buffer) result = HALCYX_RESULT_NO_MEMORY;
    } else {
        // Without a cell the open reports OK but leaves the stream closed; a failed open callback
        // reports FILE_ERROR with the name already held.
        if (!s->cell) return HALCYX_RESULT_OK;
        if (cbOpen(s->environment, path, "wb", s->cell, 0) != 0) return HALCYX_RESULT_FILE_ERROR;
        s->isOpen = 1;
        freeBlock(s->environment, s->buffer);
        s->buffer = static_cast<uint8_t*>(
            s->bufferSize > 0 ? hlq_jio_Heap_malloc(&s->environment->heap, static_cast<uint64_t>(s->bufferSize))
                              : nullptr);
        if (!s->buffer) result = HALCYX_RESULT_NO_MEMORY;
    }
    s->bufferStart = 0;
    s->bufferLength = 0;
    s->position = 0;
    s->filePosition = 0;
    return result;
}

int32_t hlq_jio_OStreamFile_close(hlq_jio_OStreamFile* s) {
    shutOStreamFile(s);
    s->isOpen = 0;
    if (s->environment) freeBlock(s->environment, s->name);
    s->name = nullptr;
    resetOStreamFile(s);
    return HALCYX_RESULT_OK;
}

// Returns count on success, 0 when nothing can be stored or count is not positive, and -1 when
// whole-in-memory output would overflow.
int32_t hlq_jio_OStreamFile_write(hlq_jio_OStreamFile* s, const void* data, int32_t count) {
    if (!canStore(s) || count <= 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (s->wholeInMemory) {
        // Whole-in-memory writes are all-or-nothing; bufferLength keeps the furthest point
        // reached, so overwriting after a backward seek never shortens the output.
        if (static_cast<int64_t>(s->position) + count > s->bufferSize || s->position < 0) return -1;
        hlq_jio_custom_memcpy(s->buffer + s->position, in, count);
        s->position += count;
        if (s->position > s->bufferLength) s->bufferLength = s->position;
        return count;
    }
    // The window must cover one contiguous file range from bufferStart. A position before it, or
    // beyond its end with a gap, flushes it first; writing exactly at its end appends.
    if (s->bufferLength > 0 && (s->position < s->bufferStart || s->position > s->bufferStart + s->bufferLength)) {
        flushWindow(s);
    }
    // Writes at least as large as the window bypass it: the flush keeps earlier bytes in file
    // order, then the data goes straight to the file at the logical position.
    if (count >= s->bufferSize) {
        flushWindow(s);
        if (s->filePosition != s->position) {
            cbSeek(s->environment, s->cell, s->position);
            s->filePosition = s->position;
        }
        cbWrite(s->environment, in, count, s->cell);
        s->position += count;
        s->filePosition += count;
        return count;
    }
    int32_t offset;
    if (s->bufferLength == 0) {
        s->bufferStart = s->position;
        offset = 0;
    } else {
        offset = s->position - s->bufferStart;
    }
    // With a full window flushed and the remainder started anew. Example: window at 0 holding
    // 16000 bytes, position 16000, count 1000: offset 16000, n = 384 fills the window and flushes
    // it, and the remaining 616 start a new window at 16384. Since count is below bufferSize, the
    // remainder always fits.
    const int32_t n = (s->bufferSize - offset < count) ? s->bufferSize - offset : count;
    hlq_jio_custom_memcpy(s->buffer + offset, in, n);
    if (offset + n > s->bufferLength) s->bufferLength = offset + n;
    s->position += n;
    if (s->bufferLength >= s->bufferSize) flushWindow(s);
    const int32_t rest = count - n;
    if (rest > 0) {
        s->bufferStart = s->position;
        hlq_jio_custom_memcpy(s->buffer, in + n, rest);
        s->bufferLength = rest;
        s->position += rest;
    }
    return count;
}

int32_t hlq_jio_OStreamFile_tell(hlq_jio_OStreamFile* s) { return s->position; }

// In file mode a seek only records the position; the next write decides whether the window must
// flush. In whole-in-memory mode a seek past the length counts the skipped bytes into it without
// writing them.
int32_t hlq_jio_OStreamFile_seek(hlq_jio_OStreamFile* s, int32_t position) {
    if (s->wholeInMemory) {
        if (position < 0 || position > s->bufferSize) return -1;
        s->position = position;
        if (position > s->bufferLength) s->bufferLength = position;
        return HALCYX_RESULT_OK;
    }
    s->position = position;
    return HALCYX_RESULT_OK;
}

// Always HALCYX_RESULT_UNSUPPORTED; data reaches the file only through flushes and close.
int32_t hlq_jio_OStreamFile_sync(hlq_jio_OStreamFile*) { return HALCYX_RESULT_UNSUPPORTED; }

// Takes effect at the next open that allocates the buffer, so it must come before open; close
// resets both values.
int32_t hlq_jio_OStreamFile_setBufferSize(hlq_jio_OStreamFile* s, int32_t size, int32_t wholeInMemory) {
    s->bufferSize = size;
    s->wholeInMemory = wholeInMemory;
    return HALCYX_RESULT_OK;
}

// Hands the buffer to the caller: the pointer is cleared here, not freed. Whole-in-memory reports
// its length, file mode reports 0 since its data went to the file. isOpen is cleared, so a later
// close does not close the cell again; the name stays held.
int32_t hlq_jio_OStreamFile_closeAndProcessBuffer(hlq_jio_OStreamFile* s, uint8_t** buffer, int32_t* length) {
    if (canStore(s)) {
        if (s->wholeInMemory) {
            if (buffer) *buffer = s->buffer;
            if (length) *length = s->bufferLength;
        } else {
            flushWindow(s);
            cbClose(s->environment, s->cell);
            if (buffer) *buffer = s->buffer;
            if (length) *length = 0;
        }
        s->buffer = nullptr;
        s->isOpen = 0;
    }
    resetOStreamFile(s);
    return HALCYX_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Memory output stream.

int32_t hlq_jio_OStreamMemory::open(const char* path) { return hlq_jio_OStreamMemory_open(this, path); }
int32_t hlq_jio_OStreamMemory::close() { return hlq_jio_OStreamMemory_close(this); }
int32_t hlq_jio_OStreamMemory::write(const void* data, int32_t count) {
    return hlq_jio_OStreamMemory_write(this, data, count);
}
int32_t hlq_jio_OStreamMemory::tell() { return hlq_jio_OStreamMemory_tell(this); }
int32_t hlq_jio_OStreamMemory::seek(int32_t position) { return hlq_jio_OStreamMemory_seek(this, position); }
int32_t hlq_jio_OStreamMemory::sync() { return hlq_jio_OStreamMemory_sync(this); }

int32_t hlq_jio_construct_OStreamMemory(hlq_jio_OStreamMemory* stream, hlq_jio_Environment* environment) {
    new (stream) hlq_jio_OStreamMemory(environment);
    return HALCYX_RESULT_OK;
}

// Close releases the held name before the destructor runs.
int32_t hlq_jio_destruct_OStreamMemory(hlq_jio_OStreamMemory* s) {
    hlq_jio_OStreamMemory_close(s);
    s->~hlq_jio_OStreamMemory();
    return HALCYX_RESULT_OK;
}

// Dropping the name makes the next open of any name start fresh; highWater marks the furthest byte
// written or sought, which sync dumps.
int32_t hlq_jio_OStreamMemory_setMemory(hlq_jio_OStreamMemory* s, void* start, void* end) {
    if (s->environment) freeBlock(s->environment, s->name);
    s->name = nullptr;
    s->start = static_cast<uint8_t*>(start);
    s->end = static_cast<uint8_t*>(end);
    s->current = s->start;
    s->highWater = s->start;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_OStreamMemory_open(hlq_jio_OStreamMemory* s, const char* name) {
    // Reopening the held name rewinds but keeps highWater, so sync still covers earlier data;
    // clearing synced allows one more sync.
    if (sameName(s->name, name)) {
        s->current = s->start;
        if (s->highWater < s->start) s->highWater = s->start;
        s->synced = 0;
        return HALCYX_RESULT_OK;
    }
    if (s->environment) freeBlock(s->environment, s->name);
    s->name = hlq_jio_Stream_copyName(s->environment, name);
    s->current = s->start;
    s->highWater = s->start;
    s->synced = 0;
    // A null name succeeds with no name held, and sync then returns HALCYX_RESULT_BAD_STATE.
    return (s->name || !name) ? HALCYX_RESULT_OK : HALCYX_RESULT_NO_MEMORY;
}

int32_t hlq_jio_OStreamMemory_close(hlq_jio_OStreamMemory* s) {
    if (s->environment) freeBlock(s->environment, s->name);
    s->name = nullptr;
    s->current = s->start;
    return HALCYX_RESULT_OK;
}

// Writes as much as fits and returns that number, so a full buffer yields short counts and then 0.
int32_t hlq_jio_OStreamMemory_write(hlq_jio_OStreamMemory* s, const void* data, int32_t count) {
    const uint32_t room = static_cast<uint32_t>(s->end - s->current);
    const uint32_t n = static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
    if (n == 0) return 0;
    hlq_jio_custom_memcpy(s->current, data, static_cast<int32_t>(n));
    s->current += n;
    if (s->current > s->highWater) s->highWater = s->current;
    return static_cast<int32_t>(n);
}

int32_t hlq_jio_OStreamMemory_tell(hlq_jio_OStreamMemory* s) { return static_cast<int32_t>(s->current - s->start); }

int32_t hlq_jio_OStreamMemory_seek(hlq_jio_OStreamMemory* s, int32_t position) {
    // Positions 0 through the capacity inclusive are allowed; moving beyond highWater raises it,
    // so sync includes the skipped bytes.
    if (position < 0 || position > s->end - s->start) return HALCYX_RESULT_FILE_ERROR;
    s->current = s->start + position;
    if (s->current > s->highWater) s->highWater = s->current;
    return HALCYX_RESULT_OK;
}

// Runs once per open and writes start through highWater to a fresh cell under the held name; the
// cell is released on every path after it is obtained, and any failure reports
// HALCYX_RESULT_BAD_STATE.
int32_t hlq_jio_OStreamMemory_sync(hlq_jio_OStreamMemory* s) {
    if (!s->name || s->synced) return HALCYX_RESULT_BAD_STATE;
    void* cell = allocCell(s->environment);
    if (!cell) return HALCYX_RESULT_BAD_STATE;
    if (cbOpen(s->environment, s->name, "wb", cell, 0) != 0) {
        freeCell(s->environment, cell);
        return HALCYX_RESULT_BAD_STATE;
    }
    cbWrite(s->environment, s->start, static_cast<int32_t>(s->highWater - s->start), cell);
    cbClose(s->environment, cell);
    freeCell(s->environment, cell);
    s->synced = 1;
    return HALCYX_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Endian readers and writers.

int32_t hlq_jio_IStream_read16BE(hlq_jio_IStream* s, uint16_t* v) { return readEndian(s, v, true); }
// BE variants take the most significant byte first, LE variants the least significant.
int32_t hlq_jio_IStream_read32BE(hlq_jio_IStream* s, uint32_t* v) { return readEndian(s, v, true); }
int32_t hlq_jio_IStream_read64BE(hlq_jio_IStream* s, uint64_t* v) { return readEndian(s, v, true); }
int32_t hlq_jio_IStream_read16LE(hlq_jio_IStream* s, uint16_t* v) { return readEndian(s, v, false); }
int32_t hlq_jio_IStream_read32LE(hlq_jio_IStream* s, uint32_t* v) { return readEndian(s, v, false); }
int32_t hlq_jio_IStream_read64LE(hlq_jio_IStream* s, uint64_t* v) { return readEndian(s, v, false); }
// Writers return OK only when the stream accepts every byte of the value.
int32_t hlq_jio_OStream_write16BE(hlq_jio_OStream* s, const uint16_t* v) { return writeEndian(s, v, true); }
int32_t hlq_jio_OStream_write32BE(hlq_jio_OStream* s, const uint32_t* v) { return writeEndian(s, v, true); }
int32_t hlq_jio_OStream_write64BE(hlq_jio_OStream* s, const uint64_t* v) { return writeEndian(s, v, true); }
int32_t hlq_jio_OStream_write16LE(hlq_jio_OStream* s, const uint16_t* v) { return writeEndian(s, v, false); }
int32_t hlq_jio_OStream_write32LE(hlq_jio_OStream* s, const uint32_t* v) { return writeEndian(s, v, false); }
int32_t hlq_jio_OStream_write64LE(hlq_jio_OStream* s, const uint64_t* v) { return writeEndian(s, v, false); }
