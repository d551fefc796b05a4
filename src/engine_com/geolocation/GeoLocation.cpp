/*
 * Builds one location result per fetch from the active locate mode's source. In receiver and
 * track-replay modes each fix first goes through the invalid-fix judge. A valid fix passes
 * through. An invalid one is replaced by a dead-reckoned position snapped to the forecast track,
 * or by projecting the last route match forward along the route, or it is left unfixed.
 * SetRouteMatchResult feeds back each map match: it restarts the reckoner and sets the cross
 * proximity that the invalid branch reads. InvalidJudge refreshes from that match the forecast
 * track that ModifyDRPos snaps to. FinishGPSResult flags changes against the previous result and,
 * when recording is configured, appends the fix to the track in WGS-84.
 */
#include "geolocation/GeoLocation.h"

#include <cmath>
#include <cstring>

#include "util/CoordTransform.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

// Points the snap buffer holds before its first growth.
const int kSnapInitialCapacity = 1024;
const double kPi = 3.1415926;
// Below this a fix's coordinate cannot be a real position in the service area.
const double kMinCoordinate = 0.1;
// The vehicle must move faster than this for reckoning and projection.
const float kMinMovingSpeed = 1.0f;
// Restarts of the reckoner need a fix faster than this.
const float kMinRestartSpeed = 2.0f;
const double kRestartMaxDist = 30.0;
const double kRestartMaxAngleDiff = 30.0;
// Reckoned speeds above this are not believed.
const float kMaxReckonedSpeed = 30.0f;
// Projection never walks slower than this, nor less than kMinProjection.
const double kMinProjectionSpeed = 3.0;
const double kMinProjection = 5.0;
// Within this many ms of a match its own position stands.
const uint32_t kProjectionHoldMs = 500;

template <typename T>
void Zero(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

// A null configuration falls back to one default-constructed configuration shared by every caller.
const CGLConfig& ConfigOrDefault(const CGLConfig* config) {
    static const CGLConfig kDefaults;
    return config != nullptr ? *config : kDefaults;
}

// The bearing of the segment starting at point index (the last segment when
// index is the last point).
double SegmentBearing(const _NE_Pos_t* points, int count, int index) {
    // Fewer than two points give bearing 0. The index is clamped to the range 0 to count - 2; for
    // example, with count 5 and index 4 the bearing uses points 3 and 4.
    if (count < 2) return 0.0;
    if (index >= count - 1) index = count - 2;
    if (index < 0) index = 0;
    return CGeoMath::Geo_VectorAngle(points[index], points[index + 1]);
}

_Route_LinkID_t LinkOf(const _Route_ShapeID_t& shape) {
    // Keeps the leg, step and link indexes of the shape and sets the fourth field to 0.
    return _Route_LinkID_t{shape.nLegIdx, shape.nStepIdx, shape.nLinkIdx, 0};
}

}  // namespace

// If the snap allocation fails, the capacity stays 0 and ModifyDRPos allocates once a forecast
// arrives.
CGeoLocation::CGeoLocation()
    : m_bDRStarted(0),
      m_hReckon(GL_DR_Create()),
      m_pSnap(static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t) * kSnapInitialCapacity, __FILE__, __LINE__))),
      m_nSnapCapacity(0),
      m_nSnapCount(0),
      m_clTrack(0),
      m_pRoute(nullptr),
      m_unLastValidTick(0),
      m_nLocateMode(GL_MODE_GPS),
      m_pConfig(nullptr),
      m_bFarFromCross(1) {
    if (m_pSnap != nullptr) m_nSnapCapacity = kSnapInitialCapacity;
    Zero(m_stLastResult);
    Zero(m_stLastValidResult);
    Zero(m_stLastMatch);
}

CGeoLocation::~CGeoLocation() {
    GL_DR_Release(m_hReckon);
    NFree(m_pSnap);
}

int CGeoLocation::Init(const CGLConfig* config) {
    // The started flag is cleared, so the reckoner waits for the next match that satisfies the
    // first-start rule. The judge is given the reckoner handle and the road network.
    m_bDRStarted = 0;
    m_pConfig = config;
    m_clRealGPS.Init(config);
    m_clRouteDemo.Init(config);
    m_clNemaDemo.Init(config);
    m_clManualDemo.Init(config);
    m_clInvalidJudge.Init(config);
    m_clInvalidJudge.SetDeviceReckon(m_hReckon);
    m_clInvalidJudge.SetRoadNetwork(&m_clRoadNetwork);
    m_clTrack.Init();
    m_unLastValidTick = 0;
    return 1;
}

int CGeoLocation::SetLocateMode(int mode) {
    m_nLocateMode = mode;
    return 1;
}

int CGeoLocation::GetLocateMode(int& mode) const {
    mode = m_nLocateMode;
    return 1;
}

int CGeoLocation::SetInitPos(const _NE_Pos_t& pos) {
    m_clManualDemo.SetInitPos(pos);
    return 1;
}

int CGeoLocation::SetRouteDemoParam(CRoute* route, int speed) {
    // The last match is cleared so that a match from the previous route is never projected or
    // forecast on the new one.
    Zero(m_stLastMatch);
    m_pRoute = route;
    m_clInvalidJudge.SetRoute(route);
    m_clForecast.SetRoute(route);
    m_clRouteDemo.SetRouteDemoParam(route, speed);
    return 1;
}

// Only the two demo modes change speed; any other mode returns 1 and changes nothing.
int CGeoLocation::ChangeDemoSpeed(int delta, int* atMin, int* atMax) {
    if (m_nLocateMode == GL_MODE_ROUTE_DEMO) return m_clRouteDemo.ChangeDemoSpeed(delta, atMin, atMax);
    if (m_nLocateMode == GL_MODE_MANUAL_DEMO) return m_clManualDemo.ChangeDemoSpeed(delta, atMin, atMax);
    return 1;
}

int CGeoLocation::ChangeDemoAngle(int delta) {
    if (m_nLocateMode != GL_MODE_MANUAL_DEMO) return 1;
    return m_clManualDemo.ChangeDemoAngle(delta);
}

int CGeoLocation::SetNemaDemoParam(const unsigned short* path) {
    // The path is ignored outside replay mode, with 1 returned.
    if (m_nLocateMode != GL_MODE_TRACK_REPLAY) return 1;
    return m_clNemaDemo.SetNemaDemoParam(path);
}

int CGeoLocation::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    ::CVLog::Log(4,
                 "CGeoLocation::TriggerGPSPosChange TickCount : %d , Lon : %f , Lat : %f , Speed : %f , HPrecision : "
                 "%f , VPrecision : %f\n",
                 static_cast<int>(fix.unTickCount), fix.stPos.x, fix.stPos.y, fix.fSpeed, fix.fHPrecision,
                 fix.fVPrecision);
    // In receiver mode the fix is restamped with the engine tick. In manual demo mode its position
    // becomes the moved point. Every other mode drops it.
    if (m_nLocateMode == GL_MODE_GPS) {
        // The receiver's own clock is not the engine's: age is judged from
        // the moment the fix arrived.
        _NE_GPS_Pos_t now = fix;
        now.unTickCount = V_GetTickCountEx();
        m_clRealGPS.TriggerGPSPosChange(now);
    } else if (m_nLocateMode == GL_MODE_MANUAL_DEMO) {
        m_clManualDemo.SetInitPos(fix.stPos);
    }
    return 1;
}

int CGeoLocation::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (m_nLocateMode == GL_MODE_GPS) m_clRealGPS.TriggerGPSStarChange(star);
    return 1;
}

int CGeoLocation::TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision) {
    // A reckoner result of 1 stays 1; anything else becomes 2.
    return GL_DR_TriggerGPSPrecisionInfo(m_hReckon, precision) == 1 ? 1 : 2;
}

int CGeoLocation::TriggerGPSNemaInfo(const char* text) {
    return GL_DR_TriggerGPSNemaInfo(m_hReckon, text) == 1 ? 1 : 2;
}

int CGeoLocation::TriggerSensorInfo(const _NE_Sensor_Info_t& sample) {
    return GL_DR_TriggerSensorInfo(m_hReckon, sample) == 1 ? 1 : 2;
}

int CGeoLocation::GetVehiclePos(_NE_GPS_Pos_t& out) const {
    // An unfixed last result gives 0 and leaves out untouched.
    if (m_stLastResult.bFixed == 0) return 0;
    out = m_stLastResult.stFix;
    return 1;
}

int CGeoLocation::SetRecordGPSTrack(int on) { return m_clTrack.SetRecordGPSTrack(on); }

int CGeoLocation::FetchLocationResult(_NE_GPS_Result_t& out) {
    Zero(out);
    int result = 0;
    // Every mode except receiver and replay takes this branch. The two demo modes fill out; any
    // other mode returns 0 with out all zero. The stored result gets no change flags and no track
    // record.
    if (m_nLocateMode == GL_MODE_ROUTE_DEMO || m_nLocateMode == GL_MODE_MANUAL_DEMO ||
        (m_nLocateMode != GL_MODE_GPS && m_nLocateMode != GL_MODE_TRACK_REPLAY)) {
        if (m_nLocateMode == GL_MODE_ROUTE_DEMO) result = m_clRouteDemo.FetchLocationResult(out);
        if (m_nLocateMode == GL_MODE_MANUAL_DEMO) result = m_clManualDemo.FetchLocationResult(out);
        m_stLastResult = out;
        return result;
    }

    _NE_GPS_Result_t candidate;
    Zero(candidate);
    const int sourceResult = m_nLocateMode == GL_MODE_GPS ? m_clRealGPS.FetchLocationResult(candidate)
                                                          : m_clNemaDemo.FetchLocationResult(candidate);
    // A coordinate below 0.1 on either axis, negative ones included, returns 2 with out zero and
    // the last result unchanged.
    if (candidate.stFix.stPos.x < kMinCoordinate || candidate.stFix.stPos.y < kMinCoordinate) {
        ::CVLog::Log(5, "CGeoLocation::FetchLocationResult Invalid GPSResult!!\n");
        return 2;
    }
    ::CVLog::Log(4, "CGeoLocation::FetchLocationResult GPS TickCount : %d\n",
                 static_cast<int>(candidate.stFix.unTickCount));
    int type = 0, driftType = 0, inTunnel = 0;
    const uint32_t now = V_GetTickCountEx();
    // Without a route InvalidJudge returns 0, so every fix counts as valid.
    if (InvalidJudge(candidate.stFix, &type, &driftType, &inTunnel) == 0) {
        m_unLastValidTick = now;
        out = candidate;
        // The stored valid copy keeps the source's own bFixed value; only out is marked fixed.
        m_stLastValidResult = out;
        out.bFixed = 1;
        result = sourceResult;
    } else {
        const CGLConfig& config = ConfigOrDefault(m_pConfig);
        // Only the satellite status and the flags survive; the fix stays zero until reckoning or
        // projection fills it.
        out.stStar = candidate.stStar;
        out.nSource = GL_MODE_GPS;
        out.bDrift = type == CGLGPSInvalidJudge::kDrift ? 1 : 0;
        out.bLose = type == CGLGPSInvalidJudge::kLost ? 1 : 0;
        out.nDriftType = driftType;
        // Engine milliseconds since the last valid fix. After Init the base is 0, so dt is the
        // whole tick count.
        const uint32_t dt = now - m_unLastValidTick;
        ::CVLog::Log(4,
                     "InvalidJudge------------------>InvalidType : %d , DiffTickCnt : %d , CurTickCnt : %d , "
                     "StartTickCnt : %d\n",
                     type, static_cast<int>(dt), static_cast<int>(now), static_cast<int>(m_unLastValidTick));
        const float lastSpeed = m_stLastValidResult.stFix.fSpeed;
        int fixed = 0;
        bool noFixedLine = false;
        // Outside a tunnel, with a cross near ahead, neither reckoning nor projection runs and the
        // result is unfixed.
        if (inTunnel == 0 && m_bFarFromCross == 0) {
            noFixedLine = true;
        } else {
            unsigned int sensorKind = 0;
            // Reckoning is tried only outside a tunnel, within m_nInsMaxTime of the last valid
            // fix, with a sensor present, and with the last valid speed above 1 m/s.
            if (inTunnel == 0 && dt < static_cast<uint32_t>(config.m_nInsMaxTime) && V_ExistSensor(sensorKind) == 1 &&
                lastSpeed > kMinMovingSpeed) {
                result = GetLocationResultByDR(out);
                fixed = result == 1 ? 1 : 0;
            }
            if (fixed == 0) {
                const uint32_t bridged =
                    static_cast<uint32_t>(config.m_nInsMaxTime) + static_cast<uint32_t>(config.m_nAveSpeedMaxTime);
                // In a tunnel the match is always projected. Outside one, projection runs only
                // while dt is below the sum of the two times and the last speed is above 1 m/s;
                // with limits of 10000 and 20000, a gap of 25000 still projects.
                if (inTunnel == 0 && (dt >= bridged || lastSpeed <= kMinMovingSpeed)) {
                    noFixedLine = true;
                } else {
                    out.nSource = GL_MODE_GPS;
                    // The result counts as fixed whatever GPSCalc returns. A walk that finds no
                    // link still leaves a fresh time and tick.
                    GPSCalc(m_stLastMatch.stMatchPos, out.stFix);
                    fixed = 1;
                }
            }
        }
        if (noFixedLine) {
            ::CVLog::Log(4, "CGeoLocation::FetchLocationResult No Fixed Line %d\n", __LINE__);
            fixed = 0;
            // An unfixed result reports the GPS reckoning type.
            out.stFix.nDRType = GL_DR_TYPE_GPS;
        }
        out.bFixed = fixed;
    }
    FinishGPSResult(out);
    return result;
}

void CGeoLocation::FinishGPSResult(_NE_GPS_Result_t& out) {
    // Negative speeds are clamped to 0.
    if (out.stFix.fSpeed < 0) out.stFix.fSpeed = 0;
    const bool statusChanged =
        out.bFixed != m_stLastResult.bFixed || out.bDrift != m_stLastResult.bDrift || out.bLose != m_stLastResult.bLose;
    // Only fixed results compare their fix, byte for byte, so a new tick alone counts as a change.
    const bool fixChanged = out.bFixed != 0 && std::memcmp(&out.stFix, &m_stLastResult.stFix, sizeof(out.stFix)) != 0;
    // Status changes set bit 1 and fix changes set bit 4; both are OR-ed into bits already
    // present.
    if (statusChanged) out.unChangeKind |= 1u;
    if (fixChanged) out.unChangeKind |= 4u;
    out.dConfidence = 1.0;
    // Recording needs the configuration flag and some change. The log line differs for a status
    // change, but the same fix item is recorded either way.
    if (ConfigOrDefault(m_pConfig).m_bRecord != 0 && (statusChanged || fixChanged)) {
        if (statusChanged) {
            ::CVLog::Log(5,
                         "Geolocate GPSStatusChange-------->IsFixed: %d ; IsDrift: %d , IsLose:%d , DriftType: %d, "
                         "TickCnt: %d\n",
                         out.bFixed, out.bDrift, out.bLose, out.nDriftType, static_cast<int>(out.stFix.unTickCount));
        } else {
            ::CVLog::Log(5, "Geolocate GPSPosChange-------->DRType: %d ; Lon: %f , Lat: %f , Speed: %f , TickCnt: %d\n",
                         out.stFix.nDRType, out.stFix.stPos.x, out.stFix.stPos.y, out.stFix.fSpeed,
                         static_cast<int>(out.stFix.unTickCount));
        }
        _GL_GPS_Track_Item_t item;
        Zero(item);
        item.nType = GL_TRACK_ITEM_FIX;
        item.stFix = out.stFix;
        double x = 0, y = 0;
        // Converted back to WGS-84 for the file; if the conversion fails the item keeps the GCJ-02
        // position.
        if (coordtrans("gcj02ll", "wgs84ll", out.stFix.stPos.x, out.stFix.stPos.y, x, y) == 0) {
            item.stFix.stPos.x = x;
            item.stFix.stPos.y = y;
        }
        m_clTrack.AddRecord(&item);
    }
    // Updated only on the receiver path; GetVehiclePos and the next comparison read it.
    m_stLastResult = out;
}

int CGeoLocation::InvalidJudge(const _NE_GPS_Pos_t& fix, int* type, int* driftType, int* inTunnel) {
    // Without a route every fix is valid and the forecast is not refreshed.
    if (m_pRoute == nullptr) return 0;
    const int invalid = m_clInvalidJudge.InvalidTypeJudge(fix, m_stLastMatch, type, driftType, inTunnel);
    const _Route_LinkID_t link = LinkOf(m_stLastMatch.stMatchPos.stShapeID);
    // The forecast restarts from the last match, at the shape's start offset plus the offset on
    // the shape. The offset is truncated and negatives become 0. This happens only when that link
    // is valid on the route.
    if (m_pRoute->RouteLinkIDIsValid(link)) {
        const double offset = m_stLastMatch.stMatchPos.dShapeStartOffset + m_stLastMatch.stMatchPos.dOffsetOnShape;
        m_clForecast.SetStartPos(link, offset > 0 ? static_cast<unsigned int>(offset) : 0u);
        // The array is cleared before the refill, so ModifyDRPos sees only the new forecast.
        m_arrForecast.RemoveAll();
        m_clForecast.GetForecastTrack(kForecastLength, m_arrForecast);
    }
    return invalid;
}

int CGeoLocation::GPSCalc(const _Match_Pos_t& match, _NE_GPS_Pos_t& fix) {
    if (m_pRoute == nullptr) return 0;
    // Time and tick are stamped first, so every return leaves them fresh.
    GL_StampLocalTime(fix);
    const uint32_t now = V_GetTickCountEx();
    fix.unTickCount = now;
    const uint32_t elapsed = now - match.unTickCount;
    // Within 500 ms of the match, its projected position is used as it stands. This still returns
    // 0.
    if (elapsed < kProjectionHoldMs) {
        fix.stPos = match.stProjPos;
        fix.fSpeed = match.fMatchSpeed;
        fix.fAngle = match.fMatchAngle;
        fix.fHPrecision = 0;
        fix.fVPrecision = 0;
        fix.nDRType = GL_DR_TYPE_ROUTE;
        return 0;
    }
    // Speed is floored at 3 m/s and distance at 5 m. For example, a match at 2 m/s with 40 m of
    // offset and 2000 ms elapsed gives 40 + 3 x 2 = 46 m.
    double speed = match.fMatchSpeed;
    if (speed < kMinProjectionSpeed) speed = kMinProjectionSpeed;
    double d = match.dShapeStartOffset + match.dOffsetOnShape + speed * elapsed / 1000.0;
    if (d < kMinProjection) d = kMinProjection;

    const int limit = ConfigOrDefault(m_pConfig).m_nProjLinkLimit;
    _Route_LinkID_t id = LinkOf(match.stShapeID);
    // Walks at most m_nProjLinkLimit links from the match's link. Each link that does not contain
    // the distance subtracts its length from it. The route's last link takes whatever point the
    // lookup gave.
    for (int walked = 0; walked < limit; ++walked) {
        CRPLink* link = nullptr;
        if (m_pRoute->GetLinkByID(id, &link) != 1 || link == nullptr) break;
        const int count = link->GetShapePointCnt();
        // A link with no shape points ends the walk with 0.
        if (count == 0) break;
        const _NE_Pos_t* points = link->GetShapePointTable().GetData();
        _NE_Pos_t pos = points[0];
        int segment = 0;
        double before = 0, inSegment = 0;
        const int inside = CGeoMath::Geo_GetPointInPolylineByLength(link->GetLength(), points, count, d, pos, segment,
                                                                    before, inSegment);
        if (inside == 1 || m_pRoute->RouteLinkIDIsLast(id)) {
            ::CVLog::Log(2, "CGeoLocation::GPSCalc : Find Link\n");
            fix.stPos = pos;
            fix.dShapeStartOffset = before;
            fix.dOffsetOnShape = inSegment;
            fix.fSpeed = match.fMatchSpeed;
            // The heading is the bearing of the segment the point falls in.
            fix.fAngle = static_cast<float>(SegmentBearing(points, count, segment));
            fix.nDRType = GL_DR_TYPE_ROUTE;
            return 1;
        }
        d -= link->GetLength();
        if (d < 0) d = 0;
        ::CVLog::Log(2, "CGeoLocation::GPSCalc : No Find Link\n");
        // When there is no next link the walk ends with 0.
        if (m_pRoute->RouteLinkIDAdd1(id) != 1) break;
    }
    return 0;
}

int CGeoLocation::SetRouteMatchResult(const _Match_Result_t& match) {
    m_clInvalidJudge.SetRouteMatchResult(match);
    m_stLastMatch = match;
    const _Match_Pos_t& mp = match.stMatchPos;
    // A first start needs a positive fix position. A later restart needs match state 3, a distance
    // under 30 and an angle difference under 30. Both need a GPS-type fix faster than 2 m/s; for
    // example, 5 m/s, state 3, distance 12 and angle 8 restart the reckoner.
    const bool firstStart = m_bDRStarted == 0 && mp.stFixPos.x > 0 && mp.stFixPos.y > 0;
    const bool onRouteAgrees =
        match.nMatchState == 3 && mp.fMinDist < kRestartMaxDist && mp.fGpsAngleDiff < kRestartMaxAngleDiff;
    if (mp.fFixSpeed > kMinRestartSpeed && mp.nFixKind == GL_DR_TYPE_GPS && (firstStart || onRouteAgrees)) {
        _GL_DR_Pos_t start;
        Zero(start);
        // State 3 starts from the projected position; other states start from the raw fix.
        start.stPos = match.nMatchState == 3 ? mp.stProjPos : mp.stFixPos;
        start.fAngle = mp.fMatchAngle;
        start.fSpeed = mp.fMatchSpeed;
        ::CVLog::Log(4, "----------------<<<<<<<<<<<<<<<----->GL_DR_ReStart Init Speed : %f\n", start.fSpeed);
        GL_DR_ReStart(m_hReckon, start);
        m_bDRStarted = 1;
    }
    ::CVLog::Log(4,
                 "CGeoLocation::SetRouteMatchResult MatchPos : bExistNearstCross %d , bNearstCrossForward , %d , "
                 "dMinDistToCross %f\n",
                 mp.bExistNearstCross, mp.bNearstCrossForward, mp.dMinDistToCross);
    // A cross ahead within kCrossNearDist clears the flag, which leaves invalid fixes outside a
    // tunnel unfixed.
    m_bFarFromCross =
        (mp.bExistNearstCross != 0 && mp.bNearstCrossForward != 0 && mp.dMinDistToCross <= kCrossNearDist) ? 0 : 1;
    return 1;
}

int CGeoLocation::GetLocationResultByDR(_NE_GPS_Result_t& out) {
    // The source is set before either step that can fail with 2.
    out.nSource = GL_MODE_GPS;
    _GL_DR_Pos_t reckoned;
    Zero(reckoned);
    if (GL_DR_GetReckonPos(m_hReckon, &reckoned) != 1) return 2;
    if (ModifyDRPos(reckoned) != 1) return 2;
    ::CVLog::Log(4, "CGeoLocation::GetLocationResultByDR-------->DRSpeed: %f\n", reckoned.fSpeed);
    out.stFix.stPos = reckoned.stPos;
    out.stFix.fAngle = reckoned.fAngle;
    // Reckoned speed is capped at 30 m/s.
    out.stFix.fSpeed = reckoned.fSpeed > kMaxReckonedSpeed ? kMaxReckonedSpeed : reckoned.fSpeed;
    GL_StampLocalTime(out.stFix);
    out.stFix.unTickCount = V_GetTickCountEx();
    out.stFix.nDRType = GL_DR_TYPE_RECKONED;
    return 1;
}

int CGeoLocation::ModifyDRPos(_GL_DR_Pos_t& pos) {
    const int size = m_arrForecast.GetSize();
    // The snap buffer grows to exactly the forecast size. If the allocation fails it returns 5 and
    // keeps the old buffer.
    if (size > m_nSnapCapacity) {
        _NE_Pos_t* grown = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t) * size, __FILE__, __LINE__));
        if (grown == nullptr) return 5;
        NFree(m_pSnap);
        m_pSnap = grown;
        m_nSnapCapacity = size;
    }
    if (size > 0) std::memcpy(m_pSnap, m_arrForecast.GetData(), sizeof(_NE_Pos_t) * size);
    m_nSnapCount = size;
    // Fewer than two forecast points leave nothing to snap to.
    if (m_nSnapCount < 2) return 2;
    _NE_Pos_t foot = pos.stPos;
    double dist = 0, toFoot = 0, inSegment = 0;
    int segment = 0;
    const int where =
        CGeoMath::Geo_PointToPolylineDist(pos.stPos, m_pSnap, m_nSnapCount, foot, dist, segment, toFoot, inSegment);
    // A nonzero placement result, or a distance at or beyond kSnapMaxDist, rejects the snap.
    if (where != 0 || dist >= kSnapMaxDist) return 2;
    const double angle = SegmentBearing(m_pSnap, m_nSnapCount, segment);
    // Speed is projected onto the segment by the cosine of the heading difference. For example,
    // heading 100 on a 70-degree segment gives 30 degrees, and 20 m/s becomes about 17.3. A
    // heading more than 90 degrees off gives 0.
    const double turn = (pos.fAngle - angle) * kPi / 180.0;
    double speed = pos.fSpeed * std::cos(turn);
    if (speed < 0) speed = 0;
    pos.stPos = foot;
    pos.fAngle = static_cast<float>(angle);
    pos.fSpeed = static_cast<float>(speed);
    return 1;
}

}  // namespace navi
