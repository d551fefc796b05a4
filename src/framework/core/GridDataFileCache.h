// Block file cache of short-keyed byte values, kept in two files: an index
// (".idx") holding a fixed table of entries, and a data file (".dat") of
// 2048-byte blocks in which each value occupies a chain. The number of entries
// and the size of the data file are bounded; when room runs out the least
// recently used entries are evicted. The memory cache (CGridDataCache) is its
// only user and calls it with its own mutex held.
//
// The index is written back when the cache is released and marked clean
// (state 1010); a start that finds it not clean, or finds numbers that do not
// fit the data file, starts over with both files empty. Every block number
// read from either file is checked against the data file's own block count
// before it is used, so a damaged pair gives misses, never a hang or a value
// holding another entry's bytes.
#ifndef FRAMEWORK_CORE_GRIDDATAFILECACHE_H
#define FRAMEWORK_CORE_GRIDDATAFILECACHE_H

#include <cstdint>

#include "vos/VFile.h"
#include "vos/VMaps.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

// One slot of the memory cache and one entry of the index file.
struct tagMemIndex {
    unsigned short key[32];  // zero-terminated, at most 31 units
    int32_t nFirstBlock;     // first block of the value in the data file, 0 = none
    unsigned char* pData;    // the value's bytes, owned by whoever holds the slot
    int32_t nLength;         // bytes of pData
    tagMemIndex* pPrev;      // recency list, towards the front
    tagMemIndex* pNext;      // recency list, towards the back
};
static_assert(sizeof(void*) != 4 || sizeof(tagMemIndex) == 84, "slot layout of the target");

// The recency list over a table of slots: front = most recently used.
class CMemIndexList {
public:
    tagMemIndex* Head() const { return m_pHead; }
    tagMemIndex* Tail() const { return m_pTail; }
    void Reset() { m_pHead = m_pTail = nullptr; }
    void Unlink(tagMemIndex* e);
    void PushFront(tagMemIndex* e);
    void PushBack(tagMemIndex* e);
    // Unlinks e and puts it at the front (or the back).
    void MoveToFront(tagMemIndex* e);
    void MoveToBack(tagMemIndex* e);

private:
    tagMemIndex* m_pHead = nullptr;  // most recently used
    tagMemIndex* m_pTail = nullptr;  // least recently used
};

// File layout.
constexpr int32_t kGridBlockSize = 2048;
constexpr int32_t kGridFirstBlockData = 72;  // value bytes start here in a first block
constexpr int32_t kGridLaterBlockData = 8;   // and here in later blocks
constexpr int32_t kGridIndexHeaderSize = 64;
constexpr int32_t kGridIndexEntrySize = 84;
constexpr int32_t kGridIndexClean = 1010;  // state word of an index written back at release

// Blocks that a value of length bytes occupies.
inline int64_t GridBlocksFor(int64_t length) { return (length + 2103) / 2040; }

// A set of block numbers, one bit each, grown on demand.
class CGridBlockSet {
public:
    CGridBlockSet() = default;
    ~CGridBlockSet();
    CGridBlockSet(const CGridBlockSet&) = delete;
    CGridBlockSet& operator=(const CGridBlockSet&) = delete;

    // Makes room for numbers below n; false (set unchanged) when memory is out.
    [[nodiscard]] bool Reserve(uint32_t n);
    bool Test(uint32_t b) const { return b < m_nBits && (m_pBits[b >> 3] >> (b & 7) & 1) != 0; }
    // b must be below the reserved size.
    void Set(uint32_t b) { m_pBits[b >> 3] = static_cast<uint8_t>(m_pBits[b >> 3] | (1u << (b & 7))); }
    void Reset(uint32_t b) {
        if (b < m_nBits) m_pBits[b >> 3] = static_cast<uint8_t>(m_pBits[b >> 3] & ~(1u << (b & 7)));
    }
    void Clear();
    void Free();

private:
    uint8_t* m_pBits = nullptr;  // one bit per block number
    uint32_t m_nBits = 0;        // numbers the bits cover
};

class CGridDataFileCache {
public:
    CGridDataFileCache();
    // Releases the cache (writing the index back).
    ~CGridDataFileCache();
    CGridDataFileCache(const CGridDataFileCache&) = delete;
    CGridDataFileCache& operator=(const CGridDataFileCache&) = delete;

    // Opens the pair with room for count entries and a data file of at most
    // bytes bytes, keeping what a clean, sound index lists and starting both
    // files empty otherwise. Answers 1, or 0 for count < 1 or when memory or
    // the files fail.
    int InitGridDataCache(CVString& idxPath, CVString& datPath, int count, int bytes);
    // Writes the index back (marked clean) and frees everything.
    void UnInitGridDataCache();
    // Empties both files (the data file keeps only block 0) and the table.
    int CleanGridData();
    // Stores value's bytes under key and makes it the most recent entry; a
    // key present already answers 1 and changes nothing. 0 when the write
    // fails; then nothing new is listed.
    int AddGridMemData(CVString& key, tagMemIndex* value);
    // The entry of key with a fresh copy of its value in pData (the caller
    // takes the buffer and clears pData), made the most recent; null on a
    // miss. An entry whose chain is broken is dropped.
    tagMemIndex* AskForGridMemData(CVString& key);
    // Drops key and frees its blocks.
    void RemoveAtGridData(CVString& key);
    int IsExistGridDataCache(CVString& key);
    // Appends the keys, most recent first, to an empty array; 0 when the array
    // is not empty or there is no key.
    int GetGridKey(CVArray<CVString>& keys);
    int GetGridKeyCount();
    // Lengths of the index and data files (0 when they cannot be opened).
    long GetCacheSize();
    long GetGridSize();

private:
    [[nodiscard]] int ReadGridData(tagMemIndex* entry);
    [[nodiscard]] int WriteGridData(tagMemIndex* value);
    [[nodiscard]] int FreeLastBlock(unsigned int blocks);
    [[nodiscard]] int RebuildDataTab();
    int InnerCleanGridData();
    // noMemory tells a failure for want of memory from a damaged index.
    [[nodiscard]] bool LoadIndex(bool& noMemory);
    [[nodiscard]] bool OpenData();
    [[nodiscard]] bool ReadAt(int64_t offset, void* buf, unsigned long n);
    [[nodiscard]] bool WriteAt(int64_t offset, const void* buf, unsigned long n);
    // Drops entry (its key leaves the map) and lists its chain free; false
    // when a file step fails, or when memory runs out, in which case entry
    // is left as it was.
    [[nodiscard]] bool FreeChain(tagMemIndex* entry);
    // Makes room for n more numbers on the free list without listing any;
    // false when memory runs out.
    [[nodiscard]] bool ReserveFree(unsigned int n);
    // Lists block b free unless it is already; false when memory runs out.
    [[nodiscard]] bool AppendFree(unsigned int b);
    void DropEntry(tagMemIndex* entry);
    void LinkInTableOrder();
    void FreeTable();

    // Files.
    CVString m_strIdxPath;
    CVString m_strDatPath;
    _tamsu_vi::CVFile m_fileIdx;
    _tamsu_vi::CVFile m_fileDat;  // open while initialised
    uint32_t m_nFileBlocks;       // whole blocks in the data file

    // Entries: the table, its recency list and the key map.
    _tamsu_vi::CVMapStringToPtr m_mapKey;
    tagMemIndex* m_pTable;
    CMemIndexList m_list;
    int32_t m_nCount;  // entries holding a key
    int32_t m_nCapacity;

    // Blocks: the limit, the free list in list order and the same numbers as
    // a set.
    uint32_t m_nMaxBlock;
    CVArray<unsigned int> m_arrFree;
    CGridBlockSet m_setFree;

    unsigned char* m_pBuffer;  // one block
    _tamsu_vi::CVMutex m_mutex;
    bool m_bInit;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_GRIDDATAFILECACHE_H
