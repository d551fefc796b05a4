/*
 * Turns engine tile entities into shared tile managers and hands them between the owning layer's
 * pool and a buffer's two lists. GridNewMan makes a manager and fills it with one draw object per
 * geometry layer, built by GridBuildDrawObj according to the layer's geometry type. AddData gives
 * each new manager to the owning CGridLayer's pool and then lists it in the main or fallback list.
 * Release only drops the buffer's references. The GridPool functions keep the newest managers in
 * front and free unheld ones from the back. GridRoadTexture makes a road texture the first time it
 * is asked for.
 */
#include "view/GridData.h"

#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "view/GridLayer.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

// A new manager starts with reference count 0 and fade 1.0; a holder must count itself before
// listing it.
GridDrawLayerMan::GridDrawLayerMan() : m_bEmpty(0), m_fFade(1.0f), m_uiGrowStart(0), m_fHeight(0), m_iRef(0) {}

GridDrawLayerMan::~GridDrawLayerMan() { ReleaseData(); }

void GridDrawLayerMan::ReleaseData() {
    // The array holds only pointers, so each draw object is freed with VDelete before the entries
    // are removed.
    for (int i = 0; i < GetSize(); ++i) _tamsu_vi::VDelete((*this)[i]);
    RemoveAll();
}

CGridData::CGridData(CBaseLayer* layer) : CBaseLayerData(layer), m_iPassCount(0) {}

CGridData::~CGridData() { Release(); }

int CGridData::AttachData(GridDrawLayerMan* man, int index, int list) {
    if (man == nullptr) return 0;
    // Any list value other than GRIDLIST_MAIN selects the fallback pair of lists.
    CVArray<GridDrawLayerMan*>& mans = list == GRIDLIST_MAIN ? m_arrMan : m_arrFallbackMan;
    CVArray<CBVDBID>& ids = list == GRIDLIST_MAIN ? m_arrID : m_arrFallbackID;
    const int before = mans.GetSize();
    mans.Add(man);
    // An unchanged size means Add failed; the pass count and the id list stay as they were.
    if (mans.GetSize() == before) return 0;
    if (man->GetSize() > m_iPassCount) m_iPassCount = man->GetSize();
    // An out-of-range index, such as -1, removes no id while still listing the manager.
    if (index >= 0 && index < ids.GetSize()) ids.RemoveAt(index);
    return 1;
}

bool GridPoolPut(CVArray<GridDrawLayerMan*>& pool, int limit, GridDrawLayerMan* man) {
    if (man == nullptr) return false;
    const int before = pool.GetSize();
    // Inserting at the front keeps the least recently put managers at the back, where GridPoolTrim
    // looks.
    pool.InsertAt(0, man);
    if (pool.GetSize() == before) return false;
    // The pool's reference is counted only once the insert is known to have succeeded.
    man->IncreaseRef();
    GridPoolTrim(pool, limit);
    return true;
}

void GridPoolTrim(CVArray<GridDrawLayerMan*>& pool, int limit) {
    while (pool.GetSize() > limit) {
        const int last = pool.GetSize() - 1;
        GridDrawLayerMan* man = pool[last];
        // Trimming stops at the first held manager, so the pool can stay over its limit; for
        // example, with limit 2 and three entries whose last is held, nothing is freed.
        if (man == nullptr || man->m_iRef != 0) break;
        _tamsu_vi::VDelete(man);
        pool.RemoveAt(last);
    }
}

void GridPoolFree(CVArray<GridDrawLayerMan*>& pool) {
    // Reference counts are not consulted here; every manager in the pool is freed.
    for (int i = 0; i < pool.GetSize(); ++i) _tamsu_vi::VDelete(pool[i]);
    pool.RemoveAll();
}

GridDrawObj* GridBuildDrawObj(CBaseLayer* layer, const CBVDBID& id, CBVDBGeoLayer* geo, int layerIndex,
                              EMAPSTYLE style) {
    GridDrawObj* obj = _tamsu_vi::VNew<GridDrawObj>(1, __FILE__, __LINE__);
    if (obj == nullptr) return nullptr;
    obj->m_pLayer = layer;
    obj->m_iType = geo->GetType();
    // Buffer support decides both whether a buffer key is formatted and which line builder runs.
    const bool vbo = _tamsu_vi::CVBGL::IsSupportedVBO() != 0;
    if (vbo) obj->FormatVBOKey(&id, layerIndex);
    const int level = id.m_level;
    switch (geo->GetType()) {
        case BVDB_GEOOBJ_BARC:
            // Lines get both a simple line and a full line build; only the full build depends on
            // buffer support.
            obj->CalculateGridSimpleLine(&id, geo, level, style);
            if (vbo)
                obj->CalculateGridLineVBO(&id, geo, level, layerIndex, style);
            else
                obj->CalculateGridLine(&id, geo, level, layerIndex, style);
            break;
        case BVDB_GEOOBJ_BARC3D:
            obj->CalculateGridSimpleLine3D(&id, geo, level, style);
            if (vbo)
                obj->CalculateGridLineVBO3D(&id, geo, level, layerIndex, style);
            else
                obj->CalculateGridLine3D(&id, geo, level, layerIndex, style);
            break;
        case BVDB_GEOOBJ_BREGION2D:
            obj->CalculateGridSurface(&id, geo, level, style);
            break;
        case BVDB_GEOOBJ_BREGION3D:
            obj->CalculateGridHouse(geo, level, style);
            break;
        case BVDB_GEOOBJ_IMAGE:
            obj->CalculateGridImage(&id, geo, level);
            break;
        default:
            break;  // labels and descriptions are drawn by other layers
    }
    // A build cut short by memory running out draws nothing rather than
    // reading past its arrays.
    if (!obj->IsConsistent()) obj->ReleaseData();
    return obj;
}

tagImageTextrueRes* GridRoadTexture(CBaseLayer& layer, CVString& name) {
    tagImageTextrueRes* record = layer.GetImageFromGroup(name);
    // An existing record that already has a GL name is returned as is, and a missing record is
    // returned as null.
    if (record == nullptr || record->glName != 0) return record;
    tagMapDisIconStyle icon;
    icon.kind = MAPDISSTYLE_ICON;
    icon.fileName = name;
    record = layer.AttachTextrueToGroup(name, &icon, nullptr);
    // The pixel buffer the attach may leave in icon is freed here and the pointer cleared.
    _tamsu_vi::CVMem::Deallocate(icon.pixels);
    icon.pixels = nullptr;
    // A record that still has no GL name is answered as null, so the caller skips the section.
    return record != nullptr && record->glName != 0 ? record : nullptr;
}

GridDrawLayerMan* GridNewMan(CBaseLayer* layer, const CBVDBID& id, CVArray<CBVDBGeoLayer*>& layers, int n,
                             EMAPSTYLE style, float fade, GridBuildFunc build) {
    GridDrawLayerMan* man = _tamsu_vi::VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    if (man == nullptr) return nullptr;
    man->m_id = id;
    man->m_fFade = fade;
    for (int j = 0; j < n; ++j) {
        // j is passed as the layer index even when earlier layers were skipped, so the indices
        // keep the tile's own layer positions.
        if (layers[j] == nullptr) continue;
        GridDrawObj* obj = build(layer, man->m_id, layers[j], j, style);
        if (obj == nullptr) continue;
        const int before = man->GetSize();
        man->Add(obj);
        // A failed Add leaves the object unowned, so it is freed at once.
        if (man->GetSize() == before) _tamsu_vi::VDelete(obj);
    }
    return man;
}

void CGridData::AddData(CBVDBEntiySet* set, EMAPSTYLE style, int list) {
    if (set == nullptr) return;
    CVArray<CBVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CBVDBEntiy* entity = entities[e];
        if (entity == nullptr) continue;
        CVArray<CBVDBGeoLayer*> layers;
        const int n = entity->GetBacks(layers);
        // An entity with no geometry layers is skipped unless marked empty; an empty one still
        // gets an object-less manager, so it counts as delivered.
        if (n == 0 && entity->m_bEmpty == 0) continue;
        if (n > m_iPassCount) m_iPassCount = n;
        GridDrawLayerMan* man = GridNewMan(m_pLayer, entity->GetID(), layers, n, style, 1.0f, GridBuildDrawObj);
        if (man == nullptr) continue;
        man->m_bEmpty = entity->m_bEmpty;
        if (n > m_iPassCount) m_iPassCount = n;
        // The pool counts the building buffer's reference; without a pool
        // the buffer counts it itself.
        CGridLayer* owner = dynamic_cast<CGridLayer*>(m_pLayer);
        if (owner != nullptr) {
            if (!owner->AddGridDataToPool(man)) {
                // A manager the pool refused is held by nobody and is freed without being listed.
                _tamsu_vi::VDelete(man);
                continue;
            }
        } else {
            man->IncreaseRef();
        }
        CVArray<GridDrawLayerMan*>& mans = list == GRIDLIST_MAIN ? m_arrMan : m_arrFallbackMan;
        const int before = mans.GetSize();
        mans.Add(man);
        // Not listed: the pool frees it once nobody holds it.
        if (mans.GetSize() == before) man->DecreaseRef();
    }
}

void CGridData::Release() {
    m_iPassCount = 0;
    for (int i = 0; i < m_arrMan.GetSize(); ++i)
        if (m_arrMan[i] != nullptr) m_arrMan[i]->DecreaseRef();
    for (int i = 0; i < m_arrFallbackMan.GetSize(); ++i)
        if (m_arrFallbackMan[i] != nullptr) m_arrFallbackMan[i]->DecreaseRef();
    m_arrMan.RemoveAll();
    m_arrFallbackMan.RemoveAll();
    m_arrID.RemoveAll();
    m_arrFallbackID.RemoveAll();
}

}  // namespace _tamsu_framework
