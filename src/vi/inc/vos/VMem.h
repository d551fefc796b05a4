// The map engine's allocator and the counted array blocks built on it.
//
// Every part of the engine allocates through CVMem; arrays that cross library
// boundaries are made with VNew and freed with VDelete, which keep the element
// count in a word in front of the first element. The same "count word in
// front" shape carries the layer's own small blocks (thread and event blocks,
// converted text, string buffers, hash tables). Such blocks are always made and
// freed through VAllocCountedBlock / VFreeCountedBlock below, the one place that
// knows how large the header in front of the data is.
#ifndef VI_VOS_VMEM_H
#define VI_VOS_VMEM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace _tamsu_vi {

class CVAllocData;
class CVMemData;

// Static allocator. Plain heap memory; the source file and line that every
// caller passes are accepted and ignored.
class CVMem {
public:
    // Returns a block of size bytes (not cleared), or null.
    static void* Allocate(unsigned long size, const char* file, int line);
    // Frees a block made by Allocate or Reallocate; null is allowed.
    static void Deallocate(void* p);
    // Resizes a block as realloc does.
    static void* Reallocate(void* p, unsigned long size);
    // Carves from the attached first-fit heap; null while none is attached,
    // which is always the case in the engine.
    static void* GlobalAllocate(unsigned long size);

    static CVAllocData* m_pAllocData;
    static CVMemData* m_pMemData;
};

// Size of the header in front of a counted block. The count word sits in the
// last four bytes of the header, directly before the data, as on the phone;
// the header is wide enough that the data stays aligned for any type. A bare
// 4-byte header would leave arrays of double or int64_t at 4 mod 8 on 32-bit
// ARM, whose ABI aligns them to 8.
constexpr size_t kVCountedHeaderSize = alignof(std::max_align_t);
static_assert(kVCountedHeaderSize >= 4, "the count word fits in the header");

// Allocates a counted block with room for dataBytes bytes, stores count in its
// count word and returns the data address (null on failure). The data is not
// cleared.
void* VAllocCountedBlock(size_t dataBytes, int32_t count, const char* file, int line);
// Frees a counted block given its data address; null is ignored.
void VFreeCountedBlock(void* data);

// The count word of a counted block.
inline int32_t& VCountedBlockCount(void* data) { return *reinterpret_cast<int32_t*>(static_cast<char*>(data) - 4); }
inline int32_t VCountedBlockCount(const void* data) {
    int32_t n;
    std::memcpy(&n, static_cast<const char*>(data) - 4, sizeof n);
    return n;
}

// Returns an array of count default-constructed elements (the element area is
// zero-filled first), or null when the allocation fails. Free with VDelete,
// from any library.
template <typename T>
T* VNew(int count, const char* file, int line) {
    if (count < 0) return nullptr;
    size_t bytes = static_cast<size_t>(count) * sizeof(T);
    void* data = VAllocCountedBlock(bytes, count, file, line);
    if (data == nullptr) return nullptr;
    std::memset(data, 0, bytes);
    T* p = static_cast<T*>(data);
    for (int i = 0; i < count; ++i) ::new (static_cast<void*>(p + i)) T;
    return p;
}

// Destroys the elements of an array made by VNew in ascending order and frees
// its block; null is ignored.
template <typename T>
void VDelete(T* p) {
    if (p == nullptr) return;
    int32_t count = VCountedBlockCount(static_cast<const void*>(p));
    for (int32_t i = 0; i < count; ++i) p[i].~T();
    VFreeCountedBlock(const_cast<void*>(static_cast<const void*>(p)));
}

}  // namespace _tamsu_vi

#endif  // VI_VOS_VMEM_H
