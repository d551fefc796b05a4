// The four location sources.
#include "geolocation/GLGPSSources.h"

#include <cmath>
#include <cstring>

#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VTime.h"

namespace navi {

namespace {

// The route demo's shape buffer starts with room for this many points; Init allocates it.
const int kInitialCapacity = 1024;
// Used with kEarthRadius (in metres) to turn the manual demo's metres into degrees.
const double kPi = 3.1415926;
const double kEarthRadius = 6378000.0;

const CGLConfig& ConfigOrDefault(const CGLConfig* config) {
    // This is a function-local static, so a null configuration yields the defaults (demo speeds 1
    // to 100, route period 50 ms) for the whole run.
    static const CGLConfig kDefaults;
    return config != nullptr ? *config : kDefaults;
}

// Speed + delta clamped to the configuration's demo limits.
void ClampSpeed(int& speed, int delta, const CGLConfig& config, int* atMin, int* atMax) {
    int lo = 0, hi = 0;
    // Both flags are written on every call and are 0 unless this call clamped. For example, 95 +
    // 10 with a maximum of 100 gives 100 and atMax 1; 3 - 5 with a minimum of 1 gives 1 and atMin
    // 1.
    speed += delta;
    if (speed > config.m_nMaxDemoSpeed) {
        speed = config.m_nMaxDemoSpeed;
        hi = 1;
    } else if (speed < config.m_nMinDemoSpeed) {
        speed = config.m_nMinDemoSpeed;
        lo = 1;
    }
    if (atMin != nullptr) *atMin = lo;
    if (atMax != nullptr) *atMax = hi;
}

}  // namespace

// The result is truncated to whole seconds, so the manual demo moves in one-second steps.
uint32_t GL_GetNowSecs() { return V_GetTickCountEx() / 1000u; }

void GL_StampLocalTime(_NE_GPS_Pos_t& fix) {
    _tamsu_vi::tagVTime now;
    V_GetLocalTimeEx(&now);
    fix.usYear = static_cast<uint16_t>(now.year);
    fix.ucMonth = static_cast<uint8_t>(now.month);
    fix.ucDay = static_cast<uint8_t>(now.day);
    fix.ucHour = static_cast<uint8_t>(now.hour);
    fix.ucMinute = static_cast<uint8_t>(now.minute);
    fix.ucSecond = static_cast<uint8_t>(now.second);
}

void CGLRealGPS::Init(const CGLConfig* config) {
    m_pConfig = config;
    std::memset(&m_stResult, 0, sizeof m_stResult);
}

int CGLRealGPS::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    // A position update replaces only the fix, and a star update only the satellites.
    // FetchLocationResult hands back the latest of each, repeated until something new arrives.
    m_stResult.stFix = fix;
    m_stResult.nSource = 1;
    return 1;
}

int CGLRealGPS::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    m_stResult.stStar = star;
    m_stResult.nSource = 1;
    return 1;
}

int CGLRealGPS::FetchLocationResult(_NE_GPS_Result_t& out) {
    out = m_stResult;
    return 1;
}

CGLRouteDemoGPS::CGLRouteDemoGPS()
    : m_pRoute(nullptr),
      m_dDriven(0),
      m_nSpeed(kDefaultSpeed),
      m_pConfig(nullptr),
      m_pBuffer(nullptr),
      m_nCapacity(kInitialCapacity) {}

CGLRouteDemoGPS::~CGLRouteDemoGPS() { NFree(m_pBuffer); }

void CGLRouteDemoGPS::Init(const CGLConfig* config) {
    m_pConfig = config;
    // Init restarts the demo at the route's beginning.
    m_dDriven = 0;
    NFree(m_pBuffer);
    m_pBuffer = static_cast<_NE_Pos_t*>(NMalloc(
        static_cast<unsigned int>(m_nCapacity) * static_cast<unsigned int>(sizeof(_NE_Pos_t)), __FILE__, __LINE__));
    if (m_pBuffer == nullptr) CVLog::Log(5, "GeoLocation RouteDemo No Enough Memory!");
}

void CGLRouteDemoGPS::SetRouteDemoParam(CRoute* route, int speed) {
    // This neither resets the distance driven nor clamps speed to the demo limits; only
    // ChangeDemoSpeed clamps.
    m_pRoute = route;
    m_nSpeed = speed;
    if (route != nullptr && route->GetLinkMaxShapePointCnt() > 0) {
        m_nCapacity = static_cast<int>(route->GetLinkMaxShapePointCnt());
    }
}

int CGLRouteDemoGPS::ChangeDemoSpeed(int delta, int* atMin, int* atMax) {
    ClampSpeed(m_nSpeed, delta, ConfigOrDefault(m_pConfig), atMin, atMax);
    return 1;
}

int CGLRouteDemoGPS::GetShapePosByAddDist(double distance, _Route_ShapeID_t& shape, _NE_Pos_t& pos, double& angle) {
    // Answers 3 when there is no route or a level of it is empty or missing.
    if (m_pRoute == nullptr || m_pRoute->GetLegSize() == 0) return 3;
    // The leg, step and link whose span holds distance; the last one of
    // each level when none does.
    int legIdx = m_pRoute->GetLegSize() - 1;
    bool found = false;
    // Every level compares its AddDist plus length with the same distance: with legs at 0 + 5000
    // and 5000 + 3000, a distance of 6000 selects leg 1.
    for (int i = 0; i < m_pRoute->GetLegSize(); ++i) {
        CRouteLeg* leg = (*m_pRoute)[i];
        if (leg != nullptr && leg->GetAddDist() + leg->GetLength() > distance) {
            legIdx = i;
            found = true;
            break;
        }
    }
    CRouteLeg* leg = (*m_pRoute)[legIdx];
    if (leg == nullptr || leg->GetStepSize() == 0) return 3;
    int stepIdx = leg->GetStepSize() - 1;
    bool stepFound = false;
    // A step is searched only when a leg held the distance, and a link only when a step did;
    // otherwise the last one at each level is taken.
    for (int i = 0; found && i < leg->GetStepSize(); ++i) {
        CRouteStep* step = (*leg)[static_cast<unsigned int>(i)];
        if (step != nullptr && step->GetAddDist() + step->GetLength() > distance) {
            stepIdx = i;
            stepFound = true;
            break;
        }
    }
    CRouteStep* step = (*leg)[static_cast<unsigned int>(stepIdx)];
    if (step == nullptr || step->GetLinkCount() == 0) return 3;
    int linkIdx = step->GetLinkCount() - 1;
    bool linkFound = false;
    for (int i = 0; stepFound && i < step->GetLinkCount(); ++i) {
        CRPLink* link = (*step)[static_cast<unsigned int>(i)];
        if (link != nullptr && link->GetAddDist() + link->GetLength() > distance) {
            linkIdx = i;
            linkFound = true;
            break;
        }
    }
    CRPLink* link = (*step)[static_cast<unsigned int>(linkIdx)];
    if (link == nullptr || link->GetShapePointCnt() == 0) return 3;
    const _tamsu_vi::CVArray<_NE_Pos_t>& points = link->GetShapePointTable();
    const int count = points.GetSize();
    // Past the end, this gives the link's last point, heading 0 and answer 6.
    if (!linkFound) {
        pos = points[count - 1];
        angle = 0;
        shape = {legIdx, stepIdx, linkIdx, count - 1, 1};
        return 6;
    }
    // The buffer grows to exactly count points without copying, because it is refilled at once; a
    // failed allocation answers 2.
    if (count > m_nCapacity || m_pBuffer == nullptr) {
        auto* grown = static_cast<_NE_Pos_t*>(NMalloc(
            static_cast<unsigned int>(count) * static_cast<unsigned int>(sizeof(_NE_Pos_t)), __FILE__, __LINE__));
        if (grown == nullptr) return 2;
        NFree(m_pBuffer);
        m_pBuffer = grown;
        m_nCapacity = count;
    }
    for (int i = 0; i < count; ++i) m_pBuffer[i] = points[i];
    int segment = 0;
    double before = 0, inSegment = 0;
    // The position lies distance minus the link's AddDist metres into the link.
    CGeoMath::Geo_GetPointInPolylineByLength(link->GetLength(), m_pBuffer, count, distance - link->GetAddDist(), pos,
                                             segment, before, inSegment);
    angle = 0;
    // The heading looks forward from the segment start to the next point that differs, skipping
    // repeated points. On the last segment it looks back from the last point instead. If all
    // points coincide, it stays 0.
    if (segment < count - 1) {
        for (int i = segment + 1; i < count; ++i) {
            if (m_pBuffer[i].x != m_pBuffer[segment].x || m_pBuffer[i].y != m_pBuffer[segment].y) {
                angle = CGeoMath::Geo_VectorAngle(m_pBuffer[segment], m_pBuffer[i]);
                break;
            }
        }
    } else {
        for (int i = count - 2; i >= 0; --i) {
            if (m_pBuffer[i].x != m_pBuffer[count - 1].x || m_pBuffer[i].y != m_pBuffer[count - 1].y) {
                angle = CGeoMath::Geo_VectorAngle(m_pBuffer[i], m_pBuffer[count - 1]);
                break;
            }
        }
    }
    shape = {legIdx, stepIdx, linkIdx, segment, 0};
    return 1;
}

int CGLRouteDemoGPS::FetchLocationResult(_NE_GPS_Result_t& out) {
    // Without a route, a first step or a speed, nothing moves and out is left as passed.
    if (m_pRoute == nullptr || m_pRoute->GetLegSize() == 0 || (*m_pRoute)[0] == nullptr ||
        (*m_pRoute)[0]->GetStepSize() == 0 || m_nSpeed == 0) {
        return 1;
    }
    // Each call advances speed / 1000 x the route demo period: with the defaults 20 and 50, that
    // is 1.0 per call.
    m_dDriven += static_cast<double>(m_nSpeed) / 1000.0 * ConfigOrDefault(m_pConfig).m_nRouteDemoPeriod;
    _Route_ShapeID_t shape;
    _NE_Pos_t pos = {0, 0};
    double angle = 0;
    const int found = GetShapePosByAddDist(m_dDriven, shape, pos, angle);
    // The result is rebuilt from zero on every call, so no satellite data is carried.
    std::memset(&out, 0, sizeof out);
    out.unChangeKind = 4;
    out.nSource = 2;
    GL_StampLocalTime(out.stFix);
    out.stFix.unTickCount = V_GetTickCount();
    out.stFix.stPos = pos;
    out.stFix.fSpeed = static_cast<float>(m_nSpeed);
    CGeoMath::Geo_RestrictAngle360(angle);
    out.stFix.fAngle = static_cast<float>(angle);
    out.dConfidence = 1.0;
    // Answer 6 (past the end) becomes 4; every other answer becomes 1.
    return found == 6 ? 4 : 1;
}

void CGLNemaDemoGPS::Init(const CGLConfig*) {
    std::memset(&m_stResult, 0, sizeof m_stResult);
    m_clTrack.Init();
}

int CGLNemaDemoGPS::SetNemaDemoParam(const unsigned short* path) {
    m_clTrack.Init();
    return m_clTrack.SetPathFileName(path);
}

int CGLNemaDemoGPS::FetchLocationResult(_NE_GPS_Result_t& out) {
    _GL_GPS_Track_Item_t item;
    int end = 0;
    // At the end of the track, or when a read fails, the last result is handed back again with 2.
    if (m_clTrack.GetRecord(&item, &end, 1) != 1 || end) {
        out = m_stResult;
        return 2;
    }
    m_stResult.nSource = 3;
    if (item.nType == GL_TRACK_ITEM_FIX) {
        // The record's date and tick belong to the track, not to the fix.
        _NE_GPS_Pos_t fix = {};
        // Only position, speed, heading and precisions are taken. The tick stays 0, which IsLose
        // never treats as lost.
        fix.stPos = item.stFix.stPos;
        fix.fSpeed = item.stFix.fSpeed;
        fix.fAngle = item.stFix.fAngle;
        fix.fHPrecision = item.stFix.fHPrecision;
        fix.fVPrecision = item.stFix.fVPrecision;
        m_stResult.stFix = fix;
        m_stResult.bFixed = 1;
    } else if (item.nType == GL_TRACK_ITEM_STATUS) {
        m_stResult.stStar = item.stStar;
    }
    out = m_stResult;
    // The DR type is set only on the copy handed out, not on the kept result.
    out.stFix.nDRType = 2;
    return 1;
}

void CGLManualDemoGPS::Init(const CGLConfig* config) {
    m_pConfig = config;
    std::memset(&m_stResult, 0, sizeof m_stResult);
}

void CGLManualDemoGPS::StampNow() {
    GL_StampLocalTime(m_stResult.stFix);
    m_stResult.stFix.unTickCount = V_GetTickCountEx();
}

void CGLManualDemoGPS::SetInitPos(const _NE_Pos_t& pos) {
    m_stResult.nSource = 4;
    m_stResult.bFixed = 1;
    // Elapsed time counts from now, so the position does not move until the next whole second.
    m_unLastSecs = GL_GetNowSecs();
    m_stResult.stFix.stPos = pos;
    StampNow();
    // Speed and heading are cleared on the fix only; the next update writes m_nSpeed and
    // m_nHeading back.
    m_stResult.stFix.fSpeed = 0;
    m_stResult.stFix.fAngle = 0;
}

int CGLManualDemoGPS::UpdateCurrentLocation() {
    m_stResult.nSource = 4;
    StampNow();
    m_stResult.stFix.fSpeed = static_cast<float>(m_nSpeed);
    m_stResult.stFix.fAngle = static_cast<float>(m_nHeading);
    const uint32_t now = GL_GetNowSecs();
    // Distance is whole elapsed seconds times speed. Calls within the same second move nothing,
    // and no time is lost, because the stored second stays aligned.
    const double d = static_cast<double>(now - m_unLastSecs) * m_nSpeed;
    const double a = m_nHeading * kPi / 180.0;
    _NE_Pos_t& p = m_stResult.stFix.stPos;
    // Metres become degrees on a sphere of kEarthRadius. Heading 0 moves along +y and 90 along +x,
    // with the x step scaled by the cosine of the latitude before y changes. Speed 10 for 2 s at
    // heading 0 adds about 0.00018 degrees to y.
    p.x += d * std::sin(a) * std::cos(p.y * kPi / 180.0) * 180.0 / (kPi * kEarthRadius);
    p.y += d * std::cos(a) * 180.0 / (kPi * kEarthRadius);
    m_unLastSecs = now;
    return 1;
}

int CGLManualDemoGPS::ChangeDemoSpeed(int delta, int* atMin, int* atMax) {
    // Moving to now first means the time already passed is driven at the old speed.
    UpdateCurrentLocation();
    ClampSpeed(m_nSpeed, delta, ConfigOrDefault(m_pConfig), atMin, atMax);
    m_stResult.stFix.fSpeed = static_cast<float>(m_nSpeed);
    return 1;
}

int CGLManualDemoGPS::ChangeDemoAngle(int delta) {
    // The time already passed is driven on the old heading; the new heading is truncated to whole
    // degrees.
    UpdateCurrentLocation();
    double heading = m_nHeading + delta;
    CGeoMath::Geo_RestrictAngle360(heading);
    m_nHeading = static_cast<int>(heading);
    m_stResult.stFix.fAngle = static_cast<float>(m_nHeading);
    return 1;
}

int CGLManualDemoGPS::FetchLocationResult(_NE_GPS_Result_t& out) {
    // Each fetch advances the position to the current second.
    UpdateCurrentLocation();
    out = m_stResult;
    return 1;
}

}  // namespace navi
