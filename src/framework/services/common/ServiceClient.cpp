/*
 * Borrows one pooled HTTP client and gives it back. Open fetches the memory cache, the pool and a
 * client only while each is still missing, so a repeated call just sets the request type, gzip and
 * observer again. Close undoes all of it. Url joins an endpoint's address with a path and the
 * cache's phone-information suffix.
 */
#include "services/common/ServiceClient.h"

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"

namespace _tamsu_framework {

bool CServiceClient::Open(_tamsu_vi::CVHttpEventObserver* observer, int requestType, int gzip) {
    if (m_pMemCache == nullptr) {
        CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out) ==
            V_S_OK) {
            m_pMemCache = static_cast<IVCommonMemCacheInterface*>(out);
        }
    }
    if (m_pPool == nullptr) {
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
            V_S_OK) {
            m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        }
    }
    if (m_pClient == nullptr && m_pPool != nullptr) {
        // The client's own time-out is saved here, once per borrow, so Close can put it back
        // whatever SetTimeOutMs set in between.
        m_pClient = m_pPool->GetHttpClient();
        if (m_pClient != nullptr) m_nTimeOut = m_pClient->GetTimeOut();
    }
    if (m_pClient == nullptr) return false;
    // One answer at a time: no parallel range download.
    m_pClient->m_bRangeMode = 0;
    m_pClient->SetRequestType(requestType);
    m_pClient->SetUseGzip(gzip);
    // The observer is swapped only when it changes, and the previous one is detached, so the
    // client never reports to two of them.
    if (m_pObserver != observer) {
        if (m_pObserver != nullptr) m_pClient->DetachHttpEventObserver(m_pObserver);
        m_pClient->AttachHttpEventObserver(observer);
        m_pObserver = observer;
    }
    return true;
}

void CServiceClient::Close() {
    if (m_pMemCache != nullptr) m_pMemCache->Release();
    m_pMemCache = nullptr;
    if (m_pClient != nullptr) {
        if (m_pObserver != nullptr) m_pClient->DetachHttpEventObserver(m_pObserver);
        m_pClient->CancelRequest();
        m_pClient->ClearPostParam();
        m_pClient->ClearPostData();
        m_pClient->ClearRequestHeader();
        // Range mode and the saved time-out are restored before the client goes back to the pool
        // for its next borrower.
        m_pClient->m_bRangeMode = 1;
        m_pClient->SetTimeOut(m_nTimeOut);
        if (m_pPool != nullptr) m_pPool->ReleaseHttpClient(m_pClient);
    }
    m_pClient = nullptr;
    m_pObserver = nullptr;
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
}

CVString CServiceClient::Suffix() const {
    CVString suffix;
    if (m_pMemCache != nullptr) m_pMemCache->GetPhoneInfoUrl(suffix, 1, 0);
    return suffix;
}

CVString CServiceClient::Url(const char* endpoint, const char* path, bool withSuffix) const {
    CVString url;
    // A failed lookup and an empty address both give an empty URL, never a bare path.
    if (!_tamsu_vi::CVServerAddress::Get(CVString(endpoint), url) || url.IsEmpty()) return CVString();
    url += path;
    if (withSuffix) url += Suffix();
    return url;
}

}  // namespace _tamsu_framework
