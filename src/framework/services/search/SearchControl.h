// The search front: the one component through which the application runs
// every online search. It owns four HTTP clients (main, background,
// geocoding, tool), the five sub-searches and a store of the 20 latest
// answers, keyed by URL without its time field. Requests start on the
// caller's thread; answers arrive on the HTTP socket thread through Update,
// are assembled per client, converted to code page 0, parsed and handed to
// the sub-search that owns the result type, which fills its bundle and posts
// message 2000.
//
// Each client has its own answer buffer (614400 bytes main and background,
// 15360 bytes geocoding and tool), its own request counter and its own last
// URL, recorded with the request id it was sent under, so answers of two
// clients never mix and an answer is stored only under the URL of its own
// request. Locks: "searchurlLock" guards the last URLs, "SearchLock" the
// stale-answer test, "SearchDataLock" the result data the caller reads.
#ifndef FRAMEWORK_SERVICES_SEARCH_SEARCHCONTROL_H
#define FRAMEWORK_SERVICES_SEARCH_SEARCHCONTROL_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "services/VComponent.h"
#include "services/search/CommonToolSearchInterface.h"
#include "services/search/DetailSearchInterface.h"
#include "services/search/PoiSearchInterface.h"
#include "services/search/RoutePlanSearchInterface.h"
#include "services/search/SearchInterface.h"
#include "services/search/SuggestionSearchInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CSearchControl final : public CVComponent<CSearchControl, CSearchInterface>,
                             public _tamsu_vi::CVHttpEventObserver {
public:
    static const char kInterfaceId[];
    static const int kMainBufferSize = 614400;
    static const int kToolBufferSize = 15360;
    static const unsigned int kDefaultTimeOut = 10000;
    // Redirects and reconnects of one request that are repeated before the
    // answer is given up with code 2.
    static const int kMaxRepeats = 3;

    // Takes the pool and its four clients.
    CSearchControl();
    // Detaches from and cancels every client before giving it back, then
    // releases the store and the sub-searches: no event reaches a freed front.
    ~CSearchControl();

    // Makes the sub-searches and the store and sets the clients up; 0, or
    // the failing registry code (everything made is released then).
    int Initialize();
    // Time-out of all four clients (10000 ms by default).
    void SetTimeOut(unsigned int ms);
    // The clients, for tests that drive Update: 0 main, 1 background, 2
    // geocoding, 3 tool.
    _tamsu_vi::CVHttpClient* Client(int which) const;

    _tamsu_vi::CVBundle* GetSearchResult(int type) override;
    int CleanSearchResult(int type) override;
    int CancelRequest() override;
    int CleanDataCache() override;
    int SearchResultDataLock(unsigned int timeoutMs) override;
    int SearchResultDataUnlock() override;
    int OneSearch(_tamsu_vi::CVBundle& request) override;
    int ForceSearch(_tamsu_vi::CVBundle& request) override;
    int AreaSearch(_tamsu_vi::CVBundle& request) override;
    int MapBoundSearch(_tamsu_vi::CVBundle& request) override;
    int GeneralPOISearch(_tamsu_vi::CVBundle& request) override;
    int RoutePlanByBus(_tamsu_vi::CVBundle& request) override;
    int RoutePlanByCar(_tamsu_vi::CVBundle& request) override;
    int RoutePlanByFoot(_tamsu_vi::CVBundle& request) override;
    int POIDetailSearch(CVString& uid, _tamsu_vi::CVBundle* extra) override;
    int BusLineDetailSearch(CVString& uid, CVString& cityId, _tamsu_vi::CVBundle* extra) override;
    int SuggestionSearch(_tamsu_vi::CVBundle& request) override;
    int ReverseGeocodeSearch(_tamsu_vi::_VPoint& point) override;
    int MapShareUrlSearch(_tamsu_vi::_VDPoint& point, int level) override;
    int PoiRGCShareUrlSearch(_tamsu_vi::_VDPoint& point, CVString& name, CVString& content) override;
    int PoiDetailShareUrlSearch(CVString& uid) override;
    int BusRouteShareUrlSearch(_tamsu_vi::CVBundle& request) override;
    int CarRouteShareUrlSearch(_tamsu_vi::CVBundle& request) override;
    int LongUrlSearch(CVString& shortUrl) override;
    int PoiRGCByShortUrlSearch(CVString& shareId) override;
    int RecommandLinkSearch() override;
    int CurrentCitySearch(_tamsu_vi::CVBundle& request) override;

    // The HTTP events of the four clients (socket thread); answers 1.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

private:
    // What one client's answers are assembled in. Everything but the counter
    // and the URL is touched only on the socket thread.
    struct AnswerPath {
        _tamsu_vi::CVHttpClient* client = nullptr;
        bool main = false;                 // main or background client: typed by the main expectation, stored
        std::atomic<uint32_t> counter{0};  // request id of the latest request
        char* buffer = nullptr;            // the path's answer buffer
        int capacity = 0;
        int fill = 0;           // bytes of the answer in the buffer
        bool dropped = false;   // a piece did not fit: the answer is given up
        uint32_t answerId = 0;  // request id of the answer being assembled
        CVString url;           // stripped URL of the request urlId (under "searchurlLock")
        uint32_t urlId = 0;     // 0: no URL recorded
        int repeats = 0;        // repeats of request repeatId
        uint32_t repeatId = 0;
        char* early = nullptr;  // an answer that came before its URL was recorded (under "searchurlLock")
        int earlyLength = 0;
        uint32_t earlyId = 0;
    };

    AnswerPath* PathOf(void* sender);
    // Runs a request on path with its counter and, when it was sent, records
    // the sub-search's URL for it.
    template <class Sub, class Send>
    int Request(AnswerPath& path, Sub* sub, Send send);
    // A tool request: untyped tool answers are taken as expected from now on.
    template <class Send>
    int ToolRequest(int expected, Send send);
    void RecordUrl(AnswerPath& path, uint32_t id, CVString url);
    // Stores text under key unless an entry is there; 1 when it was stored.
    int StoreAnswer(CVString& key, const char* text, int length);
    // Keeps a copy of an answer whose URL is not recorded yet, for RecordUrl
    // to store (or stores it at once when the URL came meanwhile).
    void KeepUntilUrl(AnswerPath& path, uint32_t id, const char* text, int length);
    static void DropEarly(AnswerPath& path);
    // An answer ends (success, failure or stale): the buffer is empty again.
    static void EndAnswer(AnswerPath& path);
    void Append(AnswerPath& path, uint32_t id, const char* data, long length);
    void Complete(AnswerPath& path, uint32_t id, const char* body, unsigned long length);
    void Repeat(AnswerPath& path, uint32_t id);
    // Hands a parsed answer of type to its owner on the main or tool path;
    // the owner's answer, 0 with code 11 posted for a type nobody owns there.
    int Dispatch(bool mainPath, int type, _tamsu_vi::cJSON* json);
    void ReleaseSubSearches();

    std::atomic<int> m_nMainExpected{-1};  // type of untyped main answers: 506 after a suggestion, else -1
    std::atomic<int> m_nToolExpected{-1};  // type of untyped tool answers: the last tool request's
    IVHttpClientPoolInterface* m_pPool = nullptr;
    _tamsu_vi::CVMutex m_dataLock;   // "SearchDataLock"
    _tamsu_vi::CVMutex m_staleLock;  // "SearchLock"
    _tamsu_vi::CVMutex m_urlLock;    // "searchurlLock"
    AnswerPath m_main, m_background, m_geo, m_tool;
    IVDataStorageInterface* m_pStore = nullptr;  // the answer store
    CPoiSearchInterface* m_pPoi = nullptr;
    CRoutePlanSearchInterface* m_pRoutePlan = nullptr;
    CDetailSearchInterface* m_pDetail = nullptr;
    CSuggestionSearchInterface* m_pSuggestion = nullptr;
    CCommonToolSearchInterface* m_pTool = nullptr;
    unsigned int m_nTimeOut = kDefaultTimeOut;
    char m_mainBuffer[kMainBufferSize];
    char m_backgroundBuffer[kMainBufferSize];
    char m_geoBuffer[kToolBufferSize];
    char m_toolBuffer[kToolBufferSize];
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SEARCHCONTROL_H
