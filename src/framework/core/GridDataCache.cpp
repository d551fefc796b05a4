/*
 * Keeps byte values under short keys in a fixed table of slots, ordered by recency, in front of an
 * optional block file cache. Init allocates every slot and links them all into m_list; m_mapKey
 * maps each stored key to its slot, and a new key always takes the list's tail slot, evicting
 * whatever it held. Reads hand out fresh copies, and a memory miss pulls the value up from the
 * file cache. Public methods return 0 or null until InitGridDataCache succeeds. Batch and nested
 * calls take m_mutex again while already holding it, which relies on the mutex being recursive.
 */
#include "core/GridDataCache.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// A slot key has 32 units, and usable keys stay below that, so the zeroed last unit always ends
// the key.
constexpr int kKeyUnits = 32;

bool UsableKey(const CVString& key) { return key.GetLength() >= 1 && key.GetLength() < kKeyUnits; }

// Null for null data, a length below 1, or a failed allocation; the copy is freed with CVMem.
unsigned char* CopyBytes(const unsigned char* data, int length) {
    if (data == nullptr || length < 1) return nullptr;
    unsigned char* p =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
    if (p != nullptr) std::memcpy(p, data, static_cast<size_t>(length));
    return p;
}

}  // namespace

void FormatGridDataLocalPath(const tagGirdCatchData& item, CVString& key) {
    // For example, nX 3, nY -1 and nZ 12 give "/3_-1_12", eight units and so a usable key.
    key.Format(reinterpret_cast<const unsigned short*>(u"/%d_%d_%d"), item.nX, item.nY, item.nZ);
}

CGridDataCache::CGridDataCache()
    : m_mapKey(10), m_pSlots(nullptr), m_nCapacity(0), m_pFileCache(nullptr), m_bInit(false) {
    m_mutex.Create(nullptr);
}

CGridDataCache::~CGridDataCache() { UnInitGridDataCache(); }

int CGridDataCache::InitGridDataCache(CVString& idxPath, CVString& datPath, int count, int fileCount, int fileBytes) {
    // The slot table is one allocation, so its byte size must fit a positive 32-bit length.
    if (count < 0 || fileCount < 0 || static_cast<uint64_t>(count) * sizeof(tagMemIndex) > 0x7FFFFFFF) return 0;
    if (count < 2) count = 2;
    if (fileCount == 1) fileCount = 2;
    CVMutexLock lock(m_mutex);
    // A second init first releases the old slots, values and file cache; the lock is re-entered
    // there.
    if (m_bInit) UnInitGridDataCache();
    m_pSlots = static_cast<tagMemIndex*>(CVMem::Allocate(
        static_cast<unsigned long>(sizeof(tagMemIndex)) * static_cast<unsigned long>(count), __FILE__, __LINE__));
    if (m_pSlots == nullptr) return 0;
    std::memset(m_pSlots, 0, sizeof(tagMemIndex) * static_cast<size_t>(count));
    m_nCapacity = count;
    m_mapKey.RemoveAll();
    m_mapKey.InitHashTable(static_cast<unsigned>(count), 0);
    if (fileCount > 0 && fileBytes > 0) {
        m_pFileCache = VNew<CGridDataFileCache>(1, __FILE__, __LINE__);
        // A store whose files cannot be used does not open at all, rather
        // than refuse every write later.
        if (m_pFileCache == nullptr || !m_pFileCache->InitGridDataCache(idxPath, datPath, fileCount, fileBytes)) {
            VDelete(m_pFileCache);
            m_pFileCache = nullptr;
            CVMem::Deallocate(m_pSlots);
            m_pSlots = nullptr;
            m_nCapacity = 0;
            return 0;
        }
    }
    // Every slot starts empty at the back in table order, so adds fill slot 0, then 1, and so on.
    m_list.Reset();
    for (int32_t i = 0; i < m_nCapacity; ++i) m_list.PushBack(&m_pSlots[i]);
    m_bInit = true;
    return 1;
}

void CGridDataCache::UnInitGridDataCache() {
    CVMutexLock lock(m_mutex);
    m_mapKey.RemoveAll();
    for (int32_t i = 0; i < m_nCapacity; ++i) CVMem::Deallocate(m_pSlots[i].pData);
    CVMem::Deallocate(m_pSlots);
    m_pSlots = nullptr;
    if (m_pFileCache != nullptr) {
        m_pFileCache->UnInitGridDataCache();
        VDelete(m_pFileCache);
        m_pFileCache = nullptr;
    }
    m_list.Reset();
    m_nCapacity = 0;
    m_bInit = false;
}

int CGridDataCache::CleanGridData() {
    CVMutexLock lock(m_mutex);
    // With no slot table there is nothing in memory to empty, so only the file cache is cleaned.
    if (m_nCapacity < 1) return m_pFileCache != nullptr ? m_pFileCache->CleanGridData() : 1;
    m_mapKey.RemoveAll();
    for (int32_t i = 0; i < m_nCapacity; ++i) CVMem::Deallocate(m_pSlots[i].pData);
    std::memset(m_pSlots, 0, sizeof(tagMemIndex) * static_cast<size_t>(m_nCapacity));
    m_list.Reset();
    for (int32_t i = 0; i < m_nCapacity; ++i) m_list.PushBack(&m_pSlots[i]);
    return m_pFileCache != nullptr ? m_pFileCache->CleanGridData() : 1;
}

// Empty slots are never in the map, so the key is removed only when one is set.
void CGridDataCache::DropSlot(tagMemIndex* slot) {
    if (slot->key[0] != 0) m_mapKey.RemoveKey(slot->key);
    CVMem::Deallocate(slot->pData);
    std::memset(slot->key, 0, sizeof slot->key);
    slot->pData = nullptr;
    slot->nLength = 0;
    slot->nFirstBlock = 0;
    // At the back, the emptied slot is the first one the next add reuses.
    m_list.MoveToBack(slot);
}

// Takes no lock; every caller already holds m_mutex. A slot without a value counts as a miss.
tagMemIndex* CGridDataCache::AskForGridMemData(CVString& key) {
    void* found = nullptr;
    if (key.IsEmpty() || !m_mapKey.Lookup(key, found) || found == nullptr) return nullptr;
    tagMemIndex* slot = static_cast<tagMemIndex*>(found);
    if (slot->pData == nullptr) return nullptr;
    m_list.MoveToFront(slot);
    return slot;
}

bool CGridDataCache::AddGridMemData(CVString& key, tagMemIndex* index) {
    void* found = nullptr;
    if (!UsableKey(key) || m_list.Tail() == nullptr || m_mapKey.Lookup(key, found)) return false;
    tagMemIndex* slot = m_list.Tail();
    // The least recent slot is evicted before reuse, which frees its value and removes its key.
    if (slot->key[0] != 0 || slot->pData != nullptr) DropSlot(slot);
    m_list.MoveToFront(slot);
    std::memset(slot->key, 0, sizeof slot->key);
    // The key is copied over a zeroed field, so the units past its length stay as terminators.
    std::memcpy(slot->key, key.GetBuffer(0), sizeof(unsigned short) * static_cast<size_t>(key.GetLength()));
    slot->nFirstBlock = index->nFirstBlock;
    slot->pData = index->pData;
    slot->nLength = index->nLength;
    m_mapKey.SetAt(slot->key, slot);
    // SetAt reports nothing, so a lookup confirms the key was actually stored.
    if (!m_mapKey.Lookup(slot->key, found)) {
        // The map could not take the key: the slot gives the value back.
        slot->pData = nullptr;
        DropSlot(slot);
        return false;
    }
    return true;
}

int CGridDataCache::AddToGridDataCache(CVString& key, unsigned char* data, int length, int writeThrough) {
    CVMutexLock lock(m_mutex);
    if (!m_bInit || !UsableKey(key)) return 0;
    void* found = nullptr;
    bool present = m_mapKey.Lookup(key, found) != 0;
    // A key only the files hold keeps its value there: a copy of the
    // caller's bytes in memory would answer reads with a value the files
    // never took, and the old one would return once memory let it go.
    if (!present && m_pFileCache != nullptr && m_pFileCache->IsExistGridDataCache(key)) return 1;
    bool added = false;
    if (!present) {
        tagMemIndex index{};
        index.pData = CopyBytes(data, length);
        index.nLength = length;
        // Fails for null data or a length below 1, before any slot is touched.
        if (index.pData == nullptr) return 0;
        added = AddGridMemData(key, &index);
        if (!added) {
            // The add took nothing, so the copy is still this method's to free.
            CVMem::Deallocate(index.pData);
            return 0;
        }
    }
    if (writeThrough && m_pFileCache != nullptr) {
        // The file cache copies the bytes into its blocks and does not keep value.pData.
        tagMemIndex value{};
        value.pData = data;
        value.nLength = length;
        // A key memory holds keeps its value in the files too: should the
        // files have let it go, they get memory's value back, never the
        // caller's, which would surface once memory drops the key.
        if (present && found != nullptr && static_cast<tagMemIndex*>(found)->pData != nullptr) {
            value.pData = static_cast<tagMemIndex*>(found)->pData;
            value.nLength = static_cast<tagMemIndex*>(found)->nLength;
        }
        int r = m_pFileCache->AddGridMemData(key, &value);
        // What the file refused is not kept in memory either, so a failure
        // leaves nothing half stored.
        if (!r && added) {
            // The lookup moves the slot to the front, and DropSlot then sends it to the back,
            // empty.
            tagMemIndex* slot = AskForGridMemData(key);
            if (slot != nullptr) DropSlot(slot);
        }
        return r;
    }
    return 1;
}

unsigned char* CGridDataCache::AskForGridDataCache(CVString& key, int& length) {
    // Reset first, so every null return leaves a length of 0.
    length = 0;
    if (key.IsEmpty()) return nullptr;
    CVMutexLock lock(m_mutex);
    if (!m_bInit) return nullptr;
    tagMemIndex* slot = AskForGridMemData(key);
    if (slot != nullptr) {
        unsigned char* copy = CopyBytes(slot->pData, slot->nLength);
        // A failed copy returns null with length 0, while the cached value stays in place.
        if (copy != nullptr) length = slot->nLength;
        return copy;
    }
    if (m_pFileCache == nullptr) return nullptr;
    // On a hit, the file cache reads the value into a new buffer and leaves it in entry->pData.
    tagMemIndex* entry = m_pFileCache->AskForGridMemData(key);
    if (entry == nullptr || entry->pData == nullptr) return nullptr;
    tagMemIndex index{};
    index.nFirstBlock = entry->nFirstBlock;
    index.pData = entry->pData;
    index.nLength = entry->nLength;
    // Ownership of that buffer moves here, and the file entry keeps only its position in the
    // blocks.
    entry->pData = nullptr;
    if (!AddGridMemData(key, &index)) {
        // Memory could not take it: the caller gets the read buffer itself.
        length = index.nLength;
        return index.pData;
    }
    // On success the slot owns the buffer, and the caller gets a separate copy.
    unsigned char* copy = CopyBytes(index.pData, index.nLength);
    if (copy != nullptr) length = index.nLength;
    return copy;
}

int CGridDataCache::IsExistGridDataCache(CVString& key) {
    CVMutexLock lock(m_mutex);
    void* found = nullptr;
    if (!m_bInit) return 0;
    // The map holds only occupied slots, so a hit means memory has the value.
    if (m_mapKey.Lookup(key, found)) return 1;
    return m_pFileCache != nullptr ? m_pFileCache->IsExistGridDataCache(key) : 0;
}

void CGridDataCache::RemoveAtGridData(CVString& key, int alsoFile) {
    if (key.IsEmpty()) return;
    CVMutexLock lock(m_mutex);
    if (!m_bInit) return;
    void* found = nullptr;
    // Only the memory slot is dropped here; the file copy goes only when alsoFile is set.
    if (m_mapKey.Lookup(key, found) && found != nullptr) DropSlot(static_cast<tagMemIndex*>(found));
    if (alsoFile && m_pFileCache != nullptr) m_pFileCache->RemoveAtGridData(key);
}

int CGridDataCache::GetGridKey(CVArray<CVString>& keys) {
    CVMutexLock lock(m_mutex);
    if (!m_bInit) return 0;
    int fileResult = 0;
    // The file cache lists keys only into an empty array, so its keys are added first.
    bool fileHasKeys = m_pFileCache != nullptr && m_pFileCache->GetGridKeyCount() > 0;
    if (fileHasKeys) fileResult = m_pFileCache->GetGridKey(keys);
    int memCount = m_mapKey.GetCount();
    int listed = 0;
    bool complete = true;
    // Walks from the most recent slot and stops once memCount keyed slots have been seen.
    for (tagMemIndex* slot = m_list.Head(); slot != nullptr && listed < memCount; slot = slot->pNext) {
        if (slot->key[0] == 0) continue;
        ++listed;
        CVString key(slot->key);
        // Keys the file cache also holds were already added from there, so they are skipped.
        if (fileHasKeys && m_pFileCache->IsExistGridDataCache(key)) continue;
        int before = keys.GetSize();
        keys.Add(key);
        complete = complete && keys.GetSize() == before + 1 && !key.IsEmpty();
    }
    // A list cut short by a failed allocation is no answer.
    if (!complete) return 0;
    // For example, with 0 keys in memory and 3 in the file cache, the answer is the file cache's
    // own result.
    return memCount > 0 ? 1 : fileResult;
}

long CGridDataCache::GetCacheSize() {
    CVMutexLock lock(m_mutex);
    return m_pFileCache != nullptr ? m_pFileCache->GetCacheSize() : 0;
}

long CGridDataCache::GetGridSize() {
    CVMutexLock lock(m_mutex);
    return m_pFileCache != nullptr ? m_pFileCache->GetGridSize() : 0;
}

int CGridDataCache::AddToGridDataCache(CVArray<tagGirdCatchData>& items, int writeThrough) {
    // The whole batch runs under one lock. A failed record sets the result to 0, but later records
    // are still stored.
    CVMutexLock lock(m_mutex);
    int result = 1;
    for (int i = 0; i < items.GetSize(); ++i) {
        CVString key;
        FormatGridDataLocalPath(items[i], key);
        if (!AddToGridDataCache(key, items[i].pData, items[i].nLength, writeThrough)) result = 0;
    }
    return result;
}

int CGridDataCache::AskForGridDataCache(CVArray<tagGirdCatchData>& items) {
    CVMutexLock lock(m_mutex);
    int found = 0;
    for (int i = 0; i < items.GetSize(); ++i) {
        CVString key;
        FormatGridDataLocalPath(items[i], key);
        int length = 0;
        // Each filled pData is a fresh copy that the caller frees; a miss leaves null and 0.
        items[i].pData = AskForGridDataCache(key, length);
        items[i].nLength = length;
        if (items[i].pData != nullptr) ++found;
    }
    // The answer is 1 as soon as any single record was found.
    return found > 0 ? 1 : 0;
}

void CGridDataCache::RemoveAtGridData(tagGirdCatchData& item, int alsoFile) {
    CVString key;
    FormatGridDataLocalPath(item, key);
    RemoveAtGridData(key, alsoFile);
}

}  // namespace _tamsu_framework
