// Fixed-capacity least-recently-used cache of byte values under short string
// keys (at most 31 UTF-16 units), kept in memory and optionally backed by a
// block file cache to which writes go through and from which misses are
// filled. The key/value storage component uses it as its "file" engine and as
// the memory front of its "sqlite" engine.
//
// Every public operation takes the cache's recursive mutex; the file cache
// has its own, taken inside. Slots live in one table allocated at start, so
// the only allocation per entry is the value's bytes.
#ifndef FRAMEWORK_CORE_GRIDDATACACHE_H
#define FRAMEWORK_CORE_GRIDDATACACHE_H

#include <cstdint>

#include "core/GridDataFileCache.h"

namespace _tamsu_framework {

// A record of the batch operations: three grid numbers (its key is
// "/%d_%d_%d" of them) and a value.
struct tagGirdCatchData {
    int32_t nX;
    int32_t nY;
    int32_t nZ;
    unsigned char* pData;
    int32_t nLength;
};

// The key of a batch record.
void FormatGridDataLocalPath(const tagGirdCatchData& item, CVString& key);

class CGridDataCache {
public:
    CGridDataCache();
    // Releases the cache (the file cache writes its index back).
    ~CGridDataCache();
    CGridDataCache(const CGridDataCache&) = delete;
    CGridDataCache& operator=(const CGridDataCache&) = delete;

    // Makes room for count entries (below 2: 2) and, when fileCount and
    // fileBytes are positive, opens the file cache on the two paths (a
    // fileCount of 1 becomes 2). Answers 1, or 0 for negative counts or when
    // memory or the file cache fail.
    int InitGridDataCache(CVString& idxPath, CVString& datPath, int count, int fileCount, int fileBytes);
    void UnInitGridDataCache();
    // Empties memory and the file cache; 1, or the file cache's result.
    int CleanGridData();
    // Stores a copy of length bytes under key as the most recent entry; a key
    // present already, in memory or in the file cache, keeps its value. With writeThrough and a file cache the
    // answer is the file cache's, and a value the file cache refused is not
    // kept in memory either. 0 when not initialised or memory runs out.
    int AddToGridDataCache(CVString& key, unsigned char* data, int length, int writeThrough);
    // A new copy of the value (freed by the caller with CVMem) and its length,
    // or null with length 0. A miss in memory is filled from the file cache.
    unsigned char* AskForGridDataCache(CVString& key, int& length);
    int IsExistGridDataCache(CVString& key);
    // Drops key from memory and, with alsoFile, from the file cache.
    void RemoveAtGridData(CVString& key, int alsoFile);
    // Appends the keys (file cache first, then memory keys it lacks); 1 when
    // memory held keys, else the file cache's result.
    int GetGridKey(CVArray<CVString>& keys);
    // Lengths of the file cache's index and data files (0 without one).
    long GetCacheSize();
    long GetGridSize();

    // Batch forms under the records' formatted keys.
    int AddToGridDataCache(CVArray<tagGirdCatchData>& items, int writeThrough);
    // Fills each record's value with a new copy, or null and 0.
    int AskForGridDataCache(CVArray<tagGirdCatchData>& items);
    void RemoveAtGridData(tagGirdCatchData& item, int alsoFile);

private:
    // Lookup that makes a hit the most recent entry; null on a miss.
    tagMemIndex* AskForGridMemData(CVString& key);
    // Puts index's value under key as the most recent entry, evicting the
    // least recent; false (nothing taken) when key is present or memory runs
    // out.
    [[nodiscard]] bool AddGridMemData(CVString& key, tagMemIndex* index);
    void DropSlot(tagMemIndex* slot);

    _tamsu_vi::CVMapStringToPtr m_mapKey;  // key to occupied slot
    _tamsu_vi::CVMutex m_mutex;
    tagMemIndex* m_pSlots;  // capacity slots in one block
    int32_t m_nCapacity;
    CMemIndexList m_list;              // recency of the slots
    CGridDataFileCache* m_pFileCache;  // owned, may be null
    bool m_bInit;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_GRIDDATACACHE_H
