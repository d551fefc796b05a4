/*
 * Builds and draws the traffic tiles. Req, on the load thread, asks the data engine for the view's
 * traffic tile ids and turns each available entity set into grid draw managers through
 * CTrafficData::AddData, which puts each manager in the layer's pool and lists it in the buffer
 * being built; m_trafficControl then swaps the buffers. Draw, on the GL thread, takes the shown
 * buffer and runs every pass index over all tiles. DrawPass flips each object between a halo state
 * and a body state, so the halos of all tiles are drawn before any body. RoadBand places one tile
 * relative to the view centre, scales it by the level difference and draws each key's span.
 */
#include "view/VTrafficLayer.h"

#include <GLES/gl.h>

#include <cmath>

#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEDataITS.h"
#include "data/VMapDataengineInterface.h"
#include "view/GridLayer.h"
#include "view/VLayerFactory.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

namespace {

// Floor of the pool limit. A full reload sets the limit to twice the wanted ids, so 10 ids still
// give 40 and 30 ids give 60.
constexpr int kPoolMinimum = 40;

unsigned short RoundedLevel(float level) { return static_cast<unsigned short>(V_Round(level)); }

// Objects outside this vertex range are skipped at draw time; an object with empty arrays has a
// count of 0 and is never drawn.
bool Drawable(int count) { return count >= 1 && count <= kGridMaxVertices; }

// The road geometry of one layer of a traffic tile: type-4 layers only, and
// no buffer keys, so traffic is always drawn from client arrays (its tiles
// change too often for uploads to pay).
GridDrawObj* BuildTrafficObj(CBaseLayer* layer, const CBVDBID& id, CBVDBGeoLayer* geo, int index, EMAPSTYLE style) {
    GridDrawObj* obj = _tamsu_vi::VNew<GridDrawObj>(1, __FILE__, __LINE__);
    if (obj == nullptr) return nullptr;
    obj->m_pLayer = layer;
    obj->m_iType = geo->GetType();
    // Objects of other types come back empty with only their type set, so pass p still names the
    // tile's p-th layer.
    if (geo->GetType() != BVDB_GEOOBJ_BARC) return obj;
    // This builder choice must match RoadBand's, which tests the same VBO flag, because the strip
    // builder's keys count vertices and the indexed builder's keys count indices.
    if (_tamsu_vi::CVBGL::IsSupportedVBO() != 0)
        obj->CalculateGridLineVBO(&id, geo, id.m_level, index, style);
    else
        obj->CalculateGridLine(&id, geo, id.m_level, index, style);
    // A build cut short by memory running out draws nothing rather than
    // reading past its arrays.
    if (!obj->IsConsistent()) obj->ReleaseData();
    return obj;
}

}  // namespace

// ------------------------------------------------------------------ data

void CTrafficData::AddData(CBVDBEntiySet* set, EMAPSTYLE style) {
    if (set == nullptr) return;
    // owner is null when the buffer's layer is not a traffic layer; the manager is then counted
    // here instead of being pooled.
    CTrafficLayer* owner = dynamic_cast<CTrafficLayer*>(m_pLayer);
    CVArray<CBVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CBVDBEntiy* entity = entities[e];
        if (entity == nullptr) continue;
        CVArray<CBVDBGeoLayer*> layers;
        const int n = entity->GetBacks(layers);
        if (n == 0) continue;
        GridDrawLayerMan* man = GridNewMan(m_pLayer, entity->GetID(), layers, n, style, 0.0f, BuildTrafficObj);
        if (man == nullptr) continue;
        if (owner != nullptr) {
            // On success the pool holds a reference; on failure nobody holds the manager, so it is
            // deleted at once.
            if (!owner->AddGridDataToPool(man)) {
                _tamsu_vi::VDelete(man);
                continue;
            }
        } else {
            // Without a pool, this reference is the only one and belongs to the listing.
            man->IncreaseRef();
        }
        // Add can fail to grow the array, and comparing the sizes detects that.
        const int before = m_arrMan.GetSize();
        m_arrMan.Add(man);
        // Not listed: the pool frees it once nobody holds it.
        if (m_arrMan.GetSize() == before) {
            man->DecreaseRef();
            continue;
        }
        // m_iPassCount becomes the largest object count of any listed manager, so Draw runs enough
        // passes for the tile with the most layers.
        if (man->GetSize() > m_iPassCount) m_iPassCount = man->GetSize();
    }
}

// ------------------------------------------------------------------ layer

CTrafficLayer::CTrafficLayer() : m_eDrawStyle(MAPSTYLE_TRAFFIC), m_iPoolLimit(kPoolMinimum), m_iRef(0) {
    // AddData reaches the pool through each buffer's m_pLayer, so every buffer needs its owner
    // set.
    for (CTrafficData& d : m_data) d.m_pLayer = this;
    m_trafficControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

CTrafficLayer::~CTrafficLayer() { ClearLayer(); }

VHRESULT CTrafficLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    if (iid.Compare(VI_TRAFFICLAYER_IID) != 0) return V_E_NOTIMPL;
    *out = static_cast<IVTrafficlayerInterface*>(this);
    AddRef();
    return V_S_OK;
}

int CTrafficLayer::Release() {
    // m_iRef starts at 0, so the factory's QueryInterface raises it to 1 and the matching Release
    // frees the layer.
    const int left = --m_iRef;
    if (left <= 0) {
        _tamsu_vi::VDelete(this);
        return 0;
    }
    return left;
}

VHRESULT IVTrafficFactory::CreateInstance(CVString const& iid, void** out) {
    return CreateLayerInstance<CTrafficLayer>(iid, out);
}

void CTrafficLayer::ClearLayer() {
    // The buffers drop their listings before the pool frees its managers, so no buffer is left
    // pointing into a freed manager.
    for (CTrafficData& d : m_data) d.Release();
    FreePool();
    // A non-zero reason sends the next Req down the full-reload path.
    m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

void CTrafficLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    // The current style is passed in so that modes other than the three keep it; for example,
    // MAPSTYLE_MODE_NAVI_NIGHT gives MAPSTYLE_NAVNIGHT_TRAFFIC.
    m_eDrawStyle = TrafficDrawStyle(mode, static_cast<EMAPSTYLE>(m_eDrawStyle));
}

int CTrafficLayer::SetItsPreTime(int a, int b) {
    CBVDEDataITS* its = m_pDataEngine != nullptr ? m_pDataEngine->GetIts() : nullptr;
    if (its == nullptr) return 0;
    its->SetTime(a, b);
    return 1;
}

// ------------------------------------------------------------------ pool

bool CTrafficLayer::AddGridDataToPool(GridDrawLayerMan* man) { return GridPoolPut(m_arrPool, m_iPoolLimit, man); }

void CTrafficLayer::FreePool() { GridPoolFree(m_arrPool); }

// ------------------------------------------------------------------ load

int CTrafficLayer::Req(CMapStatus& status) {
    if (m_pDataEngine == nullptr) return 0;
    const int reason = IsNeedLoad(status);
    // A pending load answers 1 without building anything.
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    CTrafficData* data = static_cast<CTrafficData*>(m_trafficControl.m_pBuildData);
    if (data == nullptr) return 0;
    const unsigned short level = RoundedLevel(status.level);
    tagQuadrangle view = status.mapRound;
    const EMAPSTYLE style = static_cast<EMAPSTYLE>(m_eDrawStyle);

    if (reason != 0) {
        // Ask for the view's tiles (downloads start for those missing) and
        // build those at hand; the missing stay wanted for the next pass.
        m_iReloadReason.store(0);
        data->Release();
        // If the query fails, the released buffer is never swapped in, so the shown traffic stays
        // on screen.
        if (m_pDataEngine->GetIDSet(EBVDE_QUERY_ITS, level, &view, data->m_arrID, 1, nullptr) == 0) return 0;
        const int limit = 2 * data->m_arrID.GetSize();
        // Example: 25 wanted ids give 50; 12 ids give 24, which is raised to 40.
        m_iPoolLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
        int i = 0;
        // i advances only past missing tiles, so after the loop m_arrID holds exactly the ids
        // still missing, which lets the next Req see the shown buffer as incomplete.
        while (i < data->m_arrID.GetSize()) {
            CBVDBID id = data->m_arrID[i];
            CBVDBEntiySet* set = m_pDataEngine->GetBacks(EBVDE_QUERY_ITS, &id, 1, nullptr);
            if (set == nullptr) {
                ++i;
                continue;
            }
            // Removing at i shifts the next id into slot i, so i is not advanced here.
            data->m_arrID.RemoveAt(i);
            if (set->GetData().GetSize() > 0) data->AddData(set, style);
        }
        m_trafficControl.SwapBuffers();
        return 1;
    }

    // Nothing marked: only while tiles are still missing, build every one
    // that has arrived and give up on the rest until the next reload.
    const CTrafficData* shown = static_cast<const CTrafficData*>(m_trafficControl.m_pShowData);
    // This runs only while the layer is visible and the shown buffer still lists missing ids, so a
    // complete view costs nothing.
    if (m_bShow.load() == 0 || shown == nullptr || shown->m_arrID.GetSize() == 0) return 0;
    data->Release();
    if (m_pDataEngine->GetIDSet(EBVDE_QUERY_ITS, level, &view, data->m_arrID, 0, nullptr) == 0) return 0;
    // Every id is removed whether its tile arrived or not, so the swapped buffer lists none and
    // this path stays idle until the next full reload.
    while (data->m_arrID.GetSize() > 0) {
        CBVDBID id = data->m_arrID[0];
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(EBVDE_QUERY_ITS, &id, 1, nullptr);
        data->m_arrID.RemoveAt(0);
        if (set != nullptr && set->GetData().GetSize() > 0) data->AddData(set, style);
    }
    m_trafficControl.SwapBuffers();
    return 1;
}

// ------------------------------------------------------------------ draw

int CTrafficLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    // A hidden layer answers 0, not the pending flag.
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    CTrafficData* data = static_cast<CTrafficData*>(m_trafficControl.GetShowData(status, pending));
    // The control's pending flag is returned even when there is no buffer to draw.
    if (data == nullptr) return pending;
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    const unsigned short level = RoundedLevel(status.level);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int p = 0; p < data->m_iPassCount; ++p) {
        // A pass that drew halos runs once more for the bodies, so the halos
        // of all tiles lie under the bodies of all tiles.
        while (DrawPass(*data, p, level, status)) {
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    // Resets the colour so that later layers do not inherit the last key's colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return pending;
}

bool CTrafficLayer::DrawPass(CTrafficData& data, int pass, unsigned short level, CMapStatus& status) {
    bool again = false;
    for (int t = 0; t < data.m_arrMan.GetSize(); ++t) {
        GridDrawLayerMan* man = data.m_arrMan[t];
        // Tiles of a finer level than the view's are left out.
        if (man == nullptr || man->m_id.m_reqLevel > level || man->GetSize() <= pass) continue;
        GridDrawObj* obj = (*man)[pass];
        if (obj == nullptr || obj->m_iType != BVDB_GEOOBJ_BARC) continue;
        const bool drawable = Drawable(obj->m_arrLineVertex.GetSize());
        // The first call draws the halos, sets the body state and answers true; the second call
        // draws the bodies and restores the halo state for the next frame. The state flips even
        // when nothing is drawable, so Draw's loop always ends.
        if (obj->m_iRoadState == kGridRoadStateHalo) {
            if (drawable && obj->m_arrHaloKey.GetSize() > 0)
                RoadBand(man, obj, status, obj->m_arrHaloKey, CGridLayer::m_sharedTextures.roadHaloCap);
            obj->m_iRoadState = kGridRoadStateBody;
            again = true;
        } else {
            if (drawable && obj->m_arrRoadKey.GetSize() > 0)
                RoadBand(man, obj, status, obj->m_arrRoadKey, CGridLayer::m_sharedTextures.roadBodyCap);
            obj->m_iRoadState = kGridRoadStateHalo;
        }
    }
    return again;
}

void CTrafficLayer::RoadBand(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, CVArray<tagDrawKey>& keys,
                             unsigned int capTexture) {
    glPushMatrix();
    const double u = status.GetZoomUnits();
    // The tile's origin is the bottom-left of its bound, taken relative to the view centre and
    // divided by the zoom units.
    glTranslatef(static_cast<float>((man->m_id.m_bound.left - status.centerptx) / u),
                 static_cast<float>((man->m_id.m_bound.bottom - status.centerpty) / u), 0.0f);
    // Example: view level 15.5 and data level 14 give a scale of 2^1.5, about 2.83.
    const float s = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - man->m_id.m_dataLevel));
    glScalef(s, s, s);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, obj->m_arrLineVertex.GetData());
    glTexCoordPointer(2, GL_FLOAT, 0, obj->m_arrLineTexCoord.GetData());
    // The strip builder is used whenever the driver takes buffers; its keys
    // count vertices, the indexed builder's count indices.
    const bool strips = _tamsu_vi::CVBGL::IsSupportedVBO() != 0;
    const unsigned short* indices = obj->m_arrLineIndex.GetData();
    // The cap texture stays bound for plain coloured keys.
    glBindTexture(GL_TEXTURE_2D, capTexture);
    for (int k = 0; k < keys.GetSize(); ++k) {
        tagDrawKey& key = keys[k];
        if (key.texture.IsEmpty()) {
            glColor4f(key.r, key.g, key.b, key.a);
        } else {
            // A textured section whose texture cannot be made is skipped
            // rather than drawn untextured.
            tagImageTextrueRes* record = GridRoadTexture(*this, key.texture);
            if (record == nullptr) continue;
            glBindTexture(GL_TEXTURE_2D, record->glName);
            // Coordinates beyond 1 in T repeat the texture.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (strips)
            glDrawArrays(GL_TRIANGLE_STRIP, key.first, key.count);
        else
            glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, indices + key.first);
        // The cap texture is rebound so the next plain key draws with it again.
        if (!key.texture.IsEmpty()) glBindTexture(GL_TEXTURE_2D, capTexture);
    }
    // The vertex array stays enabled here, and Draw disables it after all passes.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

}  // namespace _tamsu_framework
