// One HTTP connection of a CVHttpClient. It owns a CVSocket registered with
// the one socket manager that every HTTP connection of the process shares,
// sends the request its client built, parses the answer into a
// CVHttpResponse and reports each step to the client through a callback.
// Everything it does runs on the shared socket thread: once per cycle
// through its socket's task procedure and whenever the socket changes state.
#ifndef VI_COM_HTTP_VHTTPSOCKET_H
#define VI_COM_HTTP_VHTTPSOCKET_H

#include <atomic>

#include "com/http/VHttpRequest.h"
#include "com/http/VHttpResponse.h"
#include "vos/VMutex.h"
#include "vos/VSocket.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

// Kind of a call from a task to its client.
enum EN_HTTPSOCKET_CB_TYPE {
    HTTPSOCKET_CB_ASK_WORK = 0,       // is a request waiting?
    HTTPSOCKET_CB_STATE_CHANGED = 1,  // the task's state code changed
};

// Task state codes (compared by the client).
enum {
    HTTPSOCK_IDLE = 0,
    HTTPSOCK_REQUEST_READY = 1,
    HTTPSOCK_CONNECTING = 2,
    HTTPSOCK_SENDING = 3,
    HTTPSOCK_STATUS_RECEIVED = 4,
    HTTPSOCK_HEADER_ACCEPTED = 5,
    HTTPSOCK_BODY_DATA = 6,
    HTTPSOCK_COMPLETE = 7,
    HTTPSOCK_ERR_CONNECT = 100,
    HTTPSOCK_ERR_CONNECT_TIMEOUT = 101,
    HTTPSOCK_ERR_SEND = 102,
    HTTPSOCK_ERR_SEND_TIMEOUT = 103,
    HTTPSOCK_ERR_RECV = 104,
    HTTPSOCK_ERR_RECV_TIMEOUT = 105,
    HTTPSOCK_ERR_BAD_RESPONSE = 106,
    HTTPSOCK_ERR_NO_MEMORY = 107,
    HTTPSOCK_ERR_RANGE_REFUSED = 108,
    HTTPSOCK_ERR_GZIP_GATEWAY = 109,
};

typedef int (*VHttpSocketCallback)(void* client, void* task, EN_HTTPSOCKET_CB_TYPE kind);

class CVHttpSocket {
public:
    CVHttpSocket();
    ~CVHttpSocket();

    CVHttpSocket(const CVHttpSocket&) = delete;
    CVHttpSocket& operator=(const CVHttpSocket&) = delete;

    // Registers the task's socket with the shared manager (making its table
    // of 256 on first use) and starts the socket thread when none runs.
    // 0 when the manager is full ("Error: socket counts exceeded 256").
    int Init();
    // Closes and unregisters the socket; the last task to leave stops the
    // shared socket thread and drops the table. 0 when not registered.
    int UnInit();
    void SetCallBackFunc(VHttpSocketCallback callback, void* client);
    // 1 while a request is handed over or running and not cancelled.
    int IsBusy();
    // Queues a request key (see the client); a second key is dropped while a
    // single key other than the cancel key waits.
    void AddRequest(CVString& key);
    // Sets the cancel flag; a non-empty key replaces every queued key by the
    // cancel key, which closes the connection on the next cycle.
    void CancelRequest(CVString key);
    // Hands over a copy of the request (cancel flag cleared, state 1).
    int Execute(CVHttpRequestBase& request);
    // Drops the cancel keys queued so far. The client calls it when it takes
    // a new request for this task: those keys were meant for what ran before,
    // which the new request's start closes anyway, and served after the
    // hand-over they would destroy the new request instead.
    void DropCancelKeys();
    // 1, except 0 when through a gateway gzip was asked for and the answer
    // has no Content-Encoding.
    int IsSupportGzipInWap();

    int GetStateCode() const { return m_nState; }
    int IsCancelled() const { return m_bCancel; }
    void SetCancel() { m_bCancel = 1; }
    CVHttpResponse& GetResponse() { return m_response; }
    CVHttpRequestBase* GetCurrentRequest() { return m_pCurRequest; }
    void SetGatewayName(const CVString& name) { m_strGateway = name; }
    void SetTimeOut(unsigned long ms) { m_socket.SetTimeOut(ms); }
    void SetKeepAlive(int on) { m_bKeepAlive = on; }
    CVSocket& GetSocket() { return m_socket; }

    static int VIHttpTaskProcCallBack(void* task);
    static int VISocketCallBack(void* task);

    // The one socket manager of all HTTP connections.
    static CVSocketMan s_cSocketMan;
    static int s_bSocketManInit;
    // Bytes sent and received by all tasks.
    static std::atomic<unsigned int> s_uiSendDataCount;
    static std::atomic<unsigned int> s_uiReceiveDataCount;

    static const char* const kCancelKey;  // "default_cancel_key"
    // Bytes asked of the system per receive. The engine read 21,504 bytes
    // per round; a larger read only lets a busy connection take what has
    // arrived in one round.
    static const int kRecvBufferSize = 0x5400 * 8;
    static const int kSendBufferSize = 5120;

private:
    void InternalHttpTaskProcCallBack();
    void InternalSocketCallBack();
    void OnSend();
    void OnReceive();
    // Sets the state code and tells the client (kind 1).
    void Report(int code);

    std::atomic<int> m_nState;
    CVMutex m_mtxData;  // socket calls and response parsing
    CVSocket m_socket;
    CVString m_strGateway;  // host[:port] used instead of the URL's
    VHttpSocketCallback m_pfnCallback;
    void* m_pClient;
    CVHttpRequestBase* m_pPendingRequest;  // handed over by Execute
    std::atomic<int> m_bCancel;
    CVHttpRequestBase* m_pCurRequest;  // being sent and answered
    unsigned char* m_pSendBuf;
    int m_nSendOffset;
    CVHttpResponse m_response;
    unsigned char* m_pRecvBuf;
    CVArray<CVString> m_arrKeys;  // request keys
    CVMutex m_mtxAction;          // "action_mutex"
    int m_bKeepAlive;
};

}  // namespace _tamsu_vi

#endif  // VI_COM_HTTP_VHTTPSOCKET_H
