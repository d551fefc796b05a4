// The device-context map control: components, layers, loading and frames.
#include "view/GMapControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <thread>

#include "com/gdi/GDIImage.h"
#include "core/VComServer.h"
#include "view/GMapDataUtil.h"
#include "view/VMapClock.h"
#include "view/VMapControl.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

// Both statuses are class-wide, so every control instance shares them. m_mapStatus is what callers
// set and the animation moves. m_mapRenderStatus is the copy whose corner bounds UpdataMapBound
// last computed.
CMapStatus CGMapControl::m_mapStatus;
CMapStatus CGMapControl::m_mapRenderStatus;
std::atomic<uint32_t> CGMapControl::m_lastTicket{0xFFFFFFFFu};
CGMapControl::PostFunc CGMapControl::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;

namespace {

// Matches the id Update filters on. Redraw messages posted through m_pfnPost carry wParam 1 to ask
// for frames and 0 to say frames may stop.
constexpr unsigned int kMapMessage = 65289;
constexpr unsigned int kRedrawMessage = 39;
// The screenshot result is posted with lParam 1 on success and 0 on failure.
constexpr unsigned int kScreenshotMessage = 4000;
constexpr unsigned long kSrcCopy = 0xCC0020ul;
// How long Draw waits after the last redraw request before it posts the stop message, once no
// layer wants frames and no data changed.
constexpr uint32_t kIdleMs = 1000;

using Lock = _tamsu_vi::CVMutexLock;

}  // namespace

// The mutexes are created before anything can lock them. Attaching the observer is what routes
// message 65289 to Update.
CGMapControl::CGMapControl() {
    m_mtxDraw.Create();
    m_mtxLoad.Create();
    m_mtxList.Create();
    // Because the status is static, constructing another control resets the status every instance
    // sees.
    m_mapStatus = CMapStatus();
    _tamsu_vi::CVMsg::AttachMsgObserver(kMapMessage, this);
    m_animation.InitAnimation(this);
}

CGMapControl::~CGMapControl() {
    _tamsu_vi::CVMsg::DetachMsgObserver(kMapMessage, this);
    {
        // Locks are taken in the load, draw, list order that every multi-lock operation uses.
        // Storing m_bPaused under them makes later LoadPass calls return before touching the
        // released layers.
        Lock load(m_mtxLoad);
        Lock draw(m_mtxDraw);
        Lock list(m_mtxList);
        m_bPaused.store(1);
        for (int i = 0; i < m_layers.GetSize(); ++i) m_layers[i]->Release();
        m_layers.RemoveAll();
        for (IVGLayerInterface** layer : {&m_pBaseLayer, &m_pSatelliteLayer, &m_pTrafficLayer}) {
            if (*layer != nullptr) (*layer)->Release();
            *layer = nullptr;
        }
        if (m_pDataEngine != nullptr) m_pDataEngine->Release();
        if (m_pStyle != nullptr) m_pStyle->Release();
        m_pDataEngine = nullptr;
        m_pStyle = nullptr;
        m_memDC.DeleteDC();
        m_memBitmap.DeleteBitmap();
    }
    // Only a started load thread acknowledges; a control destroyed before
    // OnResume has none to wait for.
    if (m_bThreadStarted) {
        // LoadThread leaves its loop when this flag is 0 and then stores 1. Spinning until it
        // reads nonzero again therefore waits for the thread to finish its last pass.
        m_bRunning.store(0);
        while (m_bRunning.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

VHRESULT CGMapControl::QueryInterface(CVString const& iid, void** out) {
    // Only the control's own iid is answered, and the pointer handed out carries a reference the
    // caller must release.
    if (out == nullptr || iid.Compare(VI_GMAPCONTROL_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVMapbaseInterface*>(this);
    return V_S_OK;
}

int CGMapControl::Release() {
    // fetch_sub returns the old count, so a count of 1 yields 0 and deletes. The count starts at
    // 0, so the creator must AddRef first.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT CGMapControl::OnCreate() {
    // The row order matters: indexes 0 to 2 are treated as layers, 3 as the data engine and 4 as
    // the style engine. Traffic also refreshes on a timer every 180000 ms.
    struct {
        const char* clsid;
        const char* iid;
        int type;
        unsigned long interval;
    } const made[5] = {
        {VI_GBASELAYER_CLSID, VI_GBASELAYER_IID, EXTENSION_UPDATA_BOUND, 0},
        {VI_GSATELLITELAYER_CLSID, VI_GSATELLITELAYER_IID, EXTENSION_UPDATA_BOUND, 0},
        {VI_GTRAFFICLAYER_CLSID, VI_GTRAFFICLAYER_IID, EXTENSION_UPDATA_BOUND | EXTENSION_UPDATA_TIMER, 180000},
        {VI_GMAPDATA_CLSID, VI_GMAPDATA_IID, 0, 0},
        {VI_STYLE_CLSID, VI_STYLE_IID, 0, 0},
    };
    void* out[5] = {};
    for (int i = 0; i < 5; ++i) {
        const VHRESULT rc = CVComServer::ComCreateInstance(CVString(made[i].clsid), CVString(made[i].iid), &out[i]);
        // On failure, the components made in earlier rows are released and no member is assigned.
        // The style is last, so j never reaches it. A success code with a null result becomes
        // V_E_NOTIMPL.
        if (rc != V_S_OK || out[i] == nullptr) {
            for (int j = 0; j < i; ++j) {
                if (j < 3) static_cast<IVGLayerInterface*>(out[j])->Release();
                if (j == 3) static_cast<IVGMapDataengineInterface*>(out[j])->Release();
            }
            return rc != V_S_OK ? rc : V_E_NOTIMPL;
        }
        // Only the three layers get update types. Base and satellite reload on bound changes;
        // traffic reloads on bound changes and on its timer.
        if (i < 3)
            static_cast<IVGLayerInterface*>(out[i])->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(made[i].type),
                                                                       made[i].interval);
    }
    m_pBaseLayer = static_cast<IVGLayerInterface*>(out[0]);
    m_pSatelliteLayer = static_cast<IVGLayerInterface*>(out[1]);
    m_pTrafficLayer = static_cast<IVGLayerInterface*>(out[2]);
    m_pDataEngine = static_cast<IVGMapDataengineInterface*>(out[3]);
    m_pStyle = static_cast<IVStyleInterface*>(out[4]);
    return V_S_OK;
}

int CGMapControl::Init(CVString cfg, CVString vmp, CVString tmp, CVString past, CVString path, CVString styleRes,
                       CVSize size, int a, int b, int c, int d, float e) {
    // A failing engine start-up returns 0 before the style is touched. The fixed layers get the
    // engine pointer only after it succeeds.
    if (m_pDataEngine != nullptr) {
        if (m_pDataEngine->Init(cfg, vmp, tmp, past, path, size, a, b, c, d, e) == 0) return 0;
        for (IVGLayerInterface* layer : {m_pBaseLayer, m_pTrafficLayer, m_pSatelliteLayer})
            if (layer != nullptr) layer->m_pDataEngine = reinterpret_cast<IVMapDataengineInterface*>(m_pDataEngine);
    }
    // Short-circuits to 0 on a missing style engine, a failing resource pack or failing extension
    // resources.
    if (m_pStyle == nullptr || m_pStyle->InitResPackFile(styleRes) == 0 || m_pStyle->LoadExtensionRes() == 0) return 0;
    Lock list(m_mtxList);
    // Extension layers added before Init receive the style here; ones made later get it in
    // MakeExtension.
    for (int i = 0; i < m_layers.GetSize(); ++i) m_layers[i]->m_pStyle = m_pStyle;
    return 1;
}

// ---------------------------------------------------------------- frames

void CGMapControl::AttachDC(void* dc) {
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    Lock list(m_mtxList);
    m_pAttachedDC = static_cast<_tamsu_vi::CVDC*>(dc);
    if (m_memDC.IsValid() == 0) m_memDC.CreateDC();
    // The bitmap is sized from the shared window size at attach time, so that size should already
    // be set. The DC is created once, but the bitmap is remade on every attach.
    CVSize size(m_mapStatus.winRound.Width(), m_mapStatus.winRound.Height());
    m_memBitmap.DeleteBitmap();
    if (m_memBitmap.CreateCompatibleBitmap(size) != 0) _tamsu_vi::GDIDeleteBitmap(m_memDC.SelectObject(&m_memBitmap));
    for (IVGLayerInterface* layer : {m_pBaseLayer, m_pSatelliteLayer, m_pTrafficLayer})
        if (layer != nullptr) layer->SetMemDC(&m_memDC);
    for (int i = 0; i < m_layers.GetSize(); ++i) m_layers[i]->SetMemDC(&m_memDC);
}

void CGMapControl::UpdataMapBound() {
    // Skips the work when the bound-relevant fields have not changed since the last computation.
    if (CMapStatus::IsEqualMapBound(m_mapRenderStatus, m_mapStatus)) return;
    CMapStatus& s = m_mapStatus;
    const double u = s.GetZoomUnits();
    const double w = s.winRound.Width();
    const double h = s.winRound.Height();
    // Worked example: window 800x600, 2 units per pixel and centre (10000,5000) give left 9200,
    // right 10800, bottom 4400 and top 5600. y grows upward.
    const int32_t left = static_cast<int32_t>(s.centerptx - w / 2 * u);
    const int32_t right = static_cast<int32_t>(s.centerptx + w / 2 * u);
    const int32_t bottom = static_cast<int32_t>(s.centerpty - h / 2 * u);
    const int32_t top = static_cast<int32_t>(s.centerpty + h / 2 * u);
    s.mapRound.lb = CVPoint(left, bottom);
    s.mapRound.lt = CVPoint(left, top);
    s.mapRound.rt = CVPoint(right, top);
    s.mapRound.rb = CVPoint(right, bottom);
    m_mapRenderStatus = s;
}

void CGMapControl::Draw() {
    Lock draw(m_mtxDraw);
    if (m_memDC.IsValid() == 0) return;
    // Advancing the animation before computing the bounds makes this frame use the animated
    // position. The status snapshot keeps every layer drawing the same frame.
    m_animation.Run(m_mapStatus);
    UpdataMapBound();
    CMapStatus status = m_mapRenderStatus;
    int more = 0;
    // Each Draw result is ORed in, so any single layer asking for another frame keeps frames
    // going. The fixed layers draw first and extension layers follow in list order, so later ones
    // paint over earlier ones.
    for (IVGLayerInterface* layer : {m_pBaseLayer, m_pSatelliteLayer, m_pTrafficLayer})
        if (layer != nullptr) more |= layer->Draw(status, 0);
    {
        Lock list(m_mtxList);
        for (int i = 0; i < m_layers.GetSize(); ++i) more |= m_layers[i]->Draw(status, 0);
    }
    const int w = status.winRound.Width();
    const int h = status.winRound.Height();
    if (m_pAttachedDC != nullptr) m_pAttachedDC->BitBlt(0, 0, w, h, &m_memDC, 0, 0, kSrcCopy);
    if (!m_strScreenPath.IsEmpty()) {
        CVString path = m_strScreenPath;
        // The request is cleared before saving, so each SaveScreenToLocal call triggers one
        // attempt only. The saved image is 32 bits per pixel.
        m_strScreenPath.Empty();
        char* bits = static_cast<char*>(m_memBitmap.GetBits());
        if (bits != nullptr && _tamsu_vi::SaveBmp2Png(bits, w, h, 32, path) != 0) {
            m_pfnPost(kScreenshotMessage, 0, 1);
            return;
        }
        m_pfnPost(kScreenshotMessage, 0, 0);
    }
    m_bFramePending.store(more);
    const uint32_t last = m_lastTicket.load();
    // The stop message goes out once: the ticket is reset to the sentinel. Example: a ticket of
    // 5000 and a tick count of 6001 exceed 1000 ms, so it posts.
    if (more == 0 && m_bDataChanged.load() == 0 && last != 0xFFFFFFFFu && VMapGetTickCount() - last > kIdleMs) {
        m_pfnPost(kRedrawMessage, 0, 0);
        m_lastTicket.store(0xFFFFFFFFu);
    }
}

void CGMapControl::SaveScreenToLocal(CVString& path) {
    Lock draw(m_mtxDraw);
    // The next Draw takes the path under the same mutex and saves after copying the frame.
    m_strScreenPath = path;
}

// ---------------------------------------------------------------- loading

unsigned long CGMapControl::LoadThread(void* self) {
    auto* control = static_cast<CGMapControl*>(self);
    // Pausing does not end this loop; LoadPass simply returns early. The destructor ends it, so it
    // waits up to one rest of m_uiLoadPauseMs plus one pass.
    while (control->m_bRunning.load() != 0) {
        control->LoadPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(control->m_uiLoadPauseMs));
    }
    control->m_bRunning.store(1);  // the acknowledgement the destructor waits for
    return 0;
}

void CGMapControl::LoadPass() {
    Lock load(m_mtxLoad);
    if (m_bPaused.load() != 0) return;
    UpdataMapBound();
    CMapStatus status = m_mapRenderStatus;
    // Each Req result is ORed in, so one layer reporting new data counts as a change for the pass.
    int changed = 0;
    for (IVGLayerInterface* layer : {m_pBaseLayer, m_pSatelliteLayer, m_pTrafficLayer})
        if (layer != nullptr) changed |= layer->Req(status);
    {
        Lock list(m_mtxList);
        for (int i = 0; i < m_layers.GetSize(); ++i) changed |= m_layers[i]->Req(status);
    }
    m_bDataChanged.store(changed);
    // A redraw is requested only when none is pending. Setting the pending flag here stops later
    // passes from posting again until Draw stores the layers' own answer.
    if (changed != 0 && m_bFramePending.load() == 0) {
        m_bFramePending.store(1);
        m_pfnPost(kRedrawMessage, 1, 0);
        m_lastTicket.store(VMapGetTickCount());
    }
}

void CGMapControl::OnResume() {
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    m_bPaused.store(0);
    // m_bThreadStarted becomes true only when CreateThread returns nonzero, so a failed start is
    // retried on the next resume.
    if (!m_bThreadStarted) m_bThreadStarted = m_loadThread.CreateThread(LoadThread, this) != 0;
    m_pfnPost(kRedrawMessage, 1, 0);
    m_bFramePending.store(1);
    // Marking data changed and a frame pending keeps Draw from posting the idle stop until a load
    // pass reports no change and 1000 ms have passed.
    m_bDataChanged.store(1);
    m_lastTicket.store(VMapGetTickCount());
}

void CGMapControl::OnPause() {
    {
        Lock load(m_mtxLoad);
        Lock draw(m_mtxDraw);
        // A second pause returns without posting another stop. The post happens after the locks
        // are released.
        if (m_bPaused.load() != 0) return;
        m_bPaused.store(1);
    }
    m_pfnPost(kRedrawMessage, 0, 0);
    m_lastTicket.store(0xFFFFFFFFu);
}

void CGMapControl::ResetImageRes() {
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    Lock list(m_mtxList);
    // Base and satellite are emptied and marked dirty so they reload. Traffic and extension layers
    // get the qualified CBaseLayer::ResetImageRes, a non-virtual call that skips any override.
    for (IVGLayerInterface* layer : {m_pBaseLayer, m_pSatelliteLayer}) {
        if (layer == nullptr) continue;
        layer->ClearLayer();
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    }
    if (m_pTrafficLayer != nullptr) m_pTrafficLayer->CBaseLayer::ResetImageRes();
    for (int i = 0; i < m_layers.GetSize(); ++i) m_layers[i]->CBaseLayer::ResetImageRes();
}

// ---------------------------------------------------------------- status

void CGMapControl::SetMapStatus(CMapStatus& status, int animate, unsigned long duration) {
    // The caller's status is left unclamped. Without animation the change shows on the next Draw
    // or LoadPass, because UpdataMapBound sees it differs.
    CMapStatus clamped = status;
    CVMapControl::ClampStatus(clamped);
    if (animate != 0) {
        CMapStatus from = m_mapStatus;
        m_animation.StartAnimation(from, clamped, duration);
    } else {
        m_mapStatus = clamped;
    }
}

CMapStatus CGMapControl::GetMapStatus() { return m_mapStatus; }

void CGMapControl::DragMap(CVPoint from, CVPoint to, unsigned long speed, unsigned long durationMs) {
    // Any running animation stops first. A point that fails to convert, or a speed of 0, leaves
    // the map still.
    m_animation.StopAnimation();
    _VDPoint a;
    _VDPoint b;
    if (ScrPtToGeoPoint(from, a) == 0 || ScrPtToGeoPoint(to, b) == 0 || speed == 0) return;
    CMapStatus current = m_mapStatus;
    m_animation.StartAnimation(current, a, b, speed, durationMs, MAPCONTROL_MODE_NORMAL);
}

float CGMapControl::GetZoomToBound(CVRect bound) {
    const CMapStatus s = m_mapStatus;
    const int64_t bw = bound.Width();
    const int64_t bh = bound.Height();
    // A bound with zero width or height keeps the current level.
    if (bw == 0 || bh == 0) return s.level;
    // Worked example: a window of 820x620 gives limits 200 and 150. A 1600x900 bound needs 3
    // halvings each way (1600 to 200, and 900 to 112), so the level is 17, then clamped to the
    // allowed range.
    const int64_t limitW = (static_cast<int64_t>(s.winRound.Width()) - 20) / 4;
    const int64_t limitH = (static_cast<int64_t>(s.winRound.Height()) - 20) / 4;
    // Halving stops at 0: a screen of 16 pixels or less (or none yet) has a
    // negative limit that no width would ever fall below.
    auto halvings = [](int64_t size, int64_t limit) {
        int n = 0;
        while (size > limit && size > 0) {
            size /= 2;
            ++n;
        }
        return n;
    };
    const int n = std::max(halvings(bw, limitW), halvings(bh, limitH));
    int level = 20 - n;
    if (level < _MOCTO_MIN_LEVEL_.load()) level = _MOCTO_MIN_LEVEL_.load();
    if (level > _MOCTO_MAX_LEVEL_.load()) level = _MOCTO_MAX_LEVEL_.load();
    return static_cast<float>(level);
}

int CGMapControl::ScrPtToGeoPoint(CVPoint screen, _VDPoint& out) {
    return CGMapDataUtil::ScrPtToGeoPoint(m_mapStatus, screen, out);
}

int CGMapControl::GeoPointToScrpt(CVPoint map, CVPoint& out) {
    _VDPoint p;
    // The integer map coordinates become the double point the conversion takes.
    p.x = map.x;
    p.y = map.y;
    return CGMapDataUtil::GeoPointToScrpt(m_mapStatus, p, out);
}

// ---------------------------------------------------------------- layers

void CGMapControl::ShowSatelliteMap(int show, int /*flag*/) {
    // Both layers must exist. The visibility check runs before locking, and a request matching the
    // current state does nothing.
    if (m_pSatelliteLayer == nullptr || m_pBaseLayer == nullptr) return;
    if ((m_pSatelliteLayer->m_bShow.load() != 0) == (show != 0)) return;
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    // Exactly one of the two is shown, and the hidden one is emptied.
    m_pSatelliteLayer->Show(show != 0 ? 1 : 0);
    m_pBaseLayer->Show(show != 0 ? 0 : 1);
    (show != 0 ? m_pBaseLayer : m_pSatelliteLayer)->ClearLayer();
}

void CGMapControl::ShowTrafficMap(int show) {
    if (m_pTrafficLayer == nullptr || (m_pTrafficLayer->m_bShow.load() != 0) == (show != 0)) return;
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    m_pTrafficLayer->Show(show != 0 ? 1 : 0);
    // Hiding empties the layer. Both showing and hiding mark it dirty and ask for frames with a
    // fresh ticket.
    if (show == 0) m_pTrafficLayer->ClearLayer();
    m_pTrafficLayer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    m_pfnPost(kRedrawMessage, 1, 0);
    m_lastTicket.store(VMapGetTickCount());
}

int CGMapControl::SetItsPreTime(int a, int b) {
    if (m_pTrafficLayer == nullptr) return 0;
    // Answers 1 whenever the traffic layer exists, whatever the layer returns.
    m_pTrafficLayer->SetItsPreTime(a, b);
    return 1;
}

IVGLayerInterface* CGMapControl::MakeExtension(LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                               unsigned long intervalMs) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_GEXTENSIONLAYER_CLSID), CVString(VI_GEXTENSIONLAYER_IID), &out) !=
            V_S_OK ||
        out == nullptr)
        return nullptr;
    // The creation's reference passes to the caller. The layer draws into the control's memory DC
    // and uses its style.
    auto* layer = static_cast<IVGLayerInterface*>(out);
    layer->m_pStyle = m_pStyle;
    layer->SetDataCallBackFunc(callback);
    layer->SetDataUpdataType(type, intervalMs);
    layer->SetMemDC(&m_memDC);
    return layer;
}

unsigned int CGMapControl::AddLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                    CVString /*tag*/) {
    // 0x7FFFFFFF is never below the list size, so AddLayer always appends.
    return InsertLayerAt(0x7FFFFFFF, callback, type, intervalMs, CVString());
}

unsigned int CGMapControl::InsertLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                         unsigned long intervalMs, CVString /*tag*/) {
    // 0 is the failure handle: a negative position, a failed creation or a failed AttachHandle all
    // return it.
    if (position < 0) return 0;
    IVGLayerInterface* layer = MakeExtension(callback, type, intervalMs);
    if (layer == nullptr) return 0;
    const unsigned int handle = CBaseLayer::AttachHandle(layer);
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    Lock list(m_mtxList);
    const int before = m_layers.GetSize();
    if (handle == 0) {
        layer->Release();
        return 0;
    }
    if (position >= before) {
        m_layers.Add(layer);
    } else {
        m_layers.InsertAt(position, layer);
    }
    // If the array did not grow, the handle is detached and the layer released, so nothing stays
    // registered.
    if (m_layers.GetSize() == before) {
        CBaseLayer::DetachHandle(handle);
        layer->Release();
        return 0;
    }
    return handle;
}

int CGMapControl::FindLayer(unsigned int handle) const {
    // An unknown handle resolves to null, which skips the loop and yields -1. Matching is by
    // pointer identity.
    CBaseLayer* wanted = CBaseLayer::ResolveHandle(handle);
    for (int i = 0; wanted != nullptr && i < m_layers.GetSize(); ++i)
        if (m_layers.GetData()[i] == wanted) return i;
    return -1;
}

int CGMapControl::RemoveLayer(unsigned int handle) {
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    Lock list(m_mtxList);
    const int at = FindLayer(handle);
    if (at < 0) return -1;
    IVGLayerInterface* layer = m_layers[at];
    // The layer leaves the list and its handle is detached before the reference is dropped, so the
    // handle cannot resolve to a released layer.
    m_layers.RemoveAt(at);
    CBaseLayer::DetachHandle(handle);
    layer->Release();
    return at;
}

int CGMapControl::GetLayerPos(unsigned int handle) {
    Lock list(m_mtxList);
    return FindLayer(handle);
}

void CGMapControl::ShowLayers(unsigned int handle, int show) {
    bool changed = false;
    {
        Lock list(m_mtxList);
        const int at = FindLayer(handle);
        if (at < 0) return;
        // The int show is compared directly with the stored flag.
        changed = m_layers[at]->m_bShow.load() != show;
        m_layers[at]->Show(show);
    }
    // OnResume runs after the list mutex is released, because it takes load and draw. Holding list
    // first would invert the lock order.
    if (changed) OnResume();
}

int CGMapControl::LayersIsShow(unsigned int handle) {
    Lock list(m_mtxList);
    const int at = FindLayer(handle);
    // An unknown handle reads as hidden.
    return at < 0 ? 0 : m_layers[at]->m_bShow.load();
}

void CGMapControl::SetLayersClickable(unsigned int handle, int clickable) {
    Lock list(m_mtxList);
    const int at = FindLayer(handle);
    if (at >= 0) m_layers[at]->m_bClickable = clickable;
}

void CGMapControl::UpdataLayers(unsigned int handle) {
    Lock list(m_mtxList);
    const int at = FindLayer(handle);
    // Stores the same dirty reason that Update and ResetImageRes use for the fixed layers.
    if (at >= 0) m_layers[at]->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

void CGMapControl::SetFocus(unsigned int handle, unsigned long objId, int focus, CVBundle& params) {
    Lock list(m_mtxList);
    const int at = FindLayer(handle);
    if (at >= 0) m_layers[at]->SetFocus(objId, focus, params);
}

void CGMapControl::ClearLayer(unsigned int handle) {
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    Lock list(m_mtxList);
    const int at = FindLayer(handle);
    if (at >= 0) m_layers[at]->ClearLayer();
}

int CGMapControl::GetNearlyObjID(unsigned int handle, CVPoint& point, CVBundle& out, int flag) {
    _VDPoint map;
    if (ScrPtToGeoPoint(point, map) == 0) return 0;
    // The map point is truncated to integers before hit testing.
    CVPoint at(static_cast<int32_t>(map.x), static_cast<int32_t>(map.y));
    Lock load(m_mtxLoad);
    Lock draw(m_mtxDraw);
    Lock list(m_mtxList);
    const int listed = FindLayer(handle);
    // A known handle asks only that layer.
    if (listed >= 0) return m_layers[listed]->GetNearlyObjID(out, at, static_cast<unsigned long>(flag));
    // Otherwise every extension layer is asked in list order. A hit without a "dis" key, or with
    // "dis" other than -1, returns 1. Hits with "dis" -1 are copied into out but the search goes
    // on.
    for (int i = 0; i < m_layers.GetSize(); ++i) {
        CVBundle scratch;
        if (m_layers[i]->GetNearlyObjID(scratch, at, static_cast<unsigned long>(flag)) == 0) continue;
        out = scratch;
        if (!scratch.ContainsKey(CVString("dis")) || scratch.GetInt(CVString("dis")) != -1) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- engine

int CGMapControl::Command(int code, const void* argument, CVBundle* bundle, int a, int b) {
    // Without a data engine every record and city command answers 0.
    return m_pDataEngine != nullptr ? m_pDataEngine->OnCommand(code, argument, bundle, a, b) : 0;
}

// Code 7 receives the id value itself, not an address like the other record commands.
int CGMapControl::OnRecordImport(int id) {
    // The id itself stands in the argument's place.
    return m_pDataEngine != nullptr
               ? m_pDataEngine->OnCommand(7, reinterpret_cast<const void*>(static_cast<intptr_t>(id)), nullptr, 0, 0)
               : 0;
}

int CGMapControl::Update(unsigned int id, unsigned int wParam, int /*lParam*/) {
    if (id != kMapMessage) return 0;
    IVGLayerInterface* layer = nullptr;
    // A null or hidden layer is not marked, but the three known codes still answer 1.
    switch (wParam) {
        case 21:
            layer = m_pTrafficLayer;
            break;
        case 31:
            layer = m_pSatelliteLayer;
            break;
        case 11:
            layer = m_pBaseLayer;
            break;
        default:
            return 0;
    }
    if (layer != nullptr && layer->m_bShow.load() != 0) layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    return 1;
}

}  // namespace _tamsu_framework
