/*
 * Puts the entity cache in front of the street-grid tile store. Lookups try the cache first, then
 * decode from the store and push the new entity into the cache, and commands 701, 702 and 708 are
 * handed to the store.
 */
#include "data/BVSGDataset.h"

#include "data/BVDBEntiy.h"
#include "data/MapStatus.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

int CBVSGDataset::Init(const CVString& tmpRoot, const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       int cacheSize, int memCount, int fileSize, int maxCount, int screenType) {
    // Releasing first lets Init be called again on a set-up dataset.
    Release();
    // A size of 0 or below becomes a cache of one entity.
    m_nCacheCapacity = cacheSize > 1 ? cacheSize : 1;
    m_cache.Init(m_nCacheCapacity);
    if (!m_tmp.Init(tmpRoot, tmpPast, cfg, buffer, &m_cache, memCount, fileSize, maxCount, screenType)) {
        Release();
        return 0;
    }
    return 1;
}

void CBVSGDataset::Release() {
    m_tmp.Release();
    m_cache.Release();
}

void CBVSGDataset::Reserve(int count) {
    // Reserve only grows the cache. A count at or below the current capacity changes nothing.
    if (count <= m_nCacheCapacity) return;
    m_cache.Init(count);
    m_nCacheCapacity = count;
}

int CBVSGDataset::IsExisted(const CBVDBID* id) {
    if (id == nullptr) return 0;
    if (m_cache.Query(*id) != nullptr) return 1;
    return m_tmp.IsExisted(id);
}

CBVDBEntiy* CBVSGDataset::Query(const CBVDBID* id) {
    if (id == nullptr) return nullptr;
    CBVDBBase* cached = m_cache.Query(*id);
    if (cached != nullptr) return static_cast<CBVDBEntiy*>(cached);
    CBVDBEntiy* entity = m_tmp.Query(id);
    if (entity == nullptr) return nullptr;
    // When the cache does not take the entity, nobody owns it, so it is deleted and the lookup
    // gives null.
    if (!m_cache.Push(*id, entity)) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    return entity;
}

int CBVSGDataset::OnCommand(int32_t action, void* in, void** /*out*/) {
    switch (action) {
        case EBVSG_ACTION_TMP_GETSIZE:
            return m_tmp.OnTemporyGetSize();
        case EBVSG_ACTION_TMP_CLEAN:
            return m_tmp.OnTemporyClean();
        case EBVSG_ACTION_QUERYBYBOUND:
            return m_tmp.OnQueryStreetByBound(static_cast<const CMapStatus*>(in));
        default:
            return 0;
    }
}

}  // namespace _tamsu_framework
