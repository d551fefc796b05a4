// The network channel: fetch by URL for Java, with a small answer cache.
#include "core/NetWorkChannelEngine.h"

#include <cstring>

#include "core/VComServer.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

// ------------------------------------------------------------ the factory

VHRESULT IVNetworkFactory::CreateInstance(CVString const& iid, void** out) {
    // Only the network channel interface is served; a null out or any other IID answers
    // V_E_NOTIMPL before anything is allocated.
    if (out == nullptr || iid.Compare(VI_NETWORKCHANNEL_IID) != 0) return V_E_NOTIMPL;
    // The engine starts with a reference count of 0; a successful QueryInterface below raises it
    // to 1 for the caller.
    CNetWorkChannelEngine* channel = _tamsu_vi::VNew<CNetWorkChannelEngine>(1, __FILE__, __LINE__);
    if (channel == nullptr) return V_E_NOTIMPL;
    VHRESULT hr = channel->QueryInterface(iid, out);
    if (hr != V_S_OK) {
        // No reference was taken when QueryInterface fails, so the engine is deleted directly
        // rather than through Release.
        _tamsu_vi::VDelete(channel);
        *out = nullptr;
    }
    return hr;
}

// ------------------------------------------------------------- lifecycle

CNetWorkChannelEngine::CNetWorkChannelEngine()
    : m_nRef(0),
      m_pClient(nullptr),
      m_pPool(nullptr),
      m_pAnswer(nullptr),
      m_nAnswerLen(0),
      m_bAnswerLost(0),
      m_nRequestId(0),
      m_nReqCounter(0),
      m_pCache(nullptr) {
    // The mutex is created first because Req, GetReqResult and Update all lock it.
    m_mutex.Create();
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
        V_S_OK) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        m_pClient = m_pPool->GetHttpClient();
    }
    out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_SQLITE_CLSID), CVString(VI_DATASTORAGE_SQLITE_IID),
                                       &out) == V_S_OK) {
        m_pCache = static_cast<IVDataStorageInterface*>(out);
        // The answer cache is opened as "fifo" with kCacheEntries entries; if opening fails, the
        // cache is released and left null.
        if (!m_pCache->Open(CVString(), CVString(), CVString("fifo"), kCacheEntries, 0, 0)) {
            m_pCache->Release();
            m_pCache = nullptr;
        }
    }
    // Without a cache the client is given back too, which keeps the rule that a non-null m_pClient
    // implies a non-null m_pCache; Req and Update rely on this when they use m_pCache unchecked.
    if (m_pCache == nullptr && m_pPool != nullptr) {
        if (m_pClient != nullptr) m_pPool->ReleaseHttpClient(m_pClient);
        m_pClient = nullptr;
        m_pPool->Release();
        m_pPool = nullptr;
    }
}

CNetWorkChannelEngine::~CNetWorkChannelEngine() {
    if (m_pPool != nullptr) {
        if (m_pClient != nullptr) {
            // Events of a request still under way must not reach this channel.
            m_pClient->DetachHttpEventObserver(this);
            m_pPool->ReleaseHttpClient(m_pClient);
        }
        m_pPool->Release();
    }
    if (m_pCache != nullptr) m_pCache->Release();
    // The answer is freed under the lock, like every other access to m_pAnswer.
    CVMutexLock lock(m_mutex);
    DropAnswer();
}

VHRESULT CNetWorkChannelEngine::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_NETWORKCHANNEL_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVNetWorkChannelInterface*>(this);
    return V_S_OK;
}

int CNetWorkChannelEngine::AddRef() { return ++m_nRef; }

int CNetWorkChannelEngine::Release() {
    int left = --m_nRef;
    // The engine deletes itself when the last reference goes; the count left is returned, so 0
    // means the object is gone.
    if (left == 0) _tamsu_vi::VDelete(this);
    return left;
}

// -------------------------------------------------------------- requests

int CNetWorkChannelEngine::NWCStartup(int useGzip, int useOperatorProxy, int rangeMode) {
    // Without a client, startup still answers 1; each later Req then posts outcome 2 at once.
    if (m_pClient == nullptr) return 1;
    m_pClient->SetRequestType(kRequestType);
    m_pClient->AttachHttpEventObserver(this);
    m_pClient->SetUseGzip(useGzip);
    m_pClient->SetUseMMProxy(useOperatorProxy);
    m_pClient->SetTimeOut(10000);
    m_pClient->m_bRangeMode = rangeMode;
    return 1;
}

int CNetWorkChannelEngine::Req(CVString const& url, int requestId) {
    if (m_pClient == nullptr) {
        // Java waits for an outcome of every request.
        CVMsg::PostMessage(kNetWorkChannelMsg, 2, requestId);
        return 1;
    }
    // Raised first, so a late piece of the earlier request never lands in
    // this request's answer.
    uint32_t counter = ++m_nReqCounter;
    CVString key(url);
    // The cache key is the URL without its ctm parameter. For example, "h/a?x=1&ctm=5&y=2" becomes
    // "h/a?x=1&y=2".
    if (!RemoveCTMFromURL(key)) key = url;
    int cachedOutcome = -1;  // 0 or 1 when the cache answered
    {
        CVMutexLock lock(m_mutex);
        m_strUrl = url;
        m_nRequestId = requestId;
        DropAnswer();
        char* cached = nullptr;
        int cachedLen = 0;
        // A cache hit answers without the network: outcome 0 if the cached bytes were copied into
        // the answer, 1 if they were empty or the copy failed. The cache's buffer is freed either
        // way.
        if (m_pCache->IsExist(key) && m_pCache->GetKey(key, cached, cachedLen) && cached != nullptr) {
            bool held = cachedLen > 0 && AppendAnswer(cached, static_cast<unsigned long>(cachedLen));
            CVMem::Deallocate(cached);
            cachedOutcome = held ? 0 : 1;
        }
    }
    if (cachedOutcome >= 0) {
        // The message is posted after the lock is released. Req returns 1 only for a hit with
        // outcome 0.
        CVMsg::PostMessage(kNetWorkChannelMsg, static_cast<unsigned int>(cachedOutcome), requestId);
        return cachedOutcome == 0 ? 1 : 0;
    }
    // The client is cancelled outside the channel's lock: the socket thread
    // holds the client's locks when it takes this one.
    if (m_pClient->IsBusy()) m_pClient->CancelRequest();
    CVString target(url);
    // The client's result is returned as Req's own. Its answer arrives later through Update,
    // tagged with counter.
    return m_pClient->RequestGet(target, counter, 1);
}

int CNetWorkChannelEngine::GetReqResult(char*& data, int& len) {
    CVMutexLock lock(m_mutex);
    // When there is no answer this returns 0 and leaves data and len untouched; on success the
    // caller owns the copy.
    if (m_pAnswer == nullptr || m_nAnswerLen <= 0) return 0;
    char* copy = _tamsu_vi::VNew<char>(m_nAnswerLen, __FILE__, __LINE__);
    if (copy == nullptr) return 0;
    memcpy(copy, m_pAnswer, static_cast<size_t>(m_nAnswerLen));
    data = copy;
    len = m_nAnswerLen;
    return 1;
}

void CNetWorkChannelEngine::CancelRequest() {
    if (m_pClient != nullptr) m_pClient->CancelRequest();
}

int CNetWorkChannelEngine::RemoveCTMFromURL(CVString& url) {
    int at = -1;
    for (int from = 0;;) {
        // Only a "ctm=" at the start or right after '?' or '&' counts. A match such as "xctm="
        // restarts the search one unit later.
        int found = url.Find("ctm=", from);
        if (found < 0) break;
        unsigned short before = found > 0 ? url.GetAt(found - 1) : 0;
        if (found == 0 || before == '?' || before == '&') {
            at = found;
            break;
        }
        from = found + 1;
    }
    if (at < 0) return 0;
    int end = url.Find("&", at);
    if (end < 0) end = url.GetLength();
    // A '&' in front of the parameter is removed with it, so the neighbours stay joined by a
    // single '&'.
    int start = at > 0 && url.GetAt(at - 1) == '&' ? at - 1 : at;
    url.Delete(start, end - start);
    return 1;
}

// ---------------------------------------------------------------- answers

bool CNetWorkChannelEngine::AppendAnswer(const char* data, unsigned long n) {
    if (n == 0) return true;
    // Totals above 0x7FFFFFFF are refused because the length is held in an int. On any failure the
    // earlier answer is left unchanged.
    unsigned long total = static_cast<unsigned long>(m_nAnswerLen) + n;
    if (total > 0x7FFFFFFFul) return false;
    // Each append allocates a buffer of the full new length and copies the old bytes into it.
    char* grown = static_cast<char*>(CVMem::Allocate(total, __FILE__, __LINE__));
    if (grown == nullptr) return false;
    if (m_nAnswerLen > 0) memcpy(grown, m_pAnswer, static_cast<size_t>(m_nAnswerLen));
    memcpy(grown + m_nAnswerLen, data, n);
    CVMem::Deallocate(m_pAnswer);
    m_pAnswer = grown;
    m_nAnswerLen = static_cast<int>(total);
    return true;
}

void CNetWorkChannelEngine::DropAnswer() {
    CVMem::Deallocate(m_pAnswer);
    m_pAnswer = nullptr;
    m_nAnswerLen = 0;
    // The lost flag is cleared as well, so a new request never inherits the truncation mark of an
    // earlier one.
    m_bAnswerLost = 0;
}

int CNetWorkChannelEngine::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                                  _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events from any other sender answer 0. Events of the client that do not match the current
    // request answer 1 but change nothing.
    if (sender != m_pClient || m_pClient == nullptr) return 0;
    if (ext.nRequestType != static_cast<uint32_t>(kRequestType) || ext.nUserData != m_nReqCounter.load()) return 1;
    // For data events, wParam carries the byte pointer and lParam the byte count.
    const char* bytes = reinterpret_cast<const char*>(wParam);
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA: {
            if (m_pClient->IsHttpResponseUseGzip()) break;  // the inflated body comes with 1003
            CVMutexLock lock(m_mutex);
            // A failed append does not stop the transfer; it only marks the answer lost, which the
            // complete event then handles.
            if (bytes != nullptr && !AppendAnswer(bytes, lParam)) m_bAnswerLost = 1;
            break;
        }
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            int id = 0;
            // Outcome 1 stays for a completed request with an empty answer; nothing is cached
            // then.
            int outcome = 1;
            {
                CVMutexLock lock(m_mutex);
                if (bytes != nullptr && !AppendAnswer(bytes, lParam)) m_bAnswerLost = 1;
                id = m_nRequestId;
                if (m_bAnswerLost) {
                    // A truncated answer is neither handed out nor cached.
                    DropAnswer();
                } else if (m_nAnswerLen > 0) {
                    outcome = 0;
                    CVString key(m_strUrl);
                    if (!RemoveCTMFromURL(key)) key = m_strUrl;
                    // The same stripped key as in Req is used, so the next request for this URL
                    // with a different ctm hits the cache.
                    m_pCache->SetKey(key, m_pAnswer, m_nAnswerLen);
                }
            }
            CVMsg::PostMessage(kNetWorkChannelMsg, static_cast<unsigned int>(outcome), id);
            break;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT: {
            int id = 0;
            {
                CVMutexLock lock(m_mutex);
                DropAnswer();
                id = m_nRequestId;
            }
            // Every error event drops the partial answer and posts outcome 2 with the current
            // request id.
            CVMsg::PostMessage(kNetWorkChannelMsg, 2, id);
            break;
        }
        case _tamsu_vi::HTTP_EVENT_REDIRECT: {
            {
                CVMutexLock lock(m_mutex);
                // Bytes already gathered are dropped before the repeat, so the final answer holds
                // only the repeated request's body.
                DropAnswer();
            }
            m_pClient->RepeatLastReq(1);
            break;
        }
        default:
            break;
    }
    return 1;
}

}  // namespace _tamsu_framework
