// The route-plan sub-search.
#include "services/search/RoutePlanSearch.h"

#include "services/search/JsonObjParser.h"
#include "services/search/RoutePlanJsonObjParser.h"
#include "services/search/SearchStore.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kRoutePlanSearchClsid[] = "tamsu_map_routeplansearch_0";
const char kRoutePlanSearchIid[] = "tamsu_map_routeplansearch_control";
// The class's interface id matches kRoutePlanSearchIid, which the factory's iid is checked
// against.
const char CRoutePlanSearch::kInterfaceId[] = "tamsu_map_routeplansearch_control";

namespace {

// Posted for every outcome. The second argument carries the result type on success and 0
// otherwise, and the third the code.
const unsigned kSearchMessage = 2000;
// Result types of the bus, car and foot answers, each selecting its parser.
const int kBus = 14;
const int kCar = 20;
const int kFoot = 31;

}  // namespace

VHRESULT IVRoutePlanSearchFactory::CreateInstance(CVString const& iid, void** out) {
    return CRoutePlanSearch::CreateInstance(iid, out);
}

CRoutePlanSearch::CRoutePlanSearch() { m_url.Init(); }

CRoutePlanSearch::~CRoutePlanSearch() = default;

int CRoutePlanSearch::Init(_tamsu_vi::CVHttpClient* main) {
    m_pHttp = main;
    // The mutex is created once, so a second Init keeps the same one.
    if (m_mutex.GetHandle() == nullptr) m_mutex.Create(VTEXT("RoutePlanSearch"));
    return 1;
}

int CRoutePlanSearch::UnInit() {
    // The client is forgotten first so no new request starts, and the bundle is then emptied under
    // the lock an answer's parse also takes.
    m_pHttp = nullptr;
    CVMutexLock lock(m_mutex);
    m_route.Clear();
    return 1;
}

// Hands out the bundle itself, not a copy, and takes no lock.
CVBundle* CRoutePlanSearch::GetSearchResult() { return &m_route; }

void CRoutePlanSearch::ClearSearchResult() {
    CVMutexLock lock(m_mutex);
    m_route.Clear();
}

void CRoutePlanSearch::CancelRequest() {
    if (m_pHttp != nullptr) m_pHttp->CancelRequest();
}

int CRoutePlanSearch::RoutePlanByBus(unsigned long& counter, CVBundle& request) {
    // Before Init, or after UnInit, nothing is built and 0 is returned.
    if (m_pHttp == nullptr) return 0;
    return Send(counter, m_url.GetBusUrl(m_strUrl, request));
}

int CRoutePlanSearch::RoutePlanByCar(unsigned long& counter, CVBundle& request) {
    if (m_pHttp == nullptr) return 0;
    return Send(counter, m_url.GetCarUrl(m_strUrl, request));
}

int CRoutePlanSearch::RoutePlanByFoot(unsigned long& counter, CVBundle& request) {
    if (m_pHttp == nullptr) return 0;
    return Send(counter, m_url.GetFootUrl(m_strUrl, request));
}

int CRoutePlanSearch::Send(unsigned long& counter, int built) {
    // built is the URL builder's result; 0 means invalid start or end nodes, and nothing is sent.
    if (!built) return 0;
    // A stored answer goes through the same parse and message path as a network answer, and the
    // callback discards the code.
    int stored = AnswerFromStore(
        m_pStore, m_strUrl,
        [](void* self, int type, _tamsu_vi::cJSON* json) {
            int code = 0;
            static_cast<CRoutePlanSearch*>(self)->ProcAppSearchResData(type, json, code);
        },
        this);
    // A result of 0 or more is returned as it stands; a negative one falls through to the network.
    if (stored >= 0) return stored;
    // Any pending request is cancelled first. counter is then advanced and sent with the request,
    // so the caller holds the new request's number.
    m_pHttp->CancelRequest();
    ++counter;
    return m_pHttp->RequestGet(m_strUrl, counter, 1);
}

int CRoutePlanSearch::ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) {
    int (*parse)(_tamsu_vi::cJSON*, CVBundle&) = nullptr;
    if (type == kCar || type == kFoot || type == kBus) {
        int error = 0;
        CJsonObjParser::GetErrNo(json, error);
        if (error != 0) {
            // The server's refusal: 14 means "no route" for the error each
            // kind uses for it (4 for car and foot, 1 for bus).
            code = error == (type == kBus ? 1 : 4) ? 14 : 11;
            CVMsg::PostMessage(kSearchMessage, 0, code);
            return 0;
        }
        parse = type == kCar    ? CRoutePlanJsonObjParser::ParseCarRouteRst
                : type == kFoot ? CRoutePlanJsonObjParser::ParseFootRouteRst
                                : CRoutePlanJsonObjParser::ParseBusRouteRst;
    }
    // Any other type posts code 3 and leaves the route bundle untouched.
    if (parse == nullptr) {
        code = 3;
        CVMsg::PostMessage(kSearchMessage, 0, code);
        return 0;
    }
    int parsed;
    {
        // Clear, type and parse run under one lock, so ClearSearchResult and UnInit never
        // interleave with a parse.
        CVMutexLock lock(m_mutex);
        m_route.Clear();
        m_route.SetInt(CVString("result_type"), type);
        parsed = parse(json, m_route);
    }
    // Only a parse result of 1 counts as success.
    if (parsed == 1) {
        code = 0;
        CVMsg::PostMessage(kSearchMessage, static_cast<unsigned>(type), 0);
    } else {
        code = 3;
        CVMsg::PostMessage(kSearchMessage, 0, code);
    }
    return parsed;
}

int CRoutePlanSearch::GetRequsetUrl(CVString& out) {
    out = m_strUrl;
    return 1;
}

int CRoutePlanSearch::SetDataStorage(IVDataStorageInterface* store) {
    m_pStore = store;
    return 1;
}

}  // namespace _tamsu_framework
