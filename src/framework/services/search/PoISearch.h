// The place sub-search: builds the request URLs (CPoiSearchUrl), answers a
// force, area, map-bound or background request from the answer store when it
// holds the answer, sends it otherwise, and turns answers into the result
// bundles (CPoiJsonObjParser), posting message 2000 with the result type or
// a failure code. Requests run on the caller's thread; answers are processed
// on the HTTP socket thread (or the caller's for stored ones), under the
// mutex "PoISearch".
#ifndef FRAMEWORK_SERVICES_SEARCH_POISEARCH_H
#define FRAMEWORK_SERVICES_SEARCH_POISEARCH_H

#include "services/VComponent.h"
#include "services/search/PoiSearchInterface.h"
#include "services/search/PoiSearchUrl.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CPoISearch final : public CVComponent<CPoISearch, CPoiSearchInterface> {
public:
    static const char kInterfaceId[];

    CPoISearch();
    ~CPoISearch();

    int Init(_tamsu_vi::CVHttpClient* main, _tamsu_vi::CVHttpClient* background) override;
    int UnInit() override;
    _tamsu_vi::CVBundle* GetSearchResult(int type) override;
    void ClearSearchResult(int type) override;
    void CancelRequest() override;
    int OneSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int ForceSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int AreaSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int MapBoundSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int GeneralPOISearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) override;
    int GetRequsetUrl(CVString& out) override;
    int SetDataStorage(IVDataStorageInterface* store) override;
    int GetOneSearchUrl(_tamsu_vi::CVBundle& request, CVString& out) override;

    // The last Release runs UnInit first, as every sub-search does.
    void BeforeDestroy() { UnInit(); }

private:
    // Answers from the store or sends m_strUrl on client (built is the
    // builder's answer).
    int Send(_tamsu_vi::CVHttpClient* client, unsigned long& counter, int built);
    int Request(_tamsu_vi::CVHttpClient* client, unsigned long& counter);
    // The result bundle that keeps answers of type, or null.
    _tamsu_vi::CVBundle* BundleOf(int type);

    _tamsu_vi::CVMutex m_mutex;                    // "PoISearch": guards the result bundles
    _tamsu_vi::CVHttpClient* m_pHttp = nullptr;    // main client
    _tamsu_vi::CVHttpClient* m_BkgHttp = nullptr;  // background client
    CPoiSearchUrl m_url;                           // URL builder
    CVString m_strUrl;                             // the last request URL
    _tamsu_vi::CVBundle m_poiList;                 // 11, 12, 21
    _tamsu_vi::CVBundle m_city;                    // 2, 7, 23
    _tamsu_vi::CVBundle m_background;              // 510
    _tamsu_vi::CVBundle m_district;                // 26, 28
    IVDataStorageInterface* m_pStore = nullptr;    // the answer store, or null
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_POISEARCH_H
