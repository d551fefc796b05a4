// The tool sub-search: builds the requests of the small services around
// search (CCommonToolSearchUrl), sends reverse geocoding on the geocoding
// client and everything else on the tool client (GETs after cancelling the
// client's request, share-link POSTs without), and turns answers into its
// four bundles (CCommonToolJsonPharser), posting message 2000. Tool answers
// have no answer store. Requests run on the caller's thread, answers on the
// HTTP socket thread; the mutex "CommonToolSearch" guards the bundles.
#ifndef FRAMEWORK_SERVICES_SEARCH_COMMONTOOLSEARCH_H
#define FRAMEWORK_SERVICES_SEARCH_COMMONTOOLSEARCH_H

#include "services/VComponent.h"
#include "services/search/CommonToolSearchInterface.h"
#include "services/search/SearchUrl.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

// The tool requests' URLs and form values. Every server is an endpoint of
// the server address table: "rgc", "shortlink", "mobileweb" (only written
// into share links), "share", "mapsite", "config" and "search".
class CCommonToolSearchUrl : public CSearchUrl {
public:
    // The address of a server endpoint (empty when unknown).
    static CVString Address(const char* endpoint);
    // endpoint's address + query + the phone information.
    void Url(CVString& url, const char* endpoint, const CVString& query) { Finish(url, endpoint, query, 0); }
    // The short-link service with the phone information: where share links
    // are posted.
    void ShortLinkUrl(CVString& url) { Url(url, "shortlink", CVString()); }
    void Suffix(CVString& out) { PhoneInfo(out, 0); }
};

class CCommonToolSearch final : public CVComponent<CCommonToolSearch, CCommonToolSearchInterface> {
public:
    static const char kInterfaceId[];

    CCommonToolSearch();
    ~CCommonToolSearch();

    int Init(_tamsu_vi::CVHttpClient* tool, _tamsu_vi::CVHttpClient* geo) override;
    int UnInit() override;
    _tamsu_vi::CVBundle* GetSearchResult(int type) override;
    void CancelRequest() override;
    int ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) override;
    int ReverseGeocodeSearch(unsigned long& counter, _tamsu_vi::_VPoint& point) override;
    int MapShareUrlSearch(unsigned long& counter, _tamsu_vi::_VDPoint& point, int level) override;
    int PoiRGCShareUrlSearch(unsigned long& counter, _tamsu_vi::_VDPoint& point, CVString& name,
                             CVString& content) override;
    int PoiDetailShareUrlSearch(unsigned long& counter, CVString& uid) override;
    int BusRouteShareUrlSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int CarRouteShareUrlSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int LongUrlSearch(unsigned long& counter, CVString& shortUrl) override;
    int PoiRGCByShortUrlSearch(unsigned long& counter, CVString& shareId) override;
    int RecommandLinkSearch(unsigned long& counter) override;
    int CurrentCitySearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;

    void BeforeDestroy() { UnInit(); }

private:
    // Posts m_strUrl on the tool client with the form field "url" = link
    // (share links).
    int PostShareLink(unsigned long& counter, const CVString& link);
    // Posts m_strUrl on the tool client with the given fields (name, value
    // pairs; count of them).
    int Post(unsigned long& counter, const char* const* names, CVString* values, int count);
    // A route share: the link of the query written by the caller, plus the
    // encoded start and end names; 0 for an incomplete bundle.
    int RouteShare(unsigned long& counter, _tamsu_vi::CVBundle& request, bool car);

    _tamsu_vi::CVMutex m_mutex;                    // "CommonToolSearch": guards the four bundles
    _tamsu_vi::CVHttpClient* m_ComHttp = nullptr;  // tool client
    _tamsu_vi::CVHttpClient* m_GeoHttp = nullptr;  // geocoding client
    CCommonToolSearchUrl m_url;                    // URL builder
    CVString m_strUrl;                             // the last request URL
    _tamsu_vi::CVBundle m_geocoding;               // 44, 33
    _tamsu_vi::CVBundle m_link;                    // 500, 508
    _tamsu_vi::CVBundle m_links;                   // 513
    _tamsu_vi::CVBundle m_currentCity;             // 4
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_COMMONTOOLSEARCH_H
