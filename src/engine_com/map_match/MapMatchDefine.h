// The location result that geolocation hands the engine and the match
// records that map matching makes of it. They are plain values, zeroed to
// mean "none" and copied whole: the engine control posts location results as
// in-message payloads, and match results travel to guidance and back to
// geolocation by value.
#ifndef NAVI_MAP_MATCH_MAPMATCHDEFINE_H
#define NAVI_MAP_MATCH_MAPMATCHDEFINE_H

#include <cstdint>

#include "route_plan/RouteDefine.h"
#include "util/NaviEngineDefine.h"

namespace navi {

// One GPS fix.
struct _NE_GPS_Pos_t {
    uint16_t usYear;
    uint8_t ucMonth, ucDay, ucHour, ucMinute, ucSecond, ucReserved;
    uint32_t unReserved;
    uint32_t unTickCount;
    _NE_Pos_t stPos;  // GCJ-02 degrees
    float fSpeed;     // m/s
    float fAngle;     // degrees clockwise from north; negative unknown
    float fHPrecision;
    float fVPrecision;
    int32_t nDRType;  // 2 receiver, 3 dead reckoning, 4 from the route
    double dShapeStartOffset;
    double dOffsetOnShape;
};
static_assert(sizeof(_NE_GPS_Pos_t) == 72, "GPS fix record");

// The receiver's satellite status, stored as received.
struct _NE_GPS_Star_t {
    uint8_t aucData[208];
};

struct _NE_GPSPrecision_t {
    float fHPrecision;
    float fVPrecision;
    float fPPrecision;
};

// One sensor sample: the platform's orientation angles (degrees), the
// acceleration along the device's axes (m/s^2) and the bridge's tick count.
struct _NE_Sensor_Info_t {
    double dAzimuth;
    double dPitch;
    double dRoll;
    double dAccX;
    double dAccY;
    double dAccZ;
    uint32_t unTickCount;
};

// The location result geolocation posts as in-message 7.
struct _NE_GPS_Result_t {
    uint32_t unChangeKind;  // bit 0 status changed, bit 2 fix changed
    int32_t nSource;        // locate mode of the source; 0 none yet
    int32_t bFixed;
    int32_t bDrift;
    int32_t bLose;
    int32_t nDriftType;
    _NE_GPS_Star_t stStar;
    _NE_GPS_Pos_t stFix;
    double dConfidence;
};
static_assert(sizeof(_NE_GPS_Result_t) == 312, "location result fills an in-message payload");

// Where the vehicle matched on the route.
struct _Match_Pos_t {
    uint32_t unTickCount;
    _NE_Pos_t stFixPos;
    float fFixSpeed;
    float fFixAngle;
    int32_t nFixKind;  // the fix's DR type
    _NE_Pos_t stProjPos;
    float fMatchSpeed;
    float fMatchAngle;
    _Route_ShapeID_t stShapeID;
    int32_t nTotalShapeIdx;
    uint16_t szRoadName[32];
    uint32_t unAddDist;
    double dShapeStartOffset;
    double dOffsetOnShape;
    float fMinDist;
    float fGpsAngleDiff;
    double dWeight;
    int32_t bExistNearstCross;
    int32_t bNearstCrossForward;
    double dMinDistToCross;
    _Route_LinkID_t stNearstCrossLinkID;
    int32_t nLinkLevel;
    int32_t nGPSBias;
};

// One match result; zeroed means none.
struct _Match_Result_t {
    int32_t nMatchState;   // 0 none, 1 and 2 off route, 3 on route
    int32_t nArriveState;  // 0, 1 arrival zone, 2 arrived
    uint16_t usYear;
    uint8_t ucMonth, ucDay, ucHour, ucMinute, ucSecond, ucReserved;
    uint32_t unTickCount;
    _Match_Pos_t stMatchPos;
    uint32_t unYawTickCount;
};

}  // namespace navi

#endif  // NAVI_MAP_MATCH_MAPMATCHDEFINE_H
