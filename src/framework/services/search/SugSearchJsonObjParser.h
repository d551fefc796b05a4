// Turns the suggestion service's answer into the suggestion bundle: each
// "$"-separated suggestion text (city, district, road, POI name, ..., city
// id) is split into the POI name and address shown to the user, chosen by
// where the typed keyword occurs, with the parallel lists "poiname",
// "poiaddr", "cityname", "districtname", "roadname" and "cityid".
#ifndef FRAMEWORK_SERVICES_SEARCH_SUGSEARCHJSONOBJPARSER_H
#define FRAMEWORK_SERVICES_SEARCH_SUGSEARCHJSONOBJPARSER_H

#include "services/search/JsonObjParser.h"

namespace _tamsu_framework {

class CSugSearchJsonObjParser {
public:
    CSugSearchJsonObjParser() = delete;

    // Fills out from the answer; 1 for any JSON object, 0 otherwise.
    static int ParseSuggestRst(cJSON* json, CVBundle& out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SUGSEARCHJSONOBJPARSER_H
