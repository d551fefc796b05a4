/*
 * Serves indoor tiles to the map. Each query first looks in a small cache keyed by a trimmed tile
 * id (and, for floor plans, a building and floor text) and only then reads the temporary store.
 * Whatever the store returns is pushed into that cache, which then owns it. Init sizes the caches
 * and opens the store, and Release takes down the store before the caches. Commands mostly pass to
 * the store, and a clean also empties the caches.
 */
#include "data/BVIDMDataset.h"

#include <cstdio>

#include "data/BVDBEntiy.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// The key text of a floor plan: building and floor, blanks kept.
CVString FloorText(const CBVDBIDMIndex& index) {
    // Each field is padded to a minimum width: x=12, y=3, floor=-1 gives "      12       3   -1".
    // An int needs at most 11 characters, so 33 plus the terminator always fit in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%8d%8d%5d", static_cast<int>(index.m_x), static_cast<int>(index.m_y),
                  static_cast<int>(index.m_floor));
    return CVString(text);
}

}  // namespace

// Only the tier and the four cells (and, with bound, the bound) are copied, so ids that differ in
// any other field, such as the version, share one cache entry.
CBVDBID CBVIDMDataset::CacheKey(const CBVDBID& id, bool bound) {
    CBVDBID key;
    key.m_tierDepth = 4;
    key.m_tier = id.m_tier;
    for (int i = 0; i < 4; ++i) key.m_cell[i] = id.m_cell[i];
    if (bound) key.m_bound = id.m_bound;
    return key;
}

int CBVIDMDataset::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                        const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int size1, int cacheSize,
                        int memCount, int fileCount, int fileBytes) {
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr ||
        size1 < 0 || cacheSize < 0) {
        return 0;
    }
    // Releasing first means a second Init drops whatever an earlier one cached before the
    // capacities change.
    Release();
    // Any failed step runs Release again, so no cache stays half set up; the store is handed
    // m_cache here.
    if (!m_backCache.Init(cacheSize) || !m_labelCache.Init(cacheSize) || !m_poiCache.Init(kBVIDMPoiCacheSize) ||
        !m_existCache.Init(kBVIDMExistCacheSize) || !m_cache.Init(size1) ||
        !m_tmp.Init(tmpRoot, tmpPast, cfg, buffer, &m_cache, memCount, fileCount, fileBytes)) {
        Release();
        return 0;
    }
    return 1;
}

void CBVIDMDataset::Release() {
    m_tmp.Release();
    m_cache.Release();
    m_backCache.Release();
    m_labelCache.Release();
    m_poiCache.Release();
    m_existCache.Release();
    m_index.Init();
}

int CBVIDMDataset::IsExisted(CBVDBID* id) {
    if (id == nullptr) return 0;
    // The existence cache uses an empty text, so there is one entry per trimmed id; a hit answers
    // 2 without touching the store.
    const CBVDBID key = CacheKey(*id, false);
    const CVString none;
    if (m_existCache.Query(key, none) != nullptr) return 2;
    const int found = m_tmp.IsExisted(id);
    if (found == 2) {
        // Remembered, so that the store is not read for it again.
        CBVDBEntiy* nothing = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        // A failed allocation or push only means the store is asked again next time; the answer
        // returned is the same.
        if (nothing != nullptr) {
            nothing->SetID(*id);
            if (!m_existCache.Push(key, none, nothing)) VDelete(nothing);
        }
    }
    return found;
}

CBVDBEntiy* CBVIDMDataset::QueryFloor(CBVIDMCache& cache, const CBVDBID* id, const CBVDBIDMIndex& index) {
    if (id == nullptr) return nullptr;
    const CBVDBID key = CacheKey(*id, false);
    const CVString text = FloorText(index);
    // A hit stays owned by the cache and becomes its newest entry.
    if (CBVDBBase* hit = cache.Query(key, text)) return static_cast<CBVDBEntiy*>(hit);
    // The store is asked with the trimmed key, type 0 and the floor index.
    CBVDBEntiy* plan = m_tmp.Query(&key, 0, &index);
    if (plan == nullptr) return nullptr;
    // When the cache cannot take the plan it is deleted here, since nothing else would own it; the
    // caller then sees null, as for a miss.
    if (!cache.Push(key, text, plan)) {
        VDelete(plan);
        return nullptr;
    }
    return plan;
}

CBVDBEntiy* CBVIDMDataset::QueryBacks(const CBVDBID* id, const CBVDBIDMIndex& index) {
    return QueryFloor(m_backCache, id, index);
}

CBVDBEntiy* CBVIDMDataset::QueryLabel(const CBVDBID* id, const CBVDBIDMIndex& index) {
    return QueryFloor(m_labelCache, id, index);
}

CBVDBEntiy* CBVIDMDataset::QueryIDMPOI(const CBVDBID* id) {
    if (id == nullptr) return nullptr;
    // Point-of-interest tiles are keyed with the bound, unlike floor plans.
    const CBVDBID key = CacheKey(*id, true);
    const CVString none;
    if (CBVDBBase* hit = m_poiCache.Query(key, none)) return static_cast<CBVDBEntiy*>(hit);
    CBVDBEntiy* tile = m_tmp.Query(&key, 1, nullptr);
    if (tile == nullptr) return nullptr;
    // Empty tiles are deleted and not cached, so every later call for them asks the store again.
    if (tile->m_bEmpty != 0) {
        VDelete(tile);
        return nullptr;
    }
    // The entity is given the caller's full id before it is cached.
    tile->SetID(*id);
    if (!m_poiCache.Push(key, none, tile)) {
        VDelete(tile);
        return nullptr;
    }
    return tile;
}

int CBVIDMDataset::OnCommand(int32_t action, void* in, void** out) {
    switch (action) {
        case EBVIDM_ACTION_TEMPORY_SETUPDATE:
        case EBVIDM_ACTION_TEMPORY_GETSIZE:
        case EBVIDM_ACTION_TEMPORY_SAVE:
            return m_tmp.OnCommand(action, in, out);
        // The store's clean runs first; then m_cache and the three query caches are emptied, while
        // the existence cache keeps its entries.
        case EBVIDM_ACTION_TEMPORY_CLEAN: {
            const int done = m_tmp.OnCommand(action, in, out);
            m_cache.Release();
            m_backCache.Release();
            m_labelCache.Release();
            m_poiCache.Release();
            return done;
        }
        case EBVIDM_ACTION_INDEX_SET:
            // The index is copied by value; a null in leaves it unchanged.
            if (in != nullptr) m_index = *static_cast<const CBVDBIDMIndex*>(in);
            return 0;
        case EBVIDM_ACTION_INDEX_GET:
            // This hands out the member's address, which stays valid as long as this dataset.
            if (out != nullptr) *out = &m_index;
            return 0;
        // Unknown actions answer 0, as do both index commands.
        default:
            return 0;
    }
}

}  // namespace _tamsu_framework
