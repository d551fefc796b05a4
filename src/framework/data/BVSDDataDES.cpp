/*
 * Sends the street-view description requests and keeps what their answers say. Lookups run through
 * BasicQuery, which checks the description cache first and then the file store. When nothing is
 * known, Request builds a URL and records the counter, parameters and type under the request mutex
 * before handing the request to the one HTTP client. The client's thread calls Update, which
 * appends body chunks through RstProc and, on completion, has RstParse convert and parse the body
 * and pass it to the parser for the request type. Each parser writes into the cache and store,
 * clears the parameters and posts the answer's message.
 */
#include "data/BVSDDataDES.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBUrl.h"
#include "data/BVSDDescription.h"
#include "data/BVMTTools.h"
#include "data/BVSTComponents.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

namespace {

// What a 104 answer with error 404 leaves in the cache for the position.
const char kNoPanorama[] = "{\"error\":404}";
// The parsers' "answer cannot be used".
constexpr int kUnusable = 3;

// Both helpers reject null, so a missing member and a member of the wrong type are treated the
// same by every caller.
bool IsNumber(const cJSON* item) { return item != nullptr && item->type == _tamsu_vi::cJSON_Number; }
bool IsString(const cJSON* item) { return item != nullptr && item->type == _tamsu_vi::cJSON_String; }

// "result" of an answer when it is an object whose "error" is a number;
// error receives that number.
cJSON* Result(cJSON* root, int& error) {
    // Only a root object whose "result" is an object with a numeric "error" qualifies. Otherwise
    // null is returned and error is left untouched, which is why the parsers start it at -1.
    if (root == nullptr || root->type != _tamsu_vi::cJSON_Object) return nullptr;
    cJSON* result = _tamsu_vi::cJSON_GetObjectItem(root, "result");
    if (result == nullptr || result->type != _tamsu_vi::cJSON_Object) return nullptr;
    cJSON* e = _tamsu_vi::cJSON_GetObjectItem(result, "error");
    if (!IsNumber(e)) return nullptr;
    error = e->valueint;
    return result;
}

// A missing or non-numeric "action" never matches, whatever action is asked for.
bool ActionIs(cJSON* result, int action) {
    cJSON* a = _tamsu_vi::cJSON_GetObjectItem(result, "action");
    return IsNumber(a) && a->valueint == action;
}

// A stored text value: bytes up to the first NUL (or all of them).
CVString TextOf(const char* data, int length) {
    // Stops at the first NUL because JsonStorage stores ids with their terminator counted. For
    // data "abc" plus NUL with length 4, n becomes 3 and the text is "abc". A failed allocation
    // gives empty text, which BasicQuery treats as not found.
    if (data == nullptr || length <= 0) return CVString();
    int n = 0;
    while (n < length && data[n] != 0) ++n;
    char* copy = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(n) + 1, __FILE__, __LINE__));
    if (copy == nullptr) return CVString();
    std::memcpy(copy, data, static_cast<size_t>(n));
    copy[n] = 0;
    CVString text(copy);
    CVMem::Deallocate(copy);
    return text;
}

// This one key is what the parsers push under, what Query looks up and what IsHaveSend compares,
// so all three derive it from a bundle the same way.
CVString PositionKey(const CVBundle& params) {
    CVString key;
    GetDesKey(params, key);
    return key;
}

}  // namespace

// Counter 0 and type -1 mean no request is in flight. Type -1 matches no request type, so Update
// and IsHaveSend reject everything until Request runs.
DesRequest::DesRequest()
    : m_pCfg(nullptr),
      m_pBuffer(nullptr),
      m_pClient(nullptr),
      m_pPool(nullptr),
      m_nCounter(0),
      m_nType(-1),
      m_pCache(nullptr),
      m_pStorage(nullptr) {
    // The mutexes exist before anything can lock them. If pool or store creation fails, the
    // pointers stay null, and the methods that use them check for that.
    m_requestMutex.Create();
    m_cacheMutex.Create();
    m_storeMutex.Create();
    m_pPool = BVMTCreateClientPool();
    if (m_pPool != nullptr) m_pClient = m_pPool->GetHttpClient();
    m_pStorage = BVMTCreateFileStorage();
}

// Detaching first stops the client from calling Update on an object being destroyed. Cancelling
// then drops any transfer before the client goes back to the pool.
DesRequest::~DesRequest() {
    if (m_pClient != nullptr) {
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->CancelRequest();
        m_pPool->ReleaseHttpClient(m_pClient);
        m_pClient = nullptr;
    }
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
    // The store is closed under its mutex, so a JsonStorage or BasicQuery on another thread cannot
    // use it while it closes.
    CVMutexLock lock(m_storeMutex);
    BVMTCloseStorage(m_pStorage);
}

int DesRequest::Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                     CBVSDDesCache* cache, int memCount, int fileSize, int maxCount) {
    // Refuses before changing any member, so a failed Init leaves an earlier setup in place.
    if (dir.IsEmpty() || cfg == nullptr || buffer == nullptr || cache == nullptr) return 0;
    m_strDir = dir;
    m_strSecondDir = secondDir;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_pCache = cache;
    if (!CVFile::IsDirectoryExist(m_strDir.GetBuffer(0))) CVFile::CreateDirectory(m_strDir.GetBuffer(0));
    {
        // The store is closed and then opened in dir with the given limits, under the store mutex
        // that JsonStorage and BasicQuery also take.
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) {
            m_pStorage->Close();
            m_pStorage->Open(dir, CVString("SSDDESTempidx"), CVString("fifo"), memCount, fileSize, maxCount);
        }
    }
    if (m_pClient != nullptr) {
        m_pClient->SetKeepAlive(0);
        m_pClient->SetTimeOut(10000);
        m_pClient->SetUseGzip(0);
        // Detaching before attaching keeps a repeated Init from registering this observer twice.
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->AttachHttpEventObserver(this);
    }
    // Resetting counter and type makes Update drop any answer still arriving for an earlier
    // request, because it compares both.
    CVMutexLock lock(m_requestMutex);
    m_nCounter = 0;
    m_params.Clear();
    m_nType = -1;
    return 1;
}

// The transfer is cancelled before locking, so no more data is fed in. The borrowed cfg, buffer
// and cache are forgotten, not freed, while the client and store stay for a later Init. PushCache
// then returns 0 because the cache is null.
void DesRequest::Release() {
    if (m_pClient != nullptr) m_pClient->CancelRequest();
    CVMutexLock lock(m_requestMutex);
    m_params.Clear();
    m_nType = -1;
    m_recv.Release();
    m_strDir.Empty();
    m_strSecondDir.Empty();
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_pCache = nullptr;
}

// Every type other than 103 and 104 is reported with the position-match code.
unsigned int DesRequest::MessageCode(int type) {
    switch (type) {
        case EBVSD_DES_IDDES:
            return kBVSDIdDesCode;
        case EBVSD_DES_XYDES:
            return kBVSDXYDesCode;
        default:
            return kBVSDXYMatchCode;
    }
}

// ------------------------------------------------------------- requests

int DesRequest::IsHaveSend(int type, const CVBundle& params) {
    // Only a request of the same type as the one recorded can be a duplicate. For 103, both
    // bundles need a "sid" and the two must compare equal; a missing sid on either side counts as
    // a new request.
    if (type != m_nType) return 0;
    if (type == EBVSD_DES_IDDES) {
        CVString* a = m_params.GetString(CVString("sid"));
        CVString* b = params.GetString(CVString("sid"));
        return a != nullptr && b != nullptr && a->Compare(*b) == 0 ? 1 : 0;
    }
    // For position requests, "action" and "l" count as different only when both bundles carry
    // them; a key present in just one is ignored. The position keys must then match, so asking for
    // the same x, y again while the first request is recorded is refused.
    for (const char* name : {"action", "l"}) {
        const CVString key(name);
        if (m_params.ContainsKey(key) && params.ContainsKey(key) && m_params.GetInt(key) != params.GetInt(key)) {
            return 0;
        }
    }
    return PositionKey(m_params).Compare(PositionKey(params)) == 0 ? 1 : 0;
}

int DesRequest::Request(int type, const CVBundle& params) {
    CVString url;
    // The builder works on a copy, and m_params below is set from the caller's untouched params.
    CVBundle forUrl(params);
    {
        CBVDBUrl builder;
        int built = 0;
        if (type == EBVSD_DES_IDDES) {
            built = builder.GetStreetSdataUrl(forUrl, url);
        } else if (type == EBVSD_DES_XYDES || type == EBVSD_DES_XYMATCHID) {
            built = builder.GetStreetQsdataUrl(forUrl, url);
        }
        // A type other than 103, 104 or 105 builds no URL and is never sent.
        if (!built || url.IsEmpty() || m_pClient == nullptr) return 0;
    }
    uint32_t counter = 0;
    {
        // The duplicate check, the counter bump and recording params and type happen under one
        // lock. Update on the client thread therefore never sees a counter paired with other
        // parameters.
        CVMutexLock lock(m_requestMutex);
        if (IsHaveSend(type, params)) return 0;
        // The new counter travels with the request as its user data. Update, RstProc and RstParse
        // drop events whose user data differs, so answers to a replaced request are ignored.
        counter = ++m_nCounter;
        m_params = params;
        m_nType = type;
        m_pClient->SetRequestType(type);
        m_recv.Release();
        m_recv.Init(1024);
    }
    // A transfer still running belongs to an earlier request, and its late events no longer match
    // the counter.
    if (m_pClient->IsBusy()) m_pClient->CancelRequest();
    return m_pClient->RequestGet(url, counter, 1) ? 1 : 0;
}

// Emptying the parameters lets IsHaveSend accept the same request again after a failure.
void DesRequest::ParameterClear() {
    CVMutexLock lock(m_requestMutex);
    m_params.Clear();
}

// ------------------------------------------------------------- answers

int DesRequest::Update(void* /*sender*/, unsigned int event, unsigned long wParam, unsigned long lParam,
                       _tamsu_vi::tag_MessageExtParam const& ext) {
    int type = 0;
    {
        CVMutexLock lock(m_requestMutex);
        // Events carrying an older counter or another type are stale and return 0.
        if (ext.nUserData != m_nCounter || ext.nRequestType != static_cast<uint32_t>(m_nType)) return 0;
        type = m_nType;
    }
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A failing chunk (stale, or no room in the receive buffer) clears the parameters so
            // the request can be asked again; no message is posted.
            if (RstProc(reinterpret_cast<const char*>(wParam), lParam, ext.nUserData, ext.nRequestType) != 1) {
                ParameterClear();
                return 0;
            }
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            // RstParse returns 0 for a stale or unusable answer. For an unusable one it has
            // already posted the failure message.
            if (RstParse(ext.nUserData, ext.nRequestType) != 1) {
                ParameterClear();
                return 0;
            }
            break;
        // Each transport failure clears the parameters and posts lParam 1 under the code of the
        // type read above.
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
        // Out of memory and a refused range end the request too; left in
        // flight, the same question would never be asked again.
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_RANGE_REFUSED:
            ParameterClear();
            _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, MessageCode(type), 1);
            break;
        default:
            break;
    }
    return 1;
}

// The counter is checked again under the lock, because a new Request may have run since Update
// checked it. An empty chunk is accepted without copying.
int DesRequest::RstProc(const char* data, unsigned long length, uint32_t requestId, uint32_t type) {
    CVMutexLock lock(m_requestMutex);
    if (requestId != m_nCounter || type != static_cast<uint32_t>(m_nType)) return 0;
    if (data == nullptr || length == 0) return 1;
    // Room is reserved, filled and then counted as used, so RstParse sees the chunks joined in
    // arrival order.
    void* room = m_recv.GetBytes(length, 1024);
    if (room == nullptr) return 0;
    std::memcpy(room, data, length);
    m_recv.AddUsed(length);
    return 1;
}

int DesRequest::RstParse(uint32_t requestId, uint32_t type) {
    CVMutexLock lock(m_requestMutex);
    if (requestId != m_nCounter || type != static_cast<uint32_t>(m_nType)) return 0;
    int error = 0;
    int ok = 0;
    cJSON* root = nullptr;
    unsigned count = 0;
    // The body is converted from UTF-8 before parsing. An empty body or a failed conversion leaves
    // root null. The converted text is freed once cJSON_Parse has built its own tree.
    char* text = m_recv.GetUsed() > 0 ? _tamsu_vi::CVCMMap::Utf8ToAnsic(static_cast<const char*>(m_recv.GetData()),
                                                                        m_recv.GetUsed(), count)
                                      : nullptr;
    if (text != nullptr) {
        root = _tamsu_vi::cJSON_Parse(text);
        _tamsu_vi::VFreeCountedBlock(text);
    }
    if (root == nullptr) {
        // A body that is not JSON is as unusable as a wrong one.
        error = kUnusable;
    } else {
        // m_nType equals type after the check above. A type without a parser counts as handled.
        switch (m_nType) {
            case EBVSD_DES_XYDES:
                ok = XYDesRstParse(root, error);
                break;
            case EBVSD_DES_XYMATCHID:
                ok = XYMatchIDRstParse(root, error);
                break;
            case EBVSD_DES_IDDES:
                ok = IDDesRstParse(root, error);
                break;
            default:
                ok = 1;
                break;
        }
        _tamsu_vi::cJSON_Delete(root);
    }
    // The parsers return 0 only with error 3. Such answers clear the parameters and post failure
    // here, while handled answers post their own message.
    if (!ok && error == kUnusable) {
        m_params.Clear();
        _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, MessageCode(static_cast<int>(type)), 1);
    }
    return ok ? 1 : 0;
}

// Returns 0 when Release has dropped the cache, which the parsers report as a failed write.
int DesRequest::PushCache(const CVString& key, const CVString& value) {
    CVMutexLock lock(m_cacheMutex);
    return m_pCache != nullptr ? m_pCache->Push(key, value) : 0;
}

// Needs error 0 in result and a "content" array. Each description is stored; a null or unstorable
// item sets lParam to 2, but the other items are still stored.
int DesRequest::IDDesRstParse(cJSON* root, int& error) {
    int code = -1;
    cJSON* result = Result(root, code);
    // "content" sits beside "result" at the top level of the answer, not inside it.
    cJSON* content = _tamsu_vi::cJSON_GetObjectItem(root, "content");
    if (result == nullptr || code != 0 || content == nullptr || content->type != _tamsu_vi::cJSON_Array) {
        error = kUnusable;
        return 0;
    }
    bool missing = false;
    const int n = _tamsu_vi::cJSON_GetArraySize(content);
    for (int i = 0; i < n; ++i) {
        cJSON* item = _tamsu_vi::cJSON_GetArrayItem(content, i);
        if (item == nullptr || !JsonStorage(item)) missing = true;
    }
    m_params.Clear();
    _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDIdDesCode, missing ? 2 : 0);
    return 1;
}

// Accepts only action 0 with error 0. The string "id" of an object content is cached under the
// position key. A content that is not an object, or lacks a string id, is still handled but
// reports lParam 2.
int DesRequest::XYMatchIDRstParse(cJSON* root, int& error) {
    int code = -1;
    cJSON* result = Result(root, code);
    cJSON* content = _tamsu_vi::cJSON_GetObjectItem(root, "content");
    if (result == nullptr || code != 0 || !ActionIs(result, 0) || content == nullptr) {
        error = kUnusable;
        return 0;
    }
    const CVString key = PositionKey(m_params);
    int pushed = 0;
    cJSON* id = content->type == _tamsu_vi::cJSON_Object ? _tamsu_vi::cJSON_GetObjectItem(content, "id") : nullptr;
    if (IsString(id)) pushed = PushCache(key, CVString(id->valuestring));
    m_params.Clear();
    _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDXYMatchCode, pushed ? 0 : 2);
    return 1;
}

// Error 404 is accepted as meaning there is no panorama at the position. Any other nonzero error,
// or an action other than 1, makes the answer unusable.
int DesRequest::XYDesRstParse(cJSON* root, int& error) {
    int code = -1;
    cJSON* result = Result(root, code);
    if (result == nullptr || (code != 0 && code != 404) || !ActionIs(result, 1)) {
        error = kUnusable;
        return 0;
    }
    cJSON* content = _tamsu_vi::cJSON_GetObjectItem(root, "content");
    // Only a successful answer must carry a content array; a 404 needs none.
    if (code == 0 && (content == nullptr || content->type != _tamsu_vi::cJSON_Array)) {
        error = kUnusable;
        return 0;
    }
    // getTopo and the key are read from m_params before it is cleared at the end.
    const bool getTopo = m_params.GetInt(CVString("getTopo")) == 1;
    const CVString key = PositionKey(m_params);
    bool failed = false;
    CVString missing;
    if (code == 0) {
        const int n = _tamsu_vi::cJSON_GetArraySize(content);
        for (int i = 0; i < n; ++i) {
            cJSON* item = _tamsu_vi::cJSON_GetArrayItem(content, i);
            if (item == nullptr) {
                failed = true;
                continue;
            }
            // Only the first item's "ID" is cached under the position key; Query for 104 follows
            // that id to the stored JSON.
            if (i == 0) {
                cJSON* id = _tamsu_vi::cJSON_GetObjectItem(item, "ID");
                if (!IsString(id) || !PushCache(key, CVString(id->valuestring))) failed = true;
            }
            // An item that cannot be stored contributes no links.
            if (!JsonStorage(item)) {
                failed = true;
                continue;
            }
            if (!getTopo) continue;
            cJSON* topo = _tamsu_vi::cJSON_GetObjectItem(item, "Topo");
            const int links = topo != nullptr && topo->type == _tamsu_vi::cJSON_Array ? cJSON_GetArraySize(topo) : 0;
            for (int k = 0; k < links; ++k) {
                cJSON* link = _tamsu_vi::cJSON_GetArrayItem(topo, k);
                cJSON* topoId = link != nullptr ? _tamsu_vi::cJSON_GetObjectItem(link, "TopoID") : nullptr;
                // Links already known as descriptions are skipped. The rest are gathered as "a;b;"
                // for one follow-up request.
                if (!IsString(topoId) || topoId->valuestring[0] == 0) continue;
                const CVString linked(topoId->valuestring);
                if (IsExisted(EBVSD_DES_IDDES, linked)) continue;
                missing += linked;
                missing += ";";
            }
        }
    } else if (!PushCache(key, CVString(kNoPanorama))) {
        failed = true;
    }
    // Left drops the trailing ";", so ids a and b become "a;b". The follow-up Request runs on the
    // client thread while RstParse holds the request mutex, taking that mutex again.
    if (getTopo && !missing.IsEmpty()) {
        CVBundle params;
        params.SetString(CVString("sid"), missing.Left(missing.GetLength() - 1));
        Request(EBVSD_DES_IDDES, params);
    }
    m_params.Clear();
    _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDXYDesCode, failed ? 2 : 0);
    return 1;
}

// ------------------------------------------------------------- what is known

int DesRequest::JsonStorage(cJSON* description) {
    // The key uses integer division by 100 of each coordinate: X 12345, Y 6789 and Z 250 give
    // "123_67_2". Negative values truncate toward zero.
    if (description == nullptr || description->type != _tamsu_vi::cJSON_Object) return 0;
    cJSON* id = _tamsu_vi::cJSON_GetObjectItem(description, "ID");
    cJSON* x = _tamsu_vi::cJSON_GetObjectItem(description, "X");
    cJSON* y = _tamsu_vi::cJSON_GetObjectItem(description, "Y");
    cJSON* z = _tamsu_vi::cJSON_GetObjectItem(description, "Z");
    if (!IsString(id) || id->valuestring[0] == 0 || !IsNumber(x) || !IsNumber(y) || !IsNumber(z)) return 0;
    // 48 bytes hold three ints with their separators and terminator.
    char keyText[48];
    std::snprintf(keyText, sizeof keyText, "%d_%d_%d", x->valueint / 100, y->valueint / 100, z->valueint / 100);
    CVString key(keyText);
    CVString idKey(id->valuestring);
    char* json = _tamsu_vi::cJSON_Print(description);
    if (json == nullptr) return 0;
    int ok = 1;
    {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) {
            if (!m_pStorage->Open()) {
                ok = 0;
            } else {
                // Old entries are removed first, so each key holds only the newest value. The id
                // is stored with its NUL, which TextOf trims; the JSON is stored without one.
                m_pStorage->Remove(key);
                m_pStorage->Remove(idKey);
                m_pStorage->SetKey(key, id->valuestring, static_cast<int>(std::strlen(id->valuestring)) + 1);
                m_pStorage->SetKey(idKey, json, static_cast<int>(std::strlen(json)));
                m_pStorage->Close();
                // The result of reopening decides ok, so a store that cannot reopen reports
                // failure.
                ok = m_pStorage->Open() ? 1 : 0;
            }
        }
    }
    CVMem::Deallocate(json);
    return ok;
}

// An empty key returns 0 without looking. A store hit is pushed into the cache, so the next lookup
// stops there.
int DesRequest::BasicQuery(const CVString& key, CVString& value) {
    value.Empty();
    if (key.IsEmpty()) return 0;
    {
        CVMutexLock lock(m_cacheMutex);
        if (m_pCache != nullptr) value = m_pCache->Query(key);
    }
    if (!value.IsEmpty()) return 1;
    char* data = nullptr;
    int length = 0;
    {
        CVMutexLock lock(m_storeMutex);
        CVString k(key);
        if (m_pStorage == nullptr || !m_pStorage->GetKey(k, data, length)) {
            CVMem::Deallocate(data);
            return 0;
        }
    }
    value = TextOf(data, length);
    CVMem::Deallocate(data);
    // Stored bytes that start with NUL give empty text and count as not found.
    if (value.IsEmpty()) return 0;
    PushCache(key, value);
    return 1;
}

// For 104, the position key leads to a panorama id and that id to the description JSON, which
// takes two BasicQuery steps.
CVBundle DesRequest::Query(int type, const CVString& key) {
    CVBundle out;
    CVString value;
    switch (type) {
        case EBVSD_DES_XYDES:
            if (!BasicQuery(key, value)) break;
            // A value containing "error" is the 404 marker cached by XYDesRstParse, not an id, and
            // is returned as a bundle.
            if (value.Find("error") >= 0) {
                out.InitWithString(value);
                break;
            }
            {
                CVString json;
                if (BasicQuery(value, json)) out.InitWithString(json);
            }
            break;
        case EBVSD_DES_XYMATCHID:
            // For 105, the cached id is returned under "sid", the field a 102 query reads.
            if (BasicQuery(key, value)) out.SetString(CVString("sid"), value);
            break;
        case EBVSD_DES_IDDES:
            if (BasicQuery(key, value)) out.InitWithString(value);
            break;
        default:
            break;
    }
    return out;
}

// Anything found gives a bundle with at least one key; an empty bundle means unknown.
int DesRequest::IsExisted(int type, const CVString& key) {
    CVBundle found = Query(type, key);
    CVArray<CVString> keys;
    found.GetKeys(keys);
    return keys.GetSize() > 0 ? 1 : 0;
}

// Flush runs before the length is read, under the store mutex shared with JsonStorage.
int DesRequest::OnTemporyGetSize() {
    CVMutexLock lock(m_storeMutex);
    if (m_pStorage == nullptr) return 0;
    m_pStorage->Flush();
    return m_pStorage->GetLength();
}

// The store is emptied under its mutex, and only after that lock is released is the cache emptied
// under its own.
int DesRequest::OnTemporyClean() {
    {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) {
            m_pStorage->Flush();
            m_pStorage->Clear();
        }
    }
    CVMutexLock lock(m_cacheMutex);
    if (m_pCache != nullptr) m_pCache->Release();
    return 1;
}

// ------------------------------------------------------------- BVSDDataDES

namespace {

// The common test for "something is known" used by IsExisted and GetDescription.
bool HasKeys(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    return keys.GetSize() > 0;
}

}  // namespace

// Queries 100 and 101 look up the position key of in, and 102 looks up its "sid", giving an empty
// bundle when sid is absent. Other numbers also give an empty bundle.
CVBundle BVSDDataDES::Query(int query, const CVBundle& in) {
    switch (query) {
        case 100:
            return DesRequest::Query(EBVSD_DES_XYMATCHID, PositionKey(in));
        case 101:
            return DesRequest::Query(EBVSD_DES_XYDES, PositionKey(in));
        case 102: {
            CVString* sid = in.GetString(CVString("sid"));
            return sid != nullptr ? DesRequest::Query(EBVSD_DES_IDDES, *sid) : CVBundle();
        }
        default:
            return CVBundle();
    }
}

int BVSDDataDES::IsExisted(int query, const CVBundle& in) { return HasKeys(Query(query, in)) ? 1 : 0; }

int BVSDDataDES::GetDescription(int query, CVBundle& in, CVBundle& out) {
    // -1 is refused at once. Other unknown queries find nothing and are then refused at the
    // request switch.
    if (query == -1) return 0;
    const bool getTopo = in.GetInt(CVString("getTopo")) == 1;
    const bool forced = in.GetInt(CVString("request")) == 1;
    if (!forced) {
        CVBundle stored = Query(query, in);
        if (HasKeys(stored)) {
            if (!getTopo) {
                out = stored;
                return 1;
            }
            CVString missing;
            // With getTopo, each link of the stored description is completed from the link's own
            // stored description: its X, Y, Z and "rname".
            CVArray<CVBundle>* topo = stored.GetBundleArray(CVString("Topo"));
            for (int i = 0; topo != nullptr && i < topo->GetSize(); ++i) {
                CVBundle& link = topo->GetData()[i];
                CVString* topoId = link.GetString(CVString("TopoID"));
                if (topoId == nullptr || topoId->IsEmpty()) continue;
                CVBundle ask;
                ask.SetString(CVString("sid"), *topoId);
                CVBundle linked = Query(102, ask);
                const CVString x("X"), y("Y"), z("Z"), rname("rname");
                if (linked.ContainsKey(x) && linked.ContainsKey(y) && linked.ContainsKey(z) &&
                    linked.ContainsKey(rname)) {
                    link.SetDouble(x, linked.GetDouble(x));
                    link.SetDouble(y, linked.GetDouble(y));
                    link.SetDouble(z, linked.GetDouble(z));
                    CVString* own = link.GetString(CVString("TopoName"));
                    CVString* theirs = linked.GetString(rname);
                    // The link's own non-empty "TopoName" wins over the linked "rname". Without a
                    // linked rname, an empty or missing own name is written as empty text.
                    if ((own != nullptr && !own->IsEmpty()) || theirs == nullptr) {
                        link.SetString(rname, own != nullptr ? *own : CVString());
                    } else {
                        link.SetString(rname, *theirs);
                    }
                } else {
                    // Links not fully known are gathered as "a;b;". Any such link makes the call
                    // request them by id and return 0, leaving out untouched.
                    missing += *topoId;
                    missing += ";";
                }
            }
            if (missing.IsEmpty()) {
                out = stored;
                return 1;
            }
            CVBundle params;
            params.SetString(CVString("sid"), missing.Left(missing.GetLength() - 1));
            Request(EBVSD_DES_IDDES, params);
            return 0;
        }
    }
    // The caller's bundle gets "action" 1 for a description and 0 for an id match, the values
    // XYDesRstParse and XYMatchIDRstParse require in the answer.
    int sent = 0;
    switch (query) {
        case 101:
            in.SetInt(CVString("action"), 1);
            sent = Request(EBVSD_DES_XYDES, in);
            break;
        case 102:
            sent = Request(EBVSD_DES_IDDES, in);
            break;
        case 100:
            in.SetInt(CVString("action"), 0);
            sent = Request(EBVSD_DES_XYMATCHID, in);
            break;
        default:
            return 0;
    }
    // 3 means sent; 2 covers duplicates and URL or client failures alike.
    return sent ? 3 : 2;
}

// 703 to 705 map onto queries 100 to 102 by offset, so 704 becomes 101. out must point at a
// caller-owned bundle, which is overwritten.
int BVSDDataDES::OnCommand(int32_t action, void* in, void** out) {
    switch (action) {
        case 703:
        case 704:
        case 705: {
            if (in == nullptr || out == nullptr || *out == nullptr) return 0;
            *static_cast<CVBundle*>(*out) = Query(100 + (action - 703), *static_cast<CVBundle*>(in));
            return 1;
        }
        case 706:
            return OnTemporyGetSize();
        case 707:
            return OnTemporyClean();
        default:
            return 0;
    }
}

}  // namespace _tamsu_framework
