/*
 * Finds each satellite tile first in the query cache of decoded entities and then in the temporary
 * store, pushing what the store decodes into the cache so that the next query for the same id is
 * answered without decoding. Init must run before Query, because the store is handed the address
 * of the cache. Release empties both.
 */
#include "data/BVDDDataset.h"

#include "data/BVDBEntiy.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

int CBVDDDataset::Init(const CVString& dir, const CVString& formerDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int hint,
                       int cacheSize, int memCount, int fileCount, int fileBytes) {
    // hint is only checked for being negative and is then not used.
    if (dir.IsEmpty() || cfg == nullptr || buffer == nullptr || hint < 0 || cacheSize < 0) return 0;
    // Dropping any earlier setup first lets Init be called again on a live dataset.
    Release();
    // The cache is set up before the store because the store keeps a pointer to it.
    if (!m_cache.Init(cacheSize) ||
        !m_tmp.Init(dir, formerDir, cfg, buffer, &m_cache, memCount, fileCount, fileBytes)) {
        Release();
        return 0;
    }
    return 1;
}

void CBVDDDataset::Release() {
    m_tmp.Release();
    m_cache.Release();
}

CBVDBEntiy* CBVDDDataset::Query(const CBVDBID* id) {
    if (id == nullptr) return nullptr;
    // A hit is handed out as it stands; the cache keeps ownership of it.
    CBVDBBase* cached = m_cache.Query(*id);
    if (cached != nullptr) return static_cast<CBVDBEntiy*>(cached);
    // A miss is decoded from disk into a new entity, which stays owned here until the cache
    // accepts it.
    CBVDBEntiy* entity = m_tmp.Query(id);
    if (entity == nullptr) return nullptr;
    if (!m_cache.Push(*id, entity)) {
        // Without room in the cache the tile cannot be handed out safely.
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    return entity;
}

}  // namespace _tamsu_framework
