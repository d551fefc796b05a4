// The navigation engine's allocator. Every block of the engine's own state
// comes from NMalloc zero-filled, so records start out cleared; arrays of class
// objects are made by NNew and freed by NDelete, which keep the element count
// in a word directly in front of the first element (the same counted-block
// header the base layer uses, so the data stays aligned for any type).
//
// No record of allocations is kept. NMalloc consults the shared allocation
// failure hook (vos/VAllocFault.h), so tests make a chosen allocation fail and
// the engine's out-of-memory paths are run.
#ifndef NAVI_UTIL_NMEM_H
#define NAVI_UTIL_NMEM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "vos/VMem.h"

// A zero-filled block of size bytes; null for size 0 and when memory runs out.
// The source file and line are accepted and ignored.
void* NMalloc(unsigned int size, const char* file, int line);
// Frees a block of NMalloc; null is ignored.
void NFree(void* p);

// Appends n bytes of data to an NMalloc buffer of size bytes that holds len.
// When len + n + reserve bytes do not fit, the buffer is first replaced by
// one of ((len + n) / step + 1) * step bytes keeping its content (reserve is
// room the caller keeps beyond the bytes, such as a terminator). True when
// appended; false, and nothing changed, when that block cannot be had.
bool NAppendGrow(unsigned char*& buffer, uint32_t& size, uint32_t& len, const void* data, uint32_t n, uint32_t step,
                 uint32_t reserve);

// Header in front of an NNew block; the 32-bit count word is its last four
// bytes, directly before the data.
constexpr size_t kNCountedHeaderSize = _tamsu_vi::kVCountedHeaderSize;

// A zero-filled counted block with room for dataBytes bytes and count in its
// count word; answers the data address, or null.
void* NAllocCounted(size_t dataBytes, int32_t count, const char* file, int line);
// Frees a counted block given its data address; null is ignored.
void NFreeCounted(void* data);
// The count word of a counted block.
inline int32_t NCountedBlockCount(const void* data) { return _tamsu_vi::VCountedBlockCount(data); }

// count default-constructed objects in one counted block, or null when count
// is negative or memory runs out.
template <typename T>
T* NNew(int count, const char* file, int line) {
    if (count < 0 || static_cast<size_t>(count) > (SIZE_MAX - kNCountedHeaderSize) / sizeof(T)) return nullptr;
    void* data = NAllocCounted(static_cast<size_t>(count) * sizeof(T), count, file, line);
    if (data == nullptr) return nullptr;
    T* p = static_cast<T*>(data);
    for (int i = 0; i < count; ++i) ::new (static_cast<void*>(p + i)) T;
    return p;
}

// Runs the destructor of every element of an NNew block, then frees it; null
// is ignored.
template <typename T>
void NDelete(T* p) {
    if (p == nullptr) return;
    int32_t count = NCountedBlockCount(static_cast<const void*>(p));
    for (int32_t i = 0; i < count; ++i) p[i].~T();
    NFreeCounted(const_cast<void*>(static_cast<const void*>(p)));
}

#endif  // NAVI_UTIL_NMEM_H
