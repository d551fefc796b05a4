// Identity of the GL map control and the map factory.
#include "view/VMapControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "com/gdi/bgl/VBGL.h"
#include "core/VComServer.h"
#include "data/VMapDataengineInterface.h"
#include "view/GMapControl.h"
#include "view/VIndoorMapLayerInterface.h"
#include "view/VIndoorMapMarkerLayerInterface.h"
#include "view/VIndoorMapPOILayerInterface.h"
#include "view/VMathUtil.h"
#include "view/VTrafficEventLayer.h"
#include "view/VTrafficLayer.h"
#include "vos/VMem.h"

#include <unistd.h>

namespace _tamsu_framework {

// Zoom and centre limits read by ClampStatus. They start at the normal mode's values and are
// rewritten by UpdateMapControlLimited and on entering indoor mode.
std::atomic<int32_t> _MOCTO_MIN_LEVEL_{3};
std::atomic<int32_t> _MOCTO_MAX_LEVEL_{19};
std::atomic<int32_t> _MOCTO_MAP_MIN_X_{-20037508};
// ±20037508 map units on both axes. Indoor mode narrows these to the building's range.
std::atomic<int32_t> _MOCTO_MAP_MAX_X_{20037508};
std::atomic<int32_t> _MOCTO_MAP_MIN_Y_{-20037508};
std::atomic<int32_t> _MOCTO_MAP_MAX_Y_{20037508};

// Overlook range in degrees: -45 to 0 for the normal and indoor modes, -180 to -75 for street.
std::atomic<int32_t> CVMapControl::m_iMinOverlook{-45};
std::atomic<int32_t> CVMapControl::m_iMaxOverlook{0};
// Screen rows left out of the bound at the top when the normal map is tilted past -45 degrees;
// written by UpdataMapBound.
std::atomic<uint32_t> CVMapControl::m_uiSkyOffset{0};
// The singleton, set by GetInstance and cleared by Release, both under InstanceMutex.
std::atomic<CVMapControl*> CVMapControl::m_pMapControl{nullptr};
// The status asked for, while m_mapRenderStatus is the one whose bound was last computed. Both are
// read and written under StatusMutex.
CMapStatus CVMapControl::m_mapStatus;
CMapStatus CVMapControl::m_mapRenderStatus;

namespace {

// Serialises the making and the forgetting of the singleton.
_tamsu_vi::CVMutex& InstanceMutex() {
    // Made once and never deleted, so it stays usable while other statics are being destroyed. The
    // function-local static is initialised once even under concurrent first calls.
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

}  // namespace

// The same pattern as InstanceMutex, guarding both statuses and the saved status.
_tamsu_vi::CVMutex& CVMapControl::StatusMutex() {
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

// The control starts paused, with the load flag set and the last answers at 1. m_bThreadStarted at
// 0 means the destructor waits for no thread.
CVMapControl::CVMapControl()
    : m_bForceRedraw(0),
      m_pGridLayer(nullptr),
      m_pPoiLayer(nullptr),
      m_pTrafficLayer(nullptr),
      m_pTrafficEventLayer(nullptr),
      m_pDataEngine(nullptr),
      m_pStyle(nullptr),
      m_pIndoorPoiLayer(nullptr),
      m_pIndoorMapLayer(nullptr),
      m_pIndoorMarkerLayer(nullptr),
      m_pStreetLayer(nullptr),
      m_pStreetGridLayer(nullptr),
      m_pStreetPopupLayer(nullptr),
      m_eControlMode(MAPCONTROL_MODE_NORMAL),
      m_bPaused(1),
      m_bLoadRunning(1),
      m_iLastLoadAnswer(1),
      m_iLastFrameAnswer(1),
      m_eStyleMode(MAPSTYLE_MODE_NORMAL),
      m_bThreadStarted(0),
      m_bStyleSwapped(0),
      m_iRefCount(0) {
    m_mtxLoad.Create();
    m_mtxDraw.Create();
    m_mtxList.Create();
    // Data messages reach the control from here on, and the destructor detaches before anything
    // else.
    _tamsu_vi::CVMsg::AttachMsgObserver(kDataMessage, this);
    m_animation.InitAnimation(this);
}

CVMapControl::~CVMapControl() {
    // Detached first so no message arrives while the members are being torn down.
    _tamsu_vi::CVMsg::DetachMsgObserver(kDataMessage, this);
    {
        // Load, then draw, then list: the order every method here uses when it takes several of
        // these locks.
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        _tamsu_vi::CVMutexLock list(m_mtxList);
        OnPause();
        DeleteAllNames();
        // The load list holds one reference per entry, built-ins included, and each is dropped
        // along with its handle. The draw list holds no references and is only emptied.
        for (int i = 0; i < m_loadList.GetSize(); ++i) {
            CBaseLayer::DetachHandle(m_loadHandles[i]);
            m_loadList[i]->Release();
        }
        m_loadList.RemoveAll();
        m_loadHandles.RemoveAll();
        m_drawList.RemoveAll();
        // These pointed into the load list, whose references are already dropped, so they are
        // cleared without Release.
        m_pGridLayer = m_pPoiLayer = m_pTrafficLayer = m_pTrafficEventLayer = nullptr;
        m_pIndoorPoiLayer = m_pIndoorMapLayer = m_pIndoorMarkerLayer = nullptr;
        m_pStreetLayer = m_pStreetGridLayer = m_pStreetPopupLayer = nullptr;
        // The engine and the style hold references of their own.
        if (m_pDataEngine != nullptr) m_pDataEngine->Release();
        if (m_pStyle != nullptr) m_pStyle->Release();
        m_pDataEngine = nullptr;
        m_pStyle = nullptr;
    }
    // The load thread may be waiting for the load mutex: it is released
    // before waiting for the thread to leave its loop.
    m_bLoadRunning.store(0);
    // Polls every 10 ms until the flag is nonzero again, then ends the thread. A control whose
    // thread never started waits for nothing.
    if (m_bThreadStarted.load() != 0) {
        while (m_bLoadRunning.load() == 0) usleep(10000);
        m_loadThread.TerminateThread();
    }
}

CVMapControl* CVMapControl::GetInstance() {
    // Held across making the control and OnCreate, so concurrent callers share one control.
    _tamsu_vi::CVMutexLock hold(InstanceMutex());
    CVMapControl* control = m_pMapControl.load();
    if (control != nullptr) return control;
    // The control is published with a count of 0; callers take their references through
    // QueryInterface.
    control = _tamsu_vi::VNew<CVMapControl>(1, __FILE__, __LINE__);
    if (control == nullptr) return nullptr;
    m_pMapControl.store(control);
    // The overlay factories are registered before OnCreate asks for any component.
    RegisterOverlayFactories();
    control->OnCreate();
    return control;
}

VHRESULT CVMapControl::QueryInterface(CVString const& iid, void** out) {
    // Only the map control IID is answered, and success counts one reference.
    if (out == nullptr || iid.Compare(VI_MAPCONTROL_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CVMapControl::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CVMapControl::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    // On the last release the singleton is cleared only if it still names this control; a later
    // GetInstance then makes a new one.
    if (count == 0) {
        {
            _tamsu_vi::CVMutexLock hold(InstanceMutex());
            CVMapControl* self = this;
            m_pMapControl.compare_exchange_strong(self, nullptr);
        }
        _tamsu_vi::VDelete(this);
    }
    return count;
}

CMapStatus CVMapControl::GetMapStatus() {
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    // A copy taken under the mutex, so a caller never sees a half-written status.
    return m_mapStatus;
}

void CVMapControl::StoreMapStatus(const CMapStatus& status) {
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    m_mapStatus = status;
}

namespace {

// The built-in components in the order they are made.
struct BuiltIn {
    const char* clsid;
    const char* iid;
};
// The index is the contract. OnCreate assigns members by it, and ReleaseComponent picks the
// interface by it: 0 to 8 are layers, 9 the data engine, 10 the style.
constexpr BuiltIn kBuiltIns[11] = {
    {"tamsu_map_vbaselayer_0", "tamsu_map_vbaselayer_control"},
    {"tamsu_map_vtrafficlayer_0", "tamsu_map_vtrafficlayer_control"},
    {"tamsu_map_gstreetlayer_0", "tamsu_map_gstreetlayer_control"},
    {"tamsu_map_vbasepoilayer_0", "tamsu_map_vbasepoilayer_control"},
    {"tamsu_map_vtrafficeventlayer_0", "tamsu_map_vtrafficeventlayer_control"},
    {"tamsu_map_vindoormappoilayer_0", "tamsu_map_vindoormappoilayer_control"},
    {"tamsu_map_vindoormaplayer_0", "tamsu_map_vindoormaplayer_control"},
    {"tamsu_map_vindoormapmarkerlayer_0", "tamsu_map_vindoormapmarkerlayer_control"},
    {"tamsu_map_vstreetlayer_0", "tamsu_map_vstreetlayer_control"},
    {VI_MAPDATA_CLSID, VI_MAPDATA_IID},
    {VI_STYLE_CLSID, VI_STYLE_IID},
};

// Whichever interface a component was asked for, its first three slots are
// the counting ones.
void ReleaseComponent(int index, void* component) {
    if (component == nullptr) return;
    if (index < 9) {
        static_cast<CBaseLayer*>(component)->Release();
    } else if (index == 9) {
        static_cast<IVMapDataengineInterface*>(component)->Release();
    } else {
        static_cast<IVStyleInterface*>(component)->Release();
    }
}

}  // namespace

VHRESULT CVMapControl::OnCreate() {
    // The two traffic factories are registered with the component server before the loop asks it
    // for components.
    CVComServer::ComRegist(CVString(VI_TRAFFICLAYER_CLSID), &IVTrafficFactory::CreateInstance);
    CVComServer::ComRegist(CVString(VI_TRAFFICEVENTLAYER_CLSID), &IVTrafficeventFactory::CreateInstance);
    // Zeroed so an entry not yet made is null.
    void* made[11] = {};
    for (int i = 0; i < 11; ++i) {
        const VHRESULT rc =
            CVComServer::ComCreateInstance(CVString(kBuiltIns[i].clsid), CVString(kBuiltIns[i].iid), &made[i]);
        // A success code with a null component counts as failure too.
        if (rc != V_S_OK || made[i] == nullptr) {
            // The control keeps none of it: what was made goes back now.
            for (int j = 0; j < i; ++j) ReleaseComponent(j, made[j]);
            OnDestory();
            // A success code that came with a null component is answered as V_E_NOTIMPL.
            return rc != V_S_OK ? rc : V_E_NOTIMPL;
        }
    }
    // Members and lists change under all three locks, in the usual order.
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    m_pGridLayer = static_cast<CBaseLayer*>(made[0]);
    m_pTrafficLayer = static_cast<CBaseLayer*>(made[1]);
    m_pStreetGridLayer = static_cast<CBaseLayer*>(made[2]);
    m_pPoiLayer = static_cast<CBaseLayer*>(made[3]);
    m_pTrafficEventLayer = static_cast<CBaseLayer*>(made[4]);
    m_pIndoorPoiLayer = static_cast<CBaseLayer*>(made[5]);
    m_pIndoorMapLayer = static_cast<CBaseLayer*>(made[6]);
    m_pIndoorMarkerLayer = static_cast<CBaseLayer*>(made[7]);
    m_pStreetLayer = static_cast<CBaseLayer*>(made[8]);
    m_pDataEngine = static_cast<IVMapDataengineInterface*>(made[9]);
    m_pStyle = static_cast<IVStyleInterface*>(made[10]);
    for (CBaseLayer* clickable : {m_pPoiLayer, m_pTrafficEventLayer, m_pIndoorPoiLayer, m_pStreetLayer})
        clickable->m_bClickable = 1;
    // The POI layer draws twice: pass 1 before the traffic events and pass 2 after them.
    // AppendLayer puts a route's first pass at index 4, between the two.
    const DrawElement passes[10] = {{m_pGridLayer, 0},      {m_pTrafficLayer, 0},      {m_pStreetGridLayer, 0},
                                    {m_pPoiLayer, 1},       {m_pTrafficEventLayer, 0}, {m_pPoiLayer, 2},
                                    {m_pIndoorPoiLayer, 0}, {m_pIndoorMapLayer, 0},    {m_pIndoorMarkerLayer, 0},
                                    {m_pStreetLayer, 0}};
    for (const DrawElement& e : passes) m_drawList.Add(e);
    // Only the grid, POI and street grid layers start shown.
    for (CBaseLayer* hidden : {m_pTrafficLayer, m_pTrafficEventLayer, m_pIndoorPoiLayer, m_pIndoorMapLayer,
                               m_pIndoorMarkerLayer, m_pStreetLayer})
        hidden->Show(0);
    for (CBaseLayer* layer : {m_pGridLayer, m_pTrafficLayer, m_pPoiLayer, m_pTrafficEventLayer, m_pIndoorPoiLayer,
                              m_pIndoorMapLayer, m_pIndoorMarkerLayer, m_pStreetLayer, m_pStreetGridLayer}) {
        m_loadList.Add(layer);
        // Built-ins are listed with handle 0, which FindLayer never matches, so no call by handle
        // reaches them.
        m_loadHandles.Add(0u);
    }
    return V_S_OK;
}

// Releases the nine layer members and the data engine, nulling each one; the style is left to the
// destructor.
void CVMapControl::OnDestory() {
    for (CBaseLayer** member :
         {&m_pGridLayer, &m_pPoiLayer, &m_pTrafficLayer, &m_pTrafficEventLayer, &m_pIndoorMapLayer,
          &m_pIndoorMarkerLayer, &m_pIndoorPoiLayer, &m_pStreetLayer, &m_pStreetGridLayer}) {
        if (*member != nullptr) (*member)->Release();
        *member = nullptr;
    }
    if (m_pDataEngine != nullptr) m_pDataEngine->Release();
    m_pDataEngine = nullptr;
}

// ---------------------------------------------------------------- layer lists

CBaseLayer* CVMapControl::MakeLayer(const char* clsid, const char* iid, LayerDataCallback callback,
                                    EEXTENSIONUPDATATYPE type, unsigned long intervalMs, const CVString& tag,
                                    unsigned int& handle) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out) != V_S_OK || out == nullptr)
        return nullptr;
    CBaseLayer* layer = static_cast<CBaseLayer*>(out);
    // The handle names the layer in every later call. A handle of 0 means none was given, and the
    // new layer's only reference is dropped.
    handle = CBaseLayer::AttachHandle(layer);
    if (handle == 0) {  // the handle table could not grow
        layer->Release();
        return nullptr;
    }
    // The layer is set up fully here, before any caller lists it, so the load and draw threads
    // never meet a half-made layer.
    layer->SetTag(tag);
    layer->m_pStyle = m_pStyle;
    layer->SetDataCallBackFunc(callback);
    layer->SetDataUpdataType(type, intervalMs);
    return layer;
}

unsigned int CVMapControl::AppendLayer(const char* clsid, const char* iid, LayerDataCallback callback,
                                       EEXTENSIONUPDATATYPE type, unsigned long intervalMs, const CVString& tag) {
    unsigned int handle = 0;
    CBaseLayer* layer = MakeLayer(clsid, iid, callback, type, intervalMs, tag, handle);
    if (layer == nullptr) return 0;
    // The street popup layer is remembered and given the data engine before the lists are locked.
    if (tag.Compare("streetpopup") == 0) {
        m_pStreetPopupLayer = layer;
        layer->m_pDataEngine = m_pDataEngine;
    }
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    m_loadList.Add(layer);
    m_loadHandles.Add(handle);
    if (tag.Compare("itsroute") == 0 || tag.Compare("naviroute") == 0) {
        // Route layers draw twice. Pass 1 goes at index 4, after the POI layer's first pass and
        // before the traffic events, so the built-in ten grow to 12; pass 2 goes last.
        if (m_drawList.GetSize() > 4) m_drawList.InsertAt(4, DrawElement{layer, 1});
        m_drawList.Add(DrawElement{layer, 2});
    } else {
        // Other layers draw once, after everything listed before them.
        m_drawList.Add(DrawElement{layer, 0});
    }
    return handle;
}

unsigned int CVMapControl::AddLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                    CVString tag) {
    // Tags choose a class. The three popup tags share one class, and any unmatched tag becomes an
    // extension layer.
    static const struct {
        const char* tag;
        const char* clsid;
        const char* iid;
    } kKinds[] = {
        {"location", "tamsu_map_vlocationlayer_0", "tamsu_map_vlocationlayer_control"},
        {"compass", "tamsu_map_vcompasslayer_0", "tamsu_map_vcompasslayer_control"},
        {"popup", "tamsu_map_vpopuplayer_0", "tamsu_map_vpopuplayer_control"},
        {"locpopup", "tamsu_map_vpopuplayer_0", "tamsu_map_vpopuplayer_control"},
        {"flspopup", "tamsu_map_vpopuplayer_0", "tamsu_map_vpopuplayer_control"},
        {"streetpopup", "tamsu_map_vstreetpopuplayer_0", "tamsu_map_vstreetlayer_control"},
        {"item", "tamsu_map_vitemlayer_0", "tamsu_map_vitemlayer_control"},
    };
    for (const auto& k : kKinds)
        if (tag.Compare(k.tag) == 0) return AppendLayer(k.clsid, k.iid, callback, type, intervalMs, tag);
    return AppendLayer("tamsu_map_vextensionlayer_0", "tamsu_map_vextensionlayer_control", callback, type, intervalMs,
                       tag);
}

unsigned int CVMapControl::AddNavigationLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                              unsigned long intervalMs, CVString tag) {
    return AppendLayer("tamsu_map_vnavigationlayer_0", "tamsu_map_vnavigationlayer_control", callback, type, intervalMs,
                       tag);
}

unsigned int CVMapControl::InsertLayer(int position, const char* clsid, const char* iid, LayerDataCallback callback,
                                       EEXTENSIONUPDATATYPE type, unsigned long intervalMs, const CVString& tag) {
    // A negative position adds nothing and answers 0.
    if (position < 0) return 0;
    unsigned int handle = 0;
    CBaseLayer* layer = MakeLayer(clsid, iid, callback, type, intervalMs, tag, handle);
    if (layer == nullptr) return 0;
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    // One index serves both lists, though their orders differ. Position 3 loads the layer before
    // the traffic events but draws it before the POI layer's first pass.
    if (position < m_loadList.GetSize()) {
        m_loadList.InsertAt(position, layer);
        m_loadHandles.InsertAt(position, handle);
        if (position < m_drawList.GetSize()) {
            m_drawList.InsertAt(position, DrawElement{layer, 0});
        } else {
            m_drawList.Add(DrawElement{layer, 0});
        }
    } else {
        m_loadList.Add(layer);
        m_loadHandles.Add(handle);
        m_drawList.Add(DrawElement{layer, 0});
    }
    return handle;
}

unsigned int CVMapControl::InsertLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                         unsigned long intervalMs, CVString tag) {
    return InsertLayer(position, "tamsu_map_vextensionlayer_0", "tamsu_map_vextensionlayer_control", callback, type,
                       intervalMs, tag);
}

unsigned int CVMapControl::InsertNavigationLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                                   unsigned long intervalMs, CVString tag) {
    return InsertLayer(position, "tamsu_map_vnavigationlayer_0", "tamsu_map_vnavigationlayer_control", callback, type,
                       intervalMs, tag);
}

// Callers hold m_mtxList. Handles 0 and VI_MAPLAYER_ALL never match, and -1 means no listed layer.
int CVMapControl::FindLayer(unsigned int handle) {
    if (handle == 0 || handle == VI_MAPLAYER_ALL) return -1;
    for (int i = 0; i < m_loadHandles.GetSize(); ++i)
        if (m_loadHandles[i] == handle) return i;
    return -1;
}

int CVMapControl::RemoveLayer(unsigned int handle) {
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    const int position = FindLayer(handle);
    // An unknown handle answers -1; otherwise the answer is the position the layer had.
    if (position < 0) return -1;
    CBaseLayer* layer = m_loadList[position];
    // The walk runs backwards, so RemoveAt never skips an entry, and both passes of a route layer
    // go.
    for (int i = m_drawList.GetSize() - 1; i >= 0; --i)
        if (m_drawList[i].layer == layer) m_drawList.RemoveAt(i);
    m_loadList.RemoveAt(position);
    m_loadHandles.RemoveAt(position);
    if (m_pStreetPopupLayer == layer) m_pStreetPopupLayer = nullptr;
    // The handle and names are dropped, and the reference released, only after no list refers to
    // the layer.
    CBaseLayer::DetachHandle(handle);
    RetireLayerNames(layer);
    layer->Release();
    return position;
}

int CVMapControl::GetLayerPos(unsigned int handle) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    return FindLayer(handle);
}

void CVMapControl::ShowLayers(unsigned int handle, int show) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    const int i = FindLayer(handle);
    // Setting the state a layer already has does nothing, not even OnResume.
    if (i < 0 || m_loadList[i]->m_bShow.load() == show) return;
    m_loadList[i]->Show(show);
    OnResume();
}

int CVMapControl::LayersIsShow(unsigned int handle) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    const int i = FindLayer(handle);
    // An unknown handle reads as hidden.
    return i < 0 ? 0 : m_loadList[i]->m_bShow.load();
}

void CVMapControl::SetLayersClickable(unsigned int handle, int clickable) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    const int i = FindLayer(handle);
    if (i >= 0) m_loadList[i]->m_bClickable = clickable;
}

void CVMapControl::UpdataLayers(unsigned int handle) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    for (int i = 0; i < m_loadList.GetSize(); ++i) {
        CBaseLayer* layer = m_loadList[i];
        // Only shown layers are marked; a hidden layer keeps its reason, and handle 0 marks none.
        if ((handle == VI_MAPLAYER_ALL || (handle != 0 && m_loadHandles[i] == handle)) && layer->m_bShow.load() != 0)
            layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    }
}

void CVMapControl::UpdataBaseLayers() {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    // Only these four built-ins, whatever else is listed.
    for (CBaseLayer* layer : {m_pGridLayer, m_pPoiLayer, m_pTrafficLayer, m_pTrafficEventLayer})
        if (layer != nullptr && layer->m_bShow.load() != 0) layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

void CVMapControl::ClearLayer(unsigned int handle) {
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    // VI_MAPLAYER_ALL clears only the four base layers, never the added ones.
    if (handle == VI_MAPLAYER_ALL) {
        for (CBaseLayer* layer : {m_pGridLayer, m_pPoiLayer, m_pTrafficLayer, m_pTrafficEventLayer})
            if (layer != nullptr) layer->ClearLayer();
        return;
    }
    const int i = FindLayer(handle);
    if (i >= 0) m_loadList[i]->ClearLayer();
}

void CVMapControl::SetFocus(unsigned int handle, unsigned long objId, int focus, CVBundle& params) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    const int i = FindLayer(handle);
    if (i >= 0) m_loadList[i]->SetFocus(objId, focus, params);
}

void CVMapControl::MouseEvent(int x, int y, int event) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    // Every shown layer gets the event, in load order.
    for (int i = 0; i < m_loadList.GetSize(); ++i)
        if (m_loadList[i]->m_bShow.load() != 0) m_loadList[i]->MouseEvent(x, y, event);
}

void CVMapControl::SetDataUpdataType(unsigned int handle, EEXTENSIONUPDATATYPE type, unsigned long intervalMs) {
    _tamsu_vi::CVMutexLock list(m_mtxList);
    const int i = FindLayer(handle);
    if (i >= 0) m_loadList[i]->SetDataUpdataType(type, intervalMs);
}

namespace {

template <typename T>
T Clamp(T value, int32_t low, int32_t high) {
    if (value < static_cast<T>(low)) return static_cast<T>(low);
    if (value > static_cast<T>(high)) return static_cast<T>(high);
    return value;
}

}  // namespace

void CVMapControl::ClampStatus(CMapStatus& status) {
    status.level = Clamp(status.level, _MOCTO_MIN_LEVEL_.load(), _MOCTO_MAX_LEVEL_.load());
    status.overlooking = Clamp(status.overlooking, m_iMinOverlook.load(), m_iMaxOverlook.load());
    status.centerptx = Clamp(status.centerptx, _MOCTO_MAP_MIN_X_.load(), _MOCTO_MAP_MAX_X_.load());
    status.centerpty = Clamp(status.centerpty, _MOCTO_MAP_MIN_Y_.load(), _MOCTO_MAP_MAX_Y_.load());
    // A single wrap: 370 becomes 10 and -10 becomes 350.
    if (status.rotation > 360.0f) status.rotation -= 360.0f;
    if (status.rotation < 0.0f) status.rotation += 360.0f;
}

void CVMapControl::SetMapStatus(CMapStatus& status, int animate, unsigned long durationMs) {
    CMapStatus from;
    {
        _tamsu_vi::CVMutexLock hold(StatusMutex());
        // A status whose bound matches the current one changes nothing and forces no redraw.
        if (CMapStatus::IsEqualMapBound(status, m_mapStatus)) return;
        // Clamped in place, so the caller's status is changed too.
        ClampStatus(status);
        // The offsets take effect at once, even when the rest is animated.
        m_mapStatus.xoffset = status.xoffset;
        m_mapStatus.yoffset = status.yoffset;
        if (animate == 0) {
            m_mapStatus = status;
        } else {
            // An animation runs from the current status to the clamped target; m_mapStatus itself
            // is not set here.
            from = m_mapStatus;
        }
    }
    if (animate != 0) m_animation.StartAnimation(from, status, durationMs);
    m_bForceRedraw.store(1);
}

void CVMapControl::UpdateMapControlLimited() {
    static const struct {
        int32_t minLevel, maxLevel, minOverlook, maxOverlook;
    } kLimits[3] = {{3, 19, -45, 0}, {17, 22, -45, 0}, {18, 20, -180, -75}};
    const int32_t mode = m_eControlMode.load();
    // Only modes from normal to street are handled, their rows indexed by mode minus one; any
    // other mode changes nothing.
    if (mode < MAPCONTROL_MODE_NORMAL || mode > MAPCONTROL_MODE_STREET) return;
    const auto& l = kLimits[mode - 1];
    _MOCTO_MIN_LEVEL_.store(l.minLevel);
    _MOCTO_MAX_LEVEL_.store(l.maxLevel);
    m_iMinOverlook.store(l.minOverlook);
    m_iMaxOverlook.store(l.maxOverlook);
    // The map bounds return to the whole world. Indoor entry narrows them again only after this
    // call.
    _MOCTO_MAP_MIN_X_.store(-20037508);
    _MOCTO_MAP_MAX_X_.store(20037508);
    _MOCTO_MAP_MIN_Y_.store(-20037508);
    _MOCTO_MAP_MAX_Y_.store(20037508);
}

float CVMapControl::GetZoomToBound(CVRect bound) {
    // Works from the status asked for, not the rendered one.
    const CMapStatus target = GetMapStatus();
    // A bound with no width or height leaves the level as it is.
    if (bound.left == bound.right || bound.top == bound.bottom) return target.level;
    const int64_t bw = std::llabs(static_cast<int64_t>(bound.right) - bound.left);
    const int64_t bh = std::llabs(static_cast<int64_t>(bound.bottom) - bound.top);
    const int64_t w = target.winRound.Width();
    const int64_t h = target.winRound.Height();
    switch (m_eControlMode.load()) {
        case MAPCONTROL_MODE_NORMAL: {
            // Halvings until the bound fits a quarter of the screen less a
            // margin. A screen of 16 pixels or less gives a negative goal
            // that no halving reaches: the count stops once the size is 0.
            auto halvings = [](int64_t size, int64_t goal) {
                int k = 0;
                while (size > goal && size > 0) {
                    size >>= 1;
                    ++k;
                }
                return k;
            };
            // A 1080 × 1920 screen gives a width goal of 265. A bound 10000 wide halves six times
            // to 156, so the level is 20 - 6 = 14, unless the height needs more halvings.
            const int k = std::max(halvings(bw, (w - 20) / 4), halvings(bh, (h - 20) / 4));
            return static_cast<float>(Clamp(20 - k, _MOCTO_MIN_LEVEL_.load(), _MOCTO_MAX_LEVEL_.load()));
        }
        case MAPCONTROL_MODE_INDOOR: {
            // log2 of a screen of no width or height is not a level.
            if (w <= 0 || h - 20 <= 0) return target.level;
            // A bound a quarter of the screen's width gives 18 + 2 = 20. The smaller of the two
            // levels is truncated and then held to 17–22.
            const double byWidth = 18.0 + std::log2(static_cast<double>(w) / static_cast<double>(bw));
            const double byHeight = 18.0 + std::log2(static_cast<double>(h - 20) / static_cast<double>(bh));
            const int level = static_cast<int>(std::min(byWidth, byHeight));
            return static_cast<float>(Clamp(level, 17, 22));
        }
        case MAPCONTROL_MODE_STREET:
            // Street mode answers its lowest level, whatever the bound.
            return static_cast<float>(_MOCTO_MIN_LEVEL_.load());
        default:
            return 20.0f;
    }
}

VHRESULT IVMapbaseFactory::CreateInstance(CVString const& iid, void** out) {
    // A null out answers V_E_NOTIMPL for either IID.
    if (out == nullptr) return V_E_NOTIMPL;
    if (iid.Compare(VI_MAPCONTROL_IID) == 0) {
        // The map control IID always means the one shared control.
        CVMapControl* control = CVMapControl::GetInstance();
        if (control == nullptr) return V_E_NOTIMPL;
        return control->QueryInterface(iid, out);
    }
    if (iid.Compare(VI_GMAPCONTROL_IID) == 0) {
        *out = nullptr;
        // The G map control IID makes a new control on every call.
        CGMapControl* control = _tamsu_vi::VNew<CGMapControl>(1, __FILE__, __LINE__);
        if (control == nullptr) return V_E_NOTIMPL;
        // A control without its components is of no use to anyone: it goes
        // at once rather than staying attached to the engine's messages.
        if (control->OnCreate() != V_S_OK) {
            _tamsu_vi::VDelete(control);
            return V_E_NOTIMPL;
        }
        const VHRESULT rc = control->QueryInterface(iid, out);
        // A control that does not answer the IID is deleted again.
        if (rc != V_S_OK) _tamsu_vi::VDelete(control);
        return rc;
    }
    return V_E_NOTIMPL;
}

}  // namespace _tamsu_framework

namespace _tamsu_framework {

CMapStatus CVMapControl::GetRenderStatus() {
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    return m_mapRenderStatus;
}

int CVMapControl::ScrPtToGeoPoint(CVPoint screen, _tamsu_vi::_VDPoint& out) {
    double x = 0;
    double y = 0;
    // Screen2World gives an offset from the centre, and the centre added is that of the status
    // asked for, not the rendered one.
    if (_tamsu_vi::CVBGL::Screen2World(screen.x, screen.y, &x, &y) == 0) return 0;
    const CMapStatus target = GetMapStatus();
    out.x = x + target.centerptx;
    out.y = y + target.centerpty;
    return 1;
}

int CVMapControl::GeoPointToScrpt(CVPoint map, CVPoint& out) {
    const CMapStatus target = GetMapStatus();
    int sx = 0;
    int sy = 0;
    // The reverse path: the map point is made relative to the same centre before it is projected.
    if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(map.x - target.centerptx),
                                       static_cast<int>(map.y - target.centerpty), 0, &sx, &sy) == 0)
        return 0;
    out.x = sx;
    out.y = sy;
    return 1;
}

void CVMapControl::UpdataMapBound() {
    // Works on a copy. When the copy's bound matches the rendered status, there is nothing to
    // redo.
    CMapStatus copy = GetMapStatus();
    if (CMapStatus::IsEqualMapBound(copy, GetRenderStatus())) return;
    const int32_t mode = m_eControlMode.load();
    const double units = copy.GetZoomUnits();
    CVPoint offset(copy.xoffset, copy.yoffset);
    const int w = copy.winRound.Width();
    const int h = copy.winRound.Height();
    tagQuadrangle quad;
    if (mode == MAPCONTROL_MODE_NORMAL || mode == MAPCONTROL_MODE_INDOOR) {
        _tamsu_vi::CVBGL::SaveMatrix(offset, w, h, copy.overlooking, copy.rotation, static_cast<float>(1.0 / units),
                                     copy.bfpp);
        uint32_t sky = 0;
        if (mode == MAPCONTROL_MODE_NORMAL && copy.overlooking < -45.0f) {
            // At -60 degrees sin 30° is 0.5, so rise is 1 - 0.707 = 0.293, and a 1000-row screen
            // loses 146 rows. Near -45 the rise is about 0, so the cut grows from nothing.
            const double rise = 1.0 - 1.414 * std::sin((copy.overlooking + 90.0) * 3.14159265358979 / 180.0);
            const double rows = (h / 2.0) * rise;
            sky = rows > 0 ? static_cast<uint32_t>(rows) : 0;
        }
        m_uiSkyOffset.store(sky);
        const CVRect& r = copy.winRound;
        // The top corners move down by the cut rows, so the quad's far edge is projected from
        // below the cut.
        const int32_t top = r.top + static_cast<int32_t>(sky);
        const _tamsu_vi::_VPoint corners[4] = {{r.left, r.bottom}, {r.left, top}, {r.right, r.bottom}, {r.right, top}};
        _tamsu_vi::_VPoint3 world[4];
        _tamsu_vi::_VDPoint3 centre;
        centre.x = copy.centerptx;
        centre.y = copy.centerpty;
        // If the projection fails, nothing is stored. The render status still differs, so the next
        // call tries again.
        if (_tamsu_vi::CVBGL::Screen2WorldEx(world, corners, 4, centre) == 0) return;
        quad.lb = CVPoint(world[0].x, world[0].y);
        quad.lt = CVPoint(world[1].x, world[1].y);
        quad.rb = CVPoint(world[2].x, world[2].y);
        quad.rt = CVPoint(world[3].x, world[3].y);
    } else if (mode == MAPCONTROL_MODE_STREET) {
        _tamsu_vi::CVBGL::SaveMatrix(offset, w, h, copy.overlooking, copy.rotation, static_cast<float>(units),
                                     copy.bfpp);
        // The street bound is in degrees around the view, and 188.49556 / 3.1415928 is 60. Units
        // of 0.5 give r = 30, so rotation 90 with overlooking -90 gives left 60, right 120, top
        // -120 and bottom -60.
        const float r = static_cast<float>(units * 188.49556 / 3.1415928);
        const int32_t left = V_Ceil(copy.rotation - r);
        const int32_t right = V_Ceil(copy.rotation + r);
        const int32_t bottom = V_Ceil(copy.overlooking + r);
        const int32_t top = V_Ceil(copy.overlooking - r);
        quad.lb = CVPoint(left, bottom);
        quad.lt = CVPoint(left, top);
        quad.rt = CVPoint(right, top);
        quad.rb = CVPoint(right, bottom);
    } else {
        // Other modes only record the render status and leave the bound alone.
        _tamsu_vi::CVMutexLock hold(StatusMutex());
        m_mapRenderStatus = copy;
        return;
    }
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    // The quad goes into both the status asked for and the rendered one.
    m_mapStatus.mapRound = quad;
    copy.mapRound = quad;
    m_mapRenderStatus = copy;
}

void CVMapControl::DragMap(CVPoint from, CVPoint to, unsigned long speed, unsigned long durationMs) {
    // Any running animation stops before the drag takes over.
    m_animation.StopAnimation();
    const int32_t mode = m_eControlMode.load();
    // A nonzero speed starts an animated fling. Street mode hands over the screen points as they
    // are; the other modes hand over their world points.
    if (speed != 0) {
        _tamsu_vi::_VDPoint p1;
        _tamsu_vi::_VDPoint p2;
        if (mode == MAPCONTROL_MODE_STREET) {
            p1.x = from.x;
            p1.y = from.y;
            p2.x = to.x;
            p2.y = to.y;
        } else if (_tamsu_vi::CVBGL::Screen2World(from.x, from.y, &p1.x, &p1.y) == 0 ||
                   _tamsu_vi::CVBGL::Screen2World(to.x, to.y, &p2.x, &p2.y) == 0) {
            // If either point does not project, only a redraw is asked for.
            m_bForceRedraw.store(1);
            return;
        }
        CMapStatus current = GetMapStatus();
        m_animation.StartAnimation(current, p1, p2, speed, durationMs, static_cast<EMAPCONTROLMODE>(mode));
    } else {
        if (mode == MAPCONTROL_MODE_NORMAL || mode == MAPCONTROL_MODE_INDOOR) {
            double fx = 0, fy = 0, tx = 0, ty = 0;
            if (_tamsu_vi::CVBGL::Screen2World(from.x, from.y, &fx, &fy) != 0 &&
                _tamsu_vi::CVBGL::Screen2World(to.x, to.y, &tx, &ty) != 0) {
                _tamsu_vi::CVMutexLock hold(StatusMutex());
                // The centre moves by from minus to. Points 100 map units apart, the finger moving
                // east, move the centre 100 west, so the map follows the finger.
                m_mapStatus.centerptx += fx - tx;
                m_mapStatus.centerpty += fy - ty;
                ClampStatus(m_mapStatus);
            }
        } else if (mode == MAPCONTROL_MODE_STREET) {
            _tamsu_vi::CVMutexLock hold(StatusMutex());
            const int dx = static_cast<int>(from.x) - static_cast<int>(to.x);
            const int dy = static_cast<int>(from.y) - static_cast<int>(to.y);
            const double pi = 3.14159265358979;
            // At level 18, θ = π/4. A 1080-pixel width gives r ≈ 763.7 and d ≈ 1,166,400, so a
            // 100-pixel drag gives c ≈ 0.9914, about 7.5 degrees of turn.
            const double theta = (pi / 2) / std::pow(2.0, m_mapStatus.level - 17.0);
            const double r = m_mapStatus.winRound.Width() / (2 * std::sin(theta));
            const double d = 2 * r * r;
            // The angle a chord of the drag's length spans on the sphere; a
            // drag longer than the sphere's diameter spans half of it (the
            // cosine is held in -1 to 1, where acos gives no NaN).
            auto turn = [d, pi](int delta) {
                if (d <= 0) return 0.0;
                const double c = std::max(-1.0, std::min(1.0, 1.0 - static_cast<double>(delta) * delta / d));
                const double degrees = std::acos(c) * 180.0 / pi;
                // The sign follows the drag, and a drag of 0 turns by nothing.
                return delta <= 0 ? -degrees : degrees;
            };
            m_mapStatus.rotation = static_cast<float>(m_mapStatus.rotation + turn(dx));
            // Overlooking stays within the street limits, -180 to -75.
            m_mapStatus.overlooking =
                static_cast<float>(std::max(-180.0, std::min(-75.0, m_mapStatus.overlooking + turn(dy))));
        }
    }
    m_bForceRedraw.store(1);
}

}  // namespace _tamsu_framework

namespace _tamsu_framework {

namespace {

CVString StringOf(const CVBundle& params, const char* key) {
    const CVString* value = params.GetString(CVString(key));
    // A missing key gives an empty string.
    return value != nullptr ? *value : CVString();
}

}  // namespace

int CVMapControl::Init(CVBundle& params) {
    const CVString cfgRoot = StringOf(params, "cfgdataroot");
    const CVString vmpRoot = StringOf(params, "vmpdataroot");
    const CVString tmpRoot = StringOf(params, "tmpdataroot");
    const CVString tmpPast = StringOf(params, "tmpdatapast");
    const CVString importRoot = StringOf(params, "importroot");
    CVString styleRoot = StringOf(params, "stylerespath");
    CVSize viewSize(0, 0);
    if (const CVBundle* size = params.GetBundle(CVString("viewsize"))) {
        viewSize.cx = size->GetInt(CVString("cx"));
        viewSize.cy = size->GetInt(CVString("cy"));
    }
    const int ndpi = params.GetInt(CVString("ndpi"));
    const float fdpi = params.GetFloat(CVString("fdpi"));
    // Above 180 dpi the engine gets density 2 and the style a scale of fdpi / 252; otherwise
    // density 1 and fdpi / 160. An fdpi of 320 gives about 1.27, an fdpi of 160 gives 1.0.
    const bool dense = ndpi > 180;
    // Without a data engine, Init answers 0 before anything else, setting the mode included.
    if (m_pDataEngine == nullptr) return 0;
    const int result = m_pDataEngine->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, importRoot, viewSize, dense ? 2 : 1,
                                           params.GetInt(CVString("maptmpmax")), params.GetInt(CVString("domtmpmax")),
                                           params.GetInt(CVString("itstmpmax")), params.GetInt(CVString("ssgtmpmax")));
    // A nonzero result from the engine is success.
    if (result != 0) {
        if (m_pStyle != nullptr) {
            // The three steps run in order and stop at the first failure. Both resources are then
            // released, and Init answers 0 without setting the mode.
            if (m_pStyle->InitResPackFile(styleRoot) == 0 || m_pStyle->LoadExtensionRes() == 0 ||
                m_pStyle->LoadMapRes(styleRoot, ndpi, 0, fdpi / (dense ? 252.0f : 160.0f)) == 0) {
                m_pStyle->ReleaseMapRes();
                m_pStyle->ReleaseExtensionRes();
                return 0;
            }
            unsigned char* image = nullptr;
            int length = 0;
            // A default image, when the style has one, is passed to the engine's command handler.
            if (m_pStyle->GetDomDataDefaultImage(image, length) != 0 && image != nullptr) {
                BVDEImageParam param{image, length};
                m_pDataEngine->OnCommand(static_cast<EBVDBAction>(111), &param, nullptr);
            }
        }
        // The table names members through pointers to members, so it can be static. Intervals are
        // in milliseconds: the traffic layers reload on a bound change and every 180000 ms, three
        // minutes.
        static const struct {
            CBaseLayer* CVMapControl::*layer;
            int type;
            unsigned long interval;
        } kUpdates[] = {
            {&CVMapControl::m_pGridLayer, EXTENSION_UPDATA_BOUND | EXTENSION_UPDATA_STILL, 500},
            {&CVMapControl::m_pPoiLayer, EXTENSION_UPDATA_STILL, 500},
            {&CVMapControl::m_pTrafficLayer, EXTENSION_UPDATA_BOUND | EXTENSION_UPDATA_TIMER, 180000},
            {&CVMapControl::m_pTrafficEventLayer, EXTENSION_UPDATA_BOUND | EXTENSION_UPDATA_TIMER, 180000},
            {&CVMapControl::m_pIndoorPoiLayer, EXTENSION_UPDATA_STILL, 600},
            {&CVMapControl::m_pIndoorMapLayer, EXTENSION_UPDATA_BOUND, 0},
            {&CVMapControl::m_pIndoorMarkerLayer, EXTENSION_UPDATA_BOUND, 0},
            {&CVMapControl::m_pStreetLayer, EXTENSION_UPDATA_BOUND, 0},
            {&CVMapControl::m_pStreetGridLayer, EXTENSION_UPDATA_BOUND, 0},
        };
        _tamsu_vi::CVMutexLock list(m_mtxList);
        for (const auto& u : kUpdates) {
            CBaseLayer* layer = this->*u.layer;
            // Layers a failed OnCreate left null are skipped.
            if (layer == nullptr) continue;
            layer->m_pDataEngine = m_pDataEngine;
            layer->m_pStyle = m_pStyle;
            layer->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(u.type), u.interval);
        }
        // The street grid, shown by OnCreate, is hidden here along with the indoor and street
        // layers.
        for (CBaseLayer* hidden :
             {m_pIndoorPoiLayer, m_pIndoorMapLayer, m_pIndoorMarkerLayer, m_pStreetLayer, m_pStreetGridLayer})
            if (hidden != nullptr) hidden->Show(0);
    }
    // Reached on success and on engine failure. The mode starts as normal, so unless it has
    // changed since, this only stops any animation and posts a redraw.
    SetMapControlMode(MAPCONTROL_MODE_NORMAL);
    return result != 0 ? 1 : 0;
}

int CVMapControl::GetNearlyObjID(unsigned int handle, CVPoint& point, CVBundle& out, int flag) {
    _tamsu_vi::_VDPoint map;
    // The screen point becomes a map point first, since the layers hit-test in map units.
    if (ScrPtToGeoPoint(point, map) == 0) return 0;
    CVPoint at(static_cast<long>(map.x), static_cast<long>(map.y));
    // Each lock waits with a timeout of 1000. When either cannot be had, 0 is answered, and a draw
    // lock already held is given back.
    if (m_mtxDraw.Lock(1000) != 1) return 0;
    if (m_mtxList.Lock(1000) != 1) {
        m_mtxDraw.Unlock();
        return 0;
    }
    int answer = 0;
    const int position = FindLayer(handle);
    if (position >= 0) {
        // For one layer, flag is handed on as the distance.
        answer = m_loadList[position]->GetNearlyObjID(out, at, static_cast<unsigned long>(flag));
    } else {
        // Over all layers, only hits with a "dis" key compete, and at equal distance the later one
        // wins. out takes the whole result bundle of that layer, every hit in it, not the single
        // nearest hit.
        uint32_t nearest = 0xFFFFFFFFu;
        for (int i = 0; i < m_loadList.GetSize(); ++i) {
            CVBundle scratch;
            if (m_loadList[i]->GetNearlyObjID(scratch, at, static_cast<unsigned long>(flag)) == 0) continue;
            const CVArray<CVBundle>* hits = scratch.GetBundleArray(CVString("dataset"));
            if (hits == nullptr) continue;
            for (int j = 0; j < hits->GetSize(); ++j) {
                const CVBundle& hit = (*hits)[j];
                if (!hit.ContainsKey(CVString("dis"))) continue;
                const uint32_t dis = static_cast<uint32_t>(hit.GetInt(CVString("dis")));
                if (dis <= nearest) {
                    nearest = dis;
                    out = scratch;
                    answer = 1;
                }
            }
        }
    }
    m_mtxList.Unlock();
    m_mtxDraw.Unlock();
    return answer;
}

EMAPCONTROLMODE CVMapControl::SetMapControlMode(EMAPCONTROLMODE mode) {
    {
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        // Any animation stops, even when the mode does not change.
        m_animation.StopAnimation();
        if (mode != m_eControlMode.load()) {
            m_eControlMode.store(mode);
            UpdateMapControlLimited();
            // The list lock nests inside the load and draw locks, as elsewhere.
            _tamsu_vi::CVMutexLock list(m_mtxList);
            // Hides every layer, remembering which were shown, and drops
            // the base map's data.
            auto hideAll = [this] {
                m_savedShowFlags.RemoveAll();
                for (int i = 0; i < m_loadList.GetSize(); ++i) {
                    CBaseLayer* layer = m_loadList[i];
                    const int32_t shown = layer->m_bShow.load();
                    m_savedShowFlags.Add(shown);
                    if (shown != 0) layer->Show(0);
                    // Grid and POI data are dropped on hiding; the return to normal marks them for
                    // reload.
                    if (layer == m_pGridLayer || layer == m_pPoiLayer) layer->ClearLayer();
                }
            };
            if (mode == MAPCONTROL_MODE_INDOOR) {
                auto* indoorPoi = static_cast<IVIndoorMapPOILayerInterface*>(m_pIndoorPoiLayer);
                CVBundle detail;
                // Without a building detail, the call returns here with the new mode and limits
                // already stored. No layer is hidden, no status saved and no redraw posted.
                if (indoorPoi == nullptr || indoorPoi->GetIndoorDetail(detail) == 0) return mode;
                int32_t left = 0, right = 0, top = 0, bottom = 0;
                // The building's range arrives as doubles and is truncated; a missing range leaves
                // all four values at 0.
                if (const CVBundle* range = detail.GetBundle(CVString("rangerect"))) {
                    left = static_cast<int32_t>(range->GetDouble(CVString("leftpos")));
                    right = static_cast<int32_t>(range->GetDouble(CVString("rightpos")));
                    top = static_cast<int32_t>(range->GetDouble(CVString("toppos")));
                    bottom = static_cast<int32_t>(range->GetDouble(CVString("bottompos")));
                }
                hideAll();
                // Among the hidden layers, those tagged location and compass are shown again.
                for (int i = 0; i < m_loadList.GetSize(); ++i) {
                    const CVString& tag = m_loadList[i]->m_strTag;
                    if (tag.Compare("location") == 0 || tag.Compare("compass") == 0) m_loadList[i]->Show(1);
                }
                {
                    _tamsu_vi::CVMutexLock hold(StatusMutex());
                    m_savedStatus = m_mapStatus;
                    m_bStatusSaved = true;
                    // The view centres on the building at level 21, flat and unrotated. The status
                    // from before is kept for the return to normal.
                    m_mapStatus.centerptx = (static_cast<double>(left) + right) / 2.0;
                    m_mapStatus.centerpty = (static_cast<double>(top) + bottom) / 2.0;
                    m_mapStatus.level = 21;
                    m_mapStatus.overlooking = 0;
                    m_mapStatus.rotation = 0;
                }
                // This must follow UpdateMapControlLimited above, which resets the bounds to the
                // whole world. Minimum Y comes from bottom and maximum from top, so ClampStatus
                // holds the centre inside the building.
                _MOCTO_MAP_MIN_X_.store(left);
                _MOCTO_MAP_MAX_X_.store(right);
                _MOCTO_MAP_MIN_Y_.store(bottom);
                _MOCTO_MAP_MAX_Y_.store(top);
                // Floor 1 is chosen on entry, before the floor layers are shown and told to
                // update.
                short floor = 1;
                indoorPoi->SetIndoorDetail(floor);
                if (m_pIndoorMapLayer != nullptr) {
                    m_pIndoorMapLayer->Show(1);
                    static_cast<IVIndoorMapLayerInterface*>(m_pIndoorMapLayer)->UpdataFloor();
                }
                if (m_pIndoorMarkerLayer != nullptr) {
                    m_pIndoorMarkerLayer->Show(1);
                    static_cast<IVIndoorMapMarkerLayerInterface*>(m_pIndoorMarkerLayer)->UpdataFloor();
                }
            } else if (mode == MAPCONTROL_MODE_STREET) {
                hideAll();
                {
                    _tamsu_vi::CVMutexLock hold(StatusMutex());
                    m_savedStatus = m_mapStatus;
                    m_bStatusSaved = true;
                    // Street view starts at level 18, with overlooking -90 and bfpp 1.
                    m_mapStatus.bfpp = 1;
                    m_mapStatus.level = 18;
                    m_mapStatus.overlooking = -90;
                }
                if (m_pStreetLayer != nullptr) {
                    m_pStreetLayer->Show(1);
                    // Marked dirty so the street layer's next load runs.
                    m_pStreetLayer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
                }
            } else if (mode == MAPCONTROL_MODE_NORMAL) {
                {
                    // Only what an entry saved comes back; an entry that
                    // saved nothing (mode 2 without a building) leaves the
                    // current status, held in the normal map's limits.
                    _tamsu_vi::CVMutexLock hold(StatusMutex());
                    CMapStatus restored = m_bStatusSaved ? m_savedStatus : m_mapStatus;
                    // Only fields such as level, overlooking and rotation come back from the saved
                    // status. The centre, its height and the window stay as they are now, and the
                    // whole is held to the normal limits set above.
                    restored.centerptx = m_mapStatus.centerptx;
                    restored.centerpty = m_mapStatus.centerpty;
                    restored.centerptz = m_mapStatus.centerptz;
                    restored.winRound = m_mapStatus.winRound;
                    ClampStatus(restored);
                    m_mapStatus = restored;
                    m_bStatusSaved = false;
                }
                // Show states come back by position, for as many entries as both lists have.
                for (int i = 0; i < m_loadList.GetSize() && i < m_savedShowFlags.GetSize(); ++i)
                    m_loadList[i]->Show(m_savedShowFlags[i]);
                m_savedShowFlags.RemoveAll();
                // Indoor and street data are dropped, and the grid and POI layers, cleared on
                // entry, are marked for reload.
                for (CBaseLayer* layer : {m_pIndoorMapLayer, m_pIndoorMarkerLayer, m_pStreetLayer})
                    if (layer != nullptr) layer->ClearLayer();
                for (CBaseLayer* layer : {m_pGridLayer, m_pPoiLayer})
                    if (layer != nullptr) layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
            }
            m_bForceRedraw.store(1);
        }
    }
    // Posted on every call, whether or not the mode changed, after the locks are released.
    _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 1, 0);
    // Answers the mode now stored.
    return static_cast<EMAPCONTROLMODE>(m_eControlMode.load());
}

}  // namespace _tamsu_framework
