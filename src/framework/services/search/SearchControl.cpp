// The search front.
#include <initializer_list>

#include "services/search/SearchControl.h"

#include <cstring>

#include "core/VComServer.h"
#include "services/search/CommonToolSearch.h"
#include "services/search/DetailSearch.h"
#include "services/search/JsonObjParser.h"
#include "services/search/SearchRequest.h"
#include "services/search/SearchStore.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::CVMutexLock;

// kInterfaceId spells the same text as kSearchIid, so the front answers to that interface id under
// either name.
const char kSearchClsid[] = "tamsu_map_search_0";
const char kSearchIid[] = "tamsu_map_search_control";
const char CSearchControl::kInterfaceId[] = "tamsu_map_search_control";

namespace {

// Result types with their own handling here: 506 is the type given to untyped main answers after
// SuggestionSearch and belongs to the suggestion sub-search; 510 is a POI type whose data is
// written and cleared under SearchDataLock.
const int kSuggestion = 506;
const int kBackground = 510;

// These type sets decide which sub-search owns a result. GetSearchResult, CleanSearchResult and
// Dispatch all use them, so a type added here reaches all three. Types 6 and 18 go to detail and
// 506 to suggestion.
bool IsPoiType(int t) {
    return t == 2 || t == 7 || t == 11 || t == 12 || t == 21 || t == 23 || t == 26 || t == 28 || t == kBackground;
}
bool IsRouteType(int t) { return t == 14 || t == 20 || t == 31; }
// 508 is not a tool type, so Dispatch refuses it with code 11. It reaches the tool sub-search only
// through the redirect event in Update, and GetSearchResult reads it separately.
bool IsToolType(int t) { return t == 4 || t == 33 || t == 44 || t == 500 || t == 513; }
// Answers kept in the store: lists, routes, details and suggestions, not
// the city, district and bus-line answers.
bool IsStoredType(int t) {
    // Type 18 and the tool types are never stored. A stored route or list answer is keyed by its
    // URL.
    return t == 11 || t == 12 || t == 21 || t == kBackground || IsRouteType(t) || t == 6 || t == kSuggestion;
}

// Codes posted in this file: 2 network error or too many repeats, 3 buffer overflow or bad JSON, 8
// time-out, 11 no owner for the type, 101 no memory, 102 conversion failure.
void PostFailure(int code) { _tamsu_vi::CVMsg::PostMessage(kSearchResultMessage, 0, code); }

// Registers a sub-search's factory and creates it; its interface pointer or
// null, with the registry's code in result.
template <class T>
T* CreateSub(const char* clsid, const char* iid, VComFactoryFunc factory, VHRESULT& result) {
    // The factory is registered before creation so that ComCreateInstance can find the clsid.
    CVComServer::ComRegist(CVString(clsid), factory);
    void* out = nullptr;
    result = CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out);
    // A success that yields no pointer is turned into a failure. Initialize then stops its chain
    // and reports a code rather than keeping a null sub-search.
    if (result == V_S_OK && out == nullptr) result = V_E_NOTIMPL;
    return result == V_S_OK ? static_cast<T*>(out) : nullptr;
}

// The last request URL of a sub-search of the main path; the tool
// sub-search keeps none that the front needs.
template <class Sub>
void LastUrl(Sub* sub, CVString& out) {
    // The plain overload below is an exact match for the tool sub-search and is preferred over
    // this template, so its out string stays empty.
    sub->GetRequsetUrl(out);
}
void LastUrl(CCommonToolSearchInterface*, CVString&) {}

// What a stored answer hands back to the one-box search.
struct StoredOneSearch {
    // Passed as the void* owner through AnswerFromStore, so the capture-less callback can reach
    // the front and return Dispatch's result.
    CSearchControl* front;
    int result;
};

}  // namespace

// When Initialize fails, the front is released and *out is nulled, yet V_S_OK is still returned.
// Callers must test the pointer, not only the code.
VHRESULT IVSearchFactory::CreateInstance(CVString const& iid, void** out) {
    VHRESULT result = CSearchControl::CreateInstance(iid, out);
    if (result != V_S_OK) return result;
    // The cast goes through CSearchInterface because *out points at that base. The second cast
    // adjusts the pointer back to the whole object.
    CSearchControl* front = static_cast<CSearchControl*>(static_cast<CSearchInterface*>(*out));
    if (front->Initialize() != 0) {
        front->Release();
        *out = nullptr;
    }
    return V_S_OK;
}

// Only main and background are main paths: they use the main expectation, record URLs and store
// answers. If the pool cannot be made, every client stays null, and each use below tests for that.
CSearchControl::CSearchControl() {
    m_main.main = m_background.main = true;
    m_main.buffer = m_mainBuffer;
    m_background.buffer = m_backgroundBuffer;
    m_geo.buffer = m_geoBuffer;
    m_tool.buffer = m_toolBuffer;
    m_main.capacity = m_background.capacity = kMainBufferSize;
    m_geo.capacity = m_tool.capacity = kToolBufferSize;
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &pool) ==
            V_S_OK &&
        pool != nullptr) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(pool);
        m_main.client = m_pPool->GetHttpClient();
        m_background.client = m_pPool->GetHttpClient();
        m_geo.client = m_pPool->GetHttpClient();
        m_tool.client = m_pPool->GetHttpClient();
    }
}

CSearchControl::~CSearchControl() {
    AnswerPath* paths[] = {&m_main, &m_tool, &m_background, &m_geo};
    // Detaching waits for an event being delivered; cancelling stops the
    // ones to come. Only then do the clients go back to the pool.
    for (AnswerPath* path : paths) {
        if (path->client == nullptr) continue;
        path->client->DetachHttpEventObserver(this);
        path->client->CancelRequest();
    }
    if (m_pPool != nullptr) {
        for (AnswerPath* path : paths) {
            if (path->client != nullptr) m_pPool->ReleaseHttpClient(path->client);
            path->client = nullptr;
        }
        m_pPool->Release();
    }
    if (m_pStore != nullptr) {
        m_pStore->Close();
        m_pStore->Release();
    }
    // Early copies are freed only after the clients are cancelled, so no Complete can still be
    // writing them.
    DropEarly(m_main);
    DropEarly(m_background);
    // Sub-searches are released last, after the clients that call into them are detached.
    ReleaseSubSearches();
}

// Each sub-search is uninitialised before it is released. Nulling the pointers lets both a failed
// Initialize and the destructor call this without releasing twice.
void CSearchControl::ReleaseSubSearches() {
    if (m_pPoi != nullptr) m_pPoi->UnInit(), m_pPoi->Release();
    if (m_pRoutePlan != nullptr) m_pRoutePlan->UnInit(), m_pRoutePlan->Release();
    if (m_pDetail != nullptr) m_pDetail->UnInit(), m_pDetail->Release();
    if (m_pSuggestion != nullptr) m_pSuggestion->UnInit(), m_pSuggestion->Release();
    if (m_pTool != nullptr) m_pTool->UnInit(), m_pTool->Release();
    m_pPoi = nullptr;
    m_pRoutePlan = nullptr;
    m_pDetail = nullptr;
    m_pSuggestion = nullptr;
    m_pTool = nullptr;
}

// Each sub-search is made only when the one before it exists, so result keeps the first failing
// code. The store is made only when all five succeeded.
int CSearchControl::Initialize() {
    VHRESULT result = V_S_OK;
    m_pPoi = CreateSub<CPoiSearchInterface>(kPoiSearchClsid, kPoiSearchIid, IVPoiSearchFactory::CreateInstance, result);
    if (m_pPoi != nullptr) {
        m_pRoutePlan = CreateSub<CRoutePlanSearchInterface>(kRoutePlanSearchClsid, kRoutePlanSearchIid,
                                                            IVRoutePlanSearchFactory::CreateInstance, result);
    }
    if (m_pRoutePlan != nullptr) {
        m_pDetail = CreateSub<CDetailSearchInterface>(kDetailSearchClsid, kDetailSearchIid,
                                                      IVDetailSearchFactory::CreateInstance, result);
    }
    if (m_pDetail != nullptr) {
        m_pSuggestion = CreateSub<CSuggestionSearchInterface>(kSuggestionSearchClsid, kSuggestionSearchIid,
                                                              IVSuggestionSearchFactory::CreateInstance, result);
    }
    if (m_pSuggestion != nullptr) {
        m_pTool = CreateSub<CCommonToolSearchInterface>(kCommonToolSearchClsid, kCommonToolSearchIid,
                                                        IVCommonToolSearchFactory::CreateInstance, result);
    }
    void* store = nullptr;
    if (result == V_S_OK) {
        // The creator registers the storage factory; the front only creates.
        result = CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_SQLITE_CLSID),
                                                CVString(VI_DATASTORAGE_SQLITE_IID), &store);
        if (result == V_S_OK && store == nullptr) result = V_E_NOTIMPL;
    }
    if (result != V_S_OK) {
        ReleaseSubSearches();
        return static_cast<int>(result);
    }
    m_pStore = static_cast<IVDataStorageInterface*>(store);
    // 20 answers in memory, no database file.
    m_pStore->Open(CVString(""), CVString(""), CVString("fifo"), 20, 0, 0);

    // Update handles only events whose nRequestType is 0, the type set here. The time-out is the
    // one SetTimeOut may have stored before Initialize.
    for (AnswerPath* path : {&m_main, &m_background, &m_geo, &m_tool}) {
        CVHttpClient* client = path->client;
        if (client == nullptr) continue;
        client->AttachHttpEventObserver(this);
        client->SetRequestType(0);
        client->SetUseGzip(1);
        client->SetUseMMProxy(1);
        client->SetTimeOut(m_nTimeOut);
    }
    // POI gets both main and background clients. Route, detail and suggestion share the main
    // client and so its buffer and counter. Tool gets the tool and geocoding clients.
    if (m_main.client != nullptr && m_background.client != nullptr) m_pPoi->Init(m_main.client, m_background.client);
    m_pPoi->SetDataStorage(m_pStore);
    m_pRoutePlan->Init(m_main.client);
    m_pRoutePlan->SetDataStorage(m_pStore);
    m_pDetail->Init(m_main.client);
    m_pDetail->SetDataStorage(m_pStore);
    m_pSuggestion->Init(m_main.client);
    if (m_tool.client != nullptr && m_geo.client != nullptr) m_pTool->Init(m_tool.client, m_geo.client);

    m_dataLock.Create(VTEXT("SearchDataLock"));
    m_staleLock.Create(VTEXT("SearchLock"));
    m_urlLock.Create(VTEXT("searchurlLock"));
    return 0;
}

// The value is kept for the clients that Initialize sets up later.
void CSearchControl::SetTimeOut(unsigned int ms) {
    m_nTimeOut = ms;
    for (AnswerPath* path : {&m_main, &m_background, &m_geo, &m_tool}) {
        if (path->client != nullptr) path->client->SetTimeOut(ms);
    }
}

CVHttpClient* CSearchControl::Client(int which) const {
    const AnswerPath* paths[] = {&m_main, &m_background, &m_geo, &m_tool};
    // Any index outside 0 to 3 answers null.
    return which >= 0 && which < 4 ? paths[which]->client : nullptr;
}

// ------------------------------------------------------------------ results

CVBundle* CSearchControl::GetSearchResult(int type) {
    // The checks run in this order; a type in no set answers null.
    if (IsPoiType(type)) return m_pPoi != nullptr ? m_pPoi->GetSearchResult(type) : nullptr;
    if (IsRouteType(type)) return m_pRoutePlan != nullptr ? m_pRoutePlan->GetSearchResult() : nullptr;
    if (type == 6 || type == 18) return m_pDetail != nullptr ? m_pDetail->GetSearchResult(type) : nullptr;
    if (type == kSuggestion) return m_pSuggestion != nullptr ? m_pSuggestion->GetSearchResult() : nullptr;
    if (IsToolType(type) || type == 508) return m_pTool != nullptr ? m_pTool->GetSearchResult(type) : nullptr;
    return nullptr;
}

int CSearchControl::CleanSearchResult(int type) {
    if (IsPoiType(type) && m_pPoi != nullptr) {
        // Type 510 is cleared under the same lock Dispatch holds while writing it, so a caller
        // holding SearchResultDataLock never sees it half cleared.
        if (type == kBackground) {
            CVMutexLock lock(m_dataLock);
            m_pPoi->ClearSearchResult(type);
        } else {
            m_pPoi->ClearSearchResult(type);
        }
    } else if (IsRouteType(type) && m_pRoutePlan != nullptr) {
        m_pRoutePlan->ClearSearchResult();
    } else if (type == kSuggestion && m_pSuggestion != nullptr) {
        m_pSuggestion->ClearSearchResult();
    }
    // The answer is 1 for every type, even one nobody owns. Detail and tool results are not
    // cleared here.
    return 1;
}

// Only the main and tool clients are cancelled; background and geocoding requests go on.
int CSearchControl::CancelRequest() {
    if (m_main.client != nullptr) m_main.client->CancelRequest();
    if (m_tool.client != nullptr) m_tool.client->CancelRequest();
    // With the expectations reset, an untyped answer that still arrives gets type -1 and code 11.
    m_nMainExpected = -1;
    m_nToolExpected = -1;
    return 1;
}

// Without a store the answer is 0; otherwise it is the store's answer.
int CSearchControl::CleanDataCache() { return m_pStore != nullptr ? m_pStore->Clear() : 0; }

// The caller holds this lock while reading results that Dispatch writes on the socket thread.
int CSearchControl::SearchResultDataLock(unsigned int timeoutMs) { return m_dataLock.Lock(timeoutMs); }

int CSearchControl::SearchResultDataUnlock() { return m_dataLock.Unlock(); }

// ----------------------------------------------------------------- requests

void CSearchControl::RecordUrl(AnswerPath& path, uint32_t id, CVString url) {
    // The time field is taken out so that repeating the same search gives the same store key. url
    // is a copy, so the caller's text stays as it was.
    CJsonObjParser::RemoveCTMFromURL(url);
    CVMutexLock lock(m_urlLock);
    path.url = url;
    path.urlId = id;
    // An answer that completed before this URL was recorded is stored now, but only if it belongs
    // to the same request id. Any kept copy is dropped either way.
    if (path.early != nullptr && path.earlyId == id) StoreAnswer(path.url, path.early, path.earlyLength);
    DropEarly(path);
}

int CSearchControl::StoreAnswer(CVString& key, const char* text, int length) {
    // An empty key means no URL is recorded for the answer's request, so nothing is stored. An
    // existing entry is left as it is.
    if (m_pStore == nullptr || key.IsEmpty() || m_pStore->IsExist(key)) return 0;
    return m_pStore->SetKey(key, const_cast<char*>(text), length) != 0 ? 1 : 0;
}

// This frees the kept copy and clears its length and id. It runs before a new copy is kept, after
// RecordUrl and in the destructor.
void CSearchControl::DropEarly(AnswerPath& path) {
    _tamsu_vi::CVMem::Deallocate(path.early);
    path.early = nullptr;
    path.earlyLength = 0;
    path.earlyId = 0;
}

void CSearchControl::KeepUntilUrl(AnswerPath& path, uint32_t id, const char* text, int length) {
    CVMutexLock lock(m_urlLock);
    // This is checked again under the lock because RecordUrl may have run between Complete reading
    // its key and now.
    if (path.urlId == id) {
        StoreAnswer(path.url, text, length);
        return;
    }
    // A path keeps at most one early answer, and a newer one replaces the older.
    DropEarly(path);
    auto* copy = static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
    // If the copy cannot be allocated, the answer is simply not stored.
    if (copy == nullptr) return;
    std::memcpy(copy, text, static_cast<size_t>(length));
    path.early = copy;
    path.earlyLength = length;
    path.earlyId = id;
}

template <class Sub, class Send>
int CSearchControl::Request(AnswerPath& path, Sub* sub, Send send) {
    if (sub == nullptr) return 0;
    // The sub-search takes the counter by reference and raises it when it sends. For example,
    // counter 41 goes out as request 42. The URL is then recorded under 42, and a later completion
    // of 41 is stale.
    unsigned long counter = path.counter.load();
    const unsigned long before = counter;
    int result = send(sub, counter);
    // The counter is narrowed to 32 bits, the width of the request ids in Update's events.
    path.counter.store(static_cast<uint32_t>(counter));
    // The URL is recorded only for a request that went out; one answered
    // from the store leaves the running request's URL in place.
    if (path.main && result == 1 && counter != before) {
        CVString url;
        LastUrl(sub, url);
        RecordUrl(path, static_cast<uint32_t>(counter), url);
    }
    return result;
}

int CSearchControl::OneSearch(CVBundle& request) {
    if (m_pPoi == nullptr) return 0;
    CVString url;
    // When the store has an answer under this URL, it is dispatched as a main answer and no
    // request goes out. found must be 1 for the stored result to be returned.
    if (m_pPoi->GetOneSearchUrl(request, url)) {
        StoredOneSearch stored{this, 0};
        int found = AnswerFromStore(
            m_pStore, url,
            [](void* owner, int type, cJSON* json) {
                auto* s = static_cast<StoredOneSearch*>(owner);
                s->result = s->front->Dispatch(true, type, json);
            },
            &stored);
        if (found == 1) return stored.result;
    }
    return Request(m_main, m_pPoi, [&](CPoiSearchInterface* s, unsigned long& c) { return s->OneSearch(c, request); });
}

int CSearchControl::ForceSearch(CVBundle& request) {
    return Request(m_main, m_pPoi,
                   [&](CPoiSearchInterface* s, unsigned long& c) { return s->ForceSearch(c, request); });
}

int CSearchControl::AreaSearch(CVBundle& request) {
    return Request(m_main, m_pPoi, [&](CPoiSearchInterface* s, unsigned long& c) { return s->AreaSearch(c, request); });
}

int CSearchControl::MapBoundSearch(CVBundle& request) {
    return Request(m_main, m_pPoi,
                   [&](CPoiSearchInterface* s, unsigned long& c) { return s->MapBoundSearch(c, request); });
}

// The background path has its own buffer and counter, so main searches never make its answers
// stale.
int CSearchControl::GeneralPOISearch(CVBundle& request) {
    return Request(m_background, m_pPoi,
                   [&](CPoiSearchInterface* s, unsigned long& c) { return s->GeneralPOISearch(c, request); });
}

int CSearchControl::RoutePlanByBus(CVBundle& request) {
    return Request(m_main, m_pRoutePlan,
                   [&](CRoutePlanSearchInterface* s, unsigned long& c) { return s->RoutePlanByBus(c, request); });
}

int CSearchControl::RoutePlanByCar(CVBundle& request) {
    return Request(m_main, m_pRoutePlan,
                   [&](CRoutePlanSearchInterface* s, unsigned long& c) { return s->RoutePlanByCar(c, request); });
}

int CSearchControl::RoutePlanByFoot(CVBundle& request) {
    return Request(m_main, m_pRoutePlan,
                   [&](CRoutePlanSearchInterface* s, unsigned long& c) { return s->RoutePlanByFoot(c, request); });
}

int CSearchControl::POIDetailSearch(CVString& uid, CVBundle* extra) {
    return Request(m_main, m_pDetail,
                   [&](CDetailSearchInterface* s, unsigned long& c) { return s->POIDetailSearch(c, uid, extra); });
}

int CSearchControl::BusLineDetailSearch(CVString& uid, CVString& cityId, CVBundle* extra) {
    return Request(m_main, m_pDetail, [&](CDetailSearchInterface* s, unsigned long& c) {
        return s->BusLineDetailSearch(c, cityId, uid, extra);
    });
}

int CSearchControl::SuggestionSearch(CVBundle& request) {
    if (m_pSuggestion == nullptr) return 0;
    // The expectation is set before sending, so even a fast untyped answer is taken as a
    // suggestion. It stays 506 until CancelRequest resets it.
    m_nMainExpected = kSuggestion;
    return Request(m_main, m_pSuggestion,
                   [&](CSuggestionSearchInterface* s, unsigned long& c) { return s->SuggestionSearch(c, request); });
}

int CSearchControl::ReverseGeocodeSearch(_tamsu_vi::_VPoint& point) {
    // The geocoding path is not a main path. Its untyped answers are typed by the tool expectation
    // of the last tool request.
    return Request(m_geo, m_pTool,
                   [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->ReverseGeocodeSearch(c, point); });
}

template <class Send>
int CSearchControl::ToolRequest(int expected, Send send) {
    if (m_pTool == nullptr) return 0;
    // The expectation is set before the request goes out, so the answer cannot arrive ahead of it.
    m_nToolExpected = expected;
    return Request(m_tool, m_pTool, send);
}

int CSearchControl::MapShareUrlSearch(_tamsu_vi::_VDPoint& point, int level) {
    return ToolRequest(
        500, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->MapShareUrlSearch(c, point, level); });
}

int CSearchControl::PoiRGCShareUrlSearch(_tamsu_vi::_VDPoint& point, CVString& name, CVString& content) {
    return ToolRequest(500, [&](CCommonToolSearchInterface* s, unsigned long& c) {
        return s->PoiRGCShareUrlSearch(c, point, name, content);
    });
}

int CSearchControl::PoiDetailShareUrlSearch(CVString& uid) {
    return ToolRequest(
        500, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->PoiDetailShareUrlSearch(c, uid); });
}

int CSearchControl::BusRouteShareUrlSearch(CVBundle& request) {
    return ToolRequest(
        500, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->BusRouteShareUrlSearch(c, request); });
}

int CSearchControl::CarRouteShareUrlSearch(CVBundle& request) {
    return ToolRequest(
        500, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->CarRouteShareUrlSearch(c, request); });
}

int CSearchControl::LongUrlSearch(CVString& shortUrl) {
    // Untyped 508 answers are not accepted in Complete; this request is answered through the
    // redirect event in Update.
    return ToolRequest(508,
                       [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->LongUrlSearch(c, shortUrl); });
}

int CSearchControl::PoiRGCByShortUrlSearch(CVString& shareId) {
    return ToolRequest(
        33, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->PoiRGCByShortUrlSearch(c, shareId); });
}

int CSearchControl::RecommandLinkSearch() {
    return ToolRequest(513, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->RecommandLinkSearch(c); });
}

int CSearchControl::CurrentCitySearch(CVBundle& request) {
    return ToolRequest(
        4, [&](CCommonToolSearchInterface* s, unsigned long& c) { return s->CurrentCitySearch(c, request); });
}

// ------------------------------------------------------------------ answers

CSearchControl::AnswerPath* CSearchControl::PathOf(void* sender) {
    // An event from a client the front does not own finds no path and is ignored.
    if (sender == nullptr) return nullptr;
    for (AnswerPath* path : {&m_main, &m_background, &m_geo, &m_tool}) {
        if (path->client == sender) return path;
    }
    return nullptr;
}

// Only fill and dropped are reset. answerId stays, so later pieces of the same request start from
// an empty buffer.
void CSearchControl::EndAnswer(AnswerPath& path) {
    path.fill = 0;
    path.dropped = false;
}

int CSearchControl::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                           _tamsu_vi::tag_MessageExtParam const& ext) {
    AnswerPath* path = PathOf(sender);
    // Events from unknown senders or of another request type are ignored, and Update answers 1 in
    // every case.
    if (path == nullptr || ext.nRequestType != 0) return 1;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A gzip body comes whole, inflated, with the completion.
            if (!path->client->IsHttpResponseUseGzip()) {
                // wParam carries the data pointer and lParam its byte count.
                Append(*path, ext.nUserData, reinterpret_cast<const char*>(wParam), static_cast<long>(lParam));
            }
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            Complete(*path, ext.nUserData, reinterpret_cast<const char*>(wParam), lParam);
            break;
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        // Event 1005 is handled like a network error.
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
            EndAnswer(*path);
            PostFailure(2);
            break;
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
            EndAnswer(*path);
            PostFailure(101);
            break;
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            EndAnswer(*path);
            PostFailure(8);
            break;
        case _tamsu_vi::HTTP_EVENT_NETWORK_CONNECTED:
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            // For a long-URL request on the tool path, the redirect itself is the answer. The tool
            // sub-search gets it with no JSON; every other path repeats the request.
            if (path == &m_tool && m_nToolExpected == 508 && m_pTool != nullptr) {
                int type = 508;
                int code = 0;
                m_pTool->ProcAppSearchResData(type, nullptr, code);
            } else {
                Repeat(*path, ext.nUserData);
            }
            break;
        default:
            break;
    }
    return 1;
}

void CSearchControl::Append(AnswerPath& path, uint32_t id, const char* data, long length) {
    // The first piece of a new request's answer: whatever an earlier answer
    // left behind is gone.
    if (id != path.answerId) {
        EndAnswer(path);
        path.answerId = id;
    }
    // For example, with capacity 15360, fill 15000 and a 500-byte piece, 500 > 360, so the answer
    // is marked dropped and code 3 goes out. A null or empty piece posts code 3 without dropping
    // the answer.
    if (data == nullptr || length <= 0 || length > path.capacity - path.fill) {
        // Never written past the buffer; an answer with a hole is never parsed.
        if (length > 0) path.dropped = true;
        PostFailure(3);
        return;
    }
    if (path.dropped) return;
    std::memcpy(path.buffer + path.fill, data, static_cast<size_t>(length));
    path.fill += static_cast<int>(length);
}

void CSearchControl::Repeat(AnswerPath& path, uint32_t id) {
    // Repeats are counted per request id, so a new request starts again from zero.
    if (id != path.repeatId) {
        path.repeatId = id;
        path.repeats = 0;
    }
    // A server that always redirects would otherwise keep the request going
    // for ever without an answer to the application.
    if (++path.repeats > kMaxRepeats) {
        path.client->CancelRequest();
        EndAnswer(path);
        PostFailure(2);
        return;
    }
    path.client->RepeatLastReq(0);
}

void CSearchControl::Complete(AnswerPath& path, uint32_t id, const char* body, unsigned long length) {
    CVString key;
    if (path.main) {
        CVMutexLock lock(m_urlLock);
        // The key is taken only when the recorded URL belongs to this request. Otherwise it stays
        // empty and the answer is not stored now.
        if (path.urlId == id) key = path.url;
    }
    {
        CVMutexLock lock(m_staleLock);
        // An id below the counter means a newer request was sent on this path since. For example,
        // id 41 against counter 42 is discarded with no message.
        if (id < path.counter.load()) {
            EndAnswer(path);
            return;
        }
    }
    if (id != path.answerId) {
        // No piece of this answer came: nothing of an earlier one counts.
        EndAnswer(path);
        path.answerId = id;
    }
    // Only a gzip response hands its (inflated) body with the completion.
    if (path.client->IsHttpResponseUseGzip() || body != nullptr) {
        // A whole body larger than the buffer is refused with code 3 instead of being cut.
        if (body == nullptr || length == 0 || length > static_cast<unsigned long>(path.capacity)) {
            EndAnswer(path);
            PostFailure(3);
            return;
        }
        // The whole body replaces any pieces that arrived before it.
        std::memcpy(path.buffer, body, length);
        path.fill = static_cast<int>(length);
        path.dropped = false;
    } else if (path.dropped) {
        // Code 3 went out for each piece that did not fit.
        EndAnswer(path);
        return;
    }
    unsigned count = 0;
    // count is the converted length and is the size that is stored. The buffer is freed for the
    // next answer as soon as the conversion is done.
    char* text = _tamsu_vi::CVCMMap::Utf8ToAnsic(path.buffer, static_cast<unsigned>(path.fill), count);
    EndAnswer(path);
    if (text == nullptr) {
        PostFailure(102);
        return;
    }
    cJSON* json = _tamsu_vi::cJSON_Parse(text);
    if (json == nullptr) {
        PostFailure(3);
        _tamsu_vi::VFreeCountedBlock(text);
        return;
    }
    EN_APP_RESULT_TYPE found{};
    int type = -1;
    // The type the server gives comes first. Otherwise a main path uses only the suggestion
    // expectation, and a non-main path accepts only tool expectations 33, 500, 513 and 4.
    if (CJsonObjParser::GetResultType(json, found)) {
        type = found;
    } else if (path.main) {
        if (m_nMainExpected == kSuggestion) type = kSuggestion;
    } else {
        int expected = m_nToolExpected;
        if (expected == 33 || expected == 500 || expected == 513 || expected == 4) type = expected;
    }
    // The answer goes into the store before its owner posts message 2000,
    // so a caller that repeats the search on that message finds it; an
    // answer the owner refuses is taken out again. An entry already there
    // is left as it is.
    // A request answered before the front recorded its URL is stored once
    // the URL is there.
    const bool storable = path.main && m_pStore != nullptr && IsStoredType(type);
    // The entry exists before the owner posts its message. If the owner refuses the answer with a
    // result other than 1, the entry is removed again.
    const int stored = storable ? StoreAnswer(key, text, static_cast<int>(count)) : 0;
    int result = type < 0 ? (PostFailure(11), 0) : Dispatch(path.main, type, json);
    if (stored && result != 1) m_pStore->Remove(key);
    // An accepted answer whose URL is not yet known is kept, so RecordUrl can store it later.
    if (storable && key.IsEmpty() && result == 1) KeepUntilUrl(path, id, text, static_cast<int>(count));
    _tamsu_vi::cJSON_Delete(json);
    _tamsu_vi::VFreeCountedBlock(text);
}

int CSearchControl::Dispatch(bool mainPath, int type, cJSON* json) {
    int code = 0;
    if (mainPath) {
        // Type 510 is written under SearchDataLock, the same lock the caller takes through
        // SearchResultDataLock. Other POI types are written without it.
        if (IsPoiType(type) && m_pPoi != nullptr) {
            if (type != kBackground) return m_pPoi->ProcAppSearchResData(type, json, code);
            CVMutexLock lock(m_dataLock);
            return m_pPoi->ProcAppSearchResData(type, json, code);
        }
        if (IsRouteType(type) && m_pRoutePlan != nullptr) return m_pRoutePlan->ProcAppSearchResData(type, json, code);
        if ((type == 6 || type == 18) && m_pDetail != nullptr) return m_pDetail->ProcAppSearchResData(type, json, code);
        if (type == kSuggestion && m_pSuggestion != nullptr) {
            return m_pSuggestion->ProcAppSearchResData(type, json, code);
        }
    } else if (IsToolType(type) && m_pTool != nullptr) {
        return m_pTool->ProcAppSearchResData(type, json, code);
    }
    // Any type with no owner on this path, or with its sub-search missing, ends here with code 11
    // and the answer 0.
    PostFailure(11);
    return 0;
}

}  // namespace _tamsu_framework
