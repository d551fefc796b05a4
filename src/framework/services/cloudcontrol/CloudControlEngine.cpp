/*
 * Fetches the cloud-control configuration over HTTP and hands it to registered observers. The
 * constructor creates a shared memory cache, borrows one pooled HTTP client, sets it up for a
 * single small GET, and attaches the engine as the client's event observer. CCStartup builds the
 * URL and sends a request tagged with a fresh counter. Update gathers that request's body pieces
 * in a buffer and parses the finished text into a bundle, which DespatchCloudControl keeps as the
 * last configuration and hands to observers by type; failures post kCloudControlMessage with 1 or
 * 2. Four mutexes guard the observers, the counter, the buffer and the last configuration;
 * BeforeDestroy returns the client and releases the cache and pool.
 */
#include "services/cloudcontrol/CloudControlEngine.h"

#include <cstring>

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kCloudControlClsid[] = "tamsu_map_cloudcontrol_0";
const char kCloudControlIid[] = "tamsu_map_cloudcontrol_control";
// QueryInterface and the factory accept only this id, so it must read the same as
// kCloudControlIid.
const char CCloudControlEngine::kInterfaceId[] = "tamsu_map_cloudcontrol_control";

VHRESULT IVCloudControlFactory::CreateInstance(CVString const& iid, void** out) {
    return CCloudControlEngine::CreateInstance(iid, out);
}

// m_nEnabled starts at 1, so answers are dispatched until CCShutdown(0).
CCloudControlEngine::CCloudControlEngine()
    : m_nEnabled(1),
      m_pMemCache(nullptr),
      m_pClient(nullptr),
      m_pPool(nullptr),
      m_nClientTimeOut(0),
      m_nCounter(0),
      m_pBuffer(nullptr),
      m_nBufferLen(0) {
    m_observerMutex.Create();
    m_counterMutex.Create();
    m_bufferMutex.Create();
    m_configMutex.Create();
    // The factory is registered before the creation below. Without a cache, CCStartup answers 0.
    CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out) == V_S_OK) {
        m_pMemCache = static_cast<IVCommonMemCacheInterface*>(out);
    }
    out = nullptr;
    // A client is taken only when the pool exists. With m_pClient null, RequestCloudControl and
    // SetTimeOutMs do nothing.
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
            V_S_OK &&
        out != nullptr) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        m_pClient = m_pPool->GetHttpClient();
    }
    if (m_pClient != nullptr) {
        // The client's timeout is kept so that BeforeDestroy can restore it after SetTimeOutMs has
        // changed it.
        m_nClientTimeOut = m_pClient->GetTimeOut();
        // One small answer: no parallel range download.
        m_pClient->m_bRangeMode = 0;
        m_pClient->SetKeepAlive(0);
        m_pClient->SetUseGzip(0);
        m_pClient->SetRequestType(kRequestType);
        m_pClient->AttachHttpEventObserver(this);
    }
}

CCloudControlEngine::~CCloudControlEngine() = default;

// Detaching comes before cancelling so that no event reaches the engine during teardown. Range
// mode and timeout are set back before the client returns to the pool, and the pool is released
// only after that.
void CCloudControlEngine::BeforeDestroy() {
    if (m_pMemCache != nullptr) m_pMemCache->Release();
    m_pMemCache = nullptr;
    {
        CVMutexLock lock(m_bufferMutex);
        FreeBuffer();
    }
    if (m_pClient != nullptr) {
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->CancelRequest();
        m_pClient->m_bRangeMode = 1;
        m_pClient->SetTimeOut(m_nClientTimeOut);
        if (m_pPool != nullptr) m_pPool->ReleaseHttpClient(m_pClient);
    }
    m_pClient = nullptr;
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
}

void CCloudControlEngine::SetTimeOutMs(unsigned int ms) {
    if (m_pClient != nullptr) m_pClient->SetTimeOut(ms);
}

void CCloudControlEngine::FreeBuffer() {
    CVMem::Deallocate(m_pBuffer);
    m_pBuffer = nullptr;
    m_nBufferLen = 0;
}

// Re-enables dispatch. Answers 0 without a cache or without a non-empty "config" server address,
// otherwise the client's RequestGet result.
int CCloudControlEngine::CCStartup() {
    m_nEnabled = 1;
    if (m_pMemCache == nullptr) return 0;
    CVString url;
    if (!_tamsu_vi::CVServerAddress::Get(CVString("config"), url) || url.IsEmpty()) return 0;
    CVString suffix;
    m_pMemCache->GetPhoneInfoUrl(suffix, 1, 0);
    url += "/ccf/c?qt=ccf&version=2";
    url += suffix;
    return RequestCloudControl(url);
}

// Only the flag changes: with 0, answers are still parsed and kept as the last configuration but
// not dispatched.
int CCloudControlEngine::CCShutdown(int enabled) {
    m_nEnabled = enabled;
    return 1;
}

// Update drops events whose user data is not the current counter. After requests 1 and 2, late
// events tagged 1 answer 0.
int CCloudControlEngine::RequestCloudControl(CVString& url) {
    if (m_pClient == nullptr) return 0;
    unsigned int counter;
    {
        CVMutexLock lock(m_counterMutex);
        counter = ++m_nCounter;
    }
    return m_pClient->RequestGet(url, counter, 1);
}

int CCloudControlEngine::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                                _tamsu_vi::tag_MessageExtParam const& ext) {
    if (sender == nullptr || sender != m_pClient || ext.nRequestType != static_cast<uint32_t>(kRequestType)) return 0;
    {
        CVMutexLock lock(m_counterMutex);
        if (ext.nUserData != m_nCounter) return 0;
    }
    // The buffer lock is released before any message is posted or the text is parsed, so observers
    // never run under it.
    CVMutexLock lock(m_bufferMutex);
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            const char* piece = reinterpret_cast<const char*>(wParam);
            long len = static_cast<long>(lParam);
            // The guard keeps the int total in range: with 100 bytes held, a piece may be at most
            // 0x7FFFFFFF - 100 bytes. A complete event may also carry a final piece.
            if (piece != nullptr && len > 0 && len <= 0x7FFFFFFF - m_nBufferLen) {
                char* grown =
                    static_cast<char*>(CVMem::Reallocate(m_pBuffer, static_cast<unsigned long>(m_nBufferLen + len)));
                // When the buffer cannot grow, the bytes already held are freed and message 1 is
                // posted.
                if (grown == nullptr) {
                    FreeBuffer();
                    lock.Unlock();
                    CVMsg::PostMessage(kCloudControlMessage, 1, 0);
                    return 0;
                }
                std::memcpy(grown + m_nBufferLen, piece, static_cast<size_t>(len));
                m_pBuffer = grown;
                m_nBufferLen += static_cast<int>(len);
            }
            if (event == _tamsu_vi::HTTP_EVENT_DATA) return 0;
            // A request that completes with no body posts message 1.
            if (m_nBufferLen <= 0) {
                lock.Unlock();
                CVMsg::PostMessage(kCloudControlMessage, 1, 0);
                return 0;
            }
            // Exactly the received bytes, as 8-bit text.
            char* text =
                static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(m_nBufferLen) + 1, __FILE__, __LINE__));
            // When the copy cannot be allocated, answer stays empty and is still parsed.
            CVString answer;
            if (text != nullptr) {
                std::memcpy(text, m_pBuffer, static_cast<size_t>(m_nBufferLen));
                text[m_nBufferLen] = '\0';
                answer = CVString(text);
                CVMem::Deallocate(text);
            }
            // The buffer is emptied before parsing, so the next request starts from nothing.
            FreeBuffer();
            lock.Unlock();
            ParseCloudControl(answer);
            return 0;
        }
        // Every transport failure posts message 2, unlike parse failures, which post 1.
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            FreeBuffer();
            lock.Unlock();
            CVMsg::PostMessage(kCloudControlMessage, 2, 0);
            return 0;
        // The partial body is dropped and the client repeats its last request.
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            FreeBuffer();
            lock.Unlock();
            m_pClient->RepeatLastReq(1);
            return 0;
        default:
            return 0;
    }
}

// Message 1 is posted unless "result" exists with err_no 0. Without "content", the configuration
// has no "cloud" array: "all" observers still receive it, and later attachers receive nothing.
void CCloudControlEngine::ParseCloudControl(const CVString& text) {
    CVBundle answer;
    answer.InitWithString(text);
    CVBundle* result = answer.GetBundle(CVString("result"));
    if (result == nullptr || result->GetInt(CVString("err_no")) != 0) {
        CVMsg::PostMessage(kCloudControlMessage, 1, 0);
        return;
    }
    CVBundle config;
    CVArray<CVBundle>* content = answer.GetBundleArray(CVString("content"));
    if (content != nullptr) config.SetBundleArray(CVString("cloud"), *content);
    DespatchCloudControl(config);
}

// Keeps, in order, the entries whose "type" equals type. With entries of type a, b, a and type a,
// out gets two. out always receives a "cloud" array, possibly empty.
void CCloudControlEngine::Matching(const CVBundle& config, const CVString& type, CVBundle& out) {
    CVArray<CVBundle> parts;
    CVArray<CVBundle>* cloud = config.GetBundleArray(CVString("cloud"));
    if (cloud != nullptr) {
        for (int i = 0; i < cloud->GetSize(); ++i) {
            CVString* t = (*cloud)[i].GetString(CVString("type"));
            if (t != nullptr && *t == type) parts.Add((*cloud)[i]);
        }
    }
    out.SetBundleArray(CVString("cloud"), parts);
}

// The last configuration is kept even when dispatch is off. Observer callbacks run while
// m_observerMutex is held.
int CCloudControlEngine::DespatchCloudControl(CVBundle& config) {
    {
        CVMutexLock lock(m_configMutex);
        m_lastConfig = config;
    }
    if (m_nEnabled == 0) return 1;
    CVMutexLock lock(m_observerMutex);
    for (int i = 0; i < m_observers.GetSize(); ++i) {
        _CloudTypeObserverPair_t pair = m_observers[i];
        // "all" observers get the whole configuration; the others get only their matching entries,
        // and only when at least one matches.
        if (pair.type == CVString("all")) {
            pair.observer->CloudUpdate(config);
            continue;
        }
        CVBundle part;
        Matching(config, pair.type, part);
        CVArray<CVBundle>* matched = part.GetBundleArray(CVString("cloud"));
        if (matched != nullptr && matched->GetSize() > 0) pair.observer->CloudUpdate(part);
    }
    return 1;
}

// The same observer and type pair is refused with 0. A new observer at once receives the last
// configuration when it has a "cloud" array, its matched part even if empty, with m_configMutex
// held.
int CCloudControlEngine::AttachCloudEventObserver(CCloudEventObserver* observer, CVString type) {
    if (observer == nullptr) return 0;
    {
        CVMutexLock lock(m_observerMutex);
        for (int i = 0; i < m_observers.GetSize(); ++i) {
            if (m_observers[i].observer == observer && m_observers[i].type == type) return 0;
        }
        _CloudTypeObserverPair_t pair;
        pair.observer = observer;
        pair.type = type;
        int before = m_observers.GetSize();
        m_observers.Add(pair);
        // Add reports no failure, so an unchanged size is the only sign of one.
        if (m_observers.GetSize() != before + 1) return 0;
    }
    CVMutexLock lock(m_configMutex);
    if (m_lastConfig.GetBundleArray(CVString("cloud")) == nullptr) return 1;
    if (type == CVString("all")) {
        observer->CloudUpdate(m_lastConfig);
    } else {
        CVBundle part;
        Matching(m_lastConfig, type, part);
        observer->CloudUpdate(part);
    }
    return 1;
}

// Because duplicate pairs are refused, at most one pair matches. Answers 0 when none does.
int CCloudControlEngine::DetachCloudEventObserver(CCloudEventObserver* observer, CVString type) {
    if (observer == nullptr) return 0;
    CVMutexLock lock(m_observerMutex);
    for (int i = 0; i < m_observers.GetSize(); ++i) {
        if (m_observers[i].observer == observer && m_observers[i].type == type) {
            m_observers.RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

}  // namespace _tamsu_framework
