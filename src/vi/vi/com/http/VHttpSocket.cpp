// The HTTP socket task.
#include "com/http/VHttpSocket.h"

#include <unistd.h>

#include <cstring>

#include "vos/VException.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

// The socket manager shared by every task: Init sets it up on first use under RegistryMutex, and
// UnInit tears it down once its last socket is removed, clearing s_bSocketManInit so the next Init
// configures it again.
CVSocketMan CVHttpSocket::s_cSocketMan;
int CVHttpSocket::s_bSocketManInit = 0;
// Byte totals summed over all tasks; they are unsigned 32-bit atomics, so they wrap around instead
// of overflowing.
std::atomic<unsigned int> CVHttpSocket::s_uiSendDataCount{0};
std::atomic<unsigned int> CVHttpSocket::s_uiReceiveDataCount{0};
// A reserved queue entry that CancelRequest puts in m_arrKeys; IsCancelKey matches it only by
// exact comparison.
const char* const CVHttpSocket::kCancelKey = "default_cancel_key";

namespace {

// Serialises the tasks' registration with the shared manager.
CVMutex& RegistryMutex() {
    // Built once on the first call, which C++ static initialisation makes thread-safe, and never
    // deleted, so Init and UnInit can lock it at any time.
    static CVMutex* mutex = [] {
        CVMutex* m = new CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

bool IsCancelKey(const CVString& key) { return key.Compare(CVHttpSocket::kCancelKey) == 0; }

}  // namespace

CVHttpSocket::CVHttpSocket()
    : m_nState(HTTPSOCK_IDLE),
      m_pfnCallback(nullptr),
      m_pClient(nullptr),
      m_pPendingRequest(nullptr),
      m_bCancel(0),
      m_pCurRequest(nullptr),
      m_pSendBuf(nullptr),
      m_nSendOffset(0),
      m_pRecvBuf(nullptr),
      m_bKeepAlive(0) {
    m_mtxData.Create();
    // m_mtxAction guards only m_arrKeys; m_mtxData guards the request pointers, the socket and the
    // response.
    m_mtxAction.Create(reinterpret_cast<const unsigned short*>(u"action_mutex"));
}

// A task still registered with a manager is first unregistered, so the socket thread stops calling
// back into it before its buffers are freed.
CVHttpSocket::~CVHttpSocket() {
    if (m_socket.GetSocketMan() != nullptr) UnInit();
    if (m_pCurRequest != nullptr) VDelete(m_pCurRequest);
    if (m_pPendingRequest != nullptr) VDelete(m_pPendingRequest);
    if (m_pSendBuf != nullptr) VDelete(m_pSendBuf);
    CVMem::Deallocate(m_pRecvBuf);
}

// Returns 0 when the manager cannot be set up or is full. With 255 sockets registered a task is
// still admitted (count becomes 256); the next sees 256 > 255 and is refused.
int CVHttpSocket::Init() {
    CVMutexLock lock(RegistryMutex());
    if (!s_bSocketManInit) {
        if (!s_cSocketMan.SetSocketMax(256) || !s_cSocketMan.InitSocketMan()) return 0;
        s_bSocketManInit = 1;
    }
    if (s_cSocketMan.GetSocketCount() > 255) {
        CVException::SetLastError("Error: socket counts exceeded 256", "vi/vos/com/http", __FILE__, __LINE__);
        return 0;
    }
    m_mtxData.Create();
    m_socket.SetHttpTaskProcCB(this, &CVHttpSocket::VIHttpTaskProcCallBack);
    int ok = s_cSocketMan.AddSocket(&m_socket);
    // A socket thread stopped by the last task's UnInit is started again, so
    // requests of a client made later are served.
    if (ok && !s_cSocketMan.IsSocketProcRunning()) s_cSocketMan.StartSocketProc();
    return ok;
}

// Returns 0 when the task is not registered. The last task to leave uninitialises the manager and
// sets its maximum to 0, so a later Init sets it up from the start.
int CVHttpSocket::UnInit() {
    CVMutexLock lock(RegistryMutex());
    CVSocketMan* man = m_socket.GetSocketMan();
    if (man == nullptr) return 0;
    m_socket.Close();
    man->RemoveSocket(&m_socket);
    usleep(1000);
    if (man->GetSocketCount() == 0) {
        man->UnInitSocketMan();
        man->SetSocketMax(0);
        if (man == &s_cSocketMan) s_bSocketManInit = 0;
    }
    return 1;
}

void CVHttpSocket::SetCallBackFunc(VHttpSocketCallback callback, void* client) {
    m_pfnCallback = callback;
    m_pClient = client;
}

// The state is read once, so both range tests see the same value; the test relies on the state
// constants from REQUEST_READY to COMPLETE being numbered in order.
int CVHttpSocket::IsBusy() {
    int state = m_nState;
    return (!m_bCancel && state >= HTTPSOCK_REQUEST_READY && state <= HTTPSOCK_COMPLETE) ? 1 : 0;
}

void CVHttpSocket::AddRequest(CVString& key) {
    m_mtxAction.Lock();
    // A queue holding one request key takes no further key. An empty queue, or one that already
    // holds a cancel key, gets the key appended.
    if (!(m_arrKeys.GetSize() == 1 && !IsCancelKey(m_arrKeys[0]))) m_arrKeys.Add(key);
    m_mtxAction.Unlock();
    CVSocketMan* man = m_socket.GetSocketMan();
    if (man != nullptr) man->Wake();
}

// The flag is set at once, so Report stops notifying the client. An empty key sets only the flag;
// any other key replaces the whole queue with the cancel key and wakes the socket thread.
void CVHttpSocket::CancelRequest(CVString key) {
    m_bCancel = 1;
    if (key.IsEmpty()) return;
    m_mtxAction.Lock();
    m_arrKeys.RemoveAll();
    CVString cancel(kCancelKey);
    m_arrKeys.Add(cancel);
    m_mtxAction.Unlock();
    CVSocketMan* man = m_socket.GetSocketMan();
    if (man != nullptr) man->Wake();
}

void CVHttpSocket::DropCancelKeys() {
    CVMutexLock lock(m_mtxAction);
    // The loop walks backwards so that RemoveAt does not shift entries that are still to be
    // visited.
    for (int i = m_arrKeys.GetSize() - 1; i >= 0; --i) {
        if (IsCancelKey(m_arrKeys[i])) m_arrKeys.RemoveAt(i);
    }
}

// Stores a clone, so the caller keeps ownership of its request. A pending request not yet started
// is replaced, and its copy is deleted outside the lock. Returns 0 only when Clone fails.
int CVHttpSocket::Execute(CVHttpRequestBase& request) {
    CVHttpRequestBase* copy = request.Clone();
    if (copy == nullptr) return 0;
    m_mtxData.Lock();
    CVHttpRequestBase* old = m_pPendingRequest;
    m_pPendingRequest = copy;
    m_bCancel = 0;
    m_nState = HTTPSOCK_REQUEST_READY;
    m_mtxData.Unlock();
    if (old != nullptr) VDelete(old);
    CVSocketMan* man = m_socket.GetSocketMan();
    if (man != nullptr) man->Wake();
    return 1;
}

// Returns 0 only when a gateway is set, the current request's Accept-Encoding contains "gzip" in
// any case, and the answer has no Content-Encoding header; every other case returns 1.
int CVHttpSocket::IsSupportGzipInWap() {
    if (m_strGateway.IsEmpty() || m_pCurRequest == nullptr) return 1;
    CVString name("Accept-Encoding"), value;
    if (!m_pCurRequest->GetHeader(name, value)) return 1;
    value.MakeLower();
    if (value.Find("gzip") < 0) return 1;
    CVString encoding("Content-Encoding"), found;
    return m_response.GetHeader(encoding, found) ? 1 : 0;
}

// Static trampoline: task is the this pointer registered through SetHttpTaskProcCB in Init.
int CVHttpSocket::VIHttpTaskProcCallBack(void* task) {
    if (task == nullptr) return 0;
    static_cast<CVHttpSocket*>(task)->InternalHttpTaskProcCallBack();
    return 1;
}

int CVHttpSocket::VISocketCallBack(void* task) {
    if (task == nullptr) return 0;
    static_cast<CVHttpSocket*>(task)->InternalSocketCallBack();
    return 1;
}

// The state is recorded even after a cancel, but then the client is not called.
void CVHttpSocket::Report(int code) {
    m_nState = code;
    if (m_pfnCallback != nullptr && !m_bCancel) m_pfnCallback(m_pClient, this, HTTPSOCKET_CB_STATE_CHANGED);
}

void CVHttpSocket::InternalHttpTaskProcCallBack() {
    // The keys are copied and cleared under the lock, so AddRequest can queue new keys while these
    // are handled.
    m_mtxAction.Lock();
    CVArray<CVString> keys;
    keys.Copy(m_arrKeys);
    m_arrKeys.RemoveAll();
    m_mtxAction.Unlock();

    // An empty queue still asks the client for work; a queue holding only cancel keys does not.
    bool ask = keys.GetSize() == 0;
    for (int i = 0; i < keys.GetSize(); ++i) {
        if (IsCancelKey(keys[i])) {
            m_mtxData.Lock();
            m_socket.Close();
            CVHttpRequestBase* pending = m_pPendingRequest;
            m_pPendingRequest = nullptr;
            m_nState = HTTPSOCK_IDLE;
            m_mtxData.Unlock();
            if (pending != nullptr) VDelete(pending);
            m_bCancel = 0;
            continue;
        }
        // Keys after the first request key are dropped.
        ask = true;
        break;
    }
    if (!ask || m_pfnCallback == nullptr) return;
    // The client answers by calling Execute, which sets m_pPendingRequest; without it nothing
    // starts.
    m_pfnCallback(m_pClient, this, HTTPSOCKET_CB_ASK_WORK);
    if (m_pPendingRequest == nullptr) return;

    // Start the handed-over request.
    m_mtxData.Lock();
    CVHttpRequestBase* old = m_pCurRequest;
    m_pCurRequest = m_pPendingRequest;
    m_pPendingRequest = nullptr;
    m_nSendOffset = 0;
    // Resetting the send offset and the response keeps data of the previous answer out of the new
    // one.
    m_response.Reset();
    CVString host = m_pCurRequest->GetHost();
    int port = m_pCurRequest->GetPort();
    // With a gateway, the connection goes to the gateway's host and port instead of the request's
    // own host.
    if (!m_strGateway.IsEmpty()) {
        CVHttpRequestBase::GetHttpHostName(m_strGateway, host);
        CVHttpRequestBase::GetHttpPort(m_strGateway, port);
    }
    m_socket.Close();
    int created = m_socket.Create(VSOCK_TYPE_TCP, this, &CVHttpSocket::VISocketCallBack);
    int connect = m_socket.Connect(host, static_cast<unsigned short>(port));
    m_mtxData.Unlock();
    if (old != nullptr) VDelete(old);
    // A nonzero Connect result is a failure; otherwise the outcome arrives later as a socket state
    // in InternalSocketCallBack.
    if (created == 0 || connect != 0) {
        Report(HTTPSOCK_ERR_CONNECT);
    } else {
        m_nState = HTTPSOCK_CONNECTING;
    }
}

void CVHttpSocket::InternalSocketCallBack() {
    // Events are ignored while a close is pending, after a cancel, when no client or current
    // request is set, or when a new request waits to replace the current one.
    if (m_socket.IsClosePending() || m_bCancel || m_pPendingRequest != nullptr || m_pfnCallback == nullptr ||
        m_pClient == nullptr || m_pCurRequest == nullptr) {
        return;
    }
    switch (m_socket.GetSocketState()) {
        case VSOCK_STATE_CONNECTED:
            Report(HTTPSOCK_SENDING);
            // The client may cancel inside the Report handler, so sending starts only if it did
            // not.
            if (!m_bCancel) OnSend();
            break;
        case VSOCK_STATE_READABLE:
            OnReceive();
            break;
        case VSOCK_STATE_SENT:
            OnSend();
            break;
        case VSOCK_STATE_CONNECT_FAILED:
            Report(HTTPSOCK_ERR_CONNECT);
            break;
        case VSOCK_STATE_CONNECT_TIMEOUT:
            Report(HTTPSOCK_ERR_CONNECT_TIMEOUT);
            break;
        case VSOCK_STATE_RECV_FAILED:
            Report(HTTPSOCK_ERR_RECV);
            break;
        case VSOCK_STATE_RECV_TIMEOUT:
            Report(HTTPSOCK_ERR_RECV_TIMEOUT);
            break;
        case VSOCK_STATE_LINK_TIMEOUT:
            Report(HTTPSOCK_ERR_SEND);
            break;
        case VSOCK_STATE_SEND_TIMEOUT:
            Report(HTTPSOCK_ERR_SEND_TIMEOUT);
            break;
        default:
            break;
    }
}

// Sends at most one buffer of the request per call, starting at m_nSendOffset; the next piece
// follows on VSOCK_STATE_SENT. If Send accepts 3000 of 4096 bytes, the offset moves by 3000 and
// the next GetSendData starts there. Once everything is sent, the socket is read.
void CVHttpSocket::OnSend() {
    int size = m_pCurRequest->GetSendDataSize();
    if (m_nSendOffset >= size) {
        OnReceive();
        return;
    }
    if (m_pSendBuf == nullptr) {
        m_pSendBuf = VNew<unsigned char>(kSendBufferSize, __FILE__, __LINE__);
        if (m_pSendBuf == nullptr) {
            Report(HTTPSOCK_ERR_NO_MEMORY);
            return;
        }
    }
    int n = m_pCurRequest->GetSendData(m_pSendBuf, m_nSendOffset, kSendBufferSize);
    if (n <= 0) {
        Report(HTTPSOCK_ERR_SEND);
        return;
    }
    m_mtxData.Lock();
    int sent = m_socket.Send(reinterpret_cast<const char*>(m_pSendBuf), n);
    m_mtxData.Unlock();
    if (sent > 0) {
        s_uiSendDataCount += static_cast<unsigned int>(sent);
        m_nSendOffset += sent;
    } else {
        Report(HTTPSOCK_ERR_SEND);
    }
}

void CVHttpSocket::OnReceive() {
    CVMutexLock data(m_mtxData);
    // Once the header is in, a plain body is received straight into the
    // response, never beyond the announced length.
    int room = 0;
    // A plain body is received straight into the response without a copy. The status line, the
    // header and chunked bodies go through m_pRecvBuf and AppendData.
    unsigned char* direct = m_response.GetBodyWriteSpace(kRecvBufferSize, room);
    unsigned char* target = direct;
    if (direct == nullptr) {
        if (m_pRecvBuf == nullptr) {
            m_pRecvBuf = static_cast<unsigned char*>(CVMem::Allocate(kRecvBufferSize, __FILE__, __LINE__));
            if (m_pRecvBuf == nullptr) {
                data.Unlock();
                Report(HTTPSOCK_ERR_NO_MEMORY);
                return;
            }
        }
        target = m_pRecvBuf;
        room = kRecvBufferSize;
    }
    int n = m_socket.Recv(reinterpret_cast<char*>(target), room);
    // A result of -2 ends the call with nothing parsed or reported; the lock guard releases the
    // mutex.
    if (n == -2) return;
    // Snapshots taken before parsing, so each transition below is reported once.
    int statusBefore = m_response.IsStatusLineParsed();
    int headerBefore = m_response.IsHeaderComplete();
    int bodyBefore = m_response.GetReceivedLength();
    bool peerClosed = false;
    if (n < 1) {
        // An answer without length or chunking ends with the peer's close.
        if (n == 0 && m_response.IsCloseDelimited()) {
            m_response.SetPeerClosed();
            peerClosed = true;
        } else {
            data.Unlock();
            Report(HTTPSOCK_ERR_RECV);
            return;
        }
    }
    int rc = 0;
    if (n > 0) {
        s_uiReceiveDataCount += static_cast<unsigned int>(n);
        rc = direct != nullptr ? m_response.CommitBodyData(n) : m_response.AppendData(m_pRecvBuf, n);
    }
    // Reports run without the data mutex: their handlers call back in.
    data.Unlock();
    if (rc < 0) {
        Report(rc == CVHttpResponse::kErrNoMemory ? HTTPSOCK_ERR_NO_MEMORY : HTTPSOCK_ERR_BAD_RESPONSE);
        return;
    }
    // Each report can lead the client to cancel, so m_bCancel is checked again before going on.
    if (!statusBefore && m_response.IsStatusLineParsed()) {
        Report(HTTPSOCK_STATUS_RECEIVED);
        if (m_bCancel) return;
    }
    if (!headerBefore && m_response.IsHeaderComplete()) {
        CVString rangeName("Range"), rangeValue;
        CVString contentRange("Content-Range"), found;
        int status = m_response.GetStatus();
        // A ranged request answered with status 200 or 400 and no Content-Range header means the
        // server refused the range.
        if (m_pCurRequest->GetHeader(rangeName, rangeValue) && !m_response.GetHeader(contentRange, found) &&
            (status == 200 || status == 400)) {
            Report(HTTPSOCK_ERR_RANGE_REFUSED);
            return;
        }
        if (!IsSupportGzipInWap()) {
            Report(HTTPSOCK_ERR_GZIP_GATEWAY);
            return;
        }
        Report(HTTPSOCK_HEADER_ACCEPTED);
        if (m_bCancel) return;
    }
    if (m_response.IsBodyReadFinished()) {
        CVString connection("Connection"), value;
        // The connection is kept only when keep-alive is on, the answer did not send "Connection:
        // close" (in any case), and the peer neither closed nor delimited the body by closing.
        bool close = m_response.GetHeader(connection, value) && value.CompareNoCase("close") == 0;
        // A body delimited by the close can never leave its connection for reuse.
        if (m_bKeepAlive && !close && !peerClosed && !m_response.IsCloseDelimited()) {
            m_mtxData.Lock();
            m_socket.SetSocketState(VSOCK_STATE_KEEPALIVE);
            m_mtxData.Unlock();
        }
        Report(HTTPSOCK_COMPLETE);
        return;
    }
    // Body data is reported only when this call added received bytes.
    if (m_response.GetReceivedLength() > bodyBefore) Report(HTTPSOCK_BODY_DATA);
}

}  // namespace _tamsu_vi
