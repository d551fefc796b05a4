// Plain records and enumerations that cross between the navigation engine and
// the application bridge: positions, route nodes, the creation configuration
// with the external callback, the route summary, the vehicle state, the
// version record and the guidance status. They hold no pointers the engine
// owns beyond the route summary's item array, are copied whole, and keep the
// layouts of the 32-bit target (pinned below when pointers are 4 bytes).
#ifndef NAVI_UTIL_NAVIENGINEDEFINE_H
#define NAVI_UTIL_NAVIENGINEDEFINE_H

#include <cstddef>
#include <cstdint>

namespace navi {

// A position: x longitude, y latitude, degrees (GCJ-02).
struct _NE_Pos_t {
    double x;
    double y;
};

// A rectangle in degrees: left (minimum x), top (maximum y), right (maximum x),
// bottom (minimum y).
struct _NE_Rect_t {
    double left;
    double top;
    double right;
    double bottom;
};

// A calendar time with milliseconds, as the geolocation fixes carry it.
struct _NE_Time_t {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint32_t millisecond;
};

// One bit per plan mode; the engine keeps one route summary per bit.
enum _NE_RoutePlan_Mode_Enum : int32_t {
    NE_RoutePlan_Mode_Invalid = 0,
    NE_RoutePlan_Mode_1 = 1,
    NE_RoutePlan_Mode_2 = 2,
    NE_RoutePlan_Mode_4 = 4,
    NE_RoutePlan_Mode_8 = 8,
    NE_RoutePlan_Mode_16 = 16,
    NE_RoutePlan_Mode_32 = 32,
};

enum _NE_Locate_Mode_Enum : int32_t {
    NE_Locate_Mode_Invalid = 0,
    NE_Locate_Mode_GPS = 1,
    NE_Locate_Mode_RouteDemo = 2,
    NE_Locate_Mode_NemaDemo = 3,
    NE_Locate_Mode_ManualDemo = 4,
};

enum _NE_NetStatus_Enum : int32_t {
    NE_NetStatus_Invalid = 0,
    NE_NetStatus_1 = 1,
    NE_NetStatus_2 = 2,
    NE_NetStatus_3 = 3,
};

// Carried from the configuration to the guidance unchanged.
enum _NE_Pixel_Format_Enum : int32_t { NE_Pixel_Format_Invalid = 0 };
enum _NE_SoundMode_Enum : int32_t { NE_SoundMode_Invalid = 0 };

// Kinds of the out-messages the external callback announces.
enum _NE_OutMessage_Type_Enum : int32_t {
    NE_OutMessage_Type_Invalid = 0,
    NE_OutMessage_Type_SyncCallResult = 1,
    NE_OutMessage_Type_PlaySound = 2,
    NE_OutMessage_Type_NaviStatusChange = 3,
    NE_OutMessage_Type_MapRefresh = 4,
    NE_OutMessage_Type_GPSChange = 5,
    NE_OutMessage_Type_RoutePlanResult = 6,
    NE_OutMessage_Type_CurRoadChange = 7,
    NE_OutMessage_Type_SimpleMap = 8,
    NE_OutMessage_Type_GridMap = 9,
    NE_OutMessage_Type_VectorMap = 10,
    NE_OutMessage_Type_LaneInfo = 11,
    NE_OutMessage_Type_DirectionBoard = 12,
    NE_OutMessage_Type_AssistantIcon = 13,
    NE_OutMessage_Type_RemainInfo = 14,
};

// Manoeuvre kinds of route items, turn icons and prompts.
enum _NE_Maneuver_Kind_Enum : int32_t {
    NE_Maneuver_Kind_Invalid = 0,
    NE_Maneuver_Kind_Front = 1,
    NE_Maneuver_Kind_RightFront = 2,
    NE_Maneuver_Kind_Right = 3,
    NE_Maneuver_Kind_RightBack = 4,
    NE_Maneuver_Kind_Back = 5,
    NE_Maneuver_Kind_LeftBack = 6,
    NE_Maneuver_Kind_Left = 7,
    NE_Maneuver_Kind_LeftFront = 8,
    NE_Maneuver_Kind_Ring = 9,
    NE_Maneuver_Kind_RingOut = 10,
    NE_Maneuver_Kind_LeftSide = 11,
    NE_Maneuver_Kind_RightSide = 12,
    NE_Maneuver_Kind_LeftSideMain = 13,
    NE_Maneuver_Kind_RightSideMain = 14,
    NE_Maneuver_Kind_LeftSideIC = 15,
    NE_Maneuver_Kind_RightSideIC = 16,
    NE_Maneuver_Kind_BranchLeft = 17,
    NE_Maneuver_Kind_BranchRight = 18,
    NE_Maneuver_Kind_BranchCenter = 19,
    NE_Maneuver_Kind_Start = 20,
    NE_Maneuver_Kind_Dest = 21,
    NE_Maneuver_Kind_Via1 = 22,
    NE_Maneuver_Kind_Via2 = 23,
    NE_Maneuver_Kind_Via3 = 24,
    NE_Maneuver_Kind_Via4 = 25,
    NE_Maneuver_Kind_InFerry = 26,
    NE_Maneuver_Kind_OutFerry = 27,
};

enum _NE_Guide_Status_Enum : int32_t {
    NE_Guide_Status_Invalid = 0,
    NE_Guide_Status_NoGuide = 1,
    NE_Guide_Status_RealGuide = 2,
    NE_Guide_Status_DemoGuide = 3,
};

enum _NE_Guide_SubStatus_Enum : int32_t {
    NE_Guide_SubStatus_None = 0,
    NE_Guide_SubStatus_Start = 1,
    NE_Guide_SubStatus_Yaw = 2,
    NE_Guide_SubStatus_ReRouted = 3,
    NE_Guide_SubStatus_Match1 = 4,
    NE_Guide_SubStatus_Match2 = 5,
};

// A start, via or destination point.
struct _NE_RouteNode_t {
    uint32_t unType;       // 1 coordinate point, 2 named place
    uint8_t reserved[36];  // not read or written by the engine
    _NE_Pos_t stPos;       // GCJ-02 longitude, latitude
    uint16_t szName[128];  // place name of a type-2 node
    _NE_Rect_t stBound;    // area of a type-2 node
    int32_t nAreaId;       // city or area id; 0 none
    uint32_t unSkip;       // re-routing keeps destinations whose word is 0
};
static_assert(sizeof(_NE_RouteNode_t) == 352, "route node record is 352 bytes");
static_assert(offsetof(_NE_RouteNode_t, stPos) == 40 && offsetof(_NE_RouteNode_t, stBound) == 312,
              "route node field offsets");

// Called for every out-message with the configuration's user pointer; the
// engine ignores the result.
typedef int (*NE_OutMessage_Callback)(void* user, unsigned int messageId, _NE_OutMessage_Type_Enum type);

// What the caller fills before creating the engine; copied whole.
struct _NE_Config_t {
    uint16_t szConfigFile[256];            // configuration file path
    uint16_t szResPath[256];               // directory of the engine's own files
    char szPhoneInfo[256];                 // device suffix of route requests
    uint32_t unRoadConditionInterval;      // ms; 0 switches the refresh off
    _NE_Pixel_Format_Enum enPixelFormat;   // handed to the guidance
    int32_t nGeoLocationOption;            // handed to geolocation
    _NE_SoundMode_Enum enSoundMode;        // handed to the guidance
    int32_t nVehicleJumpThreshold;         // 1e-5 degree
    NE_OutMessage_Callback pfnOutMessage;  // the external callback
    void* pUserData;                       // its first argument
};
static_assert(sizeof(void*) != 4 || sizeof(_NE_Config_t) == 1308, "configuration record on the 32-bit target");

// One manoeuvre of a route summary.
struct _NE_RouteInfo_Item_t {
    int32_t enManeuverKind;  // _NE_Maneuver_Kind_Enum
    uint16_t szNextRoadName[32];
    uint32_t unLength;  // distance of the manoeuvre, metres
    uint32_t unTime;    // seconds
    double dPtX;
    double dPtY;
    uint32_t unShapePointIdx;
    int32_t nKeyOutLinkAngle;
};
static_assert(sizeof(_NE_RouteInfo_Item_t) == 104, "route item record is 104 bytes");

// Route summary of one plan mode; the items are allocated with NMalloc.
struct _NE_RouteInfo_t {
    uint32_t unLength;
    uint32_t unPassTime;
    uint32_t unItemCount;
    _NE_RouteInfo_Item_t* pItems;
};
static_assert(sizeof(void*) != 4 || sizeof(_NE_RouteInfo_t) == 16, "route summary on the 32-bit target");

// The last vehicle state.
struct _NE_Vehicle_t {
    float fGpsDirection;
    float fGpsSpeed;
    _NE_Pos_t stGpsPos;
    float fVehicleDirection;
    float fVehicleSpeed;
    _NE_Pos_t stVehiclePos;
    uint16_t szCurRoadName[32];
    int32_t nOnRoute;
    uint32_t unAddDist;
};
static_assert(sizeof(_NE_Vehicle_t) == 120, "vehicle record is 120 bytes");

// Engine and map-match configuration versions, NUL-terminated.
struct _Navi_Ver_t {
    char szEngineVer[32];
    char szMMConfigVer[32];
};
static_assert(sizeof(_Navi_Ver_t) == 64, "version record is 64 bytes");

struct _NE_Guide_Status_t {
    int32_t nBrowseStatus;
    int32_t nPause;
    _NE_Guide_Status_Enum enGuideStatus;
    _NE_Guide_SubStatus_Enum enGuideSubStatus;
};
static_assert(sizeof(_NE_Guide_Status_t) == 16, "guidance status record");

// Joint (merging road) kinds of the assistant icons.
enum _NE_Joint_Type_Enum : int32_t { NE_Joint_Type_Invalid = 0, NE_Joint_Type_Left = 1, NE_Joint_Type_Right = 2 };

// The simple junction map's drawing: up to 50 points and the exit direction.
struct _NE_CrossShape_t {
    _NE_Pos_t astPoints[50];
    int32_t nPointCnt;  // at most 50
    double dExitDirection;
};
static_assert(sizeof(_NE_CrossShape_t) == 816, "cross shape record");

// One lane of the lane picture: which arrows it shows and which are
// recommended.
struct _NE_LaneInfo_t {
    int32_t bAddLane;
    int32_t bRemoveLane;
    int32_t bNoArrow;
    int32_t bCode1;
    int32_t bCode1Recommended;
    int32_t bCode7;
    int32_t bCode7Recommended;
    int32_t bCode3;
    int32_t bCode3Recommended;
    int32_t bCode5;
    int32_t bCode5Recommended;
};

// The lane picture of a junction.
struct _NE_VehicleLineInfo_t {
    _NE_LaneInfo_t astLanes[8];
    int32_t nLaneCnt;  // at most 8
    int32_t nPictureDist;
    int32_t nRemainDist;
    int32_t nGuideAddDist;
};
static_assert(sizeof(_NE_VehicleLineInfo_t) == 368, "lane record");

// A highway board (exit names and distances); the guidance never fills it,
// events carry it zeroed.
struct _NE_HighwayBoardInfo_t {
    int32_t nBoardCnt;
    uint16_t aszName[3][32];
    int32_t anDist[3];
};

}  // namespace navi

#endif  // NAVI_UTIL_NAVIENGINEDEFINE_H
