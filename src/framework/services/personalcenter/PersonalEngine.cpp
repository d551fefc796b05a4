/*
 * Serves the personal-centre requests (common places and three kinds of theme lists). The engine
 * builds each URL with CPersonalUrl and hands it to that kind's CPersonalBase object. That object
 * either replays an answer from the engine's shared store or sends the URL over its own HTTP
 * client. Client events reach Update on the socket thread, which gathers body pieces in the
 * buffer. On completion the subclass's ParserJson fills the result, usable answers go to
 * SaveCache, and message 2000 is posted with the kind's word and a code. BeforeDestroy must run
 * before destruction so the clients stop before the store is released.
 */
#include "services/personalcenter/PersonalEngine.h"

#include <initializer_list>

#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "services/search/JsonObjParser.h"
#include "services/search/PoiJsonObjParser.h"
#include "services/search/SaturatingCast.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kPersonalCenterClsid[] = "tamsu_map_personalcenter_0";
const char kPersonalCenterIid[] = "tamsu_map_personalcenter_control";
const char CPersonalEngine::kInterfaceId[] = "tamsu_map_personalcenter_control";

VHRESULT IVPersonalCenterFactory::CreateInstance(CVString const& iid, void** out) {
    return CPersonalEngine::CreateInstance(iid, out);
}

namespace {

// Adds item; false when the array could not grow (a list with a hole must
// not pass for the whole answer).
bool Added(_tamsu_vi::CVArray<CVBundle, const CVBundle&>& list, const CVBundle& item) {
    // Success is judged by the size growing by exactly one, since nothing else here reports
    // whether Add could grow the array.
    const int before = list.GetSize();
    list.Add(item);
    return list.GetSize() == before + 1;
}

// Stores list under key; false when memory ran out.
bool Stored(CVBundle& out, const char* key, const _tamsu_vi::CVArray<CVBundle, const CVBundle&>& list) {
    CVString name(key);
    out.SetBundleArray(name, list);
    // Reads the key back so that a failed SetBundleArray shows up as a missing array.
    return out.GetBundleArray(name) != nullptr;
}

cJSON* Member(cJSON* json, const char* name, int type) {
    // A null or non-object json yields null, so callers can chain lookups on an absent parent
    // without checking it first.
    if (json == nullptr || json->type != _tamsu_vi::cJSON_Object) return nullptr;
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(json, name);
    return item != nullptr && item->type == type ? item : nullptr;
}

// A non-empty array member, or null.
cJSON* List(cJSON* json, const char* name) {
    cJSON* array = Member(json, name, _tamsu_vi::cJSON_Array);
    return array != nullptr && _tamsu_vi::cJSON_GetArraySize(array) > 0 ? array : nullptr;
}

int IntOr(const CVBundle& b, const char* key, int absent) {
    CVString k(key);
    // ContainsKey tells an absent key from a stored 0, so the default applies only when the key is
    // missing.
    return b.ContainsKey(k) ? b.GetInt(k) : absent;
}

CVString TextOr(const CVBundle& b, const char* key, const char* absent) {
    const CVString* value = b.GetString(CVString(key));
    return value != nullptr ? *value : CVString(absent);
}

void AppendPaging(CVString& query, const CVBundle& request) {
    CVString paging;
    // For a request with neither key this appends "&pn=0&rn=10".
    paging.Format(VTEXT("&pn=%d&rn=%d"), IntOr(request, "pn", 0), IntOr(request, "rn", 10));
    query += paging;
}

// One theme record; 0 without a "theme_id" string, -1 when its places
// could not be kept.
int ParserThemeRecord(cJSON* json, bool withPois, CVBundle& out) {
    // A record without a string "theme_id" is skipped by the caller (0) rather than failing the
    // whole list.
    if (Member(json, "theme_id", _tamsu_vi::cJSON_String) == nullptr) return 0;
    for (const char* name : {"theme_id", "description", "title", "city_id", "uid", "create_by"}) {
        CJsonObjParser::GetJsonStringItem(json, name, CVString(name), out, 0);
    }
    for (const char* name :
         {"create_time", "update_time", "attention_num", "poi_count", "is_recommend", "attention_time"}) {
        CJsonObjParser::GetJsonIntItem(json, name, CVString(name), out);
    }
    CJsonObjParser::GetJsonStringArray(json, "pics", out);
    if (withPois) {
        _tamsu_vi::CVArray<CVBundle, const CVBundle&> pois;
        cJSON* array = Member(json, "pois", _tamsu_vi::cJSON_Array);
        const int n = array != nullptr ? _tamsu_vi::cJSON_GetArraySize(array) : 0;
        for (int i = 0; i < n; ++i) {
            CVBundle poi;
            // A place that GetPoiContentFromJson rejects is just left out; only a failed Add
            // aborts the record with -1.
            if (CPoiJsonObjParser::GetPoiContentFromJson(_tamsu_vi::cJSON_GetArrayItem(array, i), poi) &&
                !Added(pois, poi)) {
                return -1;
            }
        }
        // "pois" is set only when at least one place was kept, so an empty or absent array leaves
        // the key out.
        if (pois.GetSize() > 0 && !Stored(out, "pois", pois)) return -1;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- URLs

int CPersonalUrl::GetUgcUrl(CVString& url, const CVBundle& request, const char* plcmd, int flag) {
    CVString query("?");
    const CVString* token = request.GetString(CVString("kquss"));
    // An absent or empty token adds nothing, so the query then starts "?from=".
    if (token != nullptr && !token->IsEmpty()) {
        query += "kquss=";
        query += *token;
        query += "&";
    }
    query += "from=";
    query += TextOr(request, "from", "mapclient");
    query += "&qt=sbmaptheme&plcmd=";
    query += plcmd;
    CVString place;
    // Example: loc_x 1000, loc_y 2000, cityid 131, no "from", no token, plcmd "get_user_theme",
    // flag 0 gives
    // "?from=mapclient&qt=sbmaptheme&plcmd=get_user_theme&loc=(1000,2000)&c=131&pn=0&rn=10" before
    // Finish.
    place.Format(VTEXT("&loc=(%d,%d)&c=%d"), SaturateToInt32(request.GetDouble(CVString("loc_x"))),
                 SaturateToInt32(request.GetDouble(CVString("loc_y"))), request.GetInt(CVString("cityid")));
    query += place;
    if (flag != 0) query += "&is_recommend=1";
    AppendPaging(query, request);
    Finish(url, query);
    return 1;
}

int CPersonalUrl::GetThemeDetailUrl(CVString& url, const CVBundle& request) {
    const CVString* theme = request.GetString(CVString("theme_id"));
    // The check comes before any text is built, so url stays unchanged on 0.
    if (theme == nullptr || theme->IsEmpty()) return 0;
    CVString query("?themeid=");
    query += *theme;
    query += "&from=";
    // Unlike GetUgcUrl, a missing "from" becomes an empty value here, not "mapclient".
    query += TextOr(request, "from", "");
    query += "&qt=sbmaptheme&plcmd=get_theme_detail";
    AppendPaging(query, request);
    Finish(url, query);
    return 1;
}

// ---------------------------------------------------------------- request objects

CPersonalBase::CPersonalBase(CPersonalEngine* engine, _EPersonalType kind)
    : m_pEngine(engine), m_nWord(CPersonalEngine::kWordBase | static_cast<unsigned int>(kind)) {
    m_bufferMutex.Create();
    m_resultMutex.Create();
    // The object registers itself as the observer, with its word as the request type that Update
    // matches. The proxy and time-out are set only when Open succeeds; otherwise Client() can be
    // null and Send answers 0.
    if (m_client.Open(this, static_cast<int>(m_nWord), 1)) {
        // Requests go through the operator's proxy, as the search's do; the
        // proxy relays range downloads only.
        m_client.Client()->m_bRangeMode = 1;
        m_client.Client()->SetUseMMProxy(1);
        m_client.SetTimeOutMs(CPersonalEngine::kTimeOutMs);
    }
}

CPersonalBase::~CPersonalBase() { m_client.Close(); }

int CPersonalBase::Send(const CVString& url, bool useStore) {
    if (useStore) {
        CVBundle stored;
        // A store hit replaces the result, posts code 0 on the caller's thread and returns 1
        // without touching the client, so a request already in flight keeps running.
        if (m_pEngine->GetCache(url, stored)) {
            {
                CVMutexLock lock(m_resultMutex);
                m_result = stored;
            }
            CVMsg::PostMessage(CPersonalEngine::kMessage, m_nWord, 0);
            return 1;
        }
    }
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    if (client == nullptr) return 0;
    uint32_t id;
    {
        CVMutexLock lock(m_bufferMutex);
        // Events of the request in flight are stale from here on.
        id = ++m_nRequestId;
        m_buffer.Free();
        m_bLost = false;
        m_strLastUrl = url;
    }
    // The cancel and the send run after the buffer mutex is released, keeping to the rule that no
    // lock is held around a call into the client.
    client->CancelRequest();
    CVString sent(url);
    // The id is passed as the request's user data, which comes back as ext.nUserData.
    return client->RequestGet(sent, id, 1);
}

void CPersonalBase::GetResult(CVBundle& out) {
    CVMutexLock lock(m_resultMutex);
    out = m_result;
}

void CPersonalBase::Cancel() {
    if (m_client.Client() != nullptr) m_client.Client()->CancelRequest();
}

int CPersonalBase::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                          _tamsu_vi::tag_MessageExtParam const& ext) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    // Events from another client or of another request type are ignored.
    if (sender == nullptr || sender != client || ext.nRequestType != m_nWord) return 1;
    CVMutexLock lock(m_bufferMutex);
    if (ext.nUserData != m_nRequestId) return 1;
    int code = -1;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A gzip body comes whole, inflated, with the completion.
            if (client->IsHttpResponseUseGzip() || m_bLost) break;
            if (!m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam))) {
                // The rest would make a cut answer: this one is over.
                m_bLost = true;
                // Code 101 is posted once, at the loss; the completion then only resets the state
                // and posts nothing.
                code = 101;
            }
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            if (m_bLost) {
                // 101 went out with the piece that was lost.
                m_bLost = false;
                m_buffer.Free();
                break;
            }
            // The completion may carry the last piece or the whole inflated gzip body. It is
            // appended, then the whole text is parsed, or 101 is posted when it cannot be kept.
            code = m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam))
                       ? RstParse(m_strLastUrl)
                       : 101;
            m_buffer.Free();
            break;
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
            code = 2;
            m_buffer.Free();
            break;
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
            code = 101;
            m_buffer.Free();
            break;
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            code = 8;
            m_buffer.Free();
            break;
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            m_buffer.Free();
            // The lock is dropped before RepeatLastReq, since the client must not be called under
            // it; no message is posted for a redirect.
            lock.Unlock();
            client->RepeatLastReq(0);
            return 1;
        default:
            break;
    }
    lock.Unlock();
    // code stays -1 for a kept data piece and for unknown events, so those post nothing.
    if (code >= 0) CVMsg::PostMessage(CPersonalEngine::kMessage, m_nWord, code);
    return 1;
}

int CPersonalBase::RstParse(const CVString& url) {
    // An empty body is reported like bad JSON (3).
    if (m_buffer.Length() <= 0) return 3;
    char* text = m_buffer.TakeText();
    if (text == nullptr) return 102;
    cJSON* json = _tamsu_vi::cJSON_Parse(text);
    // The text is freed right after parsing, because cJSON_Parse builds its own tree and does not
    // refer back to the text.
    _tamsu_vi::VFreeCountedBlock(text);
    if (json == nullptr) return 3;
    int parsed;
    {
        CVMutexLock lock(m_resultMutex);
        // Parsing under the result mutex keeps GetResult from copying a half-built bundle. Only 1
        // is stored, so a theme error answer (2) reaches the application but is never replayed
        // from the store.
        parsed = ParserJson(json, m_result);
        if (parsed == 1) m_pEngine->SaveCache(url, m_result);
    }
    _tamsu_vi::cJSON_Delete(json);
    // Both 1 and 2 become code 0 (result ready); 0 becomes 11.
    return parsed != 0 ? 0 : 11;
}

int CPersonalSetting::ParseCommonPlaces(cJSON* json, CVBundle& out) {
    cJSON* content = List(json, "content");
    // Both checks run before Clear, so a rejected answer leaves out untouched.
    if (Member(json, "result", _tamsu_vi::cJSON_Object) == nullptr || content == nullptr) return 0;
    out.Clear();
    _tamsu_vi::CVArray<CVBundle, const CVBundle&> places;
    const int n = _tamsu_vi::cJSON_GetArraySize(content);
    for (int i = 0; i < n; ++i) {
        cJSON* e = _tamsu_vi::cJSON_GetArrayItem(content, i);
        // "addr" is optional; an element without string "geo" and "name" is skipped.
        if (Member(e, "geo", _tamsu_vi::cJSON_String) == nullptr ||
            Member(e, "name", _tamsu_vi::cJSON_String) == nullptr) {
            continue;
        }
        CVBundle place;
        for (const char* name : {"geo", "name", "addr"}) {
            CJsonObjParser::GetJsonStringItem(e, name, CVString(name), place, 0);
        }
        // A failed Add returns 0 after out was already cleared.
        if (!Added(places, place)) return 0;
    }
    // When every element was skipped this gives 0, which RstParse reports as 11.
    return places.GetSize() > 0 && Stored(out, "results", places) ? 1 : 0;
}

int CPersonalSetting::ParserJson(cJSON* json, CVBundle& result) { return ParseCommonPlaces(json, result); }

int CPersonalUGC::ParseThemes(cJSON* json, _EPersonalType kind, CVBundle& out) {
    out.Clear();
    int error = 0;
    // A missing "errorCode" keeps 0 and so counts as success.
    GetJsonNumber(json, "errorCode", error);
    out.SetInt(CVString("errorCode"), error);
    // The server's refusal is an answer the application shows.
    if (error != 0) return 1;
    cJSON* result = Member(json, "result", _tamsu_vi::cJSON_Object);
    int total = 0;
    cJSON* list = List(result, "list");
    // Both "total_num" and a non-empty "list" are required; a missing "result" makes both lookups
    // fail.
    if (!GetJsonNumber(result, "total_num", total) || list == nullptr) return 0;
    out.SetInt(CVString("total_num"), total);
    _tamsu_vi::CVArray<CVBundle, const CVBundle&> themes;
    const int n = _tamsu_vi::cJSON_GetArraySize(list);
    for (int i = 0; i < n; ++i) {
        CVBundle theme;
        const int read =
            ParserThemeRecord(_tamsu_vi::cJSON_GetArrayItem(list, i), kind == PERSONAL_THEME_DETAIL, theme);
        // A record without a theme_id (0) is skipped; -1 or a failed Add fails the whole answer.
        if (read < 0 || (read > 0 && !Added(themes, theme))) return 0;
    }
    return themes.GetSize() > 0 && Stored(out, "list", themes) ? 1 : 0;
}

int CPersonalUGC::ParserJson(cJSON* json, CVBundle& result) {
    int parsed = ParseThemes(json, m_kind, result);
    // Example: errorCode 5 gives ParseThemes 1, so 2; errorCode 0 with records gives 1; 0 stays 0.
    return parsed != 0 && result.GetInt(CVString("errorCode")) != 0 ? 2 : parsed;
}

// ---------------------------------------------------------------- engine

CPersonalEngine::CPersonalEngine()
    : m_setting(this),
      m_myTheme(this, PERSONAL_MY_THEME),
      m_hotTheme(this, PERSONAL_HOT_THEME),
      m_themeDetail(this, PERSONAL_THEME_DETAIL) {
    m_mutex.Create();
    m_url.Init();
    // The SQLite storage factory is registered before an instance is asked for. If creation fails,
    // m_pStore stays null and GetCache/SaveCache do nothing, so every request goes to the network.
    CVComServer::ComRegist(CVString(VI_DATASTORAGE_SQLITE_CLSID), IVDataStorageFactory::CreateInstance);
    void* store = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_SQLITE_CLSID), CVString(VI_DATASTORAGE_SQLITE_IID),
                                       &store) == V_S_OK &&
        store != nullptr) {
        m_pStore = static_cast<IVDataStorageInterface*>(store);
        // 20 answers in memory, no database file.
        m_pStore->Open(CVString(""), CVString(""), CVString("fifo"), 20, 0, 0);
    }
}

CPersonalEngine::~CPersonalEngine() = default;

void CPersonalEngine::BeforeDestroy() {
    // The request objects' clients stop calling back before the store goes.
    for (CPersonalBase* r : {static_cast<CPersonalBase*>(&m_setting), static_cast<CPersonalBase*>(&m_myTheme),
                             static_cast<CPersonalBase*>(&m_hotTheme), static_cast<CPersonalBase*>(&m_themeDetail)}) {
        // Each request in flight is cancelled first.
        r->Cancel();
    }
    CVMutexLock lock(m_mutex);
    if (m_pStore != nullptr) {
        m_pStore->Close();
        m_pStore->Release();
    }
    // Cleared under the lock so that later GetCache and SaveCache calls see no store.
    m_pStore = nullptr;
}

CPersonalBase* CPersonalEngine::Request(_EPersonalType kind) {
    switch (kind) {
        case PERSONAL_COMMON_PLACE:
            return &m_setting;
        case PERSONAL_MY_THEME:
            return &m_myTheme;
        case PERSONAL_HOT_THEME:
            return &m_hotTheme;
        case PERSONAL_THEME_DETAIL:
            return &m_themeDetail;
    }
    // Kinds outside 1 to 4 give null, which the public calls turn into 0.
    return nullptr;
}

int CPersonalEngine::ReqCommonPlace(const CVBundle& request) {
    CVString url;
    // The common-place request may always be answered from the store.
    if (!m_url.GetOneSearchUrl(url, request)) return 0;
    // Without a client only a stored answer can be given: an empty result
    // announced as a success would be a failure in disguise.
    return m_setting.Send(url, true);
}

int CPersonalEngine::ReqTheme(CPersonalUGC& request, const CVString& url, const CVBundle& bundle) {
    // Only an "update" value of 0 lets the store answer; any other value forces a fresh request.
    return request.Send(url, bundle.GetInt(CVString("update")) == 0);
}

int CPersonalEngine::ReqMyTheme(const CVBundle& request) {
    CVString url;
    // Java hands a missing token as an empty text.
    const CVString* token = request.GetString(CVString("kquss"));
    // The token is checked here because GetUgcUrl alone would just leave it out and still build a
    // URL.
    if (token == nullptr || token->IsEmpty() || !m_url.GetUgcUrl(url, request, "get_user_theme", 0)) return 0;
    return ReqTheme(m_myTheme, url, request);
}

int CPersonalEngine::ReqHotTheme(const CVBundle& request) {
    CVString url;
    // Hot themes need no token.
    if (!m_url.GetUgcUrl(url, request, "get_public_theme", 0)) return 0;
    return ReqTheme(m_hotTheme, url, request);
}

int CPersonalEngine::ReqThemeDetail(const CVBundle& request) {
    CVString url;
    if (!m_url.GetThemeDetailUrl(url, request)) return 0;
    return ReqTheme(m_themeDetail, url, request);
}

int CPersonalEngine::GetPersonalResult(_EPersonalType kind, CVBundle& out) {
    CPersonalBase* request = Request(kind);
    if (request == nullptr) return 0;
    request->GetResult(out);
    return 1;
}

int CPersonalEngine::CancelRequest(_EPersonalType kind) {
    CPersonalBase* request = Request(kind);
    if (request == nullptr) return 0;
    request->Cancel();
    return 1;
}

int CPersonalEngine::GetCache(const CVString& url, CVBundle& out) {
    CVString key(url);
    // The key is the URL without its "ctm" field, so requests that differ only there share one
    // entry.
    CJsonObjParser::RemoveCTMFromURL(key);
    CVString text;
    {
        CVMutexLock lock(m_mutex);
        // The store lock is released before the text is turned back into a bundle.
        if (m_pStore == nullptr || !m_pStore->IsExist(key) || !m_pStore->GetKey(key, text)) return 0;
    }
    CVBundle stored;
    // Text that cannot be read back as a bundle counts as no entry, and out is left unchanged.
    if (!stored.InitWithString(text)) return 0;
    out = stored;
    return 1;
}

void CPersonalEngine::SaveCache(const CVString& url, const CVBundle& result) {
    CVString key(url);
    CJsonObjParser::RemoveCTMFromURL(key);
    CVString text;
    // Serialising happens outside the lock; an answer that cannot be serialised is simply not
    // stored.
    if (!result.SerializeToString(text)) return;
    CVMutexLock lock(m_mutex);
    // The store may have been released by BeforeDestroy since the answer was parsed.
    if (m_pStore != nullptr) m_pStore->SetKey(key, text);
}

}  // namespace _tamsu_framework
