/*
 * Loads and draws the floor plan of the building and floor in focus. UpdataFloor copies the focus
 * index from the data engine and marks the layer dirty. Req then empties the ready buffer and
 * queries the engine for that floor's units. AddData turns each unit's 2D regions into surface and
 * outline draw objects, held in an entry that goes into the layer's pool and is listed in the
 * buffer; the buffers are swapped even when nothing came. Draw clears to the indoor background and
 * draws the shown buffer's entries. Entries are freed only by pool trimming or FreePool; a
 * buffer's Release just drops the reference it holds.
 */
#include "view/IndoorMapLayer.h"

#include <GLES/gl.h>

#include <cmath>

#include "data/BVDBEntiy.h"
#include "view/IndoorFocus.h"
#include "data/BVIDMDataTMP.h"
#include "data/VMapDataengineInterface.h"
#include "view/GridLayer.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

namespace {

// With 10 pooled entries, an eleventh pushes the oldest out only if no buffer still references it.
constexpr int kPoolLimit = 10;

// A vertex array is drawn only when it holds at least one element and no more than
// kGridMaxVertices; anything else is skipped rather than handed to GL.
bool Drawable(int count) { return count >= 1 && count <= kGridMaxVertices; }

}  // namespace

// ---------------------------------------------------------------- data

CIndoorMapData::CIndoorMapData(CBaseLayer* layer) : CBaseLayerData(layer), m_iObjCount(0) {}

// Only drops this buffer's references; the pooled entries themselves survive.
CIndoorMapData::~CIndoorMapData() { Release(); }

tagVerticalDrawLayerMan* CIndoorMapData::FirstGroup() {
    // Every entry of a buffer goes into group 0, so at most one group ever exists.
    if (m_arrGroups.GetSize() > 0) return m_arrGroups[0];
    tagVerticalDrawLayerMan* group = _tamsu_vi::VNew<tagVerticalDrawLayerMan>(1, __FILE__, __LINE__);
    if (group == nullptr) return nullptr;
    m_arrGroups.Add(group);
    // Add leaves the size unchanged when it cannot grow the array; the fresh group is then freed
    // so it does not leak.
    if (m_arrGroups.GetSize() == 0) {
        _tamsu_vi::VDelete(group);
        return nullptr;
    }
    return group;
}

// The caller has already counted its reference to entry; on a 0 result nothing took ownership of
// that reference.
int CIndoorMapData::AttachData(IndoorDrawLayerMan* entry, int index) {
    if (entry == nullptr) return 0;
    tagVerticalDrawLayerMan* group = FirstGroup();
    if (group == nullptr) return 0;
    const int before = group->GetSize();
    group->Add(entry);
    if (group->GetSize() == before) return 0;
    // m_iObjCount is the largest entry size, the bound of Draw's outer loop over object slots.
    if (entry->GetSize() > m_iObjCount) m_iObjCount = entry->GetSize();
    // An out-of-range index, such as -1, leaves the index list as it was.
    if (index >= 0 && index < m_arrIndex.GetSize()) m_arrIndex.RemoveAt(index);
    return 1;
}

void CIndoorMapData::AddData(CBVDBEntiySet* set, int level, const CBVDBIDMIndex& index) {
    if (set == nullptr) return;
    tagVerticalDrawLayerMan* group = FirstGroup();
    if (group == nullptr) return;
    // Null when the owning layer is not a floor-plan layer; the entry then counts its own
    // reference instead of being pooled.
    CIndoorMapLayer* owner = dynamic_cast<CIndoorMapLayer*>(m_pLayer);
    CVArray<CBVDBEntiy*>& units = set->GetData();
    for (int u = 0; u < units.GetSize(); ++u) {
        CBVDBEntiy* unit = units[u];
        if (unit == nullptr) continue;
        CVArray<CBVDBGeoLayer*> layers;
        const int n = unit->GetBacks(layers);
        // A unit with no geometry layers still yields an entry when flagged empty; that entry has
        // no objects and Draw skips it.
        if (n == 0 && unit->m_bEmpty == 0) continue;
        IndoorDrawLayerMan* entry = _tamsu_vi::VNew<IndoorDrawLayerMan>(1, __FILE__, __LINE__);
        if (entry == nullptr) continue;
        entry->m_id = unit->GetID();
        entry->m_index = index;
        // The copied index carries the load level, e.g. a map level of 17.6 arrives here as 18
        // from Req.
        entry->m_index.m_idxLevel = static_cast<int16_t>(level);
        for (int j = 0; j < n; ++j) {
            CBVDBGeoLayer* geo = layers[j];
            if (geo == nullptr) continue;
            GridDrawObj* obj = _tamsu_vi::VNew<GridDrawObj>(1, __FILE__, __LINE__);
            if (obj == nullptr) continue;
            obj->m_pLayer = m_pLayer;
            obj->m_iType = geo->GetType();
            // Only 2D regions get vertex data; other types stay as bare objects that Draw filters
            // out by type.
            if (obj->m_iType == BVDB_GEOOBJ_BREGION2D) {
                obj->CalculateGridSurface(&entry->m_id, geo, level, MAPSTYLE_INDOOR);
                obj->CalculateGridSurfaceBorder(&entry->m_id, geo, level, MAPSTYLE_INDOOR);
                // A build cut short by memory running out draws nothing
                // rather than reading past its arrays.
                if (!obj->IsConsistent() || obj->m_arrFloatPoint.GetSize() != obj->m_arrShortVertex.GetSize())
                    obj->ReleaseData();
            }
            const int before = entry->GetSize();
            entry->Add(obj);
            // An object the entry could not store is freed here, since nothing else holds it.
            if (entry->GetSize() == before) _tamsu_vi::VDelete(obj);
        }
        if (owner != nullptr) {
            // The pool now counts this buffer's reference; on failure the entry is listed nowhere
            // and is freed at once.
            if (!owner->AddToPool(entry)) {
                _tamsu_vi::VDelete(entry);
                continue;
            }
        } else {
            entry->IncreaseRef();
        }
        // A failed listing must give back the reference AddToPool just counted, or trimming could
        // never free the entry.
        const int before = group->GetSize();
        group->Add(entry);
        if (group->GetSize() == before) {
            entry->DecreaseRef();  // the pool frees it once nobody holds it
            continue;
        }
        // Raised only after the entry is listed, so the count never covers an entry the buffer
        // lacks.
        if (entry->GetSize() > m_iObjCount) m_iObjCount = entry->GetSize();
    }
}

// The references dropped here let AddToPool trim these entries later; the entries stay in the pool
// until then or until FreePool.
void CIndoorMapData::Release() {
    m_iObjCount = 0;
    for (int g = 0; g < m_arrGroups.GetSize(); ++g) {
        tagVerticalDrawLayerMan* group = m_arrGroups[g];
        if (group == nullptr) continue;
        for (int i = 0; i < group->GetSize(); ++i)
            if ((*group)[i] != nullptr) (*group)[i]->DecreaseRef();
        _tamsu_vi::VDelete(group);
    }
    m_arrGroups.RemoveAll();
    m_arrIndex.RemoveAll();
}

// ---------------------------------------------------------------- layer

CIndoorMapLayer::CIndoorMapLayer() : m_iPoolLimit(kPoolLimit), m_iRef(0) {
    m_index.m_x = 0;
    m_index.m_y = 0;
    m_index.m_floor = 0;
    m_index.m_idxLevel = 0;
    // The index mutex must exist before UpdataFloor or Req can lock it.
    m_mtxIndex.Create();
    // AddData finds its owning layer through m_pLayer, so every buffer must point back here.
    for (CIndoorMapData& d : m_data) d.m_pLayer = this;
    // Only two buffers take part in the hand-over; the third is reached only by ClearLayer.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_bShow.store(1);
}

CIndoorMapLayer::~CIndoorMapLayer() { ClearLayer(); }

VHRESULT CIndoorMapLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_INDOORMAPLAYER_IID) != 0) return V_E_NOTIMPL;
    *out = static_cast<IVIndoorMapLayerInterface*>(this);
    // Each successful query adds a reference that the caller must balance with Release.
    AddRef();
    return V_S_OK;
}

int CIndoorMapLayer::Release() {
    // The object deletes itself when its count reaches 0, so it must have come from VNew, as the
    // factory does.
    const int left = --m_iRef;
    if (left <= 0) {
        _tamsu_vi::VDelete(this);
        return 0;
    }
    return left;
}

VHRESULT IVIndoorMapFactory::CreateInstance(CVString const& iid, void** out) {
    return IndoorCreateLayer<CIndoorMapLayer>(iid, out);
}

void CIndoorMapLayer::ClearLayer() {
    // Locking the data-control mutex keeps Req from rebuilding a buffer while entries are freed.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    // Buffers drop their references before FreePool deletes every entry regardless of its count,
    // so no buffer is left listing a freed entry.
    for (CIndoorMapData& d : m_data) d.Release();
    m_dataControl.CancelSwap();
    FreePool();
}

void CIndoorMapLayer::FreePool() {
    for (int i = 0; i < m_arrPool.GetSize(); ++i) _tamsu_vi::VDelete(m_arrPool[i]);
    m_arrPool.RemoveAll();
}

// Example with a limit of 10: inserting the eleventh entry deletes the last one if its m_iRef is
// 0; if it is still 1, trimming stops and the pool stays at 11 until a later insert.
bool CIndoorMapLayer::AddToPool(IndoorDrawLayerMan* entry) {
    if (entry == nullptr) return false;
    const int before = m_arrPool.GetSize();
    m_arrPool.InsertAt(0, entry);
    if (m_arrPool.GetSize() == before) return false;
    // The reference of the buffer that lists it; the pool itself owns the
    // entry without counting.
    entry->IncreaseRef();
    while (m_arrPool.GetSize() > m_iPoolLimit) {
        const int last = m_arrPool.GetSize() - 1;
        IndoorDrawLayerMan* oldest = m_arrPool[last];
        // A buffer still holds it: trimming stops here.
        if (oldest != nullptr && oldest->m_iRef != 0) break;
        _tamsu_vi::VDelete(oldest);
        m_arrPool.RemoveAt(last);
    }
    return true;
}

CBVDBIDMIndex CIndoorMapLayer::CurrentIndex() {
    // The index is copied under the lock so Req never sees a half-written index from UpdataFloor.
    _tamsu_vi::CVMutexLock hold(m_mtxIndex);
    return m_index;
}

void CIndoorMapLayer::UpdataFloor() {
    CBVDBIDMIndex answer;
    if (!IndoorReadFocus(m_pDataEngine, answer)) return;
    {
        _tamsu_vi::CVMutexLock hold(m_mtxIndex);
        // The index is written before the reload reason, so a Req that sees the reason also sees
        // the new index.
        m_index = answer;
    }
    m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

int CIndoorMapLayer::Req(CMapStatus& status) {
    // While a hand-over is still pending, Req answers 1 without loading.
    const int reason = IsNeedLoad(status);
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    if (reason == 0) return 0;
    // Clearing the reason before reading the index means a floor change arriving in between sets
    // the reason again and is loaded on the next cycle.
    m_iReloadReason.store(0);
    const CBVDBIDMIndex index = CurrentIndex();
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CIndoorMapData* ready = static_cast<CIndoorMapData*>(m_dataControl.GetBufferData(DATACONTROL_READY));
    if (ready == nullptr) return 1;
    // Emptying the ready buffer first drops its references, so the pool can trim the previous
    // plan's entries.
    ready->Release();
    m_dataControl.CancelSwap();
    // The index list records which floor this buffer was built for.
    ready->m_arrIndex.Add(index);
    if (m_pDataEngine != nullptr) {
        CVBundle query;
        IndoorFloorQuery(index, query);
        // The id is copied because GetBacks takes a non-const pointer.
        CBVDBID id = index.m_id;
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(EBVDE_QUERY_IDM, &id, 1, &query);
        if (set != nullptr && set->GetData().GetSize() > 0) ready->AddData(set, V_Round(status.level), index);
    }
    // Swapped also when nothing came: the old plan disappears until the
    // new one arrives.
    m_dataControl.SwapBuffers();
    return 1;
}

// ---------------------------------------------------------------- drawing

int CIndoorMapLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    // GetShowData also reports through pending whether a hand-over is still under way; that value
    // is what Draw returns.
    CIndoorMapData* data = static_cast<CIndoorMapData*>(m_dataControl.GetShowData(status, pending));
    if (data == nullptr) return pending;
    glPushMatrix();
    // Tilt is applied first, then turn, the same as for the label layer, so the plan lines up with
    // the labels.
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    if (m_pStyle != nullptr) {
        // The floor plan replaces the map drawn so far unless its background
        // is transparent.
        const tagBackGroundClr bg = m_pStyle->GetBackGroundDefaultClr(MAPSTYLE_INDOOR);
        // An alpha at or below 1e-5 counts as transparent, and the map drawn so far shows through.
        if (bg.a > 1e-5f) {
            glClearColor(bg.r, bg.g, bg.b, bg.a);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    if (data->m_arrGroups.GetSize() == 0 || data->m_arrGroups[0] == nullptr) {
        glPopMatrix();
        return 0;
    }
    tagVerticalDrawLayerMan& group = *data->m_arrGroups[0];
    // Slot i of every entry is drawn before slot i+1 of any entry, so layers stack across units.
    // With entries of 3 and 2 objects, slot 2 draws only from the first entry.
    for (int i = 0; i < data->m_iObjCount; ++i) {
        for (int e = 0; e < group.GetSize(); ++e) {
            IndoorDrawLayerMan* entry = group[e];
            if (entry == nullptr || entry->GetSize() <= i || entry->IsEmpty()) continue;
            GridDrawObj* obj = (*entry)[i];
            if (obj == nullptr || obj->m_iType != BVDB_GEOOBJ_BREGION2D) continue;
            if (!Drawable(obj->m_arrFloatPoint.GetSize())) continue;
            DrawEntry(entry, obj, status);
        }
    }
    glPopMatrix();
    // Resets the colour so later layers do not inherit the last key's tint.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return pending;
}

void CIndoorMapLayer::DrawEntry(IndoorDrawLayerMan* entry, GridDrawObj* obj, CMapStatus& status) {
    const double u = status.GetZoomUnits();
    // A unit's coordinates are expressed at its data level, whatever level
    // it was asked for at.
    const float scale = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - entry->m_id.m_dataLevel));
    // Each pass places the unit's bound origin (left, bottom) relative to the view centre, then
    // scales it to the current level.
    auto place = [&]() {
        glPushMatrix();
        glTranslatef(static_cast<float>((entry->m_index.m_rect.left - status.centerptx) / u),
                     static_cast<float>((entry->m_index.m_rect.bottom - status.centerpty) / u), 0.0f);
        glScalef(scale, scale, scale);
    };
    // Surfaces.
    place();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, obj->m_arrFloatPoint.GetData());
    const unsigned short* indices = obj->m_arrShortIndex.GetData();
    // Each key draws its own run of triangle indices, starting at key.first, in its own colour.
    for (int k = 0; k < obj->m_arrSurfaceKey.GetSize(); ++k) {
        const tagDrawKey& key = obj->m_arrSurfaceKey[k];
        glColor4f(key.r, key.g, key.b, key.a);
        glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, indices + key.first);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    // Outlines, textured with the map control's halo texture.
    if (obj->m_arrHaloKey.GetSize() == 0 || !Drawable(obj->m_arrLineVertex.GetSize())) return;
    place();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, CGridLayer::m_sharedTextures.roadHaloCap);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, obj->m_arrLineVertex.GetData());
    glTexCoordPointer(2, GL_FLOAT, 0, obj->m_arrLineTexCoord.GetData());
    const unsigned short* lineIndices = obj->m_arrLineIndex.GetData();
    for (int k = 0; k < obj->m_arrHaloKey.GetSize(); ++k) {
        const tagDrawKey& key = obj->m_arrHaloKey[k];
        glColor4f(key.r, key.g, key.b, key.a);
        glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, lineIndices + key.first);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPopMatrix();
}

}  // namespace _tamsu_framework
