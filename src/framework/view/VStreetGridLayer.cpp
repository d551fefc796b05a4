// The street-view coverage layer: loading coverage units and drawing their
// images.
#include "view/VStreetGridLayer.h"

#include <GLES/gl.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "com/gdi/bgl/BGLTexture.h"
#include "data/BVDBEntiy.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF2;
using _tamsu_vi::_VPointF3;

namespace {

// The pool never drops below 40 units, however few ids the view needs.
constexpr int kPoolMinimum = 40;
constexpr int kCoverageType = 0x100000;

bool AttachTo(void* buffer, GridDrawLayerMan* man, int index) {
    // Used as the pool's callback, so units already pooled are listed in the buffer and their ids
    // leave the missing list.
    return static_cast<CStreetGridData*>(buffer)->AttachData(man, index);
}

bool ListIn(void* buffer, GridDrawLayerMan* man) {
    CVArray<GridDrawLayerMan*>& mans = static_cast<CStreetGridData*>(buffer)->m_arrMan;
    const int before = mans.GetSize();
    mans.Add(man);
    // Add's success is judged by the size growing, so a failed allocation reports false.
    return mans.GetSize() != before;
}

}  // namespace

// ---------------------------------------------------------------- data

bool CStreetGridData::AttachData(GridDrawLayerMan* man, int index) {
    // The unit is listed first; the count and the id list change only if the listing worked.
    if (man == nullptr || !ListIn(this, man)) return false;
    // m_iObjCount is the longest unit's object count, which bounds Draw's outer loop.
    if (man->GetSize() > m_iObjCount) m_iObjCount = man->GetSize();
    if (index >= 0 && index < m_arrID.GetSize()) m_arrID.RemoveAt(index);
    return true;
}

void CStreetGridData::AddData(CBVDBEntiySet* set, EMAPSTYLE style, CStreetTilePool& pool) {
    // The builder lists every unit through ListIn and returns the most objects any unit has.
    const int most = StreetBuildUnits(m_pLayer, set, style, pool, ListIn, this);
    if (most > m_iObjCount) m_iObjCount = most;
}

void CStreetGridData::Release() {
    m_iObjCount = 0;
    // Each listed unit loses the one reference the buffer holds.
    for (int i = 0; i < m_arrMan.GetSize(); ++i)
        if (m_arrMan[i] != nullptr) m_arrMan[i]->DecreaseRef();
    m_arrMan.RemoveAll();
    m_arrID.RemoveAll();
}

// ---------------------------------------------------------------- layer

CStreetGridLayer::CStreetGridLayer()
    : m_iStyleClass(0), m_iQueryType(kCoverageType), m_uiMovePauseMs(100), m_iRefCount(0) {
    for (CStreetGridData& d : m_data) d.m_pLayer = this;
    m_pool.m_iLimit = kPoolMinimum;
    // The three buffers are handed to the data control, which rotates them among building, ready
    // and shown.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

CStreetGridLayer::~CStreetGridLayer() {
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CStreetGridLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_STREETGRIDLAYER_IID) != 0) return V_E_NOTIMPL;
    // A reference is taken before the pointer is handed out, so the caller owns one.
    AddRef();
    *out = this;
    return V_S_OK;
}

int CStreetGridLayer::Release() {
    // fetch_sub returns the earlier count, so count is the new one; the layer deletes itself when
    // it reaches 0.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVStreetGridFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    // The layer starts at count 0, and a successful QueryInterface raises it to 1. On failure no
    // reference was given out, so it is deleted directly.
    CStreetGridLayer* layer = _tamsu_vi::VNew<CStreetGridLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT rc = layer->QueryInterface(iid, out);
    if (rc != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return rc;
}

void CStreetGridLayer::ClearLayer() {
    for (CStreetGridData& d : m_data) d.Release();
    m_pool.Free();
    // Marking the layer dirty makes IsNeedLoad report a reload on the next Req.
    m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

bool CStreetGridLayer::Load(CMapStatus& status, int request, bool setLimit) {
    auto* data = static_cast<CStreetGridData*>(m_dataControl.m_pBuildData);
    // The building buffer is emptied before it is filled again.
    data->Release();
    tagQuadrangle view = status.mapRound;
    const int rounded = V_Round(status.level);
    // The fractional map level is rounded, and negative results are clamped to 0.
    const auto level = static_cast<unsigned short>(rounded < 0 ? 0 : rounded);
    if (m_pDataEngine->GetIDSet(static_cast<EBVDEQueryType>(m_iQueryType), level, &view, data->m_arrID, request,
                                nullptr) == 0)
        return false;
    if (setLimit) {
        const int limit = 2 * data->m_arrID.GetSize();
        // With 12 ids the limit is max(24, 40) = 40; with 30 ids it is 60.
        m_pool.m_iLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
    }
    // Units the pool already holds are attached before the data engine is asked, so only the rest
    // are fetched.
    m_pool.Take(data->m_arrID, data, AttachTo);
    // Every answered id leaves the list, empty or not; a unit that has not
    // arrived stays and is asked for again next time.
    int i = 0;
    while (i < data->m_arrID.GetSize()) {
        CBVDBID id = data->m_arrID[i];
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(static_cast<EBVDEQueryType>(m_iQueryType), &id, 1, nullptr);
        if (set == nullptr) {
            ++i;
            continue;
        }
        data->m_arrID.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data->AddData(set, static_cast<EMAPSTYLE>(m_iStyleClass), m_pool);
    }
    // The filled buffer is handed to the data control even when some ids are still missing.
    m_dataControl.SwapBuffers();
    return true;
}

int CStreetGridLayer::Req(CMapStatus& status) {
    if (m_dataControl.m_pBuildData == nullptr || m_pDataEngine == nullptr) return 0;
    const int reason = IsNeedLoad(status);
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    if (reason == EXTENSION_UPDATA_BOUND) {
        m_iReloadReason.store(0);
        if (!Load(status, 1, true)) return 0;
        // After a bound change the load thread waits m_uiMovePauseMs before returning.
        if (m_uiMovePauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_uiMovePauseMs));
        return 1;
    }
    if (reason != 0) {
        m_iReloadReason.store(0);
        return Load(status, 1, false) ? 1 : 0;
    }
    // Nothing new: go on only while units of the shown view are missing, so
    // arriving coverage shows without a move.
    const auto* shown = static_cast<const CStreetGridData*>(m_dataControl.m_pShowData);
    if (shown == nullptr || shown->m_arrID.GetSize() == 0) return 0;
    return Load(status, 0, false) ? 1 : 0;
}

// ---------------------------------------------------------------- drawing

int CStreetGridLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    auto* shown = static_cast<CStreetGridData*>(m_dataControl.GetShowData(status, pending));
    if (shown == nullptr) return pending;
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    // The loops go object index first and unit second, so object i of every unit is drawn before
    // object i+1 of any unit.
    for (int i = 0; i < shown->m_iObjCount; ++i) {
        for (int m = 0; m < shown->m_arrMan.GetSize(); ++m) {
            GridDrawLayerMan* man = shown->m_arrMan[m];
            if (man == nullptr || man->IsEmpty() != 0 || man->GetSize() <= i) continue;
            GridDrawObj* obj = (*man)[i];
            if (obj != nullptr && obj->m_iType == BVDB_GEOOBJ_IMAGE && obj->m_arrImage.GetSize() > 0)
                DrawImages(man, obj, status);
        }
    }
    return pending;
}

void CStreetGridLayer::DrawImages(GridDrawLayerMan* man, GridDrawObj* obj, const CMapStatus& status) {
    // s scales texture pixels from the data level to the map level. A map level of 17.5 over data
    // level 16 gives 2^1.5 ≈ 2.83.
    const double s = std::pow(2.0, static_cast<double>(status.level) - man->m_id.m_dataLevel);
    const double u = status.GetZoomUnits();
    for (int i = 0; i < obj->m_arrImage.GetSize(); ++i) {
        tagGridImage* image = obj->m_arrImage[i];
        if (image == nullptr) continue;
        tagImageTextrueRes* record = StreetImageTexture(*this, *image);
        if (record == nullptr) continue;
        const float e = image->x;
        const float f = image->y;
        const float w = static_cast<float>(record->textureWidth * s);
        const float h = static_cast<float>(record->textureHeight * s);
        const _VPointF3 corners[4] = {{e, f, 0}, {e, f + h, 0}, {e + w, f + h, 0}, {e + w, f, 0}};
        const _VPointF2 tex[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        glPushMatrix();
        // Each unit is placed at its bound's bottom-left corner, measured from the view centre in
        // zoom units.
        glTranslatef(static_cast<float>((man->m_id.m_bound.left - status.centerptx) / u),
                     static_cast<float>((man->m_id.m_bound.bottom - status.centerpty) / u), 0.0f);
        _tamsu_vi::DrawTextrue(record->glName, corners, tex, 4, man->m_fFade);
        glPopMatrix();
    }
}

}  // namespace _tamsu_framework
