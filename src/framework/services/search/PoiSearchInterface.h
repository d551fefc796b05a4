// The place sub-search as the search front drives it: one-box, force, area,
// map-bound and background POI requests, and the answers' result bundles by
// result type. Made by IVPoiSearchFactory through the registry (class id
// "tamsu_map_poisearch_0", interface id "tamsu_map_poisearch_control").
#ifndef FRAMEWORK_SERVICES_SEARCH_POISEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_SEARCH_POISEARCHINTERFACE_H

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "core/VInterface.h"

namespace _tamsu_framework {

extern const char kPoiSearchClsid[];  // "tamsu_map_poisearch_0"
extern const char kPoiSearchIid[];    // "tamsu_map_poisearch_control"

class CPoiSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // Takes the main and the background client; 1.
    virtual int Init(_tamsu_vi::CVHttpClient* /*main*/, _tamsu_vi::CVHttpClient* /*background*/) { return 0; }
    // Empties the four result bundles; 1.
    virtual int UnInit() { return 0; }
    // The result bundle of a result type, or null.
    virtual _tamsu_vi::CVBundle* GetSearchResult(int /*type*/) { return nullptr; }
    virtual void ClearSearchResult(int /*type*/) {}
    // Cancels the requests of both clients.
    virtual void CancelRequest() {}
    // Requests; 1 when a request was sent or the answer came from the store.
    // counter is the search front's request id of the client used.
    virtual int OneSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int ForceSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int AreaSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int MapBoundSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int GeneralPOISearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    // Fills the result bundle of type from json and posts message 2000; 1
    // when the bundle holds a result.
    virtual int ProcAppSearchResData(int& /*type*/, _tamsu_vi::cJSON* /*json*/, int& /*code*/) { return 0; }
    // The last request URL.
    virtual int GetRequsetUrl(CVString& /*out*/) { return 0; }
    virtual int SetDataStorage(IVDataStorageInterface* /*store*/) { return 0; }
    // The one-box URL, built without sending; 1, or 0 for an incomplete request.
    virtual int GetOneSearchUrl(_tamsu_vi::CVBundle& /*request*/, CVString& /*out*/) { return 0; }

protected:
    ~CPoiSearchInterface() = default;
};

class IVPoiSearchFactory {
public:
    // The component pattern's factory (services/VComponent.h).
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_POISEARCHINTERFACE_H
