// The network channel behind IVNetWorkChannelInterface. Req, GetReqResult
// and CancelRequest run on Java's thread, Update on the socket thread; the
// channel's mutex guards the answer, the URL and the request id, and the
// request counter is atomic, so events of an earlier request are told apart
// on the socket thread.
#ifndef FRAMEWORK_CORE_NETWORKCHANNELENGINE_H
#define FRAMEWORK_CORE_NETWORKCHANNELENGINE_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "core/VNetWorkChannelInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CNetWorkChannelEngine final : public IVNetWorkChannelInterface, public _tamsu_vi::CVHttpEventObserver {
public:
    // Request type of the channel's client requests.
    static const int kRequestType = 25;
    // Answers the cache keeps.
    static const int kCacheEntries = 20;

    // Borrows a client from the pool and opens the answer cache (in memory);
    // when either cannot be had the channel has no client and answers every
    // request with a failure message.
    CNetWorkChannelEngine();
    ~CNetWorkChannelEngine() override;
    CNetWorkChannelEngine(const CNetWorkChannelEngine&) = delete;
    CNetWorkChannelEngine& operator=(const CNetWorkChannelEngine&) = delete;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int NWCStartup(int useGzip, int useOperatorProxy, int rangeMode) override;
    // Answers 1 when the request was sent or answered from the cache, or when
    // there is no client (then (540, 2, requestId) is posted); 0 when the
    // client refused the request or a cached answer could not be held (then
    // (540, 1, requestId) is posted).
    int Req(CVString const& url, int requestId) override;
    int GetReqResult(char*& data, int& len) override;
    void CancelRequest() override;

    // Removes the "ctm" parameter (a name at the start, or after "?" or "&",
    // followed by "=") together with the "&" before it, up to the next "&"
    // or the end. 0 when url has no such parameter.
    static int RemoveCTMFromURL(CVString& url);

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

private:
    // Appends n bytes to the answer; false when memory runs out (the answer
    // is then kept as it was). Caller holds m_mutex.
    [[nodiscard]] bool AppendAnswer(const char* data, unsigned long n);
    // Frees the answer; caller holds m_mutex.
    void DropAnswer();

    std::atomic<int> m_nRef;
    _tamsu_vi::CVHttpClient* m_pClient;  // borrowed, null when none was had
    IVHttpClientPoolInterface* m_pPool;  // held while a client is borrowed
    _tamsu_vi::CVMutex m_mutex;          // guards the fields below it
    char* m_pAnswer;                     // CVMem block, null when empty
    int m_nAnswerLen;
    int m_bAnswerLost;                    // a piece was dropped for lack of memory
    int m_nRequestId;                     // Java's id of the last Req
    CVString m_strUrl;                    // the last requested URL
    std::atomic<uint32_t> m_nReqCounter;  // user data of the current client request
    IVDataStorageInterface* m_pCache;     // answers by URL without "ctm"
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_NETWORKCHANNELENGINE_H
