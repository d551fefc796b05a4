// Id records and the guide record of the route model. Ids are plain values
// naming a leg, step, link, guide or shape point by index (-1: none); the
// guide record carries one block per guide kind, each present in every record
// and meaningful only when its kind bit is set.
#ifndef NAVI_ROUTE_PLAN_ROUTEDEFINE_H
#define NAVI_ROUTE_PLAN_ROUTEDEFINE_H

#include <cstddef>
#include <cstdint>

#include "util/NaviEngineDefine.h"

namespace navi {

// Distances of the route model are doubles summed from the server's lengths;
// records handed on keep 32-bit metres, so out-of-range values clamp and NaN
// is 0.
inline int32_t RouteMetres(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

// Road class of a link, 0 to 9 (0 highway, 1 fast road); -1 until set.
enum _RP_Link_Level_Enum : int32_t { RP_Link_Level_Invalid = -1, RP_Link_Level_Highway = 0, RP_Link_Level_Fastway = 1 };

// The route answer's turn code of a manoeuvre.
enum _RP_Turn_Kind_Enum : int32_t { RP_Turn_Kind_Invalid = 0 };

struct _Route_LegID_t {
    int32_t nLegIdx;
    int32_t nReserved;
};

struct _Route_StepID_t {
    int32_t nLegIdx;
    int32_t nStepIdx;
    int32_t nReserved;
};

struct _Route_LinkID_t {
    int32_t nLegIdx;
    int32_t nStepIdx;
    int32_t nLinkIdx;
    int32_t bIsLast;  // nonzero for the last link of the route
};

struct _Route_GuideID_t {
    int32_t nLegIdx;
    int32_t nStepIdx;
    int32_t nGuideIdx;
    int32_t bIsLast;  // nonzero for the last guide of the route
};

struct _Route_ShapeID_t {
    int32_t nLegIdx;
    int32_t nStepIdx;
    int32_t nLinkIdx;
    int32_t nShapeIdx;
    int32_t bIsLast;  // nonzero for the last shape point of the route
};

// A traffic section: end index counted in route shape points, status code.
struct _NE_RoadCondition_Item_t {
    int32_t nEndShapeIdx;
    int32_t nStatus;
};

// Guide kinds: the bits of a guide record's kind word.
enum : uint32_t {
    RP_GuideKind_Cross = 1,
    RP_GuideKind_Camera = 2,
    RP_GuideKind_SpeedLimit = 4,
    RP_GuideKind_Joint = 8,
    RP_GuideKind_16 = 16,
    RP_GuideKind_Construction = 32,
    RP_GuideKind_Range = 64,
    RP_GuideKind_AreaChange = 128,
    RP_GuideKind_Sign = 256,
    RP_GuideKind_512 = 512,
    RP_GuideKind_Lane = 1024,
};

struct _Route_Guide_Cross_t {
    int32_t nInLinkIdx;         // link of the step where the manoeuvre starts
    int32_t nManeuverShapeIdx;  // manoeuvre point in the in-link
    uint32_t unCrossAttr;       // bit 0 a turn is given; 256, 512 turn codes 15, 16
    double dCrossLength;        // sum of the virtual links
    _RP_Turn_Kind_Enum enTurnKind;
    int32_t nVIA;
    int32_t nVirtualLinkCnt;
    int32_t nMainSide;  // 0..6
    int32_t nBranchDirection;
    int32_t nRingExitNum;
    int32_t nOutDist;
    int32_t anGridKind[3];
    char aszAreaPrefix[3][32];
    char aszBackground[3][36];
    char aszArrow[3][36];
    int32_t nGridCnt;  // 0..3
    uint16_t szExitName[32];
    uint16_t szDirectionName[32];
};

struct _Route_Guide_Camera_t {
    int32_t nLinkIdx;
    int32_t nShapeIdx;
    int32_t nSubType;  // 1, 4 and 10 are speed cameras
    int32_t nSpeed;
    _NE_Pos_t stPos;
};

struct _Route_Guide_SpeedLimit_t {
    int32_t nLinkIdx;  // first link of the section
    int32_t nShapeIdx;
    int32_t nSpeed;
    int32_t nLinkCnt;
    double dLength;  // summed by Build
};

struct _Route_Guide_Joint_t {
    int32_t nLinkIdx;
    int32_t nSide;  // 0 or 1
};

struct _Route_Guide_Construction_t {
    int32_t nLinkIdx;
    int32_t nShapeIdx;
    _NE_Pos_t stPos;
};

struct _Route_Guide_Range_t {
    int32_t nLinkIdx;  // first link of the range
    int32_t nShapeIdx;
    uint32_t unAttr;  // 0x0100 and 0x8000 are construction kinds
    int32_t nLinkCnt;
    double dLength;  // summed by Build
};

struct _Route_Guide_AreaChange_t {
    int32_t nLinkIdx;
    int32_t nShapeIdx;
    uint16_t szAreaName[32];
};

struct _Route_Guide_Sign_t {
    int32_t nLinkIdx;
    int32_t nShapeIdx;
    int32_t nSubType;
};

struct _Route_Guide_Lane_t {
    int32_t nLinkIdx;
    int32_t nShapeIdx;
    int32_t nLaneCnt;
    uint32_t unArrowHigh;  // four bits a lane, eight lanes a word
    uint32_t unArrowLow;
    int32_t nTurnCode;  // the answer's value plus 1
    uint16_t usAttr;
    int32_t nAddLeft;
    int32_t nAddRight;
};

// The guide record: the kind word, then every block in kind-bit order.
struct _Route_GuideInfo_t {
    uint32_t unKind;
    _Route_Guide_Cross_t stCross;
    _Route_Guide_Camera_t stCamera;
    _Route_Guide_SpeedLimit_t stSpeedLimit;
    _Route_Guide_Joint_t stJoint;
    _Route_Guide_Construction_t stConstruction;
    _Route_Guide_Range_t stRange;
    _Route_Guide_AreaChange_t stAreaChange;
    _Route_Guide_Sign_t stSign;
    uint8_t aucBlock512[128];
    _Route_Guide_Lane_t stLane;
};

}  // namespace navi

#endif  // NAVI_ROUTE_PLAN_ROUTEDEFINE_H
