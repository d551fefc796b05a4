// Size-class pool. Chunks are never handed back while the pool lives; the
// pool keeps a list of them so its destructor can return them.
#include "vos/VMemData.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "vos/VAllocFault.h"

namespace _tamsu_vi {

// Header in front of every chunk taken from the system.
struct alignas(std::max_align_t) CVMemData::ChunkLink {
    ChunkLink* next;
};

namespace {

// Maps a size rounded up to a multiple of 8 to its free-list slot: 8 → 0, 16 → 1, 24 → 2. A size
// that is not a multiple of 8 lands in the slot of the next multiple, e.g. 13 → (13 + 7) / 8 − 1 =
// 1.
unsigned long SmallIndex(unsigned long size) { return (size + 7) / 8 - 1; }
// Same mapping in steps of 32: sizes 33 to 64 all land in slot 1. The result can only index the
// medium list when size is at most kMediumMax.
unsigned long MediumIndex(unsigned long size) { return (size + 31) / 32 - 1; }

}  // namespace

// Starts with no chunk, empty runs and every free list empty; m_pMutex points at the member
// m_cMutex, which is created here, so every pooled allocation goes through this pool's own lock.
CVMemData::CVMemData()
    : m_pSmallStart(nullptr),
      m_pSmallEnd(nullptr),
      m_nSmallTotal(0),
      m_pMediumStart(nullptr),
      m_pMediumEnd(nullptr),
      m_nMediumTotal(0),
      m_pMutex(&m_cMutex),
      m_pChunks(nullptr) {
    std::memset(m_pSmallFree, 0, sizeof m_pSmallFree);
    std::memset(m_pMediumFree, 0, sizeof m_pMediumFree);
    m_cMutex.Create(nullptr);
}

// Frees each chunk taken from the system, so every block handed out from them is invalid
// afterwards; blocks above kMediumMax came straight from VFaultMalloc and are not in this list.
CVMemData::~CVMemData() {
    while (m_pChunks != nullptr) {
        ChunkLink* next = m_pChunks->next;
        std::free(m_pChunks);
        m_pChunks = next;
    }
}

// Sizes above kMediumMax bypass the pool. Other sizes are rounded up to their class and taken from
// the head of that free list, refilled from the current chunk when the list is empty. Size 0 is
// treated as 1, so it takes the smallest 8-byte class.
void* CVMemData::_Allocate(unsigned long size) {
    if (size > kMediumMax) return VFaultMalloc(size);
    if (size == 0) size = 1;
    // Retries Lock with a 500 timeout until it returns nonzero, so no path continues without
    // holding the lock.
    while (m_pMutex->Lock(500) == 0) {
    }
    void* result;
    if (size > kSmallMax) {
        // Example: 100 rounds to 128, which is medium slot 3.
        unsigned long rounded = (size + 31) / 32 * 32;
        FreeBlock*& list = m_pMediumFree[MediumIndex(rounded)];
        if (list != nullptr) {
            result = list;
            list = list->next;
        } else {
            result = MediumRefill(rounded);
        }
    } else {
        unsigned long rounded = (size + 7) / 8 * 8;
        FreeBlock*& list = m_pSmallFree[SmallIndex(rounded)];
        if (list != nullptr) {
            result = list;
            list = list->next;
        } else {
            result = SmallRefill(rounded);
        }
    }
    m_pMutex->Unlock();
    return result;
}

// The caller must pass the size that was given to _Allocate: the index rounds up the same way, so
// the block goes back to the class it came from. Above kMediumMax it is returned to the system
// instead.
void CVMemData::_Deallocate(void* p, unsigned long size) {
    if (p == nullptr) return;
    if (size > kMediumMax) {
        std::free(p);
        return;
    }
    if (size == 0) size = 1;
    while (m_pMutex->Lock(500) == 0) {
    }
    FreeBlock* block = static_cast<FreeBlock*>(p);
    FreeBlock*& list = size > kSmallMax ? m_pMediumFree[MediumIndex(size)] : m_pSmallFree[SmallIndex(size)];
    block->next = list;
    list = block;
    m_pMutex->Unlock();
}

// Keeps the unused tail of a run on the list of its own size class instead of losing it. It runs
// under the lock held by _Allocate; bytes of 0 means the run was used exactly.
void CVMemData::PushRemainder(char* start, unsigned long bytes) {
    if (bytes == 0) return;
    FreeBlock* block = reinterpret_cast<FreeBlock*>(start);
    FreeBlock*& list = bytes > kSmallMax ? m_pMediumFree[MediumIndex(bytes)] : m_pSmallFree[SmallIndex(bytes)];
    block->next = list;
    list = block;
}

// Allocates kChunkSize plus the link header and pushes it on m_pChunks for the destructor. The
// pointer returned is just past the header, which alignas(max_align_t) keeps aligned for any type.
char* CVMemData::NewChunk() {
    void* raw = VFaultMalloc(sizeof(ChunkLink) + kChunkSize);
    if (raw == nullptr) return nullptr;
    ChunkLink* link = static_cast<ChunkLink*>(raw);
    link->next = m_pChunks;
    m_pChunks = link;
    return reinterpret_cast<char*>(link + 1);
}

// Carves n blocks of size bytes from the current small or medium run. n is in and out: when fewer
// than n blocks fit but at least one does, n is lowered to the number that fit. Example: size 16,
// n 4, 40 bytes left gives n = 2, hands out 32 bytes and keeps 8.
void* CVMemData::ChunkAlloc(bool small, unsigned long size, int& n) {
    char*& start = small ? m_pSmallStart : m_pMediumStart;
    char*& end = small ? m_pSmallEnd : m_pMediumEnd;
    unsigned long& total = small ? m_nSmallTotal : m_nMediumTotal;
    for (;;) {
        // Both pointers are null before the first chunk, so left is 0 and the first call goes to
        // the new-chunk path.
        unsigned long left = static_cast<unsigned long>(end - start);
        unsigned long want = size * static_cast<unsigned long>(n);
        if (left >= want) {
            char* result = start;
            start += want;
            return result;
        }
        if (left >= size) {
            n = static_cast<int>(left / size);
            char* result = start;
            start += size * static_cast<unsigned long>(n);
            return result;
        }
        // Too little left for one block: keep the remainder on the free list
        // of its own size and start a new chunk.
        PushRemainder(start, left);
        start = end = nullptr;
        char* chunk = NewChunk();
        if (chunk != nullptr) {
            total += kChunkSize;
            start = chunk;
            end = chunk + kChunkSize;
            continue;
        }
        // No memory from the system: a free block of this size or larger
        // becomes the chunk.
        FreeBlock** lists = small ? m_pSmallFree : m_pMediumFree;
        unsigned long step = small ? 8 : 32;
        unsigned long max = small ? kSmallMax : kMediumMax;
        bool found = false;
        for (unsigned long s = size; s <= max; s += step) {
            FreeBlock*& list = lists[s / step - 1];
            if (list != nullptr) {
                start = reinterpret_cast<char*>(list);
                end = start + s;
                list = list->next;
                found = true;
                break;
            }
        }
        if (found) continue;
        // No free block of a large enough class: one more system attempt, and a null return
        // reaches _Allocate as a failed allocation.
        chunk = NewChunk();
        if (chunk == nullptr) return nullptr;
        total += kChunkSize;
        start = chunk;
        end = chunk + kChunkSize;
    }
}

void* CVMemData::SmallChunkAlloc(unsigned long size, int& n) { return ChunkAlloc(true, size, n); }

void* CVMemData::MediumChunkAlloc(unsigned long size, int& n) { return ChunkAlloc(false, size, n); }

// Asks for 4 blocks and returns the first. The others, possibly fewer if n was lowered, are pushed
// in reverse so the lowest address ends up at the head of the list.
void* CVMemData::SmallRefill(unsigned long size) {
    int n = 4;
    char* run = static_cast<char*>(SmallChunkAlloc(size, n));
    if (run == nullptr) return nullptr;
    FreeBlock*& list = m_pSmallFree[SmallIndex(size)];
    for (int i = n - 1; i >= 1; --i) {
        FreeBlock* block = reinterpret_cast<FreeBlock*>(run + size * static_cast<unsigned long>(i));
        block->next = list;
        list = block;
    }
    return run;
}

// Same as SmallRefill with 2 blocks per refill.
void* CVMemData::MediumRefill(unsigned long size) {
    int n = 2;
    char* run = static_cast<char*>(MediumChunkAlloc(size, n));
    if (run == nullptr) return nullptr;
    FreeBlock*& list = m_pMediumFree[MediumIndex(size)];
    for (int i = n - 1; i >= 1; --i) {
        FreeBlock* block = reinterpret_cast<FreeBlock*>(run + size * static_cast<unsigned long>(i));
        block->next = list;
        list = block;
    }
    return run;
}

}  // namespace _tamsu_vi
