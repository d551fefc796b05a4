// Size-class pool allocator exported by the base layer. Blocks of up to 256
// bytes come from 32 small classes (8-byte steps), blocks of up to 2048 bytes
// from medium classes (32-byte steps), both carved from 4096-byte chunks;
// larger blocks go to the system heap. The engine's allocator does not route
// through it; owners that want a pool create one.
#ifndef VI_VOS_VMEMDATA_H
#define VI_VOS_VMEMDATA_H

#include "vos/VMutex.h"

namespace _tamsu_vi {

class CVMemData {
public:
    CVMemData();
    // Gives the chunks taken from the system back with the pool.
    virtual ~CVMemData();

    CVMemData(const CVMemData&) = delete;
    CVMemData& operator=(const CVMemData&) = delete;

    // Returns a block of at least size bytes, or null when the system heap is
    // exhausted.
    void* _Allocate(unsigned long size);
    // Takes back a block; size must be the size it was asked for.
    void _Deallocate(void* p, unsigned long size);

    // Carve up to n blocks of size bytes (a class size) from the current chunk
    // and answer the first; n is lowered to the number obtained.
    void* SmallChunkAlloc(unsigned long size, int& n);
    void* MediumChunkAlloc(unsigned long size, int& n);
    // Answer one block of the class of size and keep the others of a fresh run
    // (4 small or 2 medium blocks) on the class's free list.
    void* SmallRefill(unsigned long size);
    void* MediumRefill(unsigned long size);

    static const unsigned long kSmallMax = 256;
    static const unsigned long kMediumMax = 2048;
    static const unsigned long kChunkSize = 4096;

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct ChunkLink;

    void PushRemainder(char* start, unsigned long bytes);
    char* NewChunk();
    void* ChunkAlloc(bool small, unsigned long size, int& n);

    // Free lists: small class i holds blocks of (i + 1) * 8 bytes, medium class
    // i blocks of (i + 1) * 32 bytes (only 288 and up are used).
    FreeBlock* m_pSmallFree[32];
    FreeBlock* m_pMediumFree[64];

    // The chunk small blocks are carved from, and the bytes ever taken for it.
    char* m_pSmallStart;
    char* m_pSmallEnd;
    unsigned long m_nSmallTotal;

    // The same for medium blocks.
    char* m_pMediumStart;
    char* m_pMediumEnd;
    unsigned long m_nMediumTotal;

    CVMutex m_cMutex;
    CVMutex* m_pMutex;

    // Every chunk taken from the system, freed by the destructor.
    ChunkLink* m_pChunks;
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VMEMDATA_H
