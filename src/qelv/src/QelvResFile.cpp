// Whole files in memory, and caller memory behind the same handle.
#include "QelvResFile.h"

#include <cstdio>
#include <cstring>

#include "QelvLog.h"
#include "QelvMemory.h"

namespace {

// The path field keeps at most 63 characters; a longer path is cut there
// (only GetReadPath reads the field back).
void storePath(QelvResFile* res, const char* path) {
    // The field is zeroed first and the copy stops one byte short of its size, so the stored path
    // always ends in a terminator.
    std::memset(res->path, 0, sizeof(res->path));
    if (path) std::memcpy(res->path, path, strnlen(path, sizeof(res->path) - 1));
}

// The path is left untouched; only the open state, size and data are reset.
void clearFields(QelvResFile* res) {
    res->isOpen = 0;
    res->isMemoryFile = 0;
    res->size = 0;
    res->data = nullptr;
}

}  // namespace

extern "C" {

int QelvResFile_Create(QelvResFile* res, const char* path) {
    if (!res) return -1;
    // Clearing first leaves the record closed on every early return. The path is stored even when
    // the file cannot be opened.
    clearFields(res);
    storePath(res, path);
    if (!path) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        QelvError(QELV_LOG_TAG, "<QelvResFile_Create> opening file '%s' failed", path);
        return -1;
    }
    long length = -1;
    // The length comes from seeking to the end, then the position goes back to the start for the
    // read.
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // A length that cannot be told (or does not fit the size field) reads as
    // a short read: the record stays closed.
    if (length >= 0 && static_cast<unsigned long>(length) < 0xFFFFFFFFul) {
        size_t size = static_cast<size_t>(length);
        // One extra byte is allocated and set to 0, so StringPtr gives terminated text. A 10-byte
        // file gets 11 bytes with buffer[10] = 0.
        uint8_t* buffer = static_cast<uint8_t*>(QelvMemory_Alloc(size + 1));
        if (buffer) {
            buffer[size] = 0;
            if (std::fread(buffer, 1, size, f) == size) {
                res->data = buffer;
                res->size = static_cast<uint32_t>(size);
                res->isOpen = 1;
            } else {
                QelvMemory_Free(buffer);
            }
        }
    }
    std::fclose(f);
    // Answers 0 whenever the file opened, even if the read failed; IsOpen tells whether data
    // arrived.
    return 0;
}

// data is neither copied nor owned: Close leaves it to the caller. The stored path is cleared.
int QelvResFile_CreateFromMemory(QelvResFile* res, void* data, uint32_t size) {
    if (!res) return -1;
    res->isOpen = 1;
    res->isMemoryFile = 1;
    res->size = size;
    res->data = data;
    storePath(res, nullptr);
    return 0;
}

int QelvResFile_IsOpen(const QelvResFile* res) { return res ? res->isOpen : 0; }

int QelvResFile_IsMemoryFile(const QelvResFile* res) { return res ? res->isMemoryFile : 0; }

uint32_t QelvResFile_GetSize(const QelvResFile* res) { return res ? res->size : 0; }

void* QelvResFile_DataPtr(const QelvResFile* res) { return res ? res->data : nullptr; }

// The text is terminated only for data read by Create; memory data is returned as the caller gave
// it.
const char* QelvResFile_StringPtr(const QelvResFile* res) {
    return res ? static_cast<const char*>(res->data) : nullptr;
}

const char* QelvResFile_GetReadPath(const QelvResFile* res) { return res ? res->path : nullptr; }

void QelvResFile_SetReadPath(QelvResFile* res, const char* path) {
    if (res) storePath(res, path);
}

void QelvResFile_Close(QelvResFile* res) {
    if (!res || !res->isOpen) return;
    // Only buffers that Create allocated are freed. The path survives Close.
    if (!res->isMemoryFile) QelvMemory_Free(res->data);
    clearFields(res);
}

void QelvResFile_Release(QelvResFile* res) { QelvResFile_Close(res); }

// Answers 1 only when the path can be opened for reading.
int QelvResFile_Exists(const char* path) {
    if (!path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

}  // extern "C"
