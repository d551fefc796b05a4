// The map control's eased moves and flings.
#include "view/VAnimation.h"

#include <algorithm>
#include <cmath>

#include "view/VMapClock.h"
#include "view/VMapControl.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kTiny = 1e-7;
// Message 39, wParam 100: the animation ended.
constexpr unsigned int kRedrawMessage = 39;
constexpr unsigned int kAnimationEnded = 100;

}  // namespace

CAnimation::CAnimation() : m_pControl(nullptr), m_uiDuration(0), m_uiStartTick(0), m_bRunning(0) {
    m_lock.Create();
    StopLocked();
}

CAnimation::~CAnimation() { StopAnimation(); }

void CAnimation::InitAnimation(IVMapbaseInterface* control) {
    _tamsu_vi::CVMutexLock hold(m_lock);
    m_pControl = control;
}

double CAnimation::Get(const CMapStatus& s, int component) {
    switch (component) {
        case kX:
            return s.centerptx;
        case kY:
            return s.centerpty;
        case kLevel:
            return s.level;
        case kRotation:
            return s.rotation;
        default:
            return s.overlooking;
    }
}

void CAnimation::Set(CMapStatus& s, int component, double value) {
    switch (component) {
        case kX:
            s.centerptx = value;
            break;
        case kY:
            s.centerpty = value;
            break;
        case kLevel:
            s.level = static_cast<float>(value);
            break;
        case kRotation:
            s.rotation = static_cast<float>(value);
            break;
        default:
            s.overlooking = static_cast<float>(value);
            break;
    }
}

void CAnimation::StopLocked() {
    m_bRunning = 0;
    std::fill(m_first, m_first + kComponents, 0.0);
    std::fill(m_second, m_second + kComponents, 0.0);
}

void CAnimation::StopAnimation() {
    _tamsu_vi::CVMutexLock hold(m_lock);
    StopLocked();
}

int CAnimation::IsRunning() {
    _tamsu_vi::CVMutexLock hold(m_lock);
    return m_bRunning;
}

void CAnimation::StartAnimation(CMapStatus& from, CMapStatus& to, unsigned long durationMs) {
    IVMapbaseInterface* control = nullptr;
    {
        _tamsu_vi::CVMutexLock hold(m_lock);
        StopLocked();
        control = m_pControl;
    }
    if (control == nullptr) return;
    control->OnResume();
    if (durationMs == 0) {
        control->SetMapStatus(to, 0, 300);
        return;
    }
    const double d = static_cast<double>(std::max<unsigned long>(durationMs, 100));
    CMapStatus start = from;
    CMapStatus target = to;
    // The short way round.
    if (std::fabs(static_cast<double>(target.rotation) - start.rotation) > 180.0) {
        if (target.rotation > 180.0f) {
            target.rotation -= 360.0f;
        } else {
            start.rotation -= 360.0f;
        }
    }
    const double q = d * d / 4.0;
    double first[kComponents] = {};
    double second[kComponents] = {};
    const double dx = target.centerptx - start.centerptx;
    const double dy = target.centerpty - start.centerpty;
    double middle = 0;
    if (std::fabs(dx) > kTiny || std::fabs(dy) > kTiny) {
        first[kX] = dx / q;
        first[kY] = dy / q;
        second[kX] = -first[kX];
        second[kY] = -first[kY];
        // A move of more than three screens zooms out on the way, to the
        // level that shows both ends. The longer axis decides whichever way
        // the move goes: west and south count as much as east and north.
        const double m = std::max(std::fabs(dx), std::fabs(dy));
        const double screen = std::max(start.winRound.Width(), start.winRound.Height());
        if (m >= screen * 3.0 * start.GetZoomUnits()) {
            middle =
                control->GetZoomToBound(CVRect(static_cast<int>(start.centerptx), static_cast<int>(start.centerpty),
                                               static_cast<int>(target.centerptx), static_cast<int>(target.centerpty)));
        }
    }
    const double startLevel = start.level;
    const double targetLevel = target.level;
    if (std::fabs(middle) >= kTiny || startLevel != targetLevel) {
        if (std::fabs(middle) >= kTiny && middle <= targetLevel && middle <= startLevel) {
            // Out to the middle level at half time, back in at the end.
            first[kLevel] = 2.0 * (middle - startLevel) / q;
            second[kLevel] = 2.0 * (first[kLevel] + (targetLevel - middle) / q);
        } else {
            first[kLevel] = (targetLevel - startLevel) / q;
            second[kLevel] = -first[kLevel];
        }
    }
    for (int c : {kRotation, kOverlook}) {
        const double delta = Get(target, c) - Get(start, c);
        if (delta != 0) {
            first[c] = delta / q;
            second[c] = -first[c];
        }
    }
    _tamsu_vi::CVMutexLock hold(m_lock);
    StopLocked();
    m_startStatus = start;
    m_targetStatus = target;
    m_uiDuration = static_cast<uint32_t>(d);
    std::copy(first, first + kComponents, m_first);
    std::copy(second, second + kComponents, m_second);
    m_uiStartTick = VMapGetTickCount();
    m_bRunning = 1;
}

void CAnimation::StartAnimation(CMapStatus& current, _VDPoint p1, _VDPoint p2, unsigned long speed,
                                unsigned long durationMs, EMAPCONTROLMODE mode) {
    IVMapbaseInterface* control = nullptr;
    {
        _tamsu_vi::CVMutexLock hold(m_lock);
        StopLocked();
        control = m_pControl;
    }
    const double ex = p1.x - p2.x;
    const double ey = p1.y - p2.y;
    if (speed == 0 || control == nullptr || (std::fabs(ex) <= kTiny && std::fabs(ey) <= kTiny)) return;
    control->OnResume();
    const double t = static_cast<double>(std::max<unsigned long>(durationMs, 100));
    CMapStatus target = current;
    double second[kComponents] = {};
    const double dist = std::sqrt(ex * ex + ey * ey);
    if (mode != MAPCONTROL_MODE_STREET) {
        // Pixels per second into map units per ms, against the drag.
        const double v = static_cast<double>(speed) * current.GetZoomUnits() / 1000.0;
        second[kX] = -v * (ex / dist) / t;
        second[kY] = -v * (ey / dist) / t;
        target.centerptx += v * (ex / dist) * t / 2.0;
        target.centerpty += v * (ey / dist) * t / 2.0;
    } else {
        if (dist < kTiny) return;
        // Degrees the panorama turns: the way travelled over the sphere's
        // circumference at this level.
        const double theta = (kPi / 2.0) / std::pow(2.0, current.level - 17.0);
        const double circumference = 2.0 * kPi * current.winRound.Width() / (2.0 * std::sin(theta));
        if (!(circumference > 0)) return;
        const double turn = (static_cast<double>(speed) / 1000.0) * t * 0.5 * 360.0 / circumference;
        const double rotation = turn * ex / dist;
        const double overlook = turn * ey / dist;
        second[kRotation] = -2.0 * rotation / (t * t);
        second[kOverlook] = -2.0 * overlook / (t * t);
        target.rotation = static_cast<float>(target.rotation + rotation);
        target.overlooking = static_cast<float>(target.overlooking + overlook);
    }
    _tamsu_vi::CVMutexLock hold(m_lock);
    StopLocked();
    m_startStatus = current;
    m_targetStatus = target;
    std::copy(second, second + kComponents, m_second);
    // Only the second, slowing half runs.
    m_uiStartTick = VMapGetTickCount() - static_cast<uint32_t>(t);
    m_uiDuration = static_cast<uint32_t>(2 * t);
    m_bRunning = 1;
}

void CAnimation::Run(CMapStatus& status) {
    bool ended = false;
    {
        _tamsu_vi::CVMutexLock hold(m_lock);
        if (m_bRunning == 0 || m_pControl == nullptr) return;
        const double t = static_cast<double>(VMapGetTickCount() - m_uiStartTick);
        const double d = m_uiDuration;
        const double h = d / 2.0;
        if (t < h) {
            for (int c = 0; c < kComponents; ++c)
                if (std::fabs(m_first[c]) > kTiny) Set(status, c, Get(m_startStatus, c) + m_first[c] * t * t / 2.0);
        } else if (t < d) {
            const double u = t - h;
            for (int c = 0; c < kComponents; ++c) {
                if (std::fabs(m_second[c]) <= kTiny) continue;
                // The level's way out and back has a second acceleration of
                // its own; its speed at half time is the first half's.
                const double middle = (c == kLevel && m_second[c] != -m_first[c]) ? m_first[c] : m_second[c];
                Set(status, c,
                    Get(m_startStatus, c) + m_first[c] * h * h / 2.0 - middle * h * u + m_second[c] * u * u / 2.0);
            }
        } else {
            // Only what this animation moves lands on its target. A field it
            // leaves alone keeps what was set meanwhile: guidance follows
            // the car with plain sets while a zoom runs, and after frames
            // stopped for a while the old target's centre would throw the
            // view back to where the zoom began.
            for (int c = 0; c < kComponents; ++c)
                if (Get(m_startStatus, c) != Get(m_targetStatus, c) || std::fabs(m_first[c]) > kTiny ||
                    std::fabs(m_second[c]) > kTiny)
                    Set(status, c, Get(m_targetStatus, c));
            StopLocked();
            ended = true;
        }
        if (!ended && (status.centerptx < _MOCTO_MAP_MIN_X_.load() || status.centerptx > _MOCTO_MAP_MAX_X_.load() ||
                       status.centerpty < _MOCTO_MAP_MIN_Y_.load() || status.centerpty > _MOCTO_MAP_MAX_Y_.load())) {
            StopLocked();
            ended = true;
        }
    }
    CVMapControl::ClampStatus(status);
    if (ended) _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, kAnimationEnded, 0);
}

}  // namespace _tamsu_framework
