/*
 * Serves the base map's tile ids, coarser substitute tiles, background and road geometry, and
 * merged labels, all taken from the map dataset. GetIDSet caches the in-view cells for one level
 * and bound and can request the missing ones; GetIDTab and GetIDThumb look for stored coarser
 * cells to stand in for missing tiles. Each geometry or label query starts with ResetAnswer and
 * builds its answer in m_set. Point labels are gathered into m_entity, and road labels go through
 * m_merger into m_arcEntity. Every answer pointer stays valid only until the next query or
 * Release.
 */
#include "data/BVDEDataMap.h"

#include "data/BVDBBuffer.h"
#include "data/BVDBByteReader.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

CBVDEDataMap::CBVDEDataMap() : m_pCfg(nullptr), m_nLevel(0), m_pBuffer(nullptr) {}

CBVDEDataMap::~CBVDEDataMap() { Release(); }

int CBVDEDataMap::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, const CVString& importRoot, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       int offlineCacheSize, int cacheSize, int memCount, int fileCount, int fileBytes) {
    // The arguments are checked before Release, so a refused call leaves the current state
    // untouched. Once checked, cfg and buffer are kept even if the dataset's Init then fails.
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr ||
        offlineCacheSize < 0 || cacheSize < 0) {
        return 0;
    }
    Release();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    return m_dataset.Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, importRoot, cfg, buffer, offlineCacheSize, cacheSize,
                          memCount, fileCount, fileBytes);
}

void CBVDEDataMap::Release() {
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLevel = 0;
    m_bound = CVRect();
    m_arrLast.RemoveAll();
    // The answer is dropped before the dataset, since its entities come from the dataset's tiles.
    ResetAnswer();
    m_dataset.Release();
}

// These are the four pieces an answer is built from; each query rebuilds them, so an earlier
// answer's pointer goes stale here.
void CBVDEDataMap::ResetAnswer() {
    m_set.Release();
    m_entity.Release();
    m_arcEntity.Release();
    m_merger.Release();
}

// ------------------------------------------------------------- tile ids

int CBVDEDataMap::GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request) {
    if (view == nullptr || ids.GetSize() != 0) return 0;
    const CVRect bound = view->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    // The cells are recomputed only when the level or bound changes; otherwise only the
    // missing-tile request below is repeated.
    if (level != m_nLevel || !(bound == m_bound)) {
        m_nLevel = level;
        m_bound = bound;
        m_arrLast.RemoveAll();
        CVArray<CBVDBID> all;
        if (!CBVMDID_Query(level, &bound, all, 0)) return 0;
        CVArray<CBVDBID> seen;
        if (!BVMTKeepInView(all, *view, kBVDEMapMaxTiles, seen)) return 0;
        m_arrLast.Copy(seen);
        // A size mismatch after Copy means the copy could not allocate, and a partial list is not
        // cached.
        if (m_arrLast.GetSize() != seen.GetSize()) {
            m_arrLast.RemoveAll();
            return 0;
        }
    }
    if (m_arrLast.GetSize() == 0) return 0;
    ids.Copy(m_arrLast);
    if (ids.GetSize() != m_arrLast.GetSize()) return 0;
    if (request) {
        CVArray<CBVDBID*> missing;
        // This walks from the end; pointers go into ids, which the caller keeps past the Request
        // call. If an append fails, whatever was gathered is still requested.
        for (int i = ids.GetSize() - 1; i >= 0 && missing.GetSize() < kBVDEMapMaxTiles; --i) {
            CBVDBID* id = ids.GetData() + i;
            if (!m_dataset.IsExisted(id, EBVDB_DESCRIBE_UNIT) && !BVAppend(missing, id)) break;
        }
        if (missing.GetSize() > 0) m_dataset.Request(missing.GetData(), missing.GetSize(), EBVDB_DESCRIBE_UNIT);
    }
    return 1;
}

int CBVDEDataMap::GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& wanted,
                           CVArray<CBVDBID>& substitutes) {
    if (view == nullptr || view->GetBoundRect().IsRectEmpty()) return 0;
    ResetAnswer();
    substitutes.RemoveAll();
    substitutes.SetSize(0, kBVDEMapMaxSubstitutes);
    // With nothing wanted, the call succeeds with no substitutes.
    if (wanted.GetSize() == 0) return 1;
    const bool made = BVMTCollectSubstitutes(
        wanted, wanted.GetSize(), kBVDEMapMaxSubstitutes,
        [level](const CBVDBID& id, uint16_t k, CVArray<CBVDBID>& out) {
            // k counts rows coarser, so each substitute is a cell of a coarser row covering the
            // wanted tile's bound. The second callback keeps only cells already stored.
            return CBVMDID_Query(level, &id.m_bound, out, k);
        },
        [this](CBVDBID* id) { return m_dataset.IsExisted(id, EBVDB_DESCRIBE_UNIT); }, substitutes);
    if (!made) return 0;
    return substitutes.GetSize() > 0 ? 1 : 0;
}

int CBVDEDataMap::GetIDThumb(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& substitutes) {
    // Substitutes are found for every in-view tile without requesting anything.
    if (substitutes.GetSize() != 0) return 0;
    CVArray<CBVDBID> ids;
    if (!GetIDSet(level, view, ids, 0)) return 0;
    return GetIDTab(level, view, ids, substitutes);
}

// ------------------------------------------------------------- geometry

int CBVDEDataMap::GetGeometry(CBVDBID* ids, int count, bool roads, CBVDBEntiySet*& out) {
    if (count < 1 || ids == nullptr) return 0;
    ResetAnswer();
    CBVDBGeoLayer images;
    images.SetType(BVDB_GEOOBJ_IMAGE);
    for (int i = 0; i < count; ++i) {
        CBVDBID& id = ids[i];
        m_set.SetLevel(id.m_level);
        m_set.MixBound(id.m_bound);
        CBVDBEntiy* tile = m_dataset.QueryBacks(&id);
        if (tile == nullptr) continue;
        // A tile marked empty still gets an entity, so it counts as loaded. For roads, a tile with
        // only a marker counts too.
        if (!(tile->m_bEmpty || tile->GetSize() > 0 || (roads && tile->m_nMarker))) continue;
        // Each tile gets its own entity, kept by the set until the next query.
        CBVDBEntiy* entity = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        if (entity == nullptr) continue;
        entity->m_bEmpty = tile->m_bEmpty;
        entity->SetID(id);
        CVArray<CBVDBGeoLayer*> layers;
        bool ok = true;
        if (roads) {
            // Each road entity starts with an empty image-type layer, ahead of the road layers.
            ok = entity->Add(images) != 0;
            tile->GetRoads(layers);
        } else {
            tile->GetBacks(layers);
        }
        for (int j = 0; j < layers.GetSize() && ok; ++j) ok = entity->Add(*layers.GetData()[j]) != 0;
        if (ok) entity->Rare(m_pBuffer);
        // An entity that failed to build or to join the set is freed here, since nothing else owns
        // it.
        if (!ok || !m_set.Add(entity)) VDelete(entity);
    }
    if (m_set.GetData().GetSize() == 0) return 0;
    out = &m_set;
    return 1;
}

int CBVDEDataMap::GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& out) { return GetGeometry(ids, count, false, out); }

int CBVDEDataMap::GetRoads(CBVDBID* ids, int count, CBVDBEntiySet*& out) { return GetGeometry(ids, count, true, out); }

// ------------------------------------------------------------- labels

void CBVDEDataMap::AddPointLabels(CBVDBID& id, bool emptyCounts) {
    CBVDBEntiy* tile = m_dataset.QueryLBPoi(&id);
    if (tile == nullptr) return;
    // For GetLBPoi, a tile that is neither marked empty nor holding layers adds no labels.
    if (emptyCounts && !(tile->m_bEmpty || tile->GetSize() > 0)) return;
    CBVDBGeoLayer* labels = nullptr;
    if (!tile->GetLabel(BVDB_GEOOBJ_POINTLABLE, labels) || labels == nullptr) return;
    // All point labels go into one layer of m_entity, which takes the id of the first tile that
    // has any.
    if (m_entity.GetSize() == 0) {
        m_entity.SetID(id);
        CBVDBGeoLayer layer;
        layer.SetType(BVDB_GEOOBJ_POINTLABLE);
        if (!m_entity.Add(layer)) return;
    }
    CBVDBGeoLayer* into = m_entity.GetData().GetData()[0];
    CVArray<CBVDBGeoObjSet*>& sets = labels->GetData();
    for (int s = sets.GetSize() - 1; s >= 0; --s) {
        if (sets.GetData()[s] != nullptr) into->AML(*sets.GetData()[s]);
    }
}

void CBVDEDataMap::AddRoadLabels(CBVDBID& id) {
    CBVDBEntiy* tile = m_dataset.QueryLBArc(&id);
    if (tile == nullptr || m_pBuffer == nullptr) return;
    CBVDBGeoLayer* layer = nullptr;
    if (tile->GetLabel(BVDB_GEOOBJ_BARCLABLE, layer) && layer != nullptr) {
        // Both the plain and the 3D road labels need the buffer to be merged.
        m_merger.AddBArcLable(&id, layer, *m_pBuffer);
    }
    layer = nullptr;
    if (tile->GetLabel(BVDB_GEOOBJ_BARC3DLABLE, layer) && layer != nullptr) {
        m_merger.AddBArc3DLable(&id, layer, *m_pBuffer);
    }
}

void CBVDEDataMap::FinishRoadLabels(CBVDBID& last) {
    if (m_merger.GetRecordCount() == 0 || m_pBuffer == nullptr) return;
    m_arcEntity.SetID(last);
    // The merged road labels carry the id of the query's last tile, and they are attached only
    // when the merger produced them.
    if (m_merger.GetMArcLable(&m_arcEntity, *m_pBuffer)) m_set.Attach(&m_arcEntity);
}

void CBVDEDataMap::FinishPointLabels() {
    if (m_entity.GetSize() == 0) return;
    m_entity.Rare(m_pBuffer);
    m_entity.Sort();
    m_set.Attach(&m_entity);
}

int CBVDEDataMap::GetLable(CBVDBID* ids, int count, CBVDBEntiySet*& out) {
    if (count < 1 || ids == nullptr) return 0;
    ResetAnswer();
    for (int i = 0; i < count; ++i) {
        m_set.SetLevel(ids[i].m_level);
        m_set.MixBound(ids[i].m_bound);
        AddPointLabels(ids[i], false);
        AddRoadLabels(ids[i]);
    }
    // Road labels are finished first, so the road-label entity comes before the point-label entity
    // in the set. Like the other label queries, this answers 1 even when the set is empty.
    FinishRoadLabels(ids[count - 1]);
    FinishPointLabels();
    out = &m_set;
    return 1;
}

int CBVDEDataMap::GetLBPoi(CBVDBID* ids, int count, CBVDBEntiySet*& out) {
    if (count < 1 || ids == nullptr) return 0;
    ResetAnswer();
    for (int i = 0; i < count; ++i) {
        m_set.SetLevel(ids[i].m_level);
        m_set.MixBound(ids[i].m_bound);
        AddPointLabels(ids[i], true);
    }
    FinishPointLabels();
    out = &m_set;
    return 1;
}

int CBVDEDataMap::GetLBArc(CBVDBID* ids, int count, CBVDBEntiySet*& out) {
    if (count < 1 || ids == nullptr) return 0;
    ResetAnswer();
    for (int i = 0; i < count; ++i) {
        m_set.SetLevel(ids[i].m_level);
        m_set.MixBound(ids[i].m_bound);
        AddRoadLabels(ids[i]);
    }
    FinishRoadLabels(ids[count - 1]);
    out = &m_set;
    return 1;
}

}  // namespace _tamsu_framework
