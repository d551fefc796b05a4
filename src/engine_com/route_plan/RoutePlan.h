// Route planning over HTTP, the text side: the query of one route request
// (path and keys after the server host) and the parser that turns the
// server's JSON answer into a filled route, the road conditions of a route,
// or the candidate places offered when a named start, via point or
// destination was not clear enough.
#ifndef NAVI_ROUTE_PLAN_ROUTEPLAN_H
#define NAVI_ROUTE_PLAN_ROUTEPLAN_H

#include <cstddef>
#include <cstdint>

#include "route_plan/Route.h"
#include "util/NaviAString.h"
#include "util/NaviEngineDefine.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace navi {

// What the engine knows when it asks for a new route after leaving the old
// one; all zero for a first plan.
struct _ReRoute_AssistantInfo_t {
    _NE_Pos_t stCurPos;
    int32_t nSpeed;       // m/s
    int32_t nDirection;   // degrees
    _NE_Pos_t stYawPos1;  // second-to-last shape point of the look-back link
    _NE_Pos_t stYawPos2;  // its last shape point
    double dYawDist;      // metres; -1.0 and -2.0 are markers
};
static_assert(sizeof(_ReRoute_AssistantInfo_t) == 64, "re-route information is 64 bytes");

enum _RP_RoadCondition_Request_Type_Enum : int32_t {
    RP_RoadCondition_Request_Route = 1,              // route without road conditions
    RP_RoadCondition_Request_Refresh = 2,            // road conditions of a known route
    RP_RoadCondition_Request_RouteWithCondition = 3  // route with road conditions
};

// Outcome of one route request, as reported to the engine.
enum _NE_RoutePlan_Result_Enum : int32_t {
    NE_RoutePlan_Result_Success = 0,
    NE_RoutePlan_Result_Empty = 0x01000000,
    NE_RoutePlan_Result_Unusable = 0x10000000,
    NE_RoutePlan_Result_Candidates = 0x20000000,
    NE_RoutePlan_Result_RequestFailed = 0x30000000,
    NE_RoutePlan_Result_RoadCondition = 0x40000000,
    NE_RoutePlan_Result_Cancelled = 0x50000000,
    NE_RoutePlan_Result_NoStructure = -1,
};

// The route-plan server: its host (and port) without "http://".
class CRPConfig {
public:
    CRPConfig();
    char m_szHost[64];
};

// One candidate place.
struct _NE_RoutePlan_WPPOI_t {
    char szUid[32];  // not terminated when 32 long
    uint16_t szName[32];
    uint16_t szAddress[256];
    double dX;                // "lon"
    double dY;                // "lat"
    uint16_t szTelephone[8];  // not terminated when full
    int32_t nFlag;
    int32_t anTypes[16];
    int32_t nAreaId;
};

// One candidate city.
struct _NE_RoutePlan_City_POI_t {
    int32_t nAreaId;
    uint16_t szAreaName[32];
    int32_t nPoiNum;
};

// Entry kinds: 0 start places, 1 to 4 via-point places, 5 end places, 6 start
// cities, 7 to 10 via-point cities, 11 end cities.
struct _NE_RoutePlan_WPPOI_List_t {
    int32_t nKind;
    int32_t nCount;
    _NE_RoutePlan_WPPOI_t* pPOIs;         // NMalloc, or null
    _NE_RoutePlan_City_POI_t* pCityPOIs;  // NMalloc, or null
};
static_assert(sizeof(void*) != 4 || sizeof(_NE_RoutePlan_WPPOI_List_t) == 16, "candidate entry on the 32-bit target");

class CRoutePlan {
public:
    // Appends the path and query of a request for route (which carries the
    // start node and one leg per destination) to out; 1.
    int GenerateURLParam(CRoute& route, CNaviAString& out, int reroute, _ReRoute_AssistantInfo_t info,
                         _RP_RoadCondition_Request_Type_Enum type);

    // Parses one answer. result keeps the code it is handed unless the answer
    // sets one. 1 when a route, road conditions or a candidate list was taken,
    // 2 otherwise. With roadConditionOnly (a refresh of the guided route) only
    // road conditions are taken: an answer with a route shape is unusable.
    // The candidate list (when one is made) belongs to the caller: free it
    // with ReleaseCandidates.
    int ParserRoute(char* text, _NE_RoutePlan_Result_Enum& result, CRoute* route, int* candidateCount,
                    _NE_RoutePlan_WPPOI_List_t** candidates, int roadConditionOnly = 0);

    static void ReleaseCandidates(_NE_RoutePlan_WPPOI_List_t* list, int count);

private:
    int GenerateRouteFromJSON(_tamsu_vi::cJSON* answer, CRoute& route, int roadConditionOnly);
    int ParserRouteObject(_tamsu_vi::cJSON* json, CRoute& route, _NE_RoutePlan_Result_Enum& result);
    int ParserRouteLeg(_tamsu_vi::cJSON* json, int legIdx, int legCount, CRoute& route);
    int ParserRouteStep(_tamsu_vi::cJSON* json, CRouteLeg& leg, CRouteStep& step, uint32_t stepFlags, bool lastStep);
    int ParserRouteGuide(_tamsu_vi::cJSON* json, _Route_GuideInfo_t& guide, int linkCount);
    static void TransformGuideType(int type, _Route_GuideInfo_t& guide);
    int GenerateRoadConditionFromJSON(_tamsu_vi::cJSON* json, CRoute& route);
    [[nodiscard]] bool BuildWayPoints(const char* wps, CRoute& route);
    int GeneratePOIListFromJSON(_tamsu_vi::cJSON* answer, _NE_RoutePlan_Result_Enum& result, int* count,
                                _NE_RoutePlan_WPPOI_List_t** list);

    _tamsu_vi::CVArray<_tamsu_vi::_VDPoint> m_arrShape;  // the route-wide shape of the answer being parsed
};

}  // namespace navi

#endif  // NAVI_ROUTE_PLAN_ROUTEPLAN_H
