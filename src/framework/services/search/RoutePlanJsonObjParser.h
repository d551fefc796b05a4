// Turns the search server's route-plan answers into the route bundle of the
// route-plan search: bus routes (result type 14), car routes (20) and foot
// routes (31), with start and end, legs and steps, and for cars the traffic
// along the route and a taxi fare estimate. The route-plan search cleared the
// bundle and set "result_type"; every operation answers 1 or 0. A failed
// route or traffic part leaves its key out and the parse still succeeds.
#ifndef FRAMEWORK_SERVICES_SEARCH_ROUTEPLANJSONOBJPARSER_H
#define FRAMEWORK_SERVICES_SEARCH_ROUTEPLANJSONOBJPARSER_H

#include "services/search/JsonObjParser.h"

namespace _tamsu_framework {

class CRoutePlanJsonObjParser {
public:
    CRoutePlanJsonObjParser() = delete;

    static int ParseBusRouteRst(cJSON* json, CVBundle& out);   // 14
    static int ParseCarRouteRst(cJSON* json, CVBundle& out);   // 20
    static int ParseFootRouteRst(cJSON* json, CVBundle& out);  // 31
    // Car (kind 0) and foot (kind 2); the kind does not change the result.
    static int ParseCarOrFootRouteRst(cJSON* json, CVBundle& out, int kind);

    // Shared readers.
    static int GetRouteCityInfoFromJson(cJSON* city, CVBundle& out);
    // One bus route; hasSubway becomes true when a vehicle of type 1 occurs.
    static int GetBusRouteFromJson(cJSON* route, CVBundle& out, bool& hasSubway);
    static int GetBusRouteStepFromJson(cJSON* step, CVBundle& out, bool& hasSubway);
    static int GetCarorFootRouteFromJson(cJSON* content, CVBundle& out);
    static int GetCarTrafficRouteFromJson(cJSON* content, CVBundle& out);
    static int GetTipPoisFromJson(cJSON* array, _tamsu_vi::CVArray<CVBundle>& list);
    // The taxi fare of content into out; 0 only when content is not an object.
    static int GetTaxiPrice(cJSON* content, CVBundle& out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_ROUTEPLANJSONOBJPARSER_H
