#include "core/VHttpClientPool.h"

#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

CVHttpClientPool* CVHttpClientPool::m_pHttpClientPool = nullptr;
_tamsu_vi::CVMutex CVHttpClientPool::s_instanceMutex;

void tagHttpClientItem::ReleaseHttpClient() {
    // The request in flight is cancelled first (which delivers no event), so
    // nothing of it can reach the next borrower's observers.
    pClient->CancelRequest();
    pClient->m_bRangeMode = 1;
    pClient->m_bRangeInUrl = 0;
    pClient->SetUseMMProxy(0);
    pClient->SetUseGzip(0);
    pClient->SetKeepAlive(0);
    pClient->SetTimeOut(CVHttpClientPool::kDefaultTimeOut);
    pClient->DetachHttpEventObserver(nullptr);
    bInUse = 0;
}

VHRESULT IVHttpClientPoolFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_HTTPCLIENTPOOL_IID) != 0) return V_E_NOTIMPL;
    return CVHttpClientPool::Acquire(iid, out);
}

VHRESULT CVHttpClientPool::Acquire(CVString const& iid, void** out) {
    // The reference is taken under the same lock as the last Release drops
    // the pool, so a pool on its way out is never handed out again.
    CVMutexLock lock(s_instanceMutex);
    CVHttpClientPool* pool = InstanceLocked();
    if (pool == nullptr) return V_E_NOTIMPL;
    return pool->QueryInterface(iid, out);
}

CVHttpClientPool* CVHttpClientPool::GetInstance() {
    CVMutexLock lock(s_instanceMutex);
    return InstanceLocked();
}

CVHttpClientPool* CVHttpClientPool::InstanceLocked() {
    if (m_pHttpClientPool == nullptr) m_pHttpClientPool = VNew<CVHttpClientPool>(1, __FILE__, __LINE__);
    return m_pHttpClientPool;
}

CVHttpClientPool::CVHttpClientPool() : m_nRef(0) { InitHttpPool(); }

void CVHttpClientPool::InitHttpPool() {
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"HttpClientPool_Mutex"));
    m_arrItems.SetSize(kClientCount);
    // A slot whose client cannot be made stays empty and is never lent.
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        tagHttpClientItem& item = m_arrItems[i];
        item.bInUse = 0;
        if (item.pClient == nullptr) item.pClient = VNew<CVHttpClient>(1, __FILE__, __LINE__);
        if (item.pClient != nullptr && !item.pClient->Init(kSocketsPerClient, kRangeBlockSize)) {
            VDelete(item.pClient);
            item.pClient = nullptr;
        }
    }
}

CVHttpClientPool::~CVHttpClientPool() {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        tagHttpClientItem& item = m_arrItems[i];
        if (item.pClient == nullptr) continue;
        item.bInUse = 0;
        item.pClient->UnInit();
        VDelete(item.pClient);
        item.pClient = nullptr;
    }
    m_arrItems.RemoveAll();
}

VHRESULT CVHttpClientPool::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_HTTPCLIENTPOOL_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVHttpClientPoolInterface*>(this);
    return V_S_OK;
}

int CVHttpClientPool::AddRef() { return ++m_nRef; }

int CVHttpClientPool::Release() {
    // The count drops under the lock that creation takes: were it dropped
    // before, a creation in between would hand out the pool being destroyed.
    CVMutexLock lock(s_instanceMutex);
    int n = --m_nRef;
    if (n == 0) {
        if (m_pHttpClientPool == this) m_pHttpClientPool = nullptr;
        lock.Unlock();
        VDelete(this);
    }
    return n;
}

CVHttpClient* CVHttpClientPool::GetHttpClient() {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        tagHttpClientItem& item = m_arrItems[i];
        if (item.pClient != nullptr && !item.bInUse) {
            item.bInUse = 1;
            return item.pClient;
        }
    }
    return nullptr;
}

int CVHttpClientPool::ReleaseHttpClient(CVHttpClient* client) {
    if (client == nullptr) return 0;
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        tagHttpClientItem& item = m_arrItems[i];
        if (item.pClient == client) {
            item.ReleaseHttpClient();
            return 1;
        }
    }
    return 0;
}

}  // namespace _tamsu_framework
