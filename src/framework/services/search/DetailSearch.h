// The detail sub-search: builds the POI-detail and bus-line URLs
// (CDetailSearchUrl), answers a POI detail from the answer store when it
// holds it, sends the request otherwise, and turns answers into the two
// result bundles (CDetailJsonObjParser), posting message 2000. Requests run
// on the caller's thread; answers on the HTTP socket thread (or the caller's
// for stored ones), under the mutex "DetailSearch".
#ifndef FRAMEWORK_SERVICES_SEARCH_DETAILSEARCH_H
#define FRAMEWORK_SERVICES_SEARCH_DETAILSEARCH_H

#include "services/VComponent.h"
#include "services/search/DetailSearchInterface.h"
#include "services/search/DetailSearchUrl.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CDetailSearch final : public CVComponent<CDetailSearch, CDetailSearchInterface> {
public:
    static const char kInterfaceId[];

    CDetailSearch();
    ~CDetailSearch();

    int Init(_tamsu_vi::CVHttpClient* main) override;
    int UnInit() override;
    _tamsu_vi::CVBundle* GetSearchResult(int type) override;
    void CancelRequest() override;
    int ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) override;
    int POIDetailSearch(unsigned long& counter, CVString& uid, _tamsu_vi::CVBundle* extra) override;
    int BusLineDetailSearch(unsigned long& counter, CVString& cityId, CVString& uid,
                            _tamsu_vi::CVBundle* extra) override;
    int GetRequsetUrl(CVString& out) override;
    int SetDataStorage(IVDataStorageInterface* store) override;

    // The last Release runs UnInit first, as every sub-search does.
    void BeforeDestroy() { UnInit(); }

private:
    _tamsu_vi::CVMutex m_mutex;                  // "DetailSearch": guards both bundles
    _tamsu_vi::CVHttpClient* m_pHttp = nullptr;  // main client
    CDetailSearchUrl m_url;                      // URL builder
    CVString m_strUrl;                           // the last request URL
    _tamsu_vi::CVBundle m_poiDetail;             // 6
    _tamsu_vi::CVBundle m_busLine;               // 18
    IVDataStorageInterface* m_pStore = nullptr;  // the answer store, or null
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_DETAILSEARCH_H
