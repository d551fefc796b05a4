// First-fit heap inside one block of memory that its owner attaches, exported
// by the base layer. Free blocks are kept in ascending address order and
// merged with their neighbours when freed. CVMem::GlobalAllocate carves from
// it when one is attached (nothing in the engine attaches one).
#ifndef VI_VOS_VALLOCDATA_H
#define VI_VOS_VALLOCDATA_H

#include <cstddef>
#include <cstdint>

#include "vos/VMutex.h"

namespace _tamsu_vi {

class CVAllocData {
public:
    // Header of every free block and of blocks handed out: the next free
    // block and the block's size in bytes, header included.
    struct tagFreeBlock {
        tagFreeBlock* next;
        uint32_t size;
    };
    static const unsigned kHeaderSize = sizeof(tagFreeBlock);
    // Sizes are rounded to this step so blocks stay aligned for any type.
    static const unsigned kAlign = sizeof(void*) == 4 ? 4 : alignof(std::max_align_t);

    CVAllocData();
    virtual ~CVAllocData();

    CVAllocData(const CVAllocData&) = delete;
    CVAllocData& operator=(const CVAllocData&) = delete;

    // The whole block becomes the one free block.
    void AttachMemory(void* block, unsigned size);
    // Forgets the block; nothing can be allocated until the next attach.
    void DetachMemory();

    // Returns n bytes behind a header, or null when no free block fits.
    void* HeapAllocateEx(unsigned n);
    // Frees a block made by HeapAllocateEx.
    void HeapDeallocateEx(void* p);
    // Returns a block of n bytes whose second word holds its size (the caller
    // must leave that word alone), or null.
    void* HeapAllocate(unsigned n);
    // Frees a block made by HeapAllocate or GlobalAllocate.
    void HeapDeallocate(void* p);
    // Carves n bytes from the high end of the last free block, or null.
    void* GlobalAllocate(unsigned n);
    // Releases the object's mutex.
    void UnlockMemory();

private:
    void LockMemory();
    void InsertFree(tagFreeBlock* block);
    bool Owns(const void* p) const;

    char* m_pMemory;         // the attached block (aligned start)
    unsigned m_nMemorySize;  // its usable size
    tagFreeBlock m_head;     // sentinel {first free block, kHeaderSize}
    CVMutex m_cMutex;
};

static_assert(sizeof(void*) != 4 || sizeof(CVAllocData::tagFreeBlock) == 8,
              "free-block header is {next, size} on 32-bit targets");

}  // namespace _tamsu_vi

#endif  // VI_VOS_VALLOCDATA_H
