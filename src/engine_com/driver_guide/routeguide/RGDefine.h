// Records of route guidance: the guide point (one place on the route where
// guidance has something to say), the filter and configuration of a
// guide-point buffer, the travel-time items a buffer may derive from the
// route, and the journey progress every action writer works from. The
// guide-point builder fills the guide-point record; the director and the
// voice, sign and view writers read it.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGDEFINE_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGDEFINE_H

#include <cstdint>

#include "route_plan/RouteDefine.h"
#include "util/NaviEngineDefine.h"

namespace navi {

class CRoute;

// Guide-point kinds: the bits of a guide point's kind mask.
enum : uint32_t {
    RG_GP_Kind_Branch = 1,
    RG_GP_Kind_Joint = 2,
    RG_GP_Kind_VIA = 4,
    RG_GP_Kind_Construction = 8,
    RG_GP_Kind_RoadNameChange = 16,
    RG_GP_Kind_Lane = 32,
    RG_GP_Kind_TrafficSafety = 64,
    RG_GP_Kind_AreaChange = 128,
};

// Branch sub-kinds.
enum : uint32_t {
    RG_GP_Branch_Plain = 1,
    RG_GP_Branch_Complex = 2,
    RG_GP_Branch_Exit = 8,
    RG_GP_Branch_JCT = 16,
    RG_GP_Branch_SAPAExtra = 32,
    RG_GP_Branch_SAPA = 64,
    RG_GP_Branch_Ring = 128,
    RG_GP_Branch_Entry = 256,
};

// VIA bits.
enum : uint32_t {
    RG_GP_VIA_Start = 1,
    RG_GP_VIA_1 = 2,
    RG_GP_VIA_2 = 4,
    RG_GP_VIA_3 = 8,
    RG_GP_VIA_4 = 16,
    RG_GP_VIA_FerryIn = 32,
    RG_GP_VIA_FerryOut = 64,
    RG_GP_VIA_Dest = 128,
};

// Results of the guide-point buffers and the builder.
enum : int {
    RG_GP_Ret_OK = 1,
    RG_GP_Ret_Fail = 2,
    RG_GP_Ret_InvalidParam = 4,
    RG_GP_Ret_SideDone = 5,     // nothing found and that side of the route is exhausted
    RG_GP_Ret_EdgeDone = 6,     // found at the edge and that side is exhausted
    RG_GP_Ret_Buffered = 7,     // not found yet: one more point was buffered, ask again
    RG_GP_Ret_NoReference = 8,  // the reference point is not in the buffer
    RG_GP_Ret_NoneInWindow = 9,
    RG_GP_Ret_Full = 10,
};

// 0 slides the buffer when full; anything else lets it grow.
enum _RG_GP_RemoveMode_Enum : int32_t { RG_GP_RemoveMode_Slide = 0, RG_GP_RemoveMode_Grow = 1 };

// Which guide points a buffer holds: a kind mask and one sub-kind word per kind.
struct _RG_GP_Kind_t {
    uint32_t unGPKind;
    uint32_t unBranchKind;
    uint32_t unJointKind;
    uint32_t unVIAKind;
    uint32_t unConstructionKind;
    uint32_t unTrafficSafetyKind;
    uint32_t unAreaChangeKind;
};

// Nonzero when the route's guide may give a guide point to this buffer.
typedef int (*RG_GP_IsCorrectPos_Fn)(const CRoute* route, const _Route_GuideID_t& guideId);

struct _RG_GP_Config_t {
    int32_t nCapacity;
    _RG_GP_Kind_t stKind;
    int32_t nReserved1;  // carried for the writers; this engine reads neither
    int32_t nReserved2;
    RG_GP_IsCorrectPos_Fn pfnIsCorrectPos;
};

struct _RG_GP_FetchDist_t {
    int32_t nStartDist;
    int32_t nLength;
};

struct _RG_GP_TravelTimeItem_t {
    int32_t nStartDist;
    int32_t nLength;
    int32_t nTime;  // seconds
    int32_t nSpeed;
};

struct _RG_GP_GridMap_t {
    int32_t nGridKind;
    char szBackground[36];
    char szArrow[36];
};

struct _RG_GP_Branch_t {
    uint32_t unSubKind;
    int32_t bMainBranch;
    int32_t enManeuverKind;    // _NE_Maneuver_Kind_Enum
    int32_t nMainSide;         // 1..6
    int32_t nBranchDirection;  // 1 or 2
    _RG_GP_GridMap_t astGrid[3];
    int32_t nGridCnt;
    int32_t nRingExitNum;
    int32_t nOutDist;
    int32_t bWideSeparatedMain;
    int32_t nOutRoadWidth;  // 2, 4, 6 or 14
    uint16_t szExitName[32];
    uint16_t szDirectionName[32];
};

struct _RG_GP_Joint_t {
    uint32_t unSubKind;
    int32_t nJointType;  // 1 left, 2 right
};

struct _RG_GP_VIA_t {
    uint32_t unVIABits;
    int32_t nVIA;  // the cross guide's value
};

struct _RG_GP_Construction_t {
    uint32_t unSubKind;
    int32_t nLength;
};

// Of n lanes, the lane i counted from the left is bit n - 1 - i of a mask.
struct _RG_GP_LaneEntry_t {
    uint16_t usLaneMask;
    int32_t nGuideCode;
};

struct _RG_GP_Lane_t {
    uint16_t usLaneCnt;
    uint16_t usLeftAddCnt;
    uint16_t usRightAddCnt;
    uint16_t usLeftSubCnt;
    uint16_t usRightSubCnt;
    uint16_t usEntryCnt;
    int32_t nRouteGuideCode;
    _RG_GP_LaneEntry_t astEntry[4];
};

struct _RG_GP_AreaChange_t {
    uint32_t unSubKind;
    uint16_t szAreaName[32];
};

struct _RG_GP_TrafficSafety_t {
    uint32_t unSubKind;
    int32_t nCameraKind;  // 1 speed camera, 2 other
    int32_t nSpeed;
};

struct _RG_GP_Info_t {
    _Route_GuideID_t stGuideID;
    uint32_t unGPKind;
    int32_t nAddDist;
    int32_t nLength;
    _Route_LinkID_t stInLinkID;
    _Route_LinkID_t stOutLinkID;
    int32_t nOutLinkCnt;
    _NE_Pos_t stPos;
    _RG_GP_Branch_t stBranch;
    _RG_GP_Joint_t stJoint;
    _RG_GP_VIA_t stVIA;
    _RG_GP_Construction_t stConstruction;
    _RG_GP_Lane_t stLane;
    _RG_GP_AreaChange_t stAreaChange;
    _RG_GP_TrafficSafety_t stTrafficSafety;
};

// The record handed to every action writer: ten 32-bit words.
struct _RG_JourneyProgress_t {
    int32_t bValid;  // the latest match result lay on the route
    int32_t nVehicleAddDist;
    float fVehicleSpeed;
    _Route_ShapeID_t stMatchShapeID;
    _NE_Guide_Status_Enum enGuideStatus;
    _NE_Guide_SubStatus_Enum enGuideSubStatus;
};
static_assert(sizeof(_RG_JourneyProgress_t) == 40, "ten 32-bit words");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(_RG_GP_Config_t) == 44, "target layout");
#endif

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGDEFINE_H
