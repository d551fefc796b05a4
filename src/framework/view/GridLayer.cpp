/*
 * Runs the base-map grid layer on the load thread. Req asks the data engine for the tile ids in
 * view at the rounded map level and reuses built tiles from a most-recently-used pool. It builds
 * at most one new tile of that level per call, or only pooled tiles and fallbacks while the map
 * moves, then swaps the build buffer into view. Three CGridData buffers rotate through the data
 * control, and Req writes only the build one. Switching between map and satellite data clears
 * every buffer and the pool.
 */
#include "view/GridLayer.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "data/BVDBEntiy.h"
#include "data/VMapDataengineInterface.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

namespace {

// Req never lets the pool limit drop below this; otherwise the limit is twice the ids in view,
// plus twice the fallback ids.
constexpr int kPoolMinimum = 40;
// The map control refreshes its POI layer on (65289, 11, 0).
constexpr unsigned int kEngineMessage = 65289;
constexpr unsigned int kTilesCompleteCode = 11;

// Rounds half away from zero: 12.5 gives 13, 12.4 gives 12.
unsigned short RoundedLevel(float level) {
    return static_cast<unsigned short>(level < 0 ? -std::floor(-level + 0.5f) : std::floor(level + 0.5f));
}

}  // namespace

// Static, so it is shared by every grid layer.
tagGridSharedTextures CGridLayer::m_sharedTextures;
// Static, so every grid layer posts through the same function.
CGridLayer::PostFunc CGridLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;

// The reference count starts at 0; the first successful QueryInterface raises it to 1.
CGridLayer::CGridLayer()
    : m_eDrawStyle(MAPSTYLE_MAP),
      m_eDataType(EBVDE_QUERY_MAP),
      m_iPoolLimit(kPoolMinimum),
      m_iUnused(0),
      m_bVectorOnSatellite(1),
      m_uiMovePauseMs(100),
      m_iRef(0) {
    // Each buffer points back at this layer before the data control takes all three.
    for (CGridData& d : m_data) d.m_pLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

CGridLayer::~CGridLayer() { ClearLayer(); }

// Only the base-map interface is answered, and each success takes a reference.
VHRESULT CGridLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    if (iid.Compare(VI_BASEMAP_IID) != 0) return V_E_NOTIMPL;
    *out = static_cast<IVBasemaplayerInterface*>(this);
    AddRef();
    return V_S_OK;
}

// Deletes the layer once the count reaches zero or below.
int CGridLayer::Release() {
    const int left = --m_iRef;
    if (left <= 0) {
        _tamsu_vi::VDelete(this);
        return 0;
    }
    return left;
}

// The new layer holds no reference until QueryInterface succeeds, so on failure it is deleted
// directly; on success the caller owns the single reference.
VHRESULT IVBasemapFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    CGridLayer* layer = _tamsu_vi::VNew<CGridLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) {
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    const VHRESULT result = layer->QueryInterface(iid, out);
    if (result != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return result;
}

// Marking the layer dirty makes the next Req reload from scratch.
void CGridLayer::ClearLayer() {
    for (CGridData& d : m_data) d.Release();
    FreePool();
    m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

// The draw style depends on the data type, so it is recomputed here and after every data type
// switch.
void CGridLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    m_eDrawStyle =
        BaseMapDrawStyle(mode, m_eDataType == EBVDE_QUERY_SATELLITE_ROAD, static_cast<EMAPSTYLE>(m_eDrawStyle));
}

// Tiles built from the other data type cannot be reused, so a switch clears the buffers and the
// pool. Outside satellite mode the vector flag is always 1.
void CGridLayer::ShowSatelliteMap(int on, int vectorOnSatellite) {
    if (on != 0 && m_eDataType != EBVDE_QUERY_SATELLITE_ROAD) {
        m_eDataType = EBVDE_QUERY_SATELLITE_ROAD;
        ClearLayer();
    } else if (on == 0 && m_eDataType != EBVDE_QUERY_MAP) {
        m_eDataType = EBVDE_QUERY_MAP;
        ClearLayer();
    }
    m_bVectorOnSatellite = on != 0 ? vectorOnSatellite : 1;
    SetStyleMode(m_eStyleMode);
}

// ------------------------------------------------------------------ pool

bool CGridLayer::AddGridDataToPool(GridDrawLayerMan* man) { return GridPoolPut(m_arrPool, m_iPoolLimit, man); }

void CGridLayer::TrimPool() { GridPoolTrim(m_arrPool, m_iPoolLimit); }

void CGridLayer::FreePool() { GridPoolFree(m_arrPool); }

// For each id in the chosen list, looks for a pooled tile whose id and style level both match and
// attaches it. After an attach i is not advanced, because the loop relies on AttachData taking
// that id out of ids.
void CGridLayer::TakePooled(CGridData& data, int list) {
    CVArray<CBVDBID>& ids = list == GRIDLIST_MAIN ? data.m_arrID : data.m_arrFallbackID;
    int i = 0;
    while (i < ids.GetSize()) {
        int hit = -1;
        for (int p = 0; p < m_arrPool.GetSize(); ++p) {
            // Id equality leaves out the style level, yet a tile's widths
            // were built at it: a coarser tile built as a fallback of a
            // closer view draws its roads a fraction as wide at its own
            // level, so it is built again there.
            if (m_arrPool[p] != nullptr && m_arrPool[p]->m_id == ids[i] &&
                m_arrPool[p]->m_id.m_level == ids[i].m_level) {
                hit = p;
                break;
            }
        }
        if (hit < 0) {
            ++i;
            continue;
        }
        GridDrawLayerMan* man = m_arrPool[hit];
        // The extra reference belongs to the buffer and is dropped again when the attach fails.
        man->IncreaseRef();
        if (data.AttachData(man, i, list) == 0) {
            // Not listed (no memory): the id stays missing.
            man->DecreaseRef();
            ++i;
            continue;
        }
        // Moving within the pool needs no memory: its capacity is kept.
        m_arrPool.RemoveAt(hit);
        m_arrPool.InsertAt(0, man);
    }
}

// Builds only the first id the engine has data for. An empty set still removes its id, ids without
// data stay for later calls, and false means no id had data yet.
bool CGridLayer::LoadOne(CGridData& data) {
    for (int i = 0; i < data.m_arrID.GetSize(); ++i) {
        CBVDBID id = data.m_arrID[i];
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(static_cast<EBVDEQueryType>(m_eDataType), &id, 1, nullptr);
        if (set == nullptr) continue;
        data.m_arrID.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data.AddData(set, static_cast<EMAPSTYLE>(m_eDrawStyle), GRIDLIST_MAIN);
        return true;
    }
    return false;
}

// Unlike LoadOne, builds every fallback that has data, keeping the rest listed.
void CGridLayer::LoadFallbacks(CGridData& data) {
    int i = 0;
    while (i < data.m_arrFallbackID.GetSize()) {
        CBVDBID id = data.m_arrFallbackID[i];
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(static_cast<EBVDEQueryType>(m_eDataType), &id, 1, nullptr);
        if (set == nullptr) {
            ++i;
            continue;
        }
        data.m_arrFallbackID.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data.AddData(set, static_cast<EMAPSTYLE>(m_eDrawStyle), GRIDLIST_FALLBACK);
    }
}

// request is 1 only when Req also wants missing tiles downloaded.
int CGridLayer::QueryIDs(CMapStatus& status, CGridData& data, int request) {
    tagQuadrangle view = status.mapRound;
    return m_pDataEngine->GetIDSet(static_cast<EBVDEQueryType>(m_eDataType), RoundedLevel(status.level), &view,
                                   data.m_arrID, request, nullptr);
}

// Fallbacks are looked up only for the ids still missing after the pool was searched.
bool CGridLayer::QueryFallbacks(CMapStatus& status, CGridData& data) {
    if (data.m_arrID.GetSize() == 0) return false;
    tagQuadrangle view = status.mapRound;
    return m_pDataEngine->GetIDTab(static_cast<EBVDEQueryType>(m_eDataType), RoundedLevel(status.level), &view,
                                   data.m_arrID, data.m_arrFallbackID, nullptr) != 0;
}

// Returns 1 when work was done or is pending, 0 when there is nothing to do or an id query fails.
int CGridLayer::Req(CMapStatus& status) {
    CGridData* data = static_cast<CGridData*>(m_dataControl.m_pBuildData);
    if (data == nullptr || m_pDataEngine == nullptr) return 0;
    const int reason = IsNeedLoad(status);
    if (reason == EXTENSION_UPDATA_PENDING) return 1;

    if (reason == EXTENSION_UPDATA_BOUND) {
        // While the map moves only pooled tiles and fallbacks of other
        // levels are shown; no new tile of this level is built.
        m_iReloadReason.store(0);
        data->Release();
        if (QueryIDs(status, *data, 0) == 0) return 0;
        // With 30 ids in view the limit becomes 60; with 10 it stays at 40.
        int limit = 2 * data->m_arrID.GetSize();
        m_iPoolLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
        TakePooled(*data, GRIDLIST_MAIN);
        if (QueryFallbacks(status, *data)) {
            limit = m_iPoolLimit + 2 * data->m_arrFallbackID.GetSize();
            m_iPoolLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
            TakePooled(*data, GRIDLIST_FALLBACK);
            LoadFallbacks(*data);
        }
        m_dataControl.SwapBuffers();
        // Throttles the load thread while the map moves; the pause is 100 ms by default.
        if (m_uiMovePauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_uiMovePauseMs));
        return 1;
    }

    // With no reason to reload, the shown buffer having no missing ids means nothing is left to
    // build.
    if (reason == 0) {
        const CGridData* shown = static_cast<const CGridData*>(m_dataControl.m_pShowData);
        if (shown != nullptr && shown->m_arrID.GetSize() == 0) return 0;
        data->Release();
        if (QueryIDs(status, *data, 0) == 0) return 0;
        TakePooled(*data, GRIDLIST_MAIN);
        const bool loaded = LoadOne(*data);
        if (QueryFallbacks(status, *data)) TakePooled(*data, GRIDLIST_FALLBACK);
        m_dataControl.SwapBuffers();
        // Every tile in view is now attached, so the map control is told.
        if (data->m_arrID.GetSize() == 0) m_pfnPost(kEngineMessage, kTilesCompleteCode, 0);
        // 1 only when a new tile was built in this call.
        return loaded ? 1 : 0;
    }

    // Settled (4), marked (1) or the period elapsed (8): ask for downloads
    // and build one new tile.
    m_iReloadReason.store(0);
    data->Release();
    if (QueryIDs(status, *data, 1) == 0) return 0;
    TakePooled(*data, GRIDLIST_MAIN);
    LoadOne(*data);
    if (QueryFallbacks(status, *data)) {
        TakePooled(*data, GRIDLIST_FALLBACK);
        // Once settled, fallbacks come only from the pool and are not built.
        if (reason != EXTENSION_UPDATA_STILL) LoadFallbacks(*data);
    }
    m_dataControl.SwapBuffers();
    return 1;
}

}  // namespace _tamsu_framework
