// The navigation map facade.
#include "view/VNaviMapControl.h"

#include <cmath>
#include <cstdlib>

#include "com/gdi/bgl/VBGL.h"
#include "com/util/spatial/SpatialUtil.h"
#include "view/VMapControl.h"
#include "vos/VMem.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

// The process-wide facade pointer. GetInstance sets it while holding the instance mutex, and the
// last Release clears it while holding the same mutex.
std::atomic<CVNaviMapControl*> CVNaviMapControl::m_gpNaviMapControl{nullptr};

namespace {

// Serialises the making and the forgetting of the singleton.
_tamsu_vi::CVMutex& InstanceMutex() {
    // This is made once, on the first call, by a function-local static initialiser, and Create
    // runs before anyone can lock it. It is held by pointer and is not destroyed by any code shown
    // here.
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

// The animation time in milliseconds that Apply, SetScreenSize and SetMapStatus pass to the map
// together with mode 0.
constexpr unsigned long kApplyMs = 300;

// How often size must be halved to be at most limit; a size that reaches 0
// stops the count (a limit below 0 would never be met).
int Halvings(long size, long limit) {
    int count = 0;
    // For example, size 1000 and limit 200 go 500, 250, 125, giving 3. With a negative limit, 10
    // goes 5, 2, 1, 0 and stops at 0, giving 4.
    while (size > limit && size > 0) {
        size /= 2;
        ++count;
    }
    return count;
}

}  // namespace

CVNaviMapControl* CVNaviMapControl::GetInstance() {
    // The check and the creation happen under one lock, so two threads calling at once get the
    // same object. A new facade starts at count 0, so it is unowned until QueryInterface or AddRef
    // adds a reference.
    _tamsu_vi::CVMutexLock hold(InstanceMutex());
    CVNaviMapControl* facade = m_gpNaviMapControl.load();
    if (facade != nullptr) return facade;
    // A failed allocation stores and returns null, so the next call tries again.
    facade = _tamsu_vi::VNew<CVNaviMapControl>(1, __FILE__, __LINE__);
    m_gpNaviMapControl.store(facade);
    return facade;
}

VHRESULT CVNaviMapControl::QueryInterface(CVString const& iid, void** out) {
    // The object is handed out as itself. The reference is added before *out is written, so a
    // caller that gets V_S_OK already owns one.
    if (out == nullptr || iid.Compare(VI_NAVIMAP_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

// fetch_add returns the old value, so adding 1 gives the new count: 0 becomes 1 and returns 1.
int CVNaviMapControl::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CVNaviMapControl::Release() {
    // fetch_sub returns the old value, so subtracting 1 gives the count after the release. A
    // caller gets the count even when the object is gone.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        {
            _tamsu_vi::CVMutexLock hold(InstanceMutex());
            CVNaviMapControl* self = this;
            // The pointer is cleared only if it still points here, so a facade made later by
            // GetInstance is left in place.
            m_gpNaviMapControl.compare_exchange_strong(self, nullptr);
        }
        // The delete happens after the lock is released. Nothing may touch members after this
        // line, which is why the count is kept in a local.
        _tamsu_vi::VDelete(this);
    }
    return count;
}

VHRESULT IVNaviMapFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_NAVIMAP_IID) != 0) return V_E_NOTIMPL;
    // Every successful call shares the one facade and adds one reference through QueryInterface.
    CVNaviMapControl* facade = CVNaviMapControl::GetInstance();
    if (facade == nullptr) return V_E_NOTIMPL;
    const VHRESULT answer = facade->QueryInterface(iid, out);
    if (answer != V_S_OK) {
        // A facade nobody holds yet; one that others hold is theirs.
        if (facade->AddRef() == 1) facade->Release();
        *out = nullptr;
    }
    return answer;
}

int CVNaviMapControl::Init(IVMapbaseInterface* map) {
    // Any earlier map is simply replaced. Passing null puts every operation back to its no-map
    // answer.
    m_pMap = map;
    return map != nullptr ? 1 : 0;
}

template <typename F>
int CVNaviMapControl::Apply(F change) {
    // The whole status is read, edited by the lambda and written back with mode 0 and kApplyMs.
    // Only the field the lambda sets differs from what the map returned.
    if (m_pMap == nullptr) return 0;
    CMapStatus status = m_pMap->GetMapStatus();
    change(status);
    m_pMap->SetMapStatus(status, 0, kApplyMs);
    return 1;
}

int CVNaviMapControl::MoveTo(CMapStatus& status, unsigned long ms) {
    if (m_pMap == nullptr) return 0;
    // Unlike the setters, this uses mode 1 and the caller's duration.
    m_pMap->SetMapStatus(status, 1, ms);
    return 1;
}

tagQuadrangle CVNaviMapControl::GetMapBound() {
    return m_pMap != nullptr ? m_pMap->GetMapStatus().mapRound : tagQuadrangle();
}

float CVNaviMapControl::GetZoomToBound(CVRect bound) {
    // The empty-bound test runs before the map test, so 18 is returned even without a map.
    if (bound.left == bound.right || bound.top == bound.bottom) return 18;
    if (m_pMap == nullptr) return 0;
    const CMapStatus status = m_pMap->GetMapStatus();
    // labs makes a reversed rectangle give the same width and height.
    const long width = std::labs(static_cast<long>(status.winRound.right) - status.winRound.left);
    const long height = std::labs(static_cast<long>(status.winRound.top) - status.winRound.bottom);
    // For a 1080-pixel-wide screen the limit is (1080-20)/4 = 265. A bound 2000 wide halves to
    // 1000, 500, 250, so k1 is 3. With k2 at 1, the level is 20-3 = 17 before the clamp.
    const int k1 = Halvings(std::labs(static_cast<long>(bound.right) - bound.left), (width - 20) / 4);
    const int k2 = Halvings(std::labs(static_cast<long>(bound.top) - bound.bottom), (height - 20) / 4);
    int level = 20 - (k1 > k2 ? k1 : k2);
    // The limits are read on every call, so a change to them applies on the next call.
    const int low = _MOCTO_MIN_LEVEL_.load();
    const int high = _MOCTO_MAX_LEVEL_.load();
    if (level > high) level = high;
    if (level < low) level = low;
    return static_cast<float>(level);
}

int CVNaviMapControl::SetLevel(float level) {
    // Because the test is !(level < 20), NaN also becomes 20. For example, 25 becomes 20, 2.5
    // becomes 3 and 7.4 is kept.
    if (!(level < 20.0f))
        level = 20.0f;
    else if (level < 3.0f)
        level = 3.0f;
    return Apply([level](CMapStatus& s) { s.level = level; });
}

int CVNaviMapControl::MoveTo(_VPoint point) {
    return Apply([point](CMapStatus& s) {
        s.centerptx = static_cast<double>(point.x);
        s.centerpty = static_cast<double>(point.y);
    });
}

int CVNaviMapControl::SetStyleMode(EMAPSTYLEMODE mode) { return m_pMap != nullptr ? m_pMap->SetStyleMode(mode) : 0; }

EMAPSTYLEMODE CVNaviMapControl::GetStyleMode() {
    return m_pMap != nullptr ? m_pMap->GetStyleMode() : static_cast<EMAPSTYLEMODE>(0);
}

int CVNaviMapControl::ZoomTo(int level) { return SetLevel(static_cast<float>(level)); }

int CVNaviMapControl::SetOverlook(float overlook) {
    // NaN and every non-negative value become 0, so -60 becomes -45 and 10 becomes 0.
    if (!(overlook < 0.0f))
        overlook = 0.0f;
    else if (overlook < -45.0f)
        overlook = -45.0f;
    return Apply([overlook](CMapStatus& s) { s.overlooking = overlook; });
}

int CVNaviMapControl::SetRotate(float rotation, int /*unused*/) {
    // Only one wrap is applied: -30 gives 330, 400 gives 40, and -400 gives -40.
    if (rotation < 0.0f) rotation += 360.0f;
    if (rotation >= 360.0f) rotation -= 360.0f;
    return Apply([rotation](CMapStatus& s) { s.rotation = rotation; });
}

float CVNaviMapControl::GetRotate() { return m_pMap != nullptr ? m_pMap->GetMapStatus().rotation : 0.0f; }

int CVNaviMapControl::GetScaleData(double& scale, int& /*unused*/) {
    if (m_pMap == nullptr) return 0;
    int sx = 0, sy = 0;
    // If any of the three conversions fails, 0 is returned before scale is written.
    if (_tamsu_vi::CVBGL::World2Screen(0, 0, 0, &sx, &sy) == 0) return 0;
    _tamsu_vi::_VDPoint a, b;
    if (m_pMap->ScrPtToGeoPoint(CVPoint(sx, sy), a) == 0) return 0;
    if (m_pMap->ScrPtToGeoPoint(CVPoint(sx + 10, sy), b) == 0) return 0;
    // The distance between two points 10 pixels apart, divided by 10, is the distance per pixel.
    scale = _tamsu_vi::getDistanceByMC(a, b) / 10.0;
    return 1;
}

int CVNaviMapControl::SetScreenSize(CVRect& size) {
    if (m_pMap == nullptr) return 0;
    CMapStatus status = m_pMap->GetMapStatus();
    // Left and bottom are kept and right and top move. For example, left 0 and bottom 0 with a
    // 720x1280 size give right 720 and top 1280.
    status.winRound.right = status.winRound.left + size.Width();
    status.winRound.top = status.winRound.bottom + size.Height();
    // The GL viewport is resized before the new status reaches the map.
    _tamsu_vi::CVBGL::VBGLResize(size.Width(), size.Height(), 2048, 14336, 8192);
    m_pMap->SetMapStatus(status, 0, kApplyMs);
    return 1;
}

CMapStatus CVNaviMapControl::GetMapStatus() { return m_pMap != nullptr ? m_pMap->GetMapStatus() : CMapStatus(); }

int CVNaviMapControl::SetMapStatus(CMapStatus& status) {
    if (m_pMap == nullptr) return 0;
    m_pMap->SetMapStatus(status, 0, kApplyMs);
    return 1;
}

// ---------------------------------------------------------------- layers

int CVNaviMapControl::ShowLayers(unsigned int handle, int show) {
    if (m_pMap == nullptr) return 0;
    m_pMap->ShowLayers(handle, show);
    return 1;
}

int CVNaviMapControl::LayersIsShow(unsigned int handle) { return m_pMap != nullptr ? m_pMap->LayersIsShow(handle) : 0; }

int CVNaviMapControl::SetLayersClickable(unsigned int handle, int clickable) {
    if (m_pMap == nullptr) return 0;
    m_pMap->SetLayersClickable(handle, clickable);
    return 1;
}

int CVNaviMapControl::UpdataLayers(unsigned int handle) {
    if (m_pMap == nullptr) return 0;
    m_pMap->UpdataLayers(handle);
    return 1;
}

int CVNaviMapControl::UpdataBaseLayers() {
    if (m_pMap == nullptr) return 0;
    m_pMap->UpdataBaseLayers();
    return 1;
}

unsigned int CVNaviMapControl::AddLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                        CVString tag) {
    // With no map, the handle has all bits set (the unsigned form of -1). The base interface's
    // default answer is 0 instead.
    return m_pMap != nullptr ? m_pMap->AddLayer(callback, type, intervalMs, tag) : 0xFFFFFFFFu;
}

unsigned int CVNaviMapControl::AddNavigationLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                                  unsigned long intervalMs, CVString tag) {
    return m_pMap != nullptr ? m_pMap->AddNavigationLayer(callback, type, intervalMs, tag) : 0xFFFFFFFFu;
}

int CVNaviMapControl::RemoveLayer(unsigned int handle) { return m_pMap != nullptr ? m_pMap->RemoveLayer(handle) : -1; }

void CVNaviMapControl::ClearLayer(unsigned int handle) {
    if (m_pMap != nullptr) m_pMap->ClearLayer(handle);
}

int CVNaviMapControl::GetLayerPos(unsigned int handle) { return m_pMap != nullptr ? m_pMap->GetLayerPos(handle) : -1; }

unsigned int CVNaviMapControl::InsertLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                             unsigned long intervalMs, CVString tag) {
    return m_pMap != nullptr ? m_pMap->InsertLayerAt(position, callback, type, intervalMs, tag) : 0xFFFFFFFFu;
}

unsigned int CVNaviMapControl::InsertNavigationLayerAt(int position, LayerDataCallback callback,
                                                       EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                                       CVString /*tag*/) {
    return m_pMap != nullptr ? m_pMap->InsertNavigationLayerAt(position, callback, type, intervalMs, CVString())
                             : 0xFFFFFFFFu;
}

void CVNaviMapControl::SetFocus(unsigned int handle, unsigned long objId, int focus, CVBundle& params) {
    if (m_pMap != nullptr) m_pMap->SetFocus(handle, objId, focus, params);
}

void CVNaviMapControl::SetDataUpdataType(unsigned int handle, EEXTENSIONUPDATATYPE type, unsigned long intervalMs) {
    if (m_pMap != nullptr) m_pMap->SetDataUpdataType(handle, type, intervalMs);
}

}  // namespace _tamsu_framework
