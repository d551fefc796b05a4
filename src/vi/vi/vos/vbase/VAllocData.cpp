// First-fit heap inside an attached block.
#include "vos/VAllocData.h"

#include <cstdint>

namespace _tamsu_vi {

namespace {

// Rounds n up to a multiple of step; for example RoundUp(13, 8) is 16 and RoundUp(16, 8) stays 16.
unsigned RoundUp(unsigned n, unsigned step) { return (n + step - 1) / step * step; }

}  // namespace

// m_head is a sentinel: its next is the first free block, and InsertFree keeps the list sorted by
// address. The sentinel itself is never a real block.
CVAllocData::CVAllocData() : m_pMemory(nullptr), m_nMemorySize(0) {
    m_head.next = nullptr;
    m_head.size = kHeaderSize;
    m_cMutex.Create(nullptr);
}

CVAllocData::~CVAllocData() {}

// Lock(500) is retried for as long as it returns 0, so this waits without limit until the mutex is
// held.
void CVAllocData::LockMemory() {
    while (m_cMutex.Lock(500) == 0) {
    }
}

void CVAllocData::UnlockMemory() { m_cMutex.Unlock(); }

// Only a range test: it accepts any address inside the attached block, not just block starts.
bool CVAllocData::Owns(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return m_pMemory != nullptr && c >= m_pMemory && c < m_pMemory + m_nMemorySize;
}

// A new attach forgets the old heap without freeing anything. Example: with kAlign 8, a block at
// address 1003 of size 100 starts at 1008, skips 5 bytes and keeps (95 / 8) * 8 = 88 bytes. A
// block too small for one header leaves the free list empty, so every allocation returns null.
void CVAllocData::AttachMemory(void* block, unsigned size) {
    LockMemory();
    m_pMemory = nullptr;
    m_nMemorySize = 0;
    m_head.next = nullptr;
    if (block != nullptr) {
        // Start the heap on an aligned address so headers are well placed.
        uintptr_t addr = reinterpret_cast<uintptr_t>(block);
        uintptr_t aligned = (addr + kAlign - 1) / kAlign * kAlign;
        unsigned skip = static_cast<unsigned>(aligned - addr);
        if (size > skip && (size - skip) / kAlign * kAlign >= kHeaderSize) {
            m_pMemory = reinterpret_cast<char*>(aligned);
            m_nMemorySize = (size - skip) / kAlign * kAlign;
            tagFreeBlock* free = reinterpret_cast<tagFreeBlock*>(m_pMemory);
            free->next = nullptr;
            free->size = m_nMemorySize;
            m_head.next = free;
        }
    }
    UnlockMemory();
}

void CVAllocData::DetachMemory() {
    LockMemory();
    m_pMemory = nullptr;
    m_nMemorySize = 0;
    m_head.next = nullptr;
    UnlockMemory();
}

// Each block's size field counts its header, and the caller gets the address just past the header;
// HeapDeallocateEx steps back by kHeaderSize to find it. A block is split only when it exceeds n +
// 2 * kHeaderSize, which leaves a remainder larger than a header. A block of exactly that size is
// handed out whole, and smaller blocks are passed over.
void* CVAllocData::HeapAllocateEx(unsigned n) {
    n = RoundUp(n, kAlign);
    LockMemory();
    void* result = nullptr;
    tagFreeBlock* prev = &m_head;
    for (tagFreeBlock* cur = m_head.next; cur != nullptr; prev = cur, cur = cur->next) {
        if (cur->size > n + 2 * kHeaderSize) {
            // Split: the front becomes the allocation, the rest stays listed.
            tagFreeBlock* rest = reinterpret_cast<tagFreeBlock*>(reinterpret_cast<char*>(cur) + n + kHeaderSize);
            rest->next = cur->next;
            rest->size = cur->size - (n + kHeaderSize);
            prev->next = rest;
            cur->next = nullptr;
            cur->size = n + kHeaderSize;
            result = reinterpret_cast<char*>(cur) + kHeaderSize;
            break;
        }
        if (cur->size == n + 2 * kHeaderSize) {
            prev->next = cur->next;
            cur->next = nullptr;
            result = reinterpret_cast<char*>(cur) + kHeaderSize;
            break;
        }
    }
    UnlockMemory();
    return result;
}

void* CVAllocData::HeapAllocate(unsigned n) {
    // The size is raised to at least kHeaderSize so the memory can hold a free-list header again
    // once freed. No header comes before the result: the block starts at the returned address.
    n = RoundUp(n < kHeaderSize ? kHeaderSize : n, kAlign);
    LockMemory();
    void* result = nullptr;
    tagFreeBlock* prev = &m_head;
    for (tagFreeBlock* cur = m_head.next; cur != nullptr; prev = cur, cur = cur->next) {
        if (cur->size > n + kHeaderSize) {
            tagFreeBlock* rest = reinterpret_cast<tagFreeBlock*>(reinterpret_cast<char*>(cur) + n);
            rest->next = cur->next;
            rest->size = cur->size - n;
            prev->next = rest;
            cur->next = nullptr;
            cur->size = n;
            result = cur;
            break;
        }
        if (cur->size == n + kHeaderSize) {
            prev->next = cur->next;
            cur->next = nullptr;
            result = cur;
            break;
        }
    }
    UnlockMemory();
    return result;
}

// Carves from the high end of the last free block, which is the highest in address order, so these
// allocations keep away from the low-end ones. Example: a last block of size 100 and n 24 leave
// the free block at 76, and the result starts 76 bytes into it.
void* CVAllocData::GlobalAllocate(unsigned n) {
    n = RoundUp(n < kHeaderSize ? kHeaderSize : n, kAlign);
    LockMemory();
    void* result = nullptr;
    tagFreeBlock* prev = &m_head;
    tagFreeBlock* last = m_head.next;
    if (last != nullptr) {
        while (last->next != nullptr) {
            prev = last;
            last = last->next;
        }
        if (last->size > n + kHeaderSize) {
            last->size -= n;
            tagFreeBlock* block = reinterpret_cast<tagFreeBlock*>(reinterpret_cast<char*>(last) + last->size);
            block->next = nullptr;
            block->size = n;
            result = block;
        } else if (last->size == n + kHeaderSize) {
            prev->next = nullptr;
            result = last;
        }
    }
    UnlockMemory();
    return result;
}

// Links the block in address order, then merges it forward into the following block and after that
// backward into the preceding one. Example: prev at 0 (size 32), block at 32 (size 16), cur at 48
// (size 64): block grows to 80, then prev absorbs it and becomes 112.
void CVAllocData::InsertFree(tagFreeBlock* block) {
    tagFreeBlock* prev = &m_head;
    tagFreeBlock* cur = m_head.next;
    while (cur != nullptr && cur < block) {
        prev = cur;
        cur = cur->next;
    }
    block->next = cur;
    prev->next = block;
    if (cur != nullptr && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(cur)) {
        block->size += cur->size;
        block->next = cur->next;
    }
    // The sentinel m_head is excluded because it lies outside the attached memory.
    if (prev != &m_head && reinterpret_cast<char*>(prev) + prev->size == reinterpret_cast<char*>(block)) {
        prev->size += block->size;
        prev->next = block->next;
    }
}

void CVAllocData::HeapDeallocateEx(void* p) {
    if (p == nullptr) return;
    LockMemory();
    char* block = static_cast<char*>(p) - kHeaderSize;
    // Frees whose header lies outside the attached block, including any made after DetachMemory,
    // are ignored.
    if (Owns(block)) InsertFree(reinterpret_cast<tagFreeBlock*>(block));
    UnlockMemory();
}

void CVAllocData::HeapDeallocate(void* p) {
    if (p == nullptr) return;
    LockMemory();
    if (Owns(p)) InsertFree(static_cast<tagFreeBlock*>(p));
    UnlockMemory();
}

}  // namespace _tamsu_vi
