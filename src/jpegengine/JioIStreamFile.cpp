/*
 * Reads a file through the environment's callback table; the file is identified by a cell the
 * callbacks allocate. Mode 0 serves reads from a heap window of bufferSize bytes. Mode 1 first
 * serves the leading bytes of the file from a caller-supplied buffer, filled on demand up to
 * extendLimit, and falls back to the window beyond that. position is the logical read position and
 * filePosition the callback's last known position, so seeks are lazy. Mode and buffers are set
 * while the stream is closed; open, read, seek and close follow, and destruct returns the cell.
 */
#include "JioIStreamFile.h"

#include <new>

namespace {

const halcyx_JpegIoCallbacks* cbs(const hlq_jio_IStreamFile* s) {
    return s->environment ? &s->environment->callbacks : nullptr;
}

void cbClose(hlq_jio_IStreamFile* s) {
    const halcyx_JpegIoCallbacks* cb = cbs(s);
    if (cb && cb->close) cb->close(cb->userData, s->cell);
}

void cbSeek(hlq_jio_IStreamFile* s, int32_t offset) {
    const halcyx_JpegIoCallbacks* cb = cbs(s);
    if (cb && cb->seek) cb->seek(cb->userData, s->cell, offset);
}

// Bytes the read callback delivered, kept within [0, count].
int32_t cbRead(hlq_jio_IStreamFile* s, void* buffer, int32_t count) {
    const halcyx_JpegIoCallbacks* cb = cbs(s);
    if (!cb || !cb->read || count <= 0) return 0;
    // Negative returns count as nothing read and overlong ones are capped, so callers can add got
    // to positions directly.
    const int32_t got = cb->read(cb->userData, buffer, count, s->cell);
    return got < 0 ? 0 : (got > count ? count : got);
}

void freeOwn(hlq_jio_IStreamFile* s) {
    if (s->buffer && s->environment) hlq_jio_Heap_free(&s->environment->heap, s->buffer);
    s->buffer = nullptr;
}

uint8_t* allocOwn(hlq_jio_IStreamFile* s, int32_t size) {
    if (!s->environment || size <= 0) return nullptr;
    return static_cast<uint8_t*>(hlq_jio_Heap_malloc(&s->environment->heap, static_cast<uint64_t>(size)));
}

bool readable(const hlq_jio_IStreamFile* s) { return s->environment && s->cell && s->isOpen; }

void clearPositions(hlq_jio_IStreamFile* s) {
    s->bufferStart = 0;
    s->bufferLength = 0;
    s->position = 0;
    s->filePosition = 0;
}

// Skips the callback when the file already stands at that position, which is the case for
// sequential reads.
void seekFileTo(hlq_jio_IStreamFile* s, int32_t position) {
    if (s->filePosition != position) {
        cbSeek(s, position);
        s->filePosition = position;
    }
}

}  // namespace

// The cell is requested only here, so callbacks installed after construction leave the stream
// without a cell, and opening it then returns BAD_STATE.
hlq_jio_IStreamFile::hlq_jio_IStreamFile(hlq_jio_Environment* env)
    : readRoutine(hlq_jio_IStreamFile_read_NormalBuffer), cell(nullptr), environment(env) {
    const halcyx_JpegIoCallbacks* cb = cbs(this);
    cell = (cb && cb->allocFileCell) ? cb->allocFileCell(cb->userData) : nullptr;
}

int32_t hlq_jio_IStreamFile::open(const char* path) { return hlq_jio_IStreamFile_open(this, path); }
int32_t hlq_jio_IStreamFile::openExt(const char* path, int32_t ext) {
    return hlq_jio_IStreamFile_openExt(this, path, ext);
}
int32_t hlq_jio_IStreamFile::close() { return hlq_jio_IStreamFile_close(this); }
int32_t hlq_jio_IStreamFile::read(void* buffer, int32_t count) {
    // Modes other than 0 and 1 read nothing.
    if (mode != 0 && mode != 1) return 0;
    return readRoutine(this, buffer, count);
}
int32_t hlq_jio_IStreamFile::tell() { return hlq_jio_IStreamFile_tell(this); }
int32_t hlq_jio_IStreamFile::seek(int32_t position) { return hlq_jio_IStreamFile_seek(this, position); }

int32_t hlq_jio_construct_IStreamFile(hlq_jio_IStreamFile* stream, hlq_jio_Environment* environment) {
    // Placement construction over storage the caller provides; hlq_jio_destruct_IStreamFile runs
    // the destructor.
    new (stream) hlq_jio_IStreamFile(environment);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_IStreamFile(hlq_jio_IStreamFile* s) {
    // Closing frees the window and the name before the cell goes back to the callbacks.
    hlq_jio_IStreamFile_close(s);
    clearPositions(s);
    const halcyx_JpegIoCallbacks* cb = cbs(s);
    if (cb && cb->freeFileCell && s->cell) cb->freeFileCell(cb->userData, s->cell);
    s->cell = nullptr;
    s->~hlq_jio_IStreamFile();
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamFile_open(hlq_jio_IStreamFile* s, const char* path) {
    return hlq_jio_IStreamFile_openExt(s, path, 0);
}

int32_t hlq_jio_IStreamFile_openExt_NormalBuffer(hlq_jio_IStreamFile* s, const char* path, int32_t ext) {
    if (!s->environment || !s->cell) return HALCYX_RESULT_BAD_STATE;
    // Any previous file is closed first. The window is allocated only after a successful open, so
    // a failed open leaves the old window in place.
    if (s->isOpen) {
        cbClose(s);
        s->isOpen = 0;
    }
    const halcyx_JpegIoCallbacks* cb = cbs(s);
    if (!cb->open || cb->open(cb->userData, path, "rb", s->cell, ext) != 0) return HALCYX_RESULT_FILE_ERROR;
    s->isOpen = 1;
    freeOwn(s);
    s->buffer = allocOwn(s, s->bufferSize);
    return s->buffer ? HALCYX_RESULT_OK : HALCYX_RESULT_NO_MEMORY;
}

int32_t hlq_jio_IStreamFile_openExt_CompoundBuffer(hlq_jio_IStreamFile* s, const char* path, int32_t ext) {
    // Needs hlq_jio_IStreamFile_setBuffer first; after a successful open the whole extend buffer
    // is available to fill.
    if (!s->extendBuffer) return HALCYX_RESULT_BAD_STATE;
    const int32_t r = hlq_jio_IStreamFile_openExt_NormalBuffer(s, path, ext);
    if (s->buffer) s->extendLimit = s->extendSize;
    return r;
}

int32_t hlq_jio_IStreamFile_openExt(hlq_jio_IStreamFile* s, const char* path, int32_t ext) {
    // Opening the name that is already open only rewinds; the file is not reopened.
    if (s->name && path && hlq_jio_custom_strcmp(s->name, path) == 0) {
        if (readable(s)) s->position = 0;
        return HALCYX_RESULT_OK;
    }
    if (s->name) hlq_jio_IStreamFile_close(s);
    s->name = hlq_jio_Stream_copyName(s->environment, path);
    int32_t r;
    if (s->mode == 0) {
        r = hlq_jio_IStreamFile_openExt_NormalBuffer(s, path, ext);
    } else if (s->mode == 1) {
        r = (!s->environment || !s->cell) ? HALCYX_RESULT_BAD_STATE
                                          : hlq_jio_IStreamFile_openExt_CompoundBuffer(s, path, ext);
    } else {
        r = HALCYX_RESULT_BAD_STATE;
    }
    // Positions are reset after opening, so filePosition 0 matches the newly opened file.
    s->extendFilled = 0;
    clearPositions(s);
    return r;
}

int32_t hlq_jio_IStreamFile_close_NormalBuffer(hlq_jio_IStreamFile* s) {
    if (!readable(s)) return HALCYX_RESULT_BAD_STATE;
    cbClose(s);
    s->isOpen = 0;
    freeOwn(s);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamFile_close_CompoundBuffer(hlq_jio_IStreamFile* s) {
    // Unlike mode 0, this path checks for no cell and also discards what the extend buffer held.
    if (!s->environment || !s->isOpen) return HALCYX_RESULT_BAD_STATE;
    cbClose(s);
    s->isOpen = 0;
    freeOwn(s);
    s->extendFilled = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamFile_close(hlq_jio_IStreamFile* s) {
    int32_t r;
    if (s->mode == 0) {
        r = hlq_jio_IStreamFile_close_NormalBuffer(s);
    } else if (s->mode == 1) {
        r = hlq_jio_IStreamFile_close_CompoundBuffer(s);
    } else {
        r = HALCYX_RESULT_BAD_STATE;
    }
    // The name is freed whatever the close result.
    if (s->name && s->environment) hlq_jio_Heap_free(&s->environment->heap, s->name);
    s->name = nullptr;
    clearPositions(s);
    return r;
}

int32_t hlq_jio_IStreamFile_read_NormalBuffer(hlq_jio_IStreamFile* s, void* out, int32_t count) {
    // A stream whose window could not be allocated reads nothing.
    if (!readable(s) || !s->buffer || count <= 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(out);
    // off is where position falls in the window; a request is served from the window only when it
    // lies entirely inside. Example: with the window at [0, 16384), position 16000 and count 1000,
    // only 384 bytes remain, so the window is refilled from 16000.
    const int64_t off = static_cast<int64_t>(s->position) - s->bufferStart;
    if (off >= 0 && s->bufferLength - off >= count) {
        hlq_jio_custom_memcpy(dst, s->buffer + off, count);
        s->position += count;
        return count;
    }
    seekFileTo(s, s->position);
    // Requests larger than the window go straight into the caller's buffer and leave the window
    // unchanged.
    if (count > s->bufferSize) {
        const int32_t got = cbRead(s, dst, count);
        s->filePosition += got;
        s->position += got;
        return got;
    }
    const int32_t got = cbRead(s, s->buffer, s->bufferSize);
    s->filePosition += got;
    s->bufferStart = s->position;
    s->bufferLength = got;
    // A short file read returns fewer bytes than asked.
    const int32_t k = got < count ? got : count;
    hlq_jio_custom_memcpy(dst, s->buffer, k);
    s->position += k;
    return k;
}

int32_t hlq_jio_IStreamFile_read_ExtendBuffer(hlq_jio_IStreamFile* s, void* out, int32_t count) {
    if (!s->extendBuffer || count <= 0 || s->position < 0 || s->position >= s->extendLimit) return 0;
    const int64_t end = static_cast<int64_t>(s->position) + count;
    if (end > s->extendFilled) {
        // The buffer is filled strictly in sequence from extendFilled, so a read past the filled
        // part also loads everything in between.
        cbSeek(s, s->extendFilled);
        int64_t chunk = end - s->extendFilled;
        // Small reads are widened to at least 16 KiB below position 65536 and to at least 1 MiB
        // beyond it, capped at the limit. Example: position 0, count 100 and nothing filled give a
        // chunk of 16384.
        const int64_t least = s->position < 65536 ? 16384 : 1048576;
        if (chunk < least) chunk = least;
        if (chunk > s->extendLimit - s->extendFilled) chunk = s->extendLimit - s->extendFilled;
        if (chunk > 0) {
            const int32_t got = cbRead(s, s->extendBuffer + s->extendFilled, static_cast<int32_t>(chunk));
            s->extendFilled += got;
            // A short read marks the end of the file: the limit drops to what exists, so later
            // reads beyond it take the window path.
            if (got < chunk) s->extendLimit = s->extendFilled;
        }
        // Tells the window path where the file stands, so its next read seeks only if needed.
        s->filePosition = s->extendFilled;
    }
    int64_t k = static_cast<int64_t>(s->extendFilled) - s->position;
    if (k > count) k = count;
    if (k <= 0) return 0;
    hlq_jio_custom_memcpy(out, s->extendBuffer + s->position, static_cast<int32_t>(k));
    s->position += static_cast<int32_t>(k);
    return static_cast<int32_t>(k);
}

int32_t hlq_jio_IStreamFile_read_CompoundBuffer(hlq_jio_IStreamFile* s, void* out, int32_t count) {
    if (!s->environment || !s->isOpen || count <= 0) return 0;
    if (s->position >= s->extendLimit || !s->extendBuffer) {
        return hlq_jio_IStreamFile_read_NormalBuffer(s, out, count);
    }
    const int64_t end = static_cast<int64_t>(s->position) + count;
    int32_t k = hlq_jio_IStreamFile_read_ExtendBuffer(s, out, count);
    // A read crossing extendLimit takes the rest from the window, which starts at the position the
    // extend part already advanced.
    if (end > s->extendLimit && k < count) {
        k += hlq_jio_IStreamFile_read_NormalBuffer(s, static_cast<uint8_t*>(out) + k, count - k);
    }
    return k;
}

int32_t hlq_jio_IStreamFile_read(hlq_jio_IStreamFile* s, void* buffer, int32_t count) {
    if (s->mode == 0) return hlq_jio_IStreamFile_read_NormalBuffer(s, buffer, count);
    if (s->mode == 1) return hlq_jio_IStreamFile_read_CompoundBuffer(s, buffer, count);
    // Unlike the member read, an unknown mode returns the BAD_STATE code rather than 0.
    return HALCYX_RESULT_BAD_STATE;
}

int32_t hlq_jio_IStreamFile_tell(hlq_jio_IStreamFile* s) { return s->position; }

// Only records the position; the file moves on the next read that misses the window.
int32_t hlq_jio_IStreamFile_seek(hlq_jio_IStreamFile* s, int32_t position) {
    if (!readable(s)) return HALCYX_RESULT_FILE_ERROR;
    s->position = position;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamFile_getBufferSize(hlq_jio_IStreamFile* s, int32_t* size) {
    *size = s->bufferSize;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_IStreamFile_setBufferSize(hlq_jio_IStreamFile* s, int32_t size) {
    // A closed stream only records the size for the next open; an open one gets a new window and
    // rewinds to position 0.
    if (!s->isOpen) {
        s->bufferSize = size;
        return HALCYX_RESULT_OK;
    }
    if (size == s->bufferSize) return HALCYX_RESULT_OK;
    freeOwn(s);
    s->buffer = allocOwn(s, size);
    s->bufferSize = size;
    cbSeek(s, 0);
    clearPositions(s);
    return s->buffer ? HALCYX_RESULT_OK : HALCYX_RESULT_NO_MEMORY;
}

int32_t hlq_jio_IStreamFile_setBuffer(hlq_jio_IStreamFile* s, uint8_t* buffer, int32_t size) {
    if (s->mode != 1) return HALCYX_RESULT_BAD_STATE;
    // A different buffer or size invalidates what was filled, and the window contents are dropped
    // as well.
    if (buffer != s->extendBuffer || size != s->extendSize) {
        s->extendFilled = 0;
        s->bufferStart = 0;
        s->bufferLength = 0;
    }
    s->extendBuffer = buffer;
    s->extendSize = size < 0 ? 0 : size;
    // An open stream never serves more of the file from the buffer than it holds.
    if (s->isOpen && s->extendLimit > s->extendSize) s->extendLimit = s->extendSize;
    if (s->extendFilled > s->extendLimit) s->extendFilled = s->extendLimit;
    return HALCYX_RESULT_OK;
}

namespace {

// On a closed stream, the buffers are released and the new mode gets a 16 KiB window size. On an
// open stream, switching to mode 0 drops the extend buffer and rewinds to 0, and switching to mode
// 1 discards what the extend buffer and window held.
int32_t changeMode(hlq_jio_IStreamFile* s, int32_t mode) {
    if (mode == s->mode) return HALCYX_RESULT_OK;
    if (!s->isOpen) {
        if (s->mode == 0) {
            freeOwn(s);
            s->bufferSize = 0;
        } else if (s->mode == 1) {
            freeOwn(s);
            s->extendBuffer = nullptr;
            s->extendSize = 0;
            s->extendLimit = 0;
            s->bufferSize = 0;
        }
        if (mode == 0) {
            s->readRoutine = hlq_jio_IStreamFile_read_NormalBuffer;
            s->bufferSize = 16384;
        } else if (mode == 1) {
            s->readRoutine = hlq_jio_IStreamFile_read_CompoundBuffer;
            s->bufferSize = 16384;
        }
        s->mode = mode;
        return HALCYX_RESULT_OK;
    }
    int32_t result = HALCYX_RESULT_OK;
    if (mode == 0) {
        if (!s->buffer) {
            s->buffer = allocOwn(s, 16384);
            s->bufferSize = 16384;
            if (!s->buffer) result = HALCYX_RESULT_NO_MEMORY;
        }
        s->extendBuffer = nullptr;
        s->extendSize = 0;
        s->extendLimit = 0;
        s->extendFilled = 0;
        s->readRoutine = hlq_jio_IStreamFile_read_NormalBuffer;
        cbSeek(s, 0);
        clearPositions(s);
    } else if (mode == 1) {
        s->readRoutine = hlq_jio_IStreamFile_read_CompoundBuffer;
        s->extendFilled = 0;
        s->bufferStart = 0;
        s->bufferLength = 0;
    }
    s->mode = mode;
    return result;
}

}  // namespace

int32_t hlq_jio_IStreamFile_setMode(hlq_jio_IStreamFile* s, int32_t mode) {
    // Refuses a change while the stream is open; hlq_jio_IStreamFile_changeModeForce allows one.
    if (s->isOpen) return mode == s->mode ? HALCYX_RESULT_OK : HALCYX_RESULT_BAD_STATE;
    return changeMode(s, mode);
}

int32_t hlq_jio_IStreamFile_changeModeForce(hlq_jio_IStreamFile* s, int32_t mode) { return changeMode(s, mode); }
