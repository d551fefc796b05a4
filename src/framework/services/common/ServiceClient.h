// What every online-service client holds: an HTTP client borrowed from the
// pool (with the pool itself) and the memory cache that gives the
// phone-information suffix of its URLs. The client goes back to the pool as
// it came: range mode on, its own time-out, no observer, no form.
#ifndef FRAMEWORK_SERVICES_COMMON_SERVICECLIENT_H
#define FRAMEWORK_SERVICES_COMMON_SERVICECLIENT_H

#include "com/http/VHttpClient.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CServiceClient {
public:
    CServiceClient() = default;
    ~CServiceClient() { Close(); }
    CServiceClient(const CServiceClient&) = delete;
    CServiceClient& operator=(const CServiceClient&) = delete;

    // Borrows a client (once) and attaches observer with the request type
    // and gzip setting; also takes the memory cache. False without a client.
    bool Open(_tamsu_vi::CVHttpEventObserver* observer, int requestType, int gzip);
    // Detaches, cancels and gives everything back.
    void Close();
    _tamsu_vi::CVHttpClient* Client() const { return m_pClient; }
    // The phone-information suffix (leading "&" kept); empty without cache.
    CVString Suffix() const;
    // The address of endpoint followed by path and, when withSuffix, the
    // suffix; empty when the endpoint has no address.
    CVString Url(const char* endpoint, const char* path, bool withSuffix) const;
    void SetTimeOutMs(unsigned int ms) {
        if (m_pClient != nullptr) m_pClient->SetTimeOut(ms);
    }

private:
    _tamsu_vi::CVHttpClient* m_pClient = nullptr;
    IVHttpClientPoolInterface* m_pPool = nullptr;
    IVCommonMemCacheInterface* m_pMemCache = nullptr;
    _tamsu_vi::CVHttpEventObserver* m_pObserver = nullptr;
    unsigned int m_nTimeOut = 0;  // the pooled client's own
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_COMMON_SERVICECLIENT_H
