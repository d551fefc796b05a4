// Turns the search server's answers to place searches into the result
// bundles the application reads: one parse operation per result type (POI
// list 11, nearby 12, area 21, city query 2, city list 7, route address
// candidates 23, special query 26, district 28, background POI data 510) and
// the record readers they share. Answers arrive as cJSON trees of code-page-0
// text; every operation fills the bundle given (which the place search cleared
// and marked with "result_type") and answers 1 or 0. Values set before a
// failing step stay. Members of unexpected types are skipped.
#ifndef FRAMEWORK_SERVICES_SEARCH_POIJSONOBJPARSER_H
#define FRAMEWORK_SERVICES_SEARCH_POIJSONOBJPARSER_H

#include "services/search/JsonObjParser.h"

namespace _tamsu_framework {

class CPoiJsonObjParser {
public:
    CPoiJsonObjParser() = delete;

    static int ParsePoiListRst(cJSON* json, CVBundle& out);        // 11
    static int ParseCircumSearchRst(cJSON* json, CVBundle& out);   // 12
    static int ParseAreaSearchRst(cJSON* json, CVBundle& out);     // 21
    static int ParseCityQueryRst(cJSON* json, CVBundle& out);      // 2
    static int ParseCityList(cJSON* json, CVBundle& out);          // 7
    static int ParseRouteAddrRst(cJSON* json, CVBundle& out);      // 23
    static int ParseEspecialQueryRst(cJSON* json, CVBundle& out);  // 26
    static int ParseDistrictRst(cJSON* json, CVBundle& out);       // 28
    static int ParsePoiBkgDataRst(cJSON* json, CVBundle& out);     // 510

    // Record readers shared by the parses.
    // The correction record of a "psrs" object; 1 only when "SEResult" is an array.
    static int GetPsrsFromJson(cJSON* psrs, CVBundle& out);
    // The "suggest_query" array; 1 for any array.
    static int GetSuggestQueryFromJson(cJSON* array, CVBundle& out);
    // One POI record; 0 for a node that is not an object.
    static int GetPoiContentFromJson(cJSON* poi, CVBundle& out);
    static int GetAddrContentFromJson(cJSON* addr, CVBundle& out);
    static int GetCityInfoFromJson(cJSON* city, CVBundle& out);
    // The city records of the object elements of array into list; 1 when any.
    static int GetCityInfoArrayFromJson(cJSON* array, _tamsu_vi::CVArray<CVBundle>& list);
    // The route address points of array into list; 1 when any.
    static int GetRPAddrListFromJson(cJSON* array, _tamsu_vi::CVArray<CVBundle>& list);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_POIJSONOBJPARSER_H
