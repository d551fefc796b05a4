// The detail sub-search as the search front drives it: the full record of
// one place (result type 6) or of one bus line (result type 18) by its uid.
// Made by IVDetailSearchFactory through the registry (class id
// "tamsu_map_detailsearch_0", interface id "tamsu_map_detailsearch_control").
#ifndef FRAMEWORK_SERVICES_SEARCH_DETAILSEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_SEARCH_DETAILSEARCHINTERFACE_H

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "core/VInterface.h"

namespace _tamsu_framework {

extern const char kDetailSearchClsid[];  // "tamsu_map_detailsearch_0"
extern const char kDetailSearchIid[];    // "tamsu_map_detailsearch_control"

class CDetailSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // Takes the main client; 1.
    virtual int Init(_tamsu_vi::CVHttpClient* /*main*/) { return 0; }
    // Forgets the client and empties both bundles; 1.
    virtual int UnInit() { return 0; }
    // The POI-detail bundle for 6, the bus-line bundle for 18, else null.
    virtual _tamsu_vi::CVBundle* GetSearchResult(int /*type*/) { return nullptr; }
    virtual void CancelRequest() {}
    // Fills the bundle of type from json and posts message 2000; the parse's result.
    virtual int ProcAppSearchResData(int& /*type*/, _tamsu_vi::cJSON* /*json*/, int& /*code*/) { return 0; }
    // Requests; 1 when sent (or, for a POI, answered from the store). extra
    // may be null; its keys are added as URL parameters.
    virtual int POIDetailSearch(unsigned long& /*counter*/, CVString& /*uid*/, _tamsu_vi::CVBundle* /*extra*/) {
        return 0;
    }
    virtual int BusLineDetailSearch(unsigned long& /*counter*/, CVString& /*cityId*/, CVString& /*uid*/,
                                    _tamsu_vi::CVBundle* /*extra*/) {
        return 0;
    }
    virtual int GetRequsetUrl(CVString& /*out*/) { return 0; }
    virtual int SetDataStorage(IVDataStorageInterface* /*store*/) { return 0; }

protected:
    ~CDetailSearchInterface() = default;
};

class IVDetailSearchFactory {
public:
    // The component pattern's factory (services/VComponent.h).
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_DETAILSEARCHINTERFACE_H
