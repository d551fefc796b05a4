// The place sub-search.
#include "services/search/PoISearch.h"

#include "services/search/JsonObjParser.h"
#include "services/search/PoiJsonObjParser.h"
#include "services/search/SearchStore.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kPoiSearchClsid[] = "tamsu_map_poisearch_0";
const char kPoiSearchIid[] = "tamsu_map_poisearch_control";
// Holds the same text as kPoiSearchIid.
const char CPoISearch::kInterfaceId[] = "tamsu_map_poisearch_control";

namespace {

// Posted after every answer: the first parameter is the result type on success and 0 otherwise,
// and the second is the code (0, 3 or 11).
const unsigned kSearchMessage = 2000;

// The parse of each result type.
struct TypeParser {
    int type;
    int (*parse)(_tamsu_vi::cJSON*, CVBundle&);
};

// Every type listed here also has a bundle in BundleOf; a type missing from either one makes
// ProcAppSearchResData fail with code 3.
const TypeParser kParsers[] = {
    {2, CPoiJsonObjParser::ParseCityQueryRst},      {7, CPoiJsonObjParser::ParseCityList},
    {11, CPoiJsonObjParser::ParsePoiListRst},       {12, CPoiJsonObjParser::ParseCircumSearchRst},
    {21, CPoiJsonObjParser::ParseAreaSearchRst},    {23, CPoiJsonObjParser::ParseRouteAddrRst},
    {26, CPoiJsonObjParser::ParseEspecialQueryRst}, {28, CPoiJsonObjParser::ParseDistrictRst},
    {510, CPoiJsonObjParser::ParsePoiBkgDataRst},
};

}  // namespace

VHRESULT IVPoiSearchFactory::CreateInstance(CVString const& iid, void** out) {
    return CPoISearch::CreateInstance(iid, out);
}

CPoISearch::CPoISearch() { m_url.Init(); }

CPoISearch::~CPoISearch() = default;

// The mutex is created only while it has no handle, so calling Init again keeps it. Either client
// may be null, and every search that uses a null client answers 0.
int CPoISearch::Init(CVHttpClient* main, CVHttpClient* background) {
    m_pHttp = main;
    m_BkgHttp = background;
    if (m_mutex.GetHandle() == nullptr) m_mutex.Create(VTEXT("PoISearch"));
    return 1;
}

int CPoISearch::UnInit() {
    CVMutexLock lock(m_mutex);
    m_poiList.Clear();
    m_city.Clear();
    m_background.Clear();
    m_district.Clear();
    return 1;
}

// Several types share one bundle, so an answer of type 12 replaces whatever an answer of type 11
// left there.
CVBundle* CPoISearch::BundleOf(int type) {
    switch (type) {
        case 11:
        case 12:
        case 21:
            return &m_poiList;
        case 2:
        case 7:
        case 23:
            return &m_city;
        case 510:
            return &m_background;
        case 26:
        case 28:
            return &m_district;
        default:
            return nullptr;
    }
}

CVBundle* CPoISearch::GetSearchResult(int type) { return BundleOf(type); }

// Clearing one type empties its whole shared bundle; for example clearing type 2 also clears what
// types 7 and 23 stored.
void CPoISearch::ClearSearchResult(int type) {
    CVBundle* bundle = BundleOf(type);
    if (bundle == nullptr) return;
    CVMutexLock lock(m_mutex);
    bundle->Clear();
}

void CPoISearch::CancelRequest() {
    if (m_pHttp != nullptr) m_pHttp->CancelRequest();
    if (m_BkgHttp != nullptr) m_BkgHttp->CancelRequest();
}

// A pending request on the same client is dropped first. counter is raised before sending, so the
// new request carries a fresh number that the caller sees through the reference.
int CPoISearch::Request(CVHttpClient* client, unsigned long& counter) {
    client->CancelRequest();
    ++counter;
    return client->RequestGet(m_strUrl, counter, 1);
}

int CPoISearch::OneSearch(unsigned long& counter, CVBundle& request) {
    // The front has looked into the store already.
    if (!m_url.GetOneSearchUrl(m_strUrl, request) || m_pHttp == nullptr) return 0;
    return Request(m_pHttp, counter);
}

int CPoISearch::ForceSearch(unsigned long& counter, CVBundle& request) {
    return Send(m_pHttp, counter, m_url.GetForceSearchUrl(m_strUrl, request));
}

int CPoISearch::AreaSearch(unsigned long& counter, CVBundle& request) {
    return Send(m_pHttp, counter, m_url.GetAreaSearchUrl(m_strUrl, request));
}

int CPoISearch::MapBoundSearch(unsigned long& counter, CVBundle& request) {
    return Send(m_pHttp, counter, m_url.GetMapBoundSearchUrl(m_strUrl, request));
}

// This is the only search sent on the background client.
int CPoISearch::GeneralPOISearch(unsigned long& counter, CVBundle& request) {
    return Send(m_BkgHttp, counter, m_url.GetBkgDataUrl(m_strUrl, request));
}

// built is the URL builder's result, and a failed build or a null client answers 0 before the
// store is asked. A non-negative store result is returned as is; its stored answer runs through
// ProcAppSearchResData, and the code it sets is dropped. A negative store result sends the request
// instead.
int CPoISearch::Send(CVHttpClient* client, unsigned long& counter, int built) {
    if (!built || client == nullptr) return 0;
    int stored = AnswerFromStore(
        m_pStore, m_strUrl,
        [](void* self, int type, _tamsu_vi::cJSON* json) {
            int code = 0;
            static_cast<CPoISearch*>(self)->ProcAppSearchResData(type, json, code);
        },
        this);
    return stored >= 0 ? stored : Request(client, counter);
}

// Worked case: type 11 parsed with op_addr false, count 0 and no "py_correct" posts 2000 with 0
// and code 11 and answers 0; the same answer with count 5 posts 2000 with 11 and 0 and answers 1.
int CPoISearch::ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) {
    CVBundle* bundle = BundleOf(type);
    int (*parse)(_tamsu_vi::cJSON*, CVBundle&) = nullptr;
    for (const TypeParser& p : kParsers) {
        if (p.type == type) parse = p.parse;
    }
    code = 3;
    if (bundle == nullptr || parse == nullptr) {
        CVMsg::PostMessage(kSearchMessage, 0, code);
        return 0;
    }
    int parsed;
    bool empty = false;
    {
        // The bundle is cleared and refilled under the lock, and the messages are posted only
        // after the lock is released.
        CVMutexLock lock(m_mutex);
        bundle->Clear();
        bundle->SetInt(CVString("result_type"), type);
        parsed = parse(json, *bundle);
        // Only types 11 and 21 are checked for emptiness. A spelling correction whose num is at
        // least 1, or a true op_addr, keeps an answer that has no places from counting as empty.
        if (parsed == 1 && (type == 11 || type == 21)) {
            const CVBundle* correction = bundle->GetBundle(CVString("py_correct"));
            empty = !bundle->GetBool(CVString("op_addr")) && bundle->GetInt(CVString("count")) < 1 &&
                    (correction == nullptr || correction->GetInt(CVString("num")) < 1);
        }
    }
    if (parsed != 1) {
        CVMsg::PostMessage(kSearchMessage, 0, code);
        return 0;
    }
    if (empty) {
        code = 11;
        CVMsg::PostMessage(kSearchMessage, 0, code);
        return 0;
    }
    code = 0;
    CVMsg::PostMessage(kSearchMessage, static_cast<unsigned>(type), 0);
    return 1;
}

int CPoISearch::GetRequsetUrl(CVString& out) {
    out = m_strUrl;
    return 1;
}

int CPoISearch::SetDataStorage(IVDataStorageInterface* store) {
    m_pStore = store;
    return 1;
}

// The URL is also stored in m_strUrl, so GetRequsetUrl returns it afterwards even though nothing
// was sent.
int CPoISearch::GetOneSearchUrl(CVBundle& request, CVString& out) {
    if (!m_url.GetOneSearchUrl(m_strUrl, request)) return 0;
    out = m_strUrl;
    return 1;
}

}  // namespace _tamsu_framework
