// The long-link engine: owns the one persistent connection to the long-link
// server. It logs in with the device id, passes modules' messages to the
// message layer, feeds received bytes to the frame reader, keeps the link
// alive with heartbeats and reconnects after failures. One engine serves the
// process (class id kLongLinkClsid, interface id kLongLinkIid); engine
// start-up calls Init, modules Register and SendData.
//
// Threads: interface calls come from the caller's (Java) thread, socket
// callbacks and every handler call from the link thread. The link state is
// atomic and read and changed by both without a lock. The engine's mutex
// guards only its own fields (parameters, created flag, memory cache); it is
// never held while the message layer runs handlers or while the link thread
// is awaited, so a handler may call SendData while another thread sends or
// stops the link, and nothing waits forever.
#ifndef APP_BASE_LONGLINK_LONGLINKENGINE_H
#define APP_BASE_LONGLINK_LONGLINKENGINE_H

#include <atomic>

#include "core/VCommonMemCacheInterface.h"
#include "longlink/LongLinkLogin.h"
#include "longlink/LongLinkMsg.h"
#include "longlink/LongLinkParser.h"
#include "services/VComponent.h"
#include "services/cloudcontrol/VCloudControlInterface.h"
#include "services/longlink/VLongLinkInterface.h"
#include "vos/VLongLinkSocket.h"

namespace _tamsu_app {

using _tamsu_framework::CCloudEventObserver;
using _tamsu_framework::IVCloudControlInterface;
using _tamsu_framework::IVCommonMemCacheInterface;
using _tamsu_framework::IVLongLinkInterface;
using _tamsu_framework::VHRESULT;

// Link states.
enum {
    LONGLINK_STATE_IDLE = 0,       // not connected yet, or reconnecting
    LONGLINK_STATE_CONNECTED = 1,  // connected, login due
    LONGLINK_STATE_LOGIN = 2,      // login sent, answer awaited
    LONGLINK_STATE_ONLINE = 3,     // logged in
    LONGLINK_STATE_BROKEN = 4,     // disconnected
    LONGLINK_STATE_STOPPED = 5,    // StopSever
};

class CLongLinkEngine final : public _tamsu_framework::CVSingletonComponent<CLongLinkEngine, IVLongLinkInterface>,
                              public CCloudEventObserver,
                              public CLongLinkLoginReceiver {
public:
    static const char kInterfaceId[];

    CLongLinkEngine();
    ~CLongLinkEngine() override;

    // The factory registered under kLongLinkClsid; also attaches the engine
    // to cloud control for "longlink" when the engine is first made.
    static VHRESULT CreateInstance(CVString const& iid, void** out);

    int Init(const CVString& endpoint, const CVBundle& params) override;
    int Register(void* owner, int module, _tamsu_framework::LongLinkHandler handler) override;
    int UnRegister(int module) override;
    // 5 for a negative id, 4 for more than 64512 bytes, 10 while stopped,
    // else the message layer's code; a queued message reconnects a broken
    // link at once.
    int SendData(int module, int id, void* data, int len, int reserved) override;
    int SendPushResponse(int module, int id, int pushId, void* data, int len, int reserved) override;
    int Cancel(int module) override;
    int Reload(int module, int id) override;
    // Closes the link (handlers get 10, queues emptied) until RestartSever.
    int StopSever() override;
    // Reconnects a stopped link (handlers get 11).
    int RestartSever() override;
    // "enable" 0 in the first part (or no part at all) stops the link.
    int CloudUpdate(CVBundle& bundle) override;
    // The login answer read by the frame reader.
    int ParserLogin(const void* data, int len) override;

    // Test hooks passed to the socket: its intervals and time-outs.
    void SetIntervals(unsigned int cycleMs, unsigned int reconnectWaitMs, unsigned int connectTimeoutMs,
                      unsigned int closedAskMs);
    void SetTimeOutMs(unsigned int dataMs, unsigned int idleMs);
    int GetState() const { return m_nState.load(); }

    void BeforeDestroy();

    static int SocketThreadCallback(void* owner, _tamsu_vi::_ESOCKETSTATES state, const void* data, int len);
    static int SocketThreadGetData(void* owner, CVArray<SocketData>& out, int idle);

private:
    int OnSocketState(int state, const void* data, int len);
    int OnGetData(CVArray<SocketData>& out, int idle);
    void SetTimeOut(int ht, int to);
    int IsNetReachable();
    void CheckWapConnectError();
    void CheckWapConnected();
    void Reconnect();
    void AttachCloudControl();

    int m_nCreated;  // 1 once Init made the socket
    CVString m_strHost;
    unsigned short m_nPort;
    CVBundle m_params;  // "cuid" and "app" given to Init
    _tamsu_vi::CVLongLinkSocket m_socket;
    CLongLinkMsg m_msg;
    CLongLinkParser m_parser;
    CLongLinkLogin m_login;
    _tamsu_vi::CVMutex m_mutex;         // the fields above that Init sets, the memory cache
    _tamsu_vi::CVMutex m_controlMutex;  // one StopSever or RestartSever at a time
    std::atomic<int> m_nState;
    std::atomic<int> m_nNeverLogin;  // 1 until the first accepted login answer
    std::atomic<int> m_nLoginRetry;
    IVCommonMemCacheInterface* m_pMemCache;
    IVCloudControlInterface* m_pCloudControl;
    std::atomic<int> m_nProxyFailures;
    // The socket's time-outs now, kept when a login answer lacks one.
    unsigned int m_nDataMs;
    unsigned int m_nIdleMs;
};

}  // namespace _tamsu_app

#endif  // APP_BASE_LONGLINK_LONGLINKENGINE_H
