// The suggestion sub-search.
#include "services/search/SuggestionSearch.h"

#include "services/search/SearchRequest.h"
#include "services/search/SugSearchJsonObjParser.h"
#include "vos/VCMMap.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVMutexLock;

const char kSuggestionSearchClsid[] = "tamsu_map_suggestionsearch_0";
const char kSuggestionSearchIid[] = "tamsu_map_suggestionsearch_control";
const char CSuggestionSearch::kInterfaceId[] = "tamsu_map_suggestionsearch_control";

namespace {
// Suggestion answers carry this result type. It is written as "result_type" and is the only type
// ProcAppSearchResData accepts.
const int kSuggestion = 506;
}

VHRESULT IVSuggestionSearchFactory::CreateInstance(CVString const& iid, void** out) {
    return CSuggestionSearch::CreateInstance(iid, out);
}

int CSuggestionSearchUrl::GetSuggestionUrl(CVString& url, const CVBundle& request) {
    const CVString* keyword = request.GetString(CVString("keyword"));
    if (keyword == nullptr || keyword->IsEmpty()) return 0;
    CVString query("?wd=");
    // The keyword is URL-encoded, while the "extparams" values below are appended as they stand.
    query += _tamsu_vi::CVCMMap::UrlEncode(*keyword);
    CVString ids;
    ids.Format(VTEXT("&cid=%d&type=%d"), request.GetInt(CVString("cityid")), request.GetInt(CVString("type")));
    query += ids;
    AppendMapBound(query, request);
    AppendParams(query, request.GetBundle(CVString("extparams")), false);
    // Endpoint "suggest", and the last argument 1 picks the short phone-information form.
    Finish(url, "suggest", query, 1);
    return 1;
}

// A failed Init of the URL builder is not reported; URLs are then built without phone information.
CSuggestionSearch::CSuggestionSearch() { m_url.Init(); }

CSuggestionSearch::~CSuggestionSearch() = default;

int CSuggestionSearch::Init(_tamsu_vi::CVHttpClient* main) {
    m_pHttp = main;
    // The mutex is created only once, so a repeated Init just replaces the client.
    if (m_mutex.GetHandle() == nullptr) m_mutex.Create(VTEXT("SuggestionSearch"));
    return 1;
}

int CSuggestionSearch::UnInit() {
    // With the client gone, SuggestionSearch returns 0 and CancelRequest does nothing until Init
    // runs again.
    m_pHttp = nullptr;
    CVMutexLock lock(m_mutex);
    m_result.Clear();
    return 1;
}

CVBundle* CSuggestionSearch::GetSearchResult() {
    CVMutexLock lock(m_mutex);
    // The copy is taken under the lock so the returned bundle stays as it was while a later answer
    // rewrites m_result. The pointer is the same on every call, and each call overwrites what it
    // points to.
    m_copy = m_result;
    return &m_copy;
}

void CSuggestionSearch::ClearSearchResult() {
    CVMutexLock lock(m_mutex);
    m_result.Clear();
}

void CSuggestionSearch::CancelRequest() {
    if (m_pHttp != nullptr) m_pHttp->CancelRequest();
}

int CSuggestionSearch::SuggestionSearch(unsigned long& counter, CVBundle& request) {
    // The builder leaves m_strUrl unchanged when it fails, so GetRequsetUrl still reports the last
    // URL that was built.
    if (m_pHttp == nullptr || !m_url.GetSuggestionUrl(m_strUrl, request)) return 0;
    return SendSearchGet(m_pHttp, m_strUrl, counter);
}

int CSuggestionSearch::ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) {
    // Any other type posts failure code 3 and leaves the result untouched.
    if (type != kSuggestion) return PostSearchFailure(3, code);
    int parsed;
    {
        CVMutexLock lock(m_mutex);
        // Clearing and refilling happen in one lock hold, so a reader never copies a half-filled
        // bundle.
        m_result.Clear();
        m_result.SetInt(CVString("result_type"), kSuggestion);
        parsed = CSugSearchJsonObjParser::ParseSuggestRst(json, m_result);
    }
    // The message is posted after the lock is released.
    return PostParseResult(type, parsed, code);
}

int CSuggestionSearch::GetRequsetUrl(CVString& out) {
    out = m_strUrl;
    return 1;
}

int CSuggestionSearch::SetDataStorage(IVDataStorageInterface* store) {
    m_pStore = store;
    return 1;
}

}  // namespace _tamsu_framework
