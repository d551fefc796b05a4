// The personal centre behind IVPersonalCenterInterface. Each request kind is
// an object of its own with a pooled HTTP client (request type and message
// word 0x640000 | kind), a receive buffer and a result bundle; the engine
// holds the four and the answer store they share (20 answers in memory,
// keyed by the request URL without its "ctm" time field).
//
// Threads: requests on the caller's thread, answers on the socket thread.
// Per request object the buffer mutex guards the request id, the last URL
// and the buffer (answers are parsed under it, so a newer request waits for
// an answer being parsed rather than meeting half of it); the result mutex
// guards the result bundle. The engine mutex guards the store. Locks are
// taken in that order and never around a call into the HTTP client.
#ifndef FRAMEWORK_SERVICES_PERSONALCENTER_PERSONALENGINE_H
#define FRAMEWORK_SERVICES_PERSONALCENTER_PERSONALENGINE_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "services/VComponent.h"
#include "services/common/AnswerBuffer.h"
#include "services/common/ServiceClient.h"
#include "services/personalcenter/VPersonalCenterInterface.h"
#include "services/search/PoiSearchUrl.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CPersonalEngine;

// The URLs of the four kinds: common places are the place search's one-box
// query; themes have their own "sbmaptheme" queries. Each answers 1 with url
// set, or 0 with url unchanged when a required key is missing.
class CPersonalUrl : public CPoiSearchUrl {
public:
    // plcmd "get_user_theme" or "get_public_theme"; flag adds
    // "&is_recommend=1".
    int GetUgcUrl(CVString& url, const CVBundle& request, const char* plcmd, int flag);
    int GetThemeDetailUrl(CVString& url, const CVBundle& request);
};

// One request kind: its client, buffer and result.
class CPersonalBase : public _tamsu_vi::CVHttpEventObserver {
public:
    CPersonalBase(CPersonalEngine* engine, _EPersonalType kind);
    ~CPersonalBase() override;
    CPersonalBase(const CPersonalBase&) = delete;
    CPersonalBase& operator=(const CPersonalBase&) = delete;

    unsigned int Word() const { return m_nWord; }
    // Sends url (a new request id; the one in flight is cancelled). With
    // useStore, a stored answer is taken instead: result replaced, (2000,
    // word, 0) posted, 1. Otherwise the client's answer to the request, or
    // 0 without a client.
    int Send(const CVString& url, bool useStore);
    // A copy of the result bundle.
    void GetResult(CVBundle& out);
    void Cancel();
    // The client's events for the current request; always 1.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Test hooks: the client and its time-out.
    _tamsu_vi::CVHttpClient* HttpClient() const { return m_client.Client(); }
    void SetTimeOutMs(unsigned int ms) { m_client.SetTimeOutMs(ms); }

protected:
    // Fills result from an answer: 0 unusable, 1 usable and worth storing,
    // 2 usable but not stored (a theme error code).
    virtual int ParserJson(_tamsu_vi::cJSON* json, CVBundle& result) = 0;

    CPersonalEngine* m_pEngine;

private:
    // The code of message 2000 for a whole answer (buffer mutex held).
    int RstParse(const CVString& url);

    CServiceClient m_client;
    unsigned int m_nWord;
    _tamsu_vi::CVMutex m_bufferMutex;
    CVString m_strLastUrl;
    uint32_t m_nRequestId = 0;
    CAnswerBuffer m_buffer;
    bool m_bLost = false;  // a piece of the current answer could not be kept
    _tamsu_vi::CVMutex m_resultMutex;
    CVBundle m_result;
};

// Common places.
class CPersonalSetting final : public CPersonalBase {
public:
    explicit CPersonalSetting(CPersonalEngine* engine) : CPersonalBase(engine, PERSONAL_COMMON_PLACE) {}
    // "result" object and a non-empty "content" array required; out is then
    // cleared and gets "results" = {"geo", "name", "addr"} of every element
    // with string "geo" and "name". 1 when there was one.
    static int ParseCommonPlaces(_tamsu_vi::cJSON* json, CVBundle& out);

protected:
    int ParserJson(_tamsu_vi::cJSON* json, CVBundle& result) override;
};

// My themes, hot themes and a theme's detail.
class CPersonalUGC final : public CPersonalBase {
public:
    CPersonalUGC(CPersonalEngine* engine, _EPersonalType kind) : CPersonalBase(engine, kind), m_kind(kind) {}
    // out is cleared and gets "errorCode" (0 when missing); a non-zero code
    // answers 1 with nothing else. Otherwise "result" must hold "total_num"
    // and a non-empty "list"; the theme records with a "theme_id" (for the
    // detail also with their "pois" as place records) go under "list" and
    // "total_num" is set. 1 when there was a record.
    static int ParseThemes(_tamsu_vi::cJSON* json, _EPersonalType kind, CVBundle& out);

protected:
    int ParserJson(_tamsu_vi::cJSON* json, CVBundle& result) override;

private:
    _EPersonalType m_kind;
};

class CPersonalEngine final : public CVComponent<CPersonalEngine, IVPersonalCenterInterface> {
public:
    static const char kInterfaceId[];
    static constexpr unsigned int kMessage = 2000;
    static constexpr unsigned int kWordBase = 0x640000;
    static constexpr unsigned int kTimeOutMs = 10000;

    CPersonalEngine();
    ~CPersonalEngine();

    int ReqCommonPlace(const CVBundle& request) override;
    int ReqMyTheme(const CVBundle& request) override;
    int ReqHotTheme(const CVBundle& request) override;
    int ReqThemeDetail(const CVBundle& request) override;
    int GetPersonalResult(_EPersonalType kind, CVBundle& out) override;
    int CancelRequest(_EPersonalType kind) override;

    // The stored answer of url into out; whether there was one (0 also
    // without a store).
    int GetCache(const CVString& url, CVBundle& out);
    // Stores result as JSON text under url's key.
    void SaveCache(const CVString& url, const CVBundle& result);

    void BeforeDestroy();
    // Test hook: the request object of a kind (null outside 1 to 4).
    CPersonalBase* Request(_EPersonalType kind);

private:
    int ReqTheme(CPersonalUGC& request, const CVString& url, const CVBundle& bundle);

    IVDataStorageInterface* m_pStore = nullptr;
    _tamsu_vi::CVMutex m_mutex;  // guards the store
    CPersonalUrl m_url;
    CPersonalSetting m_setting;
    CPersonalUGC m_myTheme;
    CPersonalUGC m_hotTheme;
    CPersonalUGC m_themeDetail;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_PERSONALCENTER_PERSONALENGINE_H
