/*
 * Combines the three per-description caches, the offline manager and the three temporary stores
 * into one lookup path. Query tries the cache under a depth-4 key, then the offline files, then
 * the store, and hands each loaded tile to the cache, which then owns it. Init builds the caches
 * first, then the offline manager, then each store with its own cache and attached to the offline
 * manager, and stops at the first failure. OnCommand sends offline actions to the manager and
 * temporary-store actions to all three stores, releasing the caches after a clean.
 */
#include "data/BVMDDataset.h"

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVMTTools.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

// Each store learns its description only here; Init passes none, so the store and cache picked by
// description stay paired for the object's life.
CBVMDDataset::CBVMDDataset() {
    m_tmpUnit.m_nDescription = EBVDB_DESCRIBE_UNIT;
    m_tmpBacks.m_nDescription = EBVDB_DESCRIBE_BACKS;
    m_tmpLable.m_nDescription = EBVDB_DESCRIBE_LABLE;
}

CBVMDDataset::CBVMDDataset(const CBVMDDataset&) : CBVMDDataset() {}

CBVMDDataset::~CBVMDDataset() { Release(); }

int CBVMDDataset::Init(const CVString& /*cfgRoot*/, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, const CVString& importRoot, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       int offlineCacheSize, int cacheSize, int memCount, int fileCount, int fileBytes) {
    if (vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr || offlineCacheSize < 0 ||
        cacheSize < 0) {
        return 0;
    }
    // Releasing first makes a second Init start from empty members instead of building on the
    // previous setup.
    Release();
    // The && chain stops at the first failing Init, and the loop below then never runs because ok
    // is already false.
    bool ok = m_cacheUnit.Init(cacheSize) && m_cacheBacks.Init(cacheSize) && m_cacheLable.Init(cacheSize) &&
              m_vmp.Init(vmpRoot, importRoot, cfg, buffer, offlineCacheSize);
    CBVMDDataTMP* stores[3] = {&m_tmpUnit, &m_tmpBacks, &m_tmpLable};
    CBVMDCache* caches[3] = {&m_cacheUnit, &m_cacheBacks, &m_cacheLable};
    for (int i = 0; i < 3 && ok; ++i) {
        ok = stores[i]->Init(tmpRoot, tmpPast, cfg, buffer, caches[i], memCount, fileCount, fileBytes) &&
             stores[i]->AttachDataVMP(&m_vmp);
    }
    // A partial setup is torn down whole, so a failed Init leaves the dataset as Release left it.
    if (!ok) Release();
    return ok ? 1 : 0;
}

void CBVMDDataset::Release() {
    m_vmp.Release();
    m_tmpUnit.Release();
    m_tmpBacks.Release();
    m_tmpLable.Release();
    m_cacheUnit.Release();
    m_cacheBacks.Release();
    m_cacheLable.Release();
}

CBVMDCache* CBVMDDataset::CacheOf(int32_t describe) {
    switch (describe) {
        case EBVDB_DESCRIBE_UNIT:
            return &m_cacheUnit;
        case EBVDB_DESCRIBE_BACKS:
            return &m_cacheBacks;
        case EBVDB_DESCRIBE_LABLE:
            return &m_cacheLable;
        default:
            return nullptr;
    }
}

CBVMDDataTMP* CBVMDDataset::StoreOf(int32_t describe) {
    switch (describe) {
        case EBVDB_DESCRIBE_UNIT:
            return &m_tmpUnit;
        case EBVDB_DESCRIBE_BACKS:
            return &m_tmpBacks;
        case EBVDB_DESCRIBE_LABLE:
            return &m_tmpLable;
        default:
            return nullptr;
    }
}

// An unknown description falls back to the unit store, so callers always receive a reference.
CBVMDDataTMP& CBVMDDataset::Store(int32_t describe) {
    CBVMDDataTMP* store = StoreOf(describe);
    return store != nullptr ? *store : m_tmpUnit;
}

// Only the tier and the four cell indices are copied, so ids that differ only in other fields,
// such as level or bound, share one cache entry.
CBVDBID CBVMDDataset::CacheKey(const CBVDBID& id) {
    CBVDBID key;
    key.m_tierDepth = 4;
    key.m_tier = id.m_tier;
    for (int i = 0; i < 4; ++i) key.m_cell[i] = id.m_cell[i];
    return key;
}

int CBVMDDataset::Request(CBVDBID** ids, int count, int32_t describe) {
    CBVMDDataTMP* store = StoreOf(describe);
    return store != nullptr ? store->Request(ids, count) : 0;
}

int CBVMDDataset::IsExisted(CBVDBID* id, int32_t describe) {
    CBVMDCache* cache = CacheOf(describe);
    if (id == nullptr || cache == nullptr) return 0;
    if (cache->Query(CacheKey(*id)) != nullptr) return 1;
    // The offline lookup goes by the request level and bound, not by the cache key.
    if (m_vmp.IsExisted(id->m_reqLevel, &id->m_bound, describe)) return 1;
    // StoreOf cannot be null here, because CacheOf accepted describe and both switch on the same
    // three values.
    return StoreOf(describe)->IsExisted(id);
}

CBVDBEntiy* CBVMDDataset::Query(const CBVDBID* id, int32_t describe) {
    CBVMDCache* cache = CacheOf(describe);
    if (id == nullptr || cache == nullptr) return nullptr;
    const CBVDBID key = CacheKey(*id);
    if (CBVDBBase* hit = cache->Query(key)) return static_cast<CBVDBEntiy*>(hit);
    CBVDBEntiy* entity = m_vmp.Query(id->m_reqLevel, &id->m_bound, describe);
    if (entity != nullptr) {
        // The offline entity takes the cache key as its id, so it matches the entry it is pushed
        // under.
        entity->SetID(key);
        g_ulOfflineReqNum.fetch_add(1);
    } else {
        entity = StoreOf(describe)->Query(&key);
        if (entity == nullptr) return nullptr;
        g_ulOnCacheReqNum.fetch_add(1);
    }
    if (!cache->Push(key, entity)) {
        // Without room in the cache nobody would own it.
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    return entity;
}

CBVDBEntiy* CBVMDDataset::QueryLBPoi(const CBVDBID* id) {
    if (id == nullptr) return nullptr;
    return static_cast<CBVDBEntiy*>(m_cacheUnit.Query(CacheKey(*id)));
}

int CBVMDDataset::OnCommand(int32_t action, void* in, void** out) {
    // These ranges are exactly the offline actions of EBVMDAction: 100..102, 108 and 200..216.
    if ((action >= 100 && action <= 102) || action == 108 || (action >= 200 && action <= 216)) {
        return m_vmp.OnCommand(action, in, out);
    }
    if (action < EBVMD_ACTION_TEMPORY_SETUPDATE || action > EBVMD_ACTION_TEMPORY_SAVE) return 0;
    int sum = m_tmpUnit.OnCommand(action, in, out) + m_tmpBacks.OnCommand(action, in, out) +
              m_tmpLable.OnCommand(action, in, out);
    // Releasing the caches after a clean makes later queries load from the stores again.
    if (action == EBVMD_ACTION_TEMPORY_CLEAN) {
        m_cacheUnit.Release();
        m_cacheBacks.Release();
        m_cacheLable.Release();
    }
    return sum;
}

}  // namespace _tamsu_framework
