// The route-plan sub-search: builds bus, car and foot URLs
// (CRoutePlanSearchUrl), answers from the answer store when it holds the
// answer, sends otherwise, and parses answers into the route bundle
// (CRoutePlanJsonObjParser), posting message 2000. Requests on the caller's
// thread, answers on the HTTP socket thread; the mutex "RoutePlanSearch"
// guards the route bundle.
#ifndef FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCH_H
#define FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCH_H

#include "services/VComponent.h"
#include "services/search/RoutePlanSearchInterface.h"
#include "services/search/RoutePlanSearchUrl.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CRoutePlanSearch final : public CVComponent<CRoutePlanSearch, CRoutePlanSearchInterface> {
public:
    static const char kInterfaceId[];

    CRoutePlanSearch();
    ~CRoutePlanSearch();

    int Init(_tamsu_vi::CVHttpClient* main) override;
    int UnInit() override;
    _tamsu_vi::CVBundle* GetSearchResult() override;
    void ClearSearchResult() override;
    void CancelRequest() override;
    int RoutePlanByBus(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int RoutePlanByCar(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int RoutePlanByFoot(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) override;
    int GetRequsetUrl(CVString& out) override;
    int SetDataStorage(IVDataStorageInterface* store) override;

    // The last Release runs UnInit first, as every sub-search does.
    void BeforeDestroy() { UnInit(); }

private:
    int Send(unsigned long& counter, int built);

    _tamsu_vi::CVMutex m_mutex;                  // "RoutePlanSearch": guards the route bundle
    _tamsu_vi::CVHttpClient* m_pHttp = nullptr;  // main client
    CRoutePlanSearchUrl m_url;                   // URL builder
    CVString m_strUrl;                           // the last request URL
    _tamsu_vi::CVBundle m_route;                 // the route bundle
    IVDataStorageInterface* m_pStore = nullptr;  // the answer store, or null
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_ROUTEPLANSEARCH_H
