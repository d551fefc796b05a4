/*
 * Implements the navigation manager that sits between the navigation controller and the navigation
 * map control. Init makes the controller and the two map controls through the component server and
 * binds them. AddNaviLayers inserts three hidden layers whose static callbacks pull drawing data
 * from the controller through GetGlobalMan; SwitchRouteStyle and ChangeToFullView decide which
 * layer shows, and UnInit undoes Init. Map operations arrive through PostMessageToEngine, which
 * appends them to a mutex-guarded record that TakeRequests drains, then runs NaviOperateMap on the
 * current manager. The full-view level and centre are cached across calls of the same mode until
 * ResetFullView or a change of mode clears them.
 */
#include "VNaviGlobalMan.h"

#include <cstdint>
#include <mutex>

#include "NaviControl.h"
#include "core/VComServer.h"
#include "view/VMapbaseInterface.h"
#include "view/VNaviMapControl.h"
#include "view/VNavigationLayer.h"
#include "vos/VMem.h"

using _tamsu_framework::CMapStatus;
using _tamsu_framework::CVComServer;
using _tamsu_framework::IVMapbaseInterface;
using _tamsu_framework::IVNaviMapInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// Every callback and PostMessageToEngine read this through GetGlobalMan; nothing in this file
// assigns it.
CVNaviGlobalMan* g_pGlobalMan = nullptr;

namespace {

// Function-local statics are built on first use, so the mutex and the record exist whenever
// PostMessageToEngine runs, and they are shared by every caller whether or not a manager exists.
std::mutex& RequestMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<NaviMapRequest>& Requests() {
    static std::vector<NaviMapRequest> requests;
    return requests;
}

// Detail of the node layer (the junction arrow) starts above this level.
constexpr float kNodeDetailLevel = 17.0f;

// The route layer takes the car position in map units and scales it to its
// geometry (map units x 100) itself, while the route builders write it in
// map units x 100. Handed over as built, the car point was scaled twice and
// the route drawn from a point far outside the map; it goes over as whole
// map units, held inside the int range.
void CarPositionInMapUnits(CVBundle& out) {
    // Only keys present are converted, so a bundle without a car position passes through
    // unchanged. Example: carpos_x 1295123456.0 becomes 12951234.56 and is stored as 12951234,
    // truncated toward zero.
    for (const char* key : {"carpos_x", "carpos_y"}) {
        const CVString k(key);
        if (!out.ContainsKey(k)) continue;
        const double v = out.GetDouble(k) / 100.0;
        // v == v is false only for NaN, which becomes 0; values at or beyond either end of the int
        // range are held at that end instead of overflowing in the cast.
        const int units = !(v == v)            ? 0
                          : v >= 2147483647.0  ? 2147483647
                          : v <= -2147483648.0 ? INT32_MIN
                                               : static_cast<int>(v);
        out.SetInt(k, units);
    }
}

}  // namespace

CVNaviGlobalMan* GetGlobalMan() { return g_pGlobalMan; }

int IsEngineInitOK() { return g_pGlobalMan != nullptr ? 1 : 0; }

CVNaviGlobalMan::CVNaviGlobalMan() = default;

CVNaviGlobalMan::~CVNaviGlobalMan() = default;

void CVNaviGlobalMan::Init(const char* resourceDirectory) {
    // A controller left from an earlier Init is reused rather than replaced, and it is initialised
    // again with the new directory.
    if (m_pNaviControl == nullptr) {
        m_pNaviControl = _tamsu_vi::VNew<CNaviControl>(1, __FILE__, __LINE__);
    }
    if (m_pNaviControl != nullptr) m_pNaviControl->Init(resourceDirectory);
    // Each factory is registered before the ComCreateInstance that creates by its class id.
    CVComServer::ComRegist(CVString(VI_MAPBASE_CLSID), _tamsu_framework::IVMapbaseFactory::CreateInstance);
    CVComServer::ComRegist(CVString(VI_NAVIGATIONLAYER_CLSID), _tamsu_framework::IVNavigationFactory::CreateInstance);
    void* map = nullptr;
    // Any result other than V_S_OK clears the pointer, so a partly written out-parameter is never
    // kept.
    if (CVComServer::ComCreateInstance(CVString(VI_MAPBASE_CLSID), CVString(VI_MAPCONTROL_IID), &map) !=
        _tamsu_framework::V_S_OK)
        map = nullptr;
    CVComServer::ComRegist(CVString(VI_NAVIMAP_CLSID), _tamsu_framework::IVNaviMapFactory::CreateInstance);
    void* navi = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_NAVIMAP_CLSID), CVString(VI_NAVIMAP_IID), &navi) !=
        _tamsu_framework::V_S_OK)
        navi = nullptr;
    m_pMapBase = static_cast<IVMapbaseInterface*>(map);
    m_MapControl = static_cast<IVNaviMapInterface*>(navi);
    // The map control is handed over even when its creation failed and left it null.
    if (m_MapControl != nullptr) m_MapControl->Init(m_pMapBase);
}

void CVNaviGlobalMan::UnInit() {
    // Layers go first, while the navigation map control that removes them still exists;
    // RemoveNaviLayers does nothing once that control is null.
    RemoveNaviLayers();
    if (m_pNaviControl != nullptr) {
        m_pNaviControl->Uninit();
        _tamsu_vi::VDelete(m_pNaviControl);
        m_pNaviControl = nullptr;
    }
    if (m_MapControl != nullptr) {
        m_MapControl->Release();
        m_MapControl = nullptr;
    }
    // The map control made by Init holds a reference of this manager's.
    if (m_pMapBase != nullptr) {
        m_pMapBase->Release();
        m_pMapBase = nullptr;
    }
}

int CVNaviGlobalMan::AddNaviLayers(unsigned int compassLayer) {
    if (m_MapControl == nullptr) return 0;
    // The node layer takes the compass layer's current position, and the route and node-spec
    // layers go in at fixed position 2. All three start hidden; SwitchRouteStyle and
    // ChangeToFullView show them.
    const int pos = m_MapControl->GetLayerPos(compassLayer);
    // All three layers get update type 0 and are reloaded through explicit UpdataLayers calls.
    const _tamsu_framework::EEXTENSIONUPDATATYPE kind = static_cast<_tamsu_framework::EEXTENSIONUPDATATYPE>(0);
    m_NaviNodeLayerID = m_MapControl->InsertLayerAt(pos, GetNaviNodeDataCallback, kind, 0, CVString(""));
    m_MapControl->ShowLayers(m_NaviNodeLayerID, 0);
    m_MapControl->SetLayersClickable(m_NaviNodeLayerID, 0);
    m_NaviRouteLayerID = m_MapControl->InsertNavigationLayerAt(2, GetNaviRouteDataCallback, kind, 0, CVString(""));
    m_MapControl->ShowLayers(m_NaviRouteLayerID, 0);
    m_MapControl->SetLayersClickable(m_NaviRouteLayerID, 0);
    m_NaviNodeSpecLayerID = m_MapControl->InsertLayerAt(2, GetNaviNodeSpecDataCallback, kind, 0, CVString(""));
    m_MapControl->ShowLayers(m_NaviNodeSpecLayerID, 0);
    m_MapControl->SetLayersClickable(m_NaviNodeSpecLayerID, 1);
    return 1;
}

int CVNaviGlobalMan::RemoveNaviLayers() {
    if (m_MapControl == nullptr) return 0;
    // The stored ids are not cleared, so a second call hands the same ids to RemoveLayer again
    // until AddNaviLayers overwrites them.
    for (unsigned int layer : {m_NaviNodeLayerID, m_NaviRouteLayerID, m_NaviNodeSpecLayerID}) {
        m_MapControl->ShowLayers(layer, 0);
        m_MapControl->RemoveLayer(layer);
    }
    return 1;
}

int CVNaviGlobalMan::SwitchRouteStyle(int style) {
    if (m_pNaviControl == nullptr) return 0;
    if (m_MapControl != nullptr) {
        // Example: style 2 shows the route layer and hides node-spec, style 4 does the reverse,
        // and style 0 or 6 leaves both layers as they are but is still stored below.
        const bool route = style == 1 || style == 2;
        const bool spec = style >= 3 && style <= 5;
        if (route) m_pNaviControl->SetEnableSwitchRouteStyle(1);
        if (route || spec) {
            m_MapControl->ShowLayers(m_NaviRouteLayerID, route ? 1 : 0);
            m_MapControl->UpdataLayers(m_NaviRouteLayerID);
            m_MapControl->ShowLayers(m_NaviNodeSpecLayerID, spec ? 1 : 0);
            m_MapControl->UpdataLayers(m_NaviNodeSpecLayerID);
        }
    }
    // Stored even without a navigation map control, since the data callbacks choose their builder
    // from this style.
    m_pNaviControl->SetRouteStyle(style);
    return 1;
}

void CVNaviGlobalMan::ResetFullView() {
    m_fFullViewLevel = -1.0f;
    m_nFullViewCenterX = 0;
    m_nFullViewCenterY = 0;
}

void CVNaviGlobalMan::ChangeToFullView(int mode) {
    if (m_MapControl == nullptr || m_pNaviControl == nullptr) return;
    // The bound comes from GetNaviRouteBoundFullView for the given mode, so a mode different from
    // the last full view drops the cached level and centre.
    if (mode != m_nFullViewMode) ResetFullView();
    CMapStatus status = m_MapControl->GetMapStatus();
    _tamsu_vi::CVRect rect;
    // Without a route bound the map does not move, but the style, node layer and browse status
    // below still switch to the full view.
    if (m_pNaviControl->GetNaviRouteBoundFullView(rect, mode) != 0) {
        if (m_fFullViewLevel == -1.0f) m_fFullViewLevel = m_MapControl->GetZoomToBound(rect);
        if (m_nFullViewCenterX == 0 && m_nFullViewCenterY == 0) {
            // The sum is taken in long long so that two large coordinates do not overflow int.
            // Example: left 100 and right 301 give centre 200.
            m_nFullViewCenterX = static_cast<int>((static_cast<long long>(rect.left) + rect.right) / 2);
            m_nFullViewCenterY = static_cast<int>((static_cast<long long>(rect.top) + rect.bottom) / 2);
        }
        status.centerptx = m_nFullViewCenterX;
        status.centerpty = m_nFullViewCenterY;
        // Half a level below the fitting zoom leaves a margin around the route. Example: a cached
        // level of 15.0 gives 14.5.
        status.level = m_fFullViewLevel - 0.5f;
        status.rotation = 1.0f;
        status.overlooking = 0;
        // Example: a 1080 by 1920 window gives xoffset 154 in mode 4 and yoffset -192 in mode 2;
        // every other mode leaves both offsets at 0.
        status.xoffset = mode == 4 ? status.winRound.Width() / 7 : 0;
        status.yoffset = mode == 2 ? status.winRound.Height() / -10 : 0;
        m_MapControl->MoveTo(status, 500);
    }
    // Style 5 shows the node-spec layer, fed by the whole-route builder, and hides the route
    // layer.
    SwitchRouteStyle(5);
    m_MapControl->ShowLayers(m_NaviNodeLayerID, 1);
    m_MapControl->UpdataLayers(m_NaviNodeLayerID);
    // Browse status 1 keeps operation 8 from rotating the map. The mode is stored for the cache
    // check of the next call.
    m_pNaviControl->SetBrowseStatus(1);
    m_nFullViewMode = mode;
}

void CVNaviGlobalMan::ZoomAnimationTo(int level) {
    if (m_MapControl == nullptr) return;
    CMapStatus status = m_MapControl->GetMapStatus();
    // Only the level changes; the centre, rotation and tilt stay as GetMapStatus gave them.
    status.level = static_cast<float>(level);
    m_MapControl->MoveTo(status, 300);
    m_MapControl->UpdataLayers(m_NaviNodeLayerID);
    m_MapControl->UpdataBaseLayers();
}

int CVNaviGlobalMan::PostMessageToEngine(unsigned int id, unsigned int wParam, int lParam) {
    {
        // The lock covers only the append and is released before NaviOperateMap runs, so
        // TakeRequests never waits on map work.
        std::lock_guard<std::mutex> lock(RequestMutex());
        try {
            Requests().push_back(NaviMapRequest{id, wParam, lParam});
        } catch (...) {
            // A record that cannot grow loses the entry; the map still moves.
        }
    }
    // Requests are recorded even when no manager exists; only the map operation is skipped then.
    CVNaviGlobalMan* man = GetGlobalMan();
    if (man != nullptr) man->NaviOperateMap(id, wParam, lParam);
    return 1;
}

std::vector<NaviMapRequest> CVNaviGlobalMan::TakeRequests() {
    std::lock_guard<std::mutex> lock(RequestMutex());
    std::vector<NaviMapRequest> out;
    // Swapping hands over the whole record in constant time and leaves the shared vector empty.
    out.swap(Requests());
    return out;
}

int CVNaviGlobalMan::NaviOperateMap(unsigned int id, unsigned int operation, long) {
    // Ids other than 7001 and operations above 15 are ignored with 0. lParam is never read.
    if (m_MapControl == nullptr || m_pNaviControl == nullptr || id != kMapOperation || operation > 15) return 0;
    switch (operation) {
        // Operation 3 makes the next full view compute its level and centre again.
        case 3:
            ResetFullView();
            return 0;
        case 4: {
            navi::_NE_RouteNode_t start;
            // Operation 4 centres on the route's start only when both of its coordinates are
            // non-zero, then zooms to the zoom-in level in either case.
            if (m_pNaviControl->GetNaviStartPoint(start) != 0) {
                const int x = static_cast<int>(start.stPos.x);
                const int y = static_cast<int>(start.stPos.y);
                if (x != 0 && y != 0) m_MapControl->MoveTo(_tamsu_vi::_VPoint{x, y});
            }
            ZoomAnimationTo(m_nZoomInLevel);
            return 0;
        }
        // Operation 5 zooms to level 19. Operation 6 zooms to the stored zoom-in level, which is
        // 18 unless SetZoomInLevel changed it.
        case 5:
            ZoomAnimationTo(19);
            return 0;
        case 6:
            ZoomAnimationTo(m_nZoomInLevel);
            return 0;
        // Operation 7 leaves the map alone and is the only one that answers 1.
        case 7:
            return 1;
        case 8: {
            const int s = m_pNaviControl->GetNaviSysStatus();
            _tamsu_vi::CVRect rect;
            // Navigation states 1 and 3 keep the car at the centre with SetMapStatus, so the move
            // is immediate rather than animated; a car point with a zero coordinate leaves the
            // centre where it is.
            if (s == 1 || s == 3) {
                _tamsu_vi::_VPoint car{0, 0};
                m_pNaviControl->GetCarPoint(car);
                if (car.x != 0 && car.y != 0) {
                    CMapStatus status = m_MapControl->GetMapStatus();
                    status.centerptx = car.x;
                    status.centerpty = car.y;
                    m_MapControl->SetMapStatus(status);
                }
            } else if (s == 0 && m_pNaviControl->IsHasRoute() && m_pNaviControl->GetNaviRouteBound(rect) != 0) {
                // A new route while browsing: the flag is consumed; the user's
                // view stays as the user left it.
                m_pNaviControl->SetHasRoute(0);
            }
            // The map follows the route angle only in rotate mode 0 and outside browsing, so a
            // full view keeps its rotation.
            if (m_pNaviControl->GetRotateMode() == 0 && !m_pNaviControl->IsBrowseStatus())
                m_MapControl->SetRotate(m_pNaviControl->GetRotateAngle(), 1);
            m_MapControl->UpdataLayers(m_NaviRouteLayerID);
            m_MapControl->UpdataLayers(m_NaviNodeLayerID);
            return 0;
        }
        case 9: {
            // Only the layer the current style shows is reloaded: node-spec for 4 and 5, the route
            // layer for 2. Styles 1 and 3 reload nothing here.
            const int style = m_pNaviControl->GetRouteStyle();
            if (style == 4 || style == 5) m_MapControl->UpdataLayers(m_NaviNodeSpecLayerID);
            if (style == 2) m_MapControl->UpdataLayers(m_NaviRouteLayerID);
            return 0;
        }
        // Operations 10 to 13 and 15 reload the node layer; 0 to 2 and 14 fall to the default and
        // do nothing.
        case 10:
        case 11:
        case 12:
        case 13:
        case 15:
            m_MapControl->UpdataLayers(m_NaviNodeLayerID);
            return 0;
        default:
            return 0;
    }
}

int CVNaviGlobalMan::GetNaviRouteDataCallback(CVBundle& out, unsigned long a, unsigned long& b) {
    CVNaviGlobalMan* man = GetGlobalMan();
    if (man == nullptr || man->m_pNaviControl == nullptr) return 0;
    int built = 0;
    // Style 1 feeds the plain route and style 2 the traffic-coloured one. Styles 3 to 5 belong to
    // the node-spec callback, and other styles to neither.
    switch (man->m_pNaviControl->GetRouteStyle()) {
        case 1:
            built = man->m_pNaviControl->GetNaviRouteData(out, a, b);
            break;
        case 2:
            built = man->m_pNaviControl->GetNaviITSRouteData(out, a, b);
            break;
        default:
            return 0;
    }
    // The car position is converted only after a successful build.
    if (built != 0) CarPositionInMapUnits(out);
    return built;
}

int CVNaviGlobalMan::GetNaviNodeSpecDataCallback(CVBundle& out, unsigned long a, unsigned long& b) {
    CVNaviGlobalMan* man = GetGlobalMan();
    if (man == nullptr || man->m_pNaviControl == nullptr) return 0;
    switch (man->m_pNaviControl->GetRouteStyle()) {
        case 3:
            return man->m_pNaviControl->GetNaviRouteSpecData(out, a, b);
        case 4:
            return man->m_pNaviControl->GetNaviITSRouteSpecData(out, a, b);
        case 5:
            return man->m_pNaviControl->GetNaviAllViewRouteData(out, a, b);
        default:
            return 0;
    }
}

int CVNaviGlobalMan::GetNaviNodeDataCallback(CVBundle& out, unsigned long a, unsigned long& b) {
    CVNaviGlobalMan* man = GetGlobalMan();
    if (man == nullptr || man->m_pNaviControl == nullptr) return 0;
    int showDetail = 0;
    if (man->m_MapControl != nullptr) {
        const float level = man->m_MapControl->GetMapStatus().level;
        // Example: level 17.5 in style 1 gives detail 1, while level 17.0 or any level in style 2
        // gives 0. Without a navigation map control the detail stays 0, but the builder still
        // runs.
        showDetail = level > kNodeDetailLevel && man->m_pNaviControl->GetRouteStyle() != 2 ? 1 : 0;
    }
    return man->m_pNaviControl->GetNaviNodeData(out, a, b, showDetail);
}
