// The route-plan sub-search as the search front drives it: bus, car and foot
// routes between two places, answered into one route bundle. Made by
// IVRoutePlanSearchFactory through the registry (class id
// "tamsu_map_routeplansearch_0", interface id
// "tamsu_map_routeplansearch_control").
#ifndef FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCHINTERFACE_H

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "core/VInterface.h"

namespace _tamsu_framework {

extern const char kRoutePlanSearchClsid[];  // "tamsu_map_routeplansearch_0"
extern const char kRoutePlanSearchIid[];    // "tamsu_map_routeplansearch_control"

class CRoutePlanSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // Takes the main client; 1.
    virtual int Init(_tamsu_vi::CVHttpClient* /*main*/) { return 0; }
    // Forgets the client and empties the route bundle; 1.
    virtual int UnInit() { return 0; }
    virtual _tamsu_vi::CVBundle* GetSearchResult() { return nullptr; }
    virtual void ClearSearchResult() {}
    virtual void CancelRequest() {}
    // Requests; 1 when sent or answered from the store.
    virtual int RoutePlanByBus(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int RoutePlanByCar(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int RoutePlanByFoot(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    // Fills the route bundle from json and posts message 2000; the parse's result.
    virtual int ProcAppSearchResData(int& /*type*/, _tamsu_vi::cJSON* /*json*/, int& /*code*/) { return 0; }
    virtual int GetRequsetUrl(CVString& /*out*/) { return 0; }
    virtual int SetDataStorage(IVDataStorageInterface* /*store*/) { return 0; }

protected:
    ~CRoutePlanSearchInterface() = default;
};

class IVRoutePlanSearchFactory {
public:
    // The component pattern's factory (services/VComponent.h).
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCHINTERFACE_H
