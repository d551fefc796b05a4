// Turns the search server's detail answers into the detail search's result
// bundles: the record of one place (result type 6, read from the answer's
// "content") and the records of bus lines (result type 18, read from the
// whole answer). Answers arrive as cJSON trees of code-page-0 text; each
// operation fills the bundle given (cleared and marked with "result_type" by
// the detail search) and answers 1 or 0. Members of unexpected types are
// skipped; values set before a failing step stay.
#ifndef FRAMEWORK_SERVICES_SEARCH_DETAILJSONOBJPARSER_H
#define FRAMEWORK_SERVICES_SEARCH_DETAILJSONOBJPARSER_H

#include "services/search/JsonObjParser.h"

namespace _tamsu_framework {

class CDetailJsonObjParser {
public:
    CDetailJsonObjParser() = delete;

    // "baseinfo" and "deepdetail" of content; 0 for a null content and for
    // a POI of type 1 or 3 without a "blinfo" array.
    static int ParsePoiDetail(cJSON* content, CVBundle& out);
    // "current_city", "total", "count" and "details"; 1 when the answer has a
    // "result" member and a "content" array.
    static int ParseBusLineDetail(cJSON* json, CVBundle& out);

    // The "ext" record of a POI detail; nothing for a json that is not an object.
    static void GetPoiExtFromJson(cJSON* ext, CVBundle& out);
    // The around entries of array, nested arrays walked in place, appended to out.
    static void GetExtAroundInfo(cJSON* array, _tamsu_vi::CVArray<CVBundle>& out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_DETAILJSONOBJPARSER_H
