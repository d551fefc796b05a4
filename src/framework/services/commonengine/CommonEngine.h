// The common engine behind IVCommonEngineInterface: one pooled HTTP client
// (request type 9), the task queue, the receive buffer and the last result.
//
// Threads: tasks are added and results read on the caller's thread, timer
// ticks arrive on the thread that delivers messages, HTTP events on the
// socket thread. "commonengine_Mutex", made with the engine, guards the
// queue, the task in flight, the request counter, the buffer and the result;
// it is never held while the client is called or a message posted.
#ifndef FRAMEWORK_SERVICES_COMMONENGINE_COMMONENGINE_H
#define FRAMEWORK_SERVICES_COMMONENGINE_COMMONENGINE_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/VComponent.h"
#include "services/commonengine/VCommonEngineInterface.h"
#include "vos/VMsg.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

// One queued fetch.
struct tag_CommonTask {
    int32_t hopetype;  // at least 1
    CVString url;
};

class CCommonEngine final : public CVComponent<CCommonEngine, IVCommonEngineInterface>,
                            public _tamsu_vi::CVHttpEventObserver,
                            public _tamsu_vi::CVMsgObserver {
public:
    static const char kInterfaceId[];
    static constexpr unsigned int kMessage = 523;
    static constexpr int kRequestType = 9;
    static constexpr unsigned long kTimerId = 1004;
    static constexpr unsigned int kTimerInterval = 60000;
    static constexpr unsigned int kTimeOutMs = 10000;

    CCommonEngine();
    ~CCommonEngine();

    int COMMStartup() override;
    int AddCommonTask(CVBundle& task) override;
    int GetCommonTaskRst(CVString& out) override;
    int CancelRequest() override;

    // Timer 1004 runs CommonTaskProc; other messages are ignored. 0.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;
    // The client's events for the current request: 1; others 0.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Sends the first queued task while the client is idle.
    void CommonTaskProc();

    void BeforeDestroy();

    // Test hooks: the client's time-out; the number of queued tasks; the
    // client whose events count.
    void SetTimeOutMs(unsigned int ms);
    int QueuedTasks();
    _tamsu_vi::CVHttpClient* HttpClient() const { return m_pClient; }

private:
    // Appends a piece to the buffer (capacity doubling); false when memory
    // runs out (the buffer keeps what it had). Mutex held.
    bool Append(const char* data, unsigned long length);
    void FreeBuffer();  // mutex held

    _tamsu_vi::CVHttpClient* m_pClient = nullptr;
    IVHttpClientPoolInterface* m_pPool = nullptr;
    unsigned int m_nClientTimeOut = 0;  // the pooled client's own, given back with it
    _tamsu_vi::CVMutex m_mutex;
    // The task in flight and the id of its request.
    int32_t m_nHopeType = 0;
    CVString m_strUrl;
    uint32_t m_nCounter = 0;
    // The answer received so far; m_bLost once a piece could not be kept.
    char* m_pBuffer = nullptr;
    int32_t m_nFill = 0;
    int32_t m_nCapacity = 0;
    bool m_bLost = false;
    CVString m_strResult;
    _tamsu_vi::CVArray<tag_CommonTask, const tag_CommonTask&> m_tasks;
    IVCommonMemCacheInterface* m_pMemCache = nullptr;
    bool m_bObserving = false;  // attached to message 17
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_COMMONENGINE_COMMONENGINE_H
