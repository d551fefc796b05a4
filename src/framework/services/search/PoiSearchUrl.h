// The place search's URL builder: turns request bundles into query URLs of
// the search server (the server address table's endpoint "search") for the
// one-box keyword search, the keyword search in a city ("force"), the
// searches inside a rectangle (map bound and area) and the background POI
// data of a list of points. Every URL ends with the memory cache's
// phone-information suffix, whose last field is "&ctm=" and the time.
//
// Request keys: "keyword" (string, required), "pagenum", "count", "cityid",
// "mapbound" {"level", "ll_x", "ll_y", "ru_x", "ru_y"}, "extparams" (string
// values), "location" {"loc_x", "loc_y"}, "mbr" {"ll_x", "ll_y", "ru_x",
// "ru_y"} and "x_y" (string array). A missing key reads as 0, null or "".
//
// Used by the place sub-search on the caller's thread; one builder per
// sub-search.
#ifndef FRAMEWORK_SERVICES_SEARCH_POISEARCHURL_H
#define FRAMEWORK_SERVICES_SEARCH_POISEARCHURL_H

#include "services/search/SearchUrl.h"

namespace _tamsu_framework {

class CPoiSearchUrl : public CSearchUrl {
public:
    // Each writes the whole URL into url and answers 1, or answers 0 and
    // leaves url as it was when the request is incomplete: no keyword, a
    // negative "count", an empty one-box keyword, no "mbr" (map bound,
    // area), no or an empty "x_y" (background).
    int GetOneSearchUrl(CVString& url, const CVBundle& request);
    int GetForceSearchUrl(CVString& url, const CVBundle& request);
    int GetMapBoundSearchUrl(CVString& url, const CVBundle& request);
    int GetAreaSearchUrl(CVString& url, const CVBundle& request);
    int GetBkgDataUrl(CVString& url, const CVBundle& request);

private:
    int GetBoundSearchUrl(CVString& url, const CVBundle& request, const char* queryType);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_POISEARCHURL_H
