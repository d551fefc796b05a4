// Growable arrays copied by value, and the name cache over two of them.
#include "QelvDataCache.h"

#include <cstring>

#include "QelvMemory.h"

namespace {

// Growth: double while the buffer is at most 1 KiB, then by a fifth, and
// always by at least one element.
uint32_t grownCapacity(const QelvDataCache* cache) {
    // Example: capacity 64 of 16-byte elements is 1024 bytes, so it doubles to 128; capacity 100
    // of 16 bytes is 1600 bytes, so it becomes 120.
    uint64_t bytes = static_cast<uint64_t>(cache->capacity) * cache->elementSize;
    uint64_t grown = bytes <= 1024 ? static_cast<uint64_t>(cache->capacity) * 2
                                   : cache->capacity + static_cast<uint64_t>(cache->capacity) / 5;
    // Covers capacity 0 and small capacities where a fifth rounds to nothing, e.g. 3 becomes 4.
    if (grown <= cache->capacity) grown = static_cast<uint64_t>(cache->capacity) + 1;
    // 0 signals overflow of the 32-bit capacity, which resize rejects.
    return grown > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(grown);
}

bool resize(QelvDataCache* cache, uint32_t capacity) {
    uint64_t bytes = static_cast<uint64_t>(capacity) * cache->elementSize;
    // The SIZE_MAX check matters where size_t is 32 bits.
    if (capacity == 0 || bytes > SIZE_MAX) return false;
    void* grown = QelvMemory_ReAlloc(cache->buffer, static_cast<size_t>(bytes));
    // buffer and capacity change only on success, so on failure the cache keeps its old fields and
    // count.
    if (!grown) return false;
    cache->buffer = grown;
    cache->capacity = capacity;
    return true;
}

uint8_t* slot(const QelvDataCache* cache, uint32_t index) {
    return static_cast<uint8_t*>(cache->buffer) + static_cast<size_t>(index) * cache->elementSize;
}

// A name as it is stored: the first 32 characters, zero-padded.
void storedName(const char* name, char field[QELV_NAME_CACHE_NAME]) {
    std::memset(field, 0, QELV_NAME_CACHE_NAME);
    // strnlen caps the copy at 32, so a name of 32 or more characters is stored without a
    // terminator, and names sharing their first 32 characters are the same name to Find.
    std::memcpy(field, name, strnlen(name, QELV_NAME_CACHE_NAME));
}

}  // namespace

extern "C" {

int QelvDataCache_Create(QelvDataCache* cache, uint32_t capacity, uint32_t elementSize) {
    if (!cache) return QELV_CACHE_NO_MEMORY;
    cache->buffer = nullptr;
    cache->elementSize = elementSize;
    cache->capacity = 0;
    cache->count = 0;
    // With capacity 0 the buffer stays NULL until the first Add allocates one element.
    if (capacity == 0) return 0;
    if (!resize(cache, capacity)) return QELV_CACHE_NO_MEMORY;
    return 0;
}

int QelvDataCache_Add(QelvDataCache* cache, const void* element) {
    if (!cache) return QELV_CACHE_NO_MEMORY;
    if (cache->capacity == 0 && !resize(cache, 1)) return QELV_CACHE_NO_MEMORY;
    if (cache->count + 1 > cache->capacity && !resize(cache, grownCapacity(cache))) return QELV_CACHE_NO_MEMORY;
    // A NULL element appends a zero-filled slot.
    if (element) {
        std::memcpy(slot(cache, cache->count), element, cache->elementSize);
    } else {
        std::memset(slot(cache, cache->count), 0, cache->elementSize);
    }
    cache->count++;
    return 0;
}

void* QelvDataCache_Get(const QelvDataCache* cache, int32_t index) {
    if (!cache || !cache->buffer || index < 0 || static_cast<uint32_t>(index) >= cache->capacity) return nullptr;
    return slot(cache, static_cast<uint32_t>(index));
}

uint32_t QelvDataCache_GetSize(const QelvDataCache* cache) { return cache ? cache->count : 0; }

void QelvDataCache_Remove(QelvDataCache* cache, int32_t index) {
    if (!cache || index < 0 || static_cast<uint32_t>(index) >= cache->count) return;
    uint32_t i = static_cast<uint32_t>(index);
    // Shifts the later elements down one to keep their order; removing the last element moves zero
    // bytes.
    std::memmove(slot(cache, i), slot(cache, i + 1), static_cast<size_t>(cache->count - i - 1) * cache->elementSize);
    cache->count--;
}

void QelvDataCache_Clear(QelvDataCache* cache) {
    if (cache) cache->count = 0;
}

void QelvDataCache_Release(QelvDataCache* cache) {
    if (!cache) return;
    // A cache never allocated has capacity 0 and a NULL buffer, so nothing is freed.
    if (cache->capacity != 0) QelvMemory_Free(cache->buffer);
    cache->buffer = nullptr;
    cache->capacity = 0;
    cache->count = 0;
}

int QelvNameCache_Create(QelvNameCache* cache, uint32_t capacity, uint32_t dataSize) {
    if (!cache) return QELV_CACHE_NO_MEMORY;
    int result = QelvDataCache_Create(&cache->names, capacity, QELV_NAME_CACHE_NAME);
    // The data array is created even when the names array failed; the names error wins.
    int dataResult = QelvDataCache_Create(&cache->data, capacity, dataSize);
    return result != 0 ? result : dataResult;
}

int QelvNameCache_Add(QelvNameCache* cache, const char* name, const void* data) {
    if (!cache || !name) return QELV_CACHE_NO_MEMORY;
    // Duplicates are judged on the first 32 characters, the same comparison Find uses.
    if (QelvNameCache_Find(cache, name, nullptr) >= 0) return QELV_CACHE_DUPLICATE;
    char field[QELV_NAME_CACHE_NAME];
    storedName(name, field);
    int result = QelvDataCache_Add(&cache->names, field);
    if (result != 0) return result;
    result = QelvDataCache_Add(&cache->data, data);
    if (result != 0) {
        // Keep names and data in step: take the name back out.
        cache->names.count--;
        return result;
    }
    return 0;
}

int QelvNameCache_Find(const QelvNameCache* cache, const char* name, void** dataOut) {
    if (dataOut) *dataOut = nullptr;
    if (!cache || !name) return -1;
    for (uint32_t i = 0; i < cache->names.count; ++i) {
        // The zero padding of the stored field makes a shorter name match only exactly, since
        // strncmp stops at the first differing or terminating character.
        if (std::strncmp(static_cast<const char*>(static_cast<void*>(slot(&cache->names, i))), name,
                         QELV_NAME_CACHE_NAME) == 0) {
            // The data sits at the same index because Add and Remove move both arrays together.
            if (dataOut) *dataOut = QelvDataCache_Get(&cache->data, static_cast<int32_t>(i));
            return static_cast<int>(i);
        }
    }
    return -1;
}

void* QelvNameCache_GetDataByName(const QelvNameCache* cache, const char* name) {
    void* data = nullptr;
    QelvNameCache_Find(cache, name, &data);
    return data;
}

void* QelvNameCache_GetData(const QelvNameCache* cache, int32_t index) {
    return cache ? QelvDataCache_Get(&cache->data, index) : nullptr;
}

int QelvNameCache_GetName(const QelvNameCache* cache, int32_t index, char* destination) {
    if (!cache || !destination || index < 0 || static_cast<uint32_t>(index) >= cache->names.count) {
        return QELV_CACHE_NO_ENTRY;
    }
    std::memcpy(destination, slot(&cache->names, static_cast<uint32_t>(index)), QELV_NAME_CACHE_NAME);
    // destination must hold 33 bytes: the 32-byte field plus this terminator.
    destination[QELV_NAME_CACHE_NAME] = '\0';
    return 0;
}

uint32_t QelvNameCache_GetSize(const QelvNameCache* cache) { return cache ? cache->names.count : 0; }

void QelvNameCache_Remove(QelvNameCache* cache, int32_t index) {
    if (!cache) return;
    // Both arrays drop the same index so names and data stay paired.
    QelvDataCache_Remove(&cache->names, index);
    QelvDataCache_Remove(&cache->data, index);
}

void QelvNameCache_RemoveByName(QelvNameCache* cache, const char* name) {
    int index = QelvNameCache_Find(cache, name, nullptr);
    if (index >= 0) QelvNameCache_Remove(cache, index);
}

void QelvNameCache_Clear(QelvNameCache* cache) {
    if (!cache) return;
    QelvDataCache_Clear(&cache->names);
    QelvDataCache_Clear(&cache->data);
}

void QelvNameCache_Release(QelvNameCache* cache) {
    if (!cache) return;
    QelvDataCache_Release(&cache->names);
    QelvDataCache_Release(&cache->data);
}

}  // extern "C"
