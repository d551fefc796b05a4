// The detail search's URL builder: the POI-detail ("?qt=inf") and bus-line
// ("?qt=bsl") queries of the search server, each stamped with the tick count
// ("&t=") and ended by the phone-information suffix. Extra parameters are
// added as "&" key "=" URL-encoded value, in the bundle's key order.
#ifndef FRAMEWORK_SERVICES_SEARCH_DETAILSEARCHURL_H
#define FRAMEWORK_SERVICES_SEARCH_DETAILSEARCHURL_H

#include "services/search/SearchUrl.h"

namespace _tamsu_framework {

class CDetailSearchUrl : public CSearchUrl {
public:
    // Write the whole URL into url; extra may be null. uid and city id go in
    // as given (unencoded).
    void GetPoiDetailUrl(CVString& url, const CVString& uid, const _tamsu_vi::CVBundle* extra);
    void GetBusLineDetailUrl(CVString& url, const CVString& cityId, const CVString& uid,
                             const _tamsu_vi::CVBundle* extra);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_DETAILSEARCHURL_H
