/*
 * Runs the common engine: a queue of URL fetches served one at a time by a pooled HTTP client. A
 * 60-second timer calls CommonTaskProc, which sends the head of the queue without removing it and
 * tags the request with a fresh counter. The socket thread's events for that counter fill the
 * receive buffer, and only a whole, non-empty answer replaces the stored result and removes the
 * head. Every outcome is posted as message 523 with the task's hopetype once the mutex is
 * released. Nothing is sent until COMMStartup has attached the engine to the timer message and to
 * the client's events.
 */
#include "services/commonengine/CommonEngine.h"

#include <cstring>

#include "core/VComServer.h"
#include "vos/VMem.h"
#include "vos/VTimer.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kCommonEngineClsid[] = "tamsu_map_commonengine_0";
const char kCommonEngineIid[] = "tamsu_map_commonengine_control";
const char CCommonEngine::kInterfaceId[] = "tamsu_map_commonengine_control";

VHRESULT IVCommonEngineFactory::CreateInstance(CVString const& iid, void** out) {
    return CCommonEngine::CreateInstance(iid, out);
}

CCommonEngine::CCommonEngine() {
    // Made here rather than by COMMStartup: tasks may be queued before it.
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"commonengine_Mutex"));
    CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out) == V_S_OK) {
        m_pMemCache = static_cast<IVCommonMemCacheInterface*>(out);
    }
    out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
            V_S_OK &&
        out != nullptr) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        m_pClient = m_pPool->GetHttpClient();
    }
    // Cache, pool and client may each stay null, and every later use checks them. The client's own
    // time-out is kept so BeforeDestroy can return it as it came, after COMMStartup has set 10 s.
    if (m_pClient != nullptr) m_nClientTimeOut = m_pClient->GetTimeOut();
}

CCommonEngine::~CCommonEngine() = default;

// The engine first stops observing the timer and the client, then cancels and returns the client,
// and only then drops the buffer and queue under the mutex.
void CCommonEngine::BeforeDestroy() {
    if (m_bObserving) CVMsg::DetachMsgObserver(_tamsu_vi::CVTimer::kTimerMessage, this);
    m_bObserving = false;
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
    if (m_pMemCache != nullptr) m_pMemCache->Release();
    m_pMemCache = nullptr;
    CVMutexLock lock(m_mutex);
    FreeBuffer();
    m_tasks.RemoveAt(0, m_tasks.GetSize());
}

void CCommonEngine::SetTimeOutMs(unsigned int ms) {
    if (m_pClient != nullptr) m_pClient->SetTimeOut(ms);
}

int CCommonEngine::QueuedTasks() {
    CVMutexLock lock(m_mutex);
    return m_tasks.GetSize();
}

int CCommonEngine::COMMStartup() {
    if (m_pClient != nullptr) {
        m_pClient->SetRequestType(kRequestType);
        // Detaching first keeps a repeated COMMStartup from attaching the engine twice.
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->AttachHttpEventObserver(this);
        m_pClient->SetUseGzip(1);
        m_pClient->SetTimeOut(kTimeOutMs);
        m_pClient->m_bRangeMode = 0;
    }
    // Timer 1004 first fires after 60000 ms and repeats at that interval.
    _tamsu_vi::CVTimer::SetTimer(kTimerId, nullptr, nullptr, kTimerInterval, kTimerInterval, 0);
    {
        CVMutexLock lock(m_mutex);
        FreeBuffer();
    }
    // m_bObserving records the attachment so BeforeDestroy detaches only what was attached.
    if (!m_bObserving) m_bObserving = CVMsg::AttachMsgObserver(_tamsu_vi::CVTimer::kTimerMessage, this) != 0;
    return 1;
}

int CCommonEngine::AddCommonTask(CVBundle& task) {
    tag_CommonTask entry;
    entry.hopetype = task.GetInt(CVString("hopetype"));
    const CVString* url = task.GetString(CVString("url"));
    if (entry.hopetype < 1 || url == nullptr || url->IsEmpty()) return 0;
    entry.url = *url;
    CVMutexLock lock(m_mutex);
    const int before = m_tasks.GetSize();
    m_tasks.Add(entry);
    // The size is compared because Add can fail to grow the array; in that case 0 tells the caller
    // nothing was queued.
    return m_tasks.GetSize() == before + 1 ? 1 : 0;
}

int CCommonEngine::GetCommonTaskRst(CVString& out) {
    CVMutexLock lock(m_mutex);
    // Copies the last successful answer. Before any success it is empty, yet the call still
    // answers 1.
    out = m_strResult;
    return 1;
}

int CCommonEngine::CancelRequest() {
    // The client is cancelled outside the lock. The task at the head stays queued and is sent
    // again at a later tick.
    if (m_pClient != nullptr) m_pClient->CancelRequest();
    CVMutexLock lock(m_mutex);
    FreeBuffer();
    return 1;
}

int CCommonEngine::Update(unsigned int id, unsigned int wParam, int /*lParam*/) {
    if (id == _tamsu_vi::CVTimer::kTimerMessage && wParam == kTimerId) CommonTaskProc();
    return 0;
}

void CCommonEngine::CommonTaskProc() {
    // A busy client means a request is in flight, so this method never starts a second one.
    if (m_pClient == nullptr || m_pClient->IsBusy()) return;
    CVString url;
    uint32_t counter;
    {
        CVMutexLock lock(m_mutex);
        if (m_tasks.GetSize() == 0) return;
        m_nHopeType = m_tasks[0].hopetype;
        m_strUrl = m_tasks[0].url;
        // The counter becomes the request's user data. Events carrying an older value are dropped
        // in Update, so a cancelled request's late answer is not taken for this one.
        counter = ++m_nCounter;
        url = m_strUrl;
        FreeBuffer();
    }
    if (m_pMemCache != nullptr) {
        CVString suffix;
        m_pMemCache->GetPhoneInfoUrl(suffix, 1, 0);
        // Example: the suffix "&a=1" turns ".../p" into ".../p?a=1" and ".../p?q=2" into
        // ".../p?q=2&a=1".
        if (url.Find('?') < 0) {
            url += "?";
            // The suffix starts with "&".
            url += suffix.IsEmpty() ? suffix : suffix.Mid(1);
        } else {
            url += suffix;
        }
    }
    m_pClient->RequestGet(url, counter, 1);
}

void CCommonEngine::FreeBuffer() {
    CVMem::Deallocate(m_pBuffer);
    m_pBuffer = nullptr;
    m_nFill = 0;
    m_nCapacity = 0;
    m_bLost = false;
}

bool CCommonEngine::Append(const char* data, unsigned long length) {
    if (data == nullptr || length == 0) return true;
    // The total is held at 0x7FFFFFF0 so that need below cannot overflow int32_t.
    if (length > static_cast<unsigned long>(0x7FFFFFF0 - m_nFill)) return false;
    const int32_t need = m_nFill + static_cast<int32_t>(length);
    if (need > m_nCapacity) {
        // Example: an empty buffer with need 3000 grows through 1024, 2048 and 4096. Above
        // 0x3FFFFFF0 doubling would overflow, so capacity jumps straight to need.
        int32_t capacity = m_nCapacity > 0 ? m_nCapacity : 1024;
        while (capacity < need) capacity = capacity > 0x3FFFFFF0 ? need : capacity * 2;
        char* grown = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(capacity), __FILE__, __LINE__));
        // On failure the old block and fill are untouched; the caller decides what a lost piece
        // means.
        if (grown == nullptr) return false;
        if (m_nFill > 0) std::memcpy(grown, m_pBuffer, static_cast<size_t>(m_nFill));
        CVMem::Deallocate(m_pBuffer);
        m_pBuffer = grown;
        m_nCapacity = capacity;
    }
    std::memcpy(m_pBuffer + m_nFill, data, length);
    m_nFill = need;
    return true;
}

int CCommonEngine::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                          _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events from another client or another request type are not this engine's and answer 0.
    if (sender == nullptr || sender != m_pClient || ext.nRequestType != static_cast<uint32_t>(kRequestType)) return 0;
    CVMutexLock lock(m_mutex);
    // A counter mismatch marks the answer of an earlier request, whose task may already be gone.
    if (ext.nUserData != m_nCounter) return 0;
    const unsigned int hopetype = static_cast<unsigned int>(m_nHopeType);
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A gzip body comes whole, inflated, with the completion.
            if (!m_pClient->IsHttpResponseUseGzip() &&
                !Append(reinterpret_cast<const char*>(wParam), static_cast<unsigned long>(lParam))) {
                // Finishing with the rest would hand out a cut text.
                m_bLost = true;
            }
            return 1;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            // The lost flag is cleared together with the buffer, and the task stays queued for the
            // next tick.
            if (m_bLost) {
                FreeBuffer();
                lock.Unlock();
                CVMsg::PostMessage(kMessage, hopetype, _tamsu_vi::HTTP_EVENT_NETWORK_ERROR);
                return 1;
            }
            // If this last piece cannot be kept, nothing is posted and the task stays at the head.
            if (!Append(reinterpret_cast<const char*>(wParam), static_cast<unsigned long>(lParam))) return 1;
            // No body: the task stays queued and goes again at the next tick.
            if (m_nFill <= 0) return 1;
            // The buffer holds no terminator, so a copy one byte longer is made for CVString.
            char* text =
                static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(m_nFill) + 1, __FILE__, __LINE__));
            if (text != nullptr) {
                std::memcpy(text, m_pBuffer, static_cast<size_t>(m_nFill));
                text[m_nFill] = '\0';
            }
            // 8-bit code-page text, as the servers send it.
            CVString result(text);
            CVMem::Deallocate(text);
            FreeBuffer();
            // m_strResult changes only for a non-empty text. The length check then catches an
            // assignment that could not allocate.
            if (!result.IsEmpty()) m_strResult = result;
            if (result.IsEmpty() || m_strResult.GetLength() != result.GetLength()) {
                // The text could not be made or kept: a failure, never an
                // empty or cut result; the task stays queued.
                lock.Unlock();
                CVMsg::PostMessage(kMessage, hopetype, _tamsu_vi::HTTP_EVENT_NETWORK_ERROR);
                return 1;
            }
            // Only here, after a whole answer, does the head leave the queue.
            if (m_tasks.GetSize() > 0) m_tasks.RemoveAt(0);
            lock.Unlock();
            CVMsg::PostMessage(kMessage, hopetype, 0);
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
            // Every failure drops the partial body but leaves the task queued, so it is tried
            // again at a later tick.
            FreeBuffer();
            lock.Unlock();
            CVMsg::PostMessage(kMessage, hopetype, _tamsu_vi::HTTP_EVENT_NETWORK_ERROR);
            return 1;
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            FreeBuffer();
            lock.Unlock();
            CVMsg::PostMessage(kMessage, hopetype, _tamsu_vi::HTTP_EVENT_TIMEOUT);
            return 1;
        default:
            return 1;
    }
}

}  // namespace _tamsu_framework
