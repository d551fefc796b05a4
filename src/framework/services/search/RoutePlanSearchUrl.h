// The route-plan search's URL builder: bus ("qt=bus"), car ("qt=car") and
// foot ("qt=walk2") queries of the search server, with start and end written
// as small JSON texts. Request keys: "start" and "end" (route nodes:
// "type" 0, 1 or 2, "uid", "keyword", and "x", "y" for type 1), "strategy",
// "cityid", "st_cityid", "en_cityid", "mapbound", "extparams" and, for
// cars, "itsroute" {"traffic", "tick"}.
#ifndef FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCHURL_H
#define FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCHURL_H

#include "services/search/SearchUrl.h"

namespace _tamsu_framework {

class CRoutePlanSearchUrl : public CSearchUrl {
public:
    // Each writes the whole URL into url and answers 1; 0 (url unchanged)
    // without "start" and "end" or for a node of another type.
    int GetBusUrl(CVString& url, const _tamsu_vi::CVBundle& request);
    int GetCarUrl(CVString& url, const _tamsu_vi::CVBundle& request);
    int GetFootUrl(CVString& url, const _tamsu_vi::CVBundle& request);

    // The node's JSON text: "type", "uid" and the URL-encoded "keyword" when
    // not empty, "xy" for type 1. 0 for a type other than 0, 1 and 2.
    static int GetRPNodeString(CVString& out, const _tamsu_vi::CVBundle& node);

private:
    // "&sn=" start "&en=" end; 0 when a node is missing or of another type.
    static int AppendNodes(CVString& query, const _tamsu_vi::CVBundle& request);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCHURL_H
