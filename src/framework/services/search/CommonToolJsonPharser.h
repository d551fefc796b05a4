// Turns the answers of the small services around search into the tool
// sub-search's bundles: the short URL of a share link, reverse geocoding
// (44), a shared POI (33), the current city (4) and the recommended links
// (513). Answers arrive as cJSON trees of code-page-0 text; each operation
// answers 1 or 0, values set before a failing step stay.
#ifndef FRAMEWORK_SERVICES_SEARCH_COMMONTOOLJSONPHARSER_H
#define FRAMEWORK_SERVICES_SEARCH_COMMONTOOLJSONPHARSER_H

#include "services/search/JsonObjParser.h"

namespace _tamsu_framework {

class CCommonToolJsonPharser {
public:
    CCommonToolJsonPharser() = delete;

    // "url" of an object whose "state" is "success"; 0 otherwise.
    static int ParseShortUrl(cJSON* json, CVString& url);
    // Reverse geocoding: fails on a "result" error other than 0, without a
    // "content" object, an "address", a "point" of "x"/"y" texts or a
    // "surround_poi" array, and on any surrounding POI that lacks a member.
    static int ParseRGCRst(cJSON* json, CVBundle& out);
    // A shared POI: "content" → "point" must read "x|y" with at most 19
    // characters before the "|".
    static int ParsePoiRGCInfo(cJSON* json, CVBundle& out);
    // The current city: fails without a "content" object.
    static int ParseCurrentCityResult(cJSON* json, CVBundle& out);
    // Recommended links: the answer must be an array; elements whose "name",
    // "url" and "summary" are not all strings are skipped.
    static int ParseRecommandLinkResult(cJSON* json, CVBundle& out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_COMMONTOOLJSONPHARSER_H
