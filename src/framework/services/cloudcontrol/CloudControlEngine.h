// Cloud control's engine: fetches the remote configuration with one pooled
// HTTP client, keeps the last one, and hands each observer the parts of its
// type. Failures reach Java as message 522: (1, 0) for an unusable answer,
// (2, 0) for a failed request.
//
// Threads: calls come from Java and other components, HTTP events from the
// HTTP socket thread. The observers, the request counter, the answer buffer
// and the last configuration each have their own mutex; observers are called
// with the observer mutex (delivery) or the configuration mutex (replay)
// held, so an observer must not attach or detach from another thread and
// wait for it.
#ifndef FRAMEWORK_SERVICES_CLOUDCONTROL_CLOUDCONTROLENGINE_H
#define FRAMEWORK_SERVICES_CLOUDCONTROL_CLOUDCONTROLENGINE_H

#include "com/http/VHttpClient.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/VComponent.h"
#include "services/cloudcontrol/VCloudControlInterface.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;

struct _CloudTypeObserverPair_t {
    CCloudEventObserver* observer;  // not owned
    CVString type;
};

class CCloudControlEngine final : public CVSingletonComponent<CCloudControlEngine, IVCloudControlInterface>,
                                  public _tamsu_vi::CVHttpEventObserver {
public:
    static const char kInterfaceId[];
    // Message posted for failed fetches.
    static constexpr unsigned int kCloudControlMessage = 522;
    // Request type of the fetch on the HTTP client.
    static constexpr int kRequestType = 23;

    CCloudControlEngine();
    ~CCloudControlEngine() override;

    // enabled := 1; sends the fetch. 0 without memory cache, client or
    // configuration server address.
    int CCStartup() override;
    int CCShutdown(int enabled) override;
    int AttachCloudEventObserver(CCloudEventObserver* observer, CVString type) override;
    int DetachCloudEventObserver(CCloudEventObserver* observer, CVString type) override;

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Raises the request counter and GETs url; 0 without a client.
    int RequestCloudControl(CVString& url);
    // Stores config and, while enabled, delivers it; 1.
    int DespatchCloudControl(CVBundle& config);

    // Reads one answer text: delivers its configuration, or posts 522
    // (1, 0) when it is unusable. Called on the HTTP thread; public for the
    // fuzz target.
    void ParseCloudControl(const CVString& text);

    void BeforeDestroy();

    // Test hook: the client's time-out in milliseconds (the pooled client's
    // own otherwise); the client goes back to the pool with its own again.
    void SetTimeOutMs(unsigned int ms);

private:
    void FreeBuffer();
    // The "cloud" elements of config whose "type" is type.
    static void Matching(const CVBundle& config, const CVString& type, CVBundle& out);

    int m_nEnabled;
    _tamsu_vi::CVMutex m_observerMutex;
    CVArray<_CloudTypeObserverPair_t, const _CloudTypeObserverPair_t&> m_observers;  // in registration order
    IVCommonMemCacheInterface* m_pMemCache;
    _tamsu_vi::CVMutex m_counterMutex;
    _tamsu_vi::CVHttpClient* m_pClient;
    IVHttpClientPoolInterface* m_pPool;
    unsigned int m_nClientTimeOut;  // the pooled client's time-out, given back with it
    unsigned int m_nCounter;        // user data of the current request
    // The answer received so far.
    char* m_pBuffer;
    int m_nBufferLen;
    _tamsu_vi::CVMutex m_bufferMutex;
    CVBundle m_lastConfig;
    _tamsu_vi::CVMutex m_configMutex;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_CLOUDCONTROL_CLOUDCONTROLENGINE_H
