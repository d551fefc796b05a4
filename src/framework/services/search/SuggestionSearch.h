// The suggestion sub-search: builds the suggestion service's URL (endpoint
// "suggest" of the server address table), sends it on the main client and
// turns the answer into the suggestion bundle (CSugSearchJsonObjParser),
// posting message 2000. The search front gives it no answer store. The
// mutex "SuggestionSearch" guards the working bundle and the copy handed out,
// so the caller reads a stable copy while an answer is being parsed on the
// socket thread.
#ifndef FRAMEWORK_SERVICES_SEARCH_SUGGESTIONSEARCH_H
#define FRAMEWORK_SERVICES_SEARCH_SUGGESTIONSEARCH_H

#include "services/VComponent.h"
#include "services/search/SearchUrl.h"
#include "services/search/SuggestionSearchInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

// The suggestion URL: "?wd=" + encoded keyword + "&cid=%d&type=%d", the
// map-bound fragment, "&" key "=" value of every "extparams" string
// (unencoded) and the short phone-information suffix.
class CSuggestionSearchUrl : public CSearchUrl {
public:
    // 0 (url unchanged) without a non-empty "keyword".
    int GetSuggestionUrl(CVString& url, const _tamsu_vi::CVBundle& request);
};

class CSuggestionSearch final : public CVComponent<CSuggestionSearch, CSuggestionSearchInterface> {
public:
    static const char kInterfaceId[];

    CSuggestionSearch();
    ~CSuggestionSearch();

    int Init(_tamsu_vi::CVHttpClient* main) override;
    int UnInit() override;
    _tamsu_vi::CVBundle* GetSearchResult() override;
    void ClearSearchResult() override;
    void CancelRequest() override;
    int ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) override;
    int SuggestionSearch(unsigned long& counter, _tamsu_vi::CVBundle& request) override;
    int GetRequsetUrl(CVString& out) override;
    int SetDataStorage(IVDataStorageInterface* store) override;

    void BeforeDestroy() { UnInit(); }

private:
    _tamsu_vi::CVMutex m_mutex;                  // "SuggestionSearch": guards both bundles
    _tamsu_vi::CVHttpClient* m_pHttp = nullptr;  // main client
    CSuggestionSearchUrl m_url;                  // URL builder
    CVString m_strUrl;                           // the last request URL
    _tamsu_vi::CVBundle m_result;                // the working bundle
    _tamsu_vi::CVBundle m_copy;                  // what GetSearchResult handed out last
    IVDataStorageInterface* m_pStore = nullptr;  // never set by the front; unused
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SUGGESTIONSEARCH_H
