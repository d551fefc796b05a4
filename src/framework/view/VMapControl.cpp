// Identity of the GL map control and the map factory.
#include "view/VMapControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "com/gdi/bgl/VBGL.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

std::atomic<int32_t> _MOCTO_MIN_LEVEL_{3};
std::atomic<int32_t> _MOCTO_MAX_LEVEL_{19};
std::atomic<int32_t> _MOCTO_MAP_MIN_X_{-20037508};
std::atomic<int32_t> _MOCTO_MAP_MAX_X_{20037508};
std::atomic<int32_t> _MOCTO_MAP_MIN_Y_{-20037508};
std::atomic<int32_t> _MOCTO_MAP_MAX_Y_{20037508};

std::atomic<int32_t> CVMapControl::m_iMinOverlook{-45};
std::atomic<int32_t> CVMapControl::m_iMaxOverlook{0};
std::atomic<uint32_t> CVMapControl::m_uiSkyOffset{0};
std::atomic<CVMapControl*> CVMapControl::m_pMapControl{nullptr};
CMapStatus CVMapControl::m_mapStatus;
CMapStatus CVMapControl::m_mapRenderStatus;

namespace {

// Guards the class-wide statuses: doubles are torn on the 32-bit target.
_tamsu_vi::CVMutex& StatusMutex() {
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

// Serialises the making and the forgetting of the singleton.
_tamsu_vi::CVMutex& InstanceMutex() {
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

}  // namespace

CVMapControl::CVMapControl() : m_bForceRedraw(0), m_eControlMode(MAPCONTROL_MODE_NORMAL), m_iRefCount(0) {}

CVMapControl::~CVMapControl() = default;

CVMapControl* CVMapControl::GetInstance() {
    _tamsu_vi::CVMutexLock hold(InstanceMutex());
    CVMapControl* control = m_pMapControl.load();
    if (control != nullptr) return control;
    control = _tamsu_vi::VNew<CVMapControl>(1, __FILE__, __LINE__);
    if (control == nullptr) return nullptr;
    m_pMapControl.store(control);
    control->OnCreate();
    return control;
}

VHRESULT CVMapControl::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_MAPCONTROL_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CVMapControl::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CVMapControl::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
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
    return m_mapStatus;
}

void CVMapControl::StoreMapStatus(const CMapStatus& status) {
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    m_mapStatus = status;
}

VHRESULT CVMapControl::OnCreate() { return V_S_OK; }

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
    if (status.rotation > 360.0f) status.rotation -= 360.0f;
    if (status.rotation < 0.0f) status.rotation += 360.0f;
}

void CVMapControl::SetMapStatus(CMapStatus& status, int /*animate*/, unsigned long /*durationMs*/) {
    {
        _tamsu_vi::CVMutexLock hold(StatusMutex());
        if (CMapStatus::IsEqualMapBound(status, m_mapStatus)) return;
        ClampStatus(status);
        m_mapStatus = status;
    }
    m_bForceRedraw.store(1);
}

void CVMapControl::UpdateMapControlLimited() {
    static const struct {
        int32_t minLevel, maxLevel, minOverlook, maxOverlook;
    } kLimits[3] = {{3, 19, -45, 0}, {17, 22, -45, 0}, {18, 20, -180, -75}};
    const int32_t mode = m_eControlMode.load();
    if (mode < MAPCONTROL_MODE_NORMAL || mode > MAPCONTROL_MODE_STREET) return;
    const auto& l = kLimits[mode - 1];
    _MOCTO_MIN_LEVEL_.store(l.minLevel);
    _MOCTO_MAX_LEVEL_.store(l.maxLevel);
    m_iMinOverlook.store(l.minOverlook);
    m_iMaxOverlook.store(l.maxOverlook);
    _MOCTO_MAP_MIN_X_.store(-20037508);
    _MOCTO_MAP_MAX_X_.store(20037508);
    _MOCTO_MAP_MIN_Y_.store(-20037508);
    _MOCTO_MAP_MAX_Y_.store(20037508);
}

float CVMapControl::GetZoomToBound(CVRect bound) {
    const CMapStatus target = GetMapStatus();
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
            const int k = std::max(halvings(bw, (w - 20) / 4), halvings(bh, (h - 20) / 4));
            return static_cast<float>(Clamp(20 - k, _MOCTO_MIN_LEVEL_.load(), _MOCTO_MAX_LEVEL_.load()));
        }
        case MAPCONTROL_MODE_INDOOR: {
            // log2 of a screen of no width or height is not a level.
            if (w <= 0 || h - 20 <= 0) return target.level;
            const double byWidth = 18.0 + std::log2(static_cast<double>(w) / static_cast<double>(bw));
            const double byHeight = 18.0 + std::log2(static_cast<double>(h - 20) / static_cast<double>(bh));
            const int level = static_cast<int>(std::min(byWidth, byHeight));
            return static_cast<float>(Clamp(level, 17, 22));
        }
        case MAPCONTROL_MODE_STREET:
            return static_cast<float>(_MOCTO_MIN_LEVEL_.load());
        default:
            return 20.0f;
    }
}

VHRESULT IVMapbaseFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    if (iid.Compare(VI_MAPCONTROL_IID) == 0) {
        CVMapControl* control = CVMapControl::GetInstance();
        if (control == nullptr) return V_E_NOTIMPL;
        return control->QueryInterface(iid, out);
    }
    // The device-context control is not part of this library yet.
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
    if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(map.x - target.centerptx),
                                       static_cast<int>(map.y - target.centerpty), 0, &sx, &sy) == 0)
        return 0;
    out.x = sx;
    out.y = sy;
    return 1;
}

void CVMapControl::UpdataMapBound() {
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
            const double rise = 1.0 - 1.414 * std::sin((copy.overlooking + 90.0) * 3.14159265358979 / 180.0);
            const double rows = (h / 2.0) * rise;
            sky = rows > 0 ? static_cast<uint32_t>(rows) : 0;
        }
        m_uiSkyOffset.store(sky);
        const CVRect& r = copy.winRound;
        const int32_t top = r.top + static_cast<int32_t>(sky);
        const _tamsu_vi::_VPoint corners[4] = {{r.left, r.bottom}, {r.left, top}, {r.right, r.bottom}, {r.right, top}};
        _tamsu_vi::_VPoint3 world[4];
        _tamsu_vi::_VDPoint3 centre;
        centre.x = copy.centerptx;
        centre.y = copy.centerpty;
        if (_tamsu_vi::CVBGL::Screen2WorldEx(world, corners, 4, centre) == 0) return;
        quad.lb = CVPoint(world[0].x, world[0].y);
        quad.lt = CVPoint(world[1].x, world[1].y);
        quad.rb = CVPoint(world[2].x, world[2].y);
        quad.rt = CVPoint(world[3].x, world[3].y);
    } else if (mode == MAPCONTROL_MODE_STREET) {
        _tamsu_vi::CVBGL::SaveMatrix(offset, w, h, copy.overlooking, copy.rotation, static_cast<float>(units),
                                     copy.bfpp);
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
        _tamsu_vi::CVMutexLock hold(StatusMutex());
        m_mapRenderStatus = copy;
        return;
    }
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    m_mapStatus.mapRound = quad;
    copy.mapRound = quad;
    m_mapRenderStatus = copy;
}

void CVMapControl::DragMap(CVPoint from, CVPoint to, unsigned long speed, unsigned long /*durationMs*/) {
    const int32_t mode = m_eControlMode.load();
    if (speed == 0) {
        if (mode == MAPCONTROL_MODE_NORMAL || mode == MAPCONTROL_MODE_INDOOR) {
            double fx = 0, fy = 0, tx = 0, ty = 0;
            if (_tamsu_vi::CVBGL::Screen2World(from.x, from.y, &fx, &fy) != 0 &&
                _tamsu_vi::CVBGL::Screen2World(to.x, to.y, &tx, &ty) != 0) {
                _tamsu_vi::CVMutexLock hold(StatusMutex());
                m_mapStatus.centerptx += fx - tx;
                m_mapStatus.centerpty += fy - ty;
                ClampStatus(m_mapStatus);
            }
        } else if (mode == MAPCONTROL_MODE_STREET) {
            _tamsu_vi::CVMutexLock hold(StatusMutex());
            const int dx = static_cast<int>(from.x) - static_cast<int>(to.x);
            const int dy = static_cast<int>(from.y) - static_cast<int>(to.y);
            const double pi = 3.14159265358979;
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
                return delta <= 0 ? -degrees : degrees;
            };
            m_mapStatus.rotation = static_cast<float>(m_mapStatus.rotation + turn(dx));
            m_mapStatus.overlooking =
                static_cast<float>(std::max(-180.0, std::min(-75.0, m_mapStatus.overlooking + turn(dy))));
        }
    }
    m_bForceRedraw.store(1);
}

}  // namespace _tamsu_framework
