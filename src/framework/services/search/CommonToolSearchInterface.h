// The tool sub-search as the search front drives it: reverse geocoding,
// share links of a map view, a POI or a route, a shared POI read back by its
// share id, the long URL of a short link, recommended links and the current
// city of a map view. Made by IVCommonToolSearchFactory through the registry
// (class id "tamsu_map_commontoolsearch_0", interface id
// "tamsu_map_commontoolsearch_control").
#ifndef FRAMEWORK_SERVICES_SEARCH_COMMONTOOLSEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_SEARCH_COMMONTOOLSEARCHINTERFACE_H

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "core/VInterface.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

extern const char kCommonToolSearchClsid[];  // "tamsu_map_commontoolsearch_0"
extern const char kCommonToolSearchIid[];    // "tamsu_map_commontoolsearch_control"

class CCommonToolSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // Takes the tool client and the geocoding client; 1.
    virtual int Init(_tamsu_vi::CVHttpClient* /*tool*/, _tamsu_vi::CVHttpClient* /*geo*/) { return 0; }
    // Forgets both clients and empties the four bundles; 1.
    virtual int UnInit() { return 0; }
    // The bundle of a result type (4, 33, 44, 500, 508, 513), else null.
    virtual _tamsu_vi::CVBundle* GetSearchResult(int /*type*/) { return nullptr; }
    // Cancels the requests of both clients.
    virtual void CancelRequest() {}
    // Fills the bundle of type and posts message 2000; 1 on success. json
    // may be null for 508, which reads the tool client's redirect target.
    virtual int ProcAppSearchResData(int& /*type*/, _tamsu_vi::cJSON* /*json*/, int& /*code*/) { return 0; }
    // Requests: 1 when sent, 0 when the client is missing or the input
    // incomplete (nothing is sent then).
    virtual int ReverseGeocodeSearch(unsigned long& /*counter*/, _tamsu_vi::_VPoint& /*point*/) { return 0; }
    virtual int MapShareUrlSearch(unsigned long& /*counter*/, _tamsu_vi::_VDPoint& /*point*/, int /*level*/) {
        return 0;
    }
    // name and content are replaced by their URL-encoded forms.
    virtual int PoiRGCShareUrlSearch(unsigned long& /*counter*/, _tamsu_vi::_VDPoint& /*point*/, CVString& /*name*/,
                                     CVString& /*content*/) {
        return 0;
    }
    virtual int PoiDetailShareUrlSearch(unsigned long& /*counter*/, CVString& /*uid*/) { return 0; }
    virtual int BusRouteShareUrlSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int CarRouteShareUrlSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int LongUrlSearch(unsigned long& /*counter*/, CVString& /*shortUrl*/) { return 0; }
    virtual int PoiRGCByShortUrlSearch(unsigned long& /*counter*/, CVString& /*shareId*/) { return 0; }
    virtual int RecommandLinkSearch(unsigned long& /*counter*/) { return 0; }
    virtual int CurrentCitySearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }

protected:
    ~CCommonToolSearchInterface() = default;
};

class IVCommonToolSearchFactory {
public:
    // The component pattern's factory (services/VComponent.h).
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_COMMONTOOLSEARCHINTERFACE_H
