/*
 * Answers street-view entity queries from the entity cache first and falls back to the tile store.
 * It also routes the facade's numbered commands to either the tile store or the description
 * requests. A whole-panorama id is answered with link arrows, so the panorama's description must
 * first be fetched through query 102. Every entity handed out has been pushed into the cache.
 */
#include "data/BVSDDataset.h"

#include "data/BVDBEntiy.h"
#include "data/BVSDDescription.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

int CBVSDDataset::Init(const CVString& tmpRoot, const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       int entityCacheSize, int descCacheSize, int memCount, int fileSize, int maxCount) {
    // Releasing first lets a second Init start from empty stores and caches.
    Release();
    // A size of 0 or below still gives a cache of one entity.
    m_nCacheCapacity = entityCacheSize > 1 ? entityCacheSize : 1;
    m_cache.Init(m_nCacheCapacity);
    m_desCache.Init(descCacheSize);
    // Each store is given the cache it fills; if either refuses, everything set up so far is
    // undone.
    if (!m_tmp.Init(tmpRoot, tmpPast, cfg, buffer, &m_cache, memCount, fileSize, maxCount) ||
        !m_des.Init(tmpRoot, tmpPast, cfg, buffer, &m_desCache, memCount, fileSize, maxCount)) {
        Release();
        return 0;
    }
    return 1;
}

void CBVSDDataset::Release() {
    m_tmp.Release();
    m_des.Release();
    m_cache.Release();
    m_desCache.Release();
}

void CBVSDDataset::Reserve(int count) {
    // Reserve only grows: a smaller or equal count keeps the present cache and capacity.
    if (count <= m_nCacheCapacity) return;
    m_cache.Init(count);
    m_nCacheCapacity = count;
}

int CBVSDDataset::IsExisted(const CBVDBID* id) {
    if (id == nullptr) return 0;
    // A cached entity counts even when the tile store no longer holds the tile.
    if (m_cache.Query(*id) != nullptr) return 1;
    return m_tmp.IsExisted(id);
}

CBVDBEntiy* CBVSDDataset::Query(const CBVDBID* id) {
    if (id == nullptr) return nullptr;
    CBVDBBase* cached = m_cache.Query(*id);
    if (cached != nullptr) return static_cast<CBVDBEntiy*>(cached);
    CBVDBEntiy* entity = nullptr;
    // Column and row both -1 mark the whole-panorama id, which is answered with link arrows rather
    // than an image.
    if (id->m_col == -1 && id->m_row == -1) {
        CVString name;
        id->GetSSDMID(name);
        CVBundle in;
        in.SetString(CVString("sid"), name);
        // getTopo asks for the links to come back with the description; a failed request or parse
        // leaves the answer null.
        in.SetInt(CVString("getTopo"), 1);
        CVBundle out;
        CBVSDescription description;
        if (m_des.GetDescription(102, in, out) == 1 && description.ParseBundle(out)) {
            entity = m_tmp.Query(id, description);
        }
    } else {
        entity = m_tmp.Query(id);
    }
    if (entity == nullptr) return nullptr;
    if (!m_cache.Push(*id, entity)) {
        // Not owned by the cache, it would outlive every answer set.
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    return entity;
}

int CBVSDDataset::OnCommand(int32_t action, void* in, void** out) {
    switch (action) {
        case EBVSD_ACTION_SETCURPOINTID:
            return m_tmp.OnSetCurPointID(static_cast<const CVString*>(in));
        case EBVSD_ACTION_XYMATCHID:
        case EBVSD_ACTION_XYDES:
        case EBVSD_ACTION_IDDES:
        case EBVSD_ACTION_DES_GETSIZE:
        case EBVSD_ACTION_DES_CLEAN:
            return m_des.OnCommand(action, in, out);
        case EBVSD_ACTION_GETCURPOINTID:
            return m_tmp.OnGetCurPointID(reinterpret_cast<CVString*>(out));
        case EBVSD_ACTION_TMP_GETSIZE:
            return m_tmp.OnTemporyGetSize();
        case EBVSD_ACTION_TMP_CLEAN:
            return m_tmp.OnTemporyClean();
        // 701, 702, 708 and any other unlisted action answer -1.
        default:
            return -1;
    }
}

}  // namespace _tamsu_framework
