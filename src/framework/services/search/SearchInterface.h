// The search front as the application's search natives use it: every online
// search (places, routes by bus, car and foot, details, suggestions, reverse
// geocoding, share links, long URLs, recommended links, the current city)
// starts here on the caller's thread and ends later with message 2000, after
// which the caller reads the result bundle of the type posted. Made by
// IVSearchFactory through the registry (class id "tamsu_map_search_0",
// interface id "tamsu_map_search_control").
#ifndef FRAMEWORK_SERVICES_SEARCH_SEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_SEARCH_SEARCHINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

extern const char kSearchClsid[];  // "tamsu_map_search_0"
extern const char kSearchIid[];    // "tamsu_map_search_control"

class CSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // The result bundle of a result type, owned by the front; null for a
    // type no sub-search keeps. The caller reads it between
    // SearchResultDataLock and SearchResultDataUnlock.
    virtual _tamsu_vi::CVBundle* GetSearchResult(int /*type*/) { return nullptr; }
    // Empties the bundle of a place, route or suggestion type; other types
    // are left alone.
    virtual int CleanSearchResult(int /*type*/) { return 0; }
    // Cancels the main and tool requests and forgets what untyped answers
    // were expected to be.
    virtual int CancelRequest() { return 0; }
    // Empties the answer store.
    virtual int CleanDataCache() { return 0; }
    // The result data lock, with a time-out; the lock's result.
    virtual int SearchResultDataLock(unsigned int /*timeoutMs*/) { return 0; }
    virtual int SearchResultDataUnlock() { return 0; }

    // Requests: 1 when sent or answered from the answer store, 0 when a
    // sub-search or client is missing or the input builds no request.
    virtual int OneSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int ForceSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int AreaSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int MapBoundSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int GeneralPOISearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int RoutePlanByBus(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int RoutePlanByCar(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int RoutePlanByFoot(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int POIDetailSearch(CVString& /*uid*/, _tamsu_vi::CVBundle* /*extra*/) { return 0; }
    virtual int BusLineDetailSearch(CVString& /*uid*/, CVString& /*cityId*/, _tamsu_vi::CVBundle* /*extra*/) {
        return 0;
    }
    virtual int SuggestionSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int ReverseGeocodeSearch(_tamsu_vi::_VPoint& /*point*/) { return 0; }
    virtual int MapShareUrlSearch(_tamsu_vi::_VDPoint& /*point*/, int /*level*/) { return 0; }
    virtual int PoiRGCShareUrlSearch(_tamsu_vi::_VDPoint& /*point*/, CVString& /*name*/, CVString& /*content*/) {
        return 0;
    }
    virtual int PoiDetailShareUrlSearch(CVString& /*uid*/) { return 0; }
    virtual int BusRouteShareUrlSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int CarRouteShareUrlSearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int LongUrlSearch(CVString& /*shortUrl*/) { return 0; }
    virtual int PoiRGCByShortUrlSearch(CVString& /*shareId*/) { return 0; }
    virtual int RecommandLinkSearch() { return 0; }
    virtual int CurrentCitySearch(_tamsu_vi::CVBundle& /*request*/) { return 0; }

protected:
    ~CSearchInterface() = default;
};

class IVSearchFactory {
public:
    // The component pattern's factory, followed by the front's Initialize:
    // when that fails the front is destroyed and *out is null, while the
    // answer stays 0, so callers test the pointer.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SEARCHINTERFACE_H
