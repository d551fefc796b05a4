// The detail sub-search.
#include "services/search/DetailSearch.h"

#include "services/search/DetailJsonObjParser.h"
#include "services/search/JsonReaders.h"
#include "services/search/SearchRequest.h"
#include "services/search/SearchStore.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVMutexLock;

// kInterfaceId repeats kDetailSearchIid's text.
const char kDetailSearchClsid[] = "tamsu_map_detailsearch_0";
const char kDetailSearchIid[] = "tamsu_map_detailsearch_control";
const char CDetailSearch::kInterfaceId[] = "tamsu_map_detailsearch_control";

VHRESULT IVDetailSearchFactory::CreateInstance(CVString const& iid, void** out) {
    return CDetailSearch::CreateInstance(iid, out);
}

CDetailSearch::CDetailSearch() { m_url.Init(); }

CDetailSearch::~CDetailSearch() = default;

int CDetailSearch::Init(_tamsu_vi::CVHttpClient* main) {
    m_pHttp = main;
    // The mutex is created only once, so repeated Init calls keep it.
    if (m_mutex.GetHandle() == nullptr) m_mutex.Create(VTEXT("DetailSearch"));
    return 1;
}

int CDetailSearch::UnInit() {
    // The client goes first so later requests return 0; bundles are emptied under the lock
    // ProcAppSearchResData also takes.
    m_pHttp = nullptr;
    CVMutexLock lock(m_mutex);
    m_poiDetail.Clear();
    m_busLine.Clear();
    return 1;
}

CVBundle* CDetailSearch::GetSearchResult(int type) {
    // Type 6 is the POI detail, 18 the bus line; others give null.
    if (type == 6) return &m_poiDetail;
    if (type == 18) return &m_busLine;
    return nullptr;
}

void CDetailSearch::CancelRequest() {
    if (m_pHttp != nullptr) m_pHttp->CancelRequest();
}

int CDetailSearch::POIDetailSearch(unsigned long& counter, CVString& uid, CVBundle* extra) {
    if (m_pHttp == nullptr) return 0;
    m_url.GetPoiDetailUrl(m_strUrl, uid, extra);
    // The key keeps the tick field, so only a request of the same tick finds
    // a stored answer.
    int stored = AnswerFromStore(
        m_pStore, m_strUrl,
        [](void* self, int type, _tamsu_vi::cJSON* json) {
            int code = 0;
            static_cast<CDetailSearch*>(self)->ProcAppSearchResData(type, json, code);
        },
        this);
    // A non-negative store result is returned and nothing is sent; the callback replays the stored
    // answer through ProcAppSearchResData and drops its code. Only a negative result reaches the
    // network.
    return stored >= 0 ? stored : SendSearchGet(m_pHttp, m_strUrl, counter);
}

int CDetailSearch::BusLineDetailSearch(unsigned long& counter, CVString& cityId, CVString& uid, CVBundle* extra) {
    if (m_pHttp == nullptr) return 0;
    m_url.GetBusLineDetailUrl(m_strUrl, cityId, uid, extra);
    // Bus line answers are never looked up in the store.
    return SendSearchGet(m_pHttp, m_strUrl, counter);
}

int CDetailSearch::ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) {
    CVBundle* bundle = GetSearchResult(type);
    // An unknown type posts failure 3 without touching any bundle.
    if (bundle == nullptr) return PostSearchFailure(3, code);
    int parsed;
    {
        CVMutexLock lock(m_mutex);
        bundle->Clear();
        bundle->SetInt(CVString("result_type"), type);
        // Type 6 parses only the answer's "content" member; 18 parses the whole answer.
        parsed = type == 6 ? CDetailJsonObjParser::ParsePoiDetail(jsonread::Item(json, "content"), *bundle)
                           : CDetailJsonObjParser::ParseBusLineDetail(json, *bundle);
    }
    return PostParseResult(type, parsed, code);
}

int CDetailSearch::GetRequsetUrl(CVString& out) {
    // The URL of the last built request; always 1.
    out = m_strUrl;
    return 1;
}

int CDetailSearch::SetDataStorage(IVDataStorageInterface* store) {
    // Replaces the store POIDetailSearch consults before sending.
    m_pStore = store;
    return 1;
}

}  // namespace _tamsu_framework
