// The base map's label layer; see PoiMarkLayer.h.
#include "view/PoiMarkLayer.h"

#include <cmath>

#include "com/util/FcryptUidCodec.h"
#include "com/util/spatial/ComplexPt.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMathUtil.h"

namespace _tamsu_framework {

CPoiMarkLayer::CPoiMarkLayer()
    : m_fLastLevel(0), m_eDrawStyle(MAPSTYLE_MAP), m_iSatellite(0), m_iTexturesThisFrame(0), m_iRefCount(0) {
    for (CPOIData& d : m_data) d.m_pLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

CPoiMarkLayer::~CPoiMarkLayer() { ClearLayer(); }

VHRESULT CPoiMarkLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_BASEPOILAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CPoiMarkLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CPoiMarkLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVBasemappoiFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    CPoiMarkLayer* layer = _tamsu_vi::VNew<CPoiMarkLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT r = layer->QueryInterface(iid, out);
    if (r != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return r;
}

void CPoiMarkLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    const bool satellite = m_iSatellite != 0;
    switch (mode) {
        case MAPSTYLE_MODE_NORMAL:
            m_eDrawStyle = satellite ? MAPSTYLE_SATELLITE : MAPSTYLE_MAP;
            break;
        case MAPSTYLE_MODE_NAVI_DAY:
            m_eDrawStyle = satellite ? MAPSTYLE_NAVDAY_SAT : MAPSTYLE_NAVDAY_MAP;
            break;
        case MAPSTYLE_MODE_NAVI_NIGHT:
            m_eDrawStyle = satellite ? MAPSTYLE_NAVNIGHT_SAT : MAPSTYLE_NAVNIGHT_MAP;
            break;
        default:
            break;
    }
}

void CPoiMarkLayer::ShowSatelliteMap(int on, int vectors) {
    m_iSatellite = on != 0 ? 2 : 0;
    SetStyleMode(m_eStyleMode);
    if (on != 0 && vectors == 0) {
        // No labels over bare satellite images.
        ClearLayer();
        m_bShow.store(0);
    } else {
        m_bShow.store(1);
    }
}

void CPoiMarkLayer::ClearLayer() {
    for (CPOIData& d : m_data) d.Release();
    m_iReloadReason.store(1);
}

int CPoiMarkLayer::Req(CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    if (reason == 16) return 1;
    if (reason == 0) return 0;
    m_iReloadReason.store(0);
    CPOIData* building = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATACONTROL_BUILD));
    CPOIData* shown = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATACONTROL_SHOW));
    if (building == nullptr || m_pDataEngine == nullptr) return 1;
    const int level = V_Round(status.level);
    tagQuadrangle view = status.mapRound;
    CBVDBEntiySet* labels =
        m_pDataEngine->GetLable(EBVDE_QUERY_MAP, static_cast<unsigned short>(level), &view, EBVDE_LABLE_MAP, nullptr);
    if (labels == nullptr || labels->IsValid() == 0) return 1;
    building->Release();
    m_dataControl.CancelSwap();
    building->m_nLevel = level;
    building->SetData(shown, labels, status, m_eDrawStyle, EBVDE_LABLE_MAP);
    m_dataControl.SwapBuffers();
    return 1;
}

int CPoiMarkLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CPOIData* shown = static_cast<CPOIData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    sPOIMark* hit = nullptr;
    unsigned int best = 0;
    _tamsu_vi::VPOSITION pos = shown->m_mapPOI.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        shown->m_mapPOI.GetNextAssoc(pos, key, value);
        sPOIMark* mark = static_cast<sPOIMark*>(value);
        if (mark->uidHigh == 0 && mark->uidLow == 0) continue;
        const double dx = static_cast<double>(mark->x) - point.x;
        const double dy = static_cast<double>(mark->y) - point.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > static_cast<double>(distance) || d >= 4294967295.0) continue;
        const unsigned int du = static_cast<unsigned int>(d);
        // On equal distances the label met later wins.
        if (hit == nullptr || du <= best) {
            hit = mark;
            best = du;
        }
    }
    if (hit == nullptr) return 0;
    out.Clear();
    char uid[32] = {0};
    if (_tamsu_vi::FcryptUidCodec_encode(uid, 31, hit->uidHigh, hit->uidLow) < 0) return 0;
    uid[31] = 0;
    CVBundle item;
    item.SetInt(CVString("ty"), 17);
    item.SetInt(CVString("dis"), static_cast<int>(best));
    item.SetString(CVString("ud"), CVString(uid));
    item.SetString(CVString("tx"), hit->text);
    _tamsu_vi::_VPoint at;
    at.x = hit->x;
    at.y = hit->y;
    _tamsu_vi::CComplexPt geo(at);
    CVString json;
    if (geo.ComplexPtToJson(&json) != 0 && !json.IsEmpty()) item.SetString(CVString("geo"), json);
    CVArray<CVBundle> dataset;
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace _tamsu_framework
