// The long-link socket and its thread.
#include "vos/VLongLinkSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "VSocketFd.h"
#include "vos/VCMMap.h"
#include "vos/VDNSParse.h"
#include "vos/VEvent.h"
#include "vos/VMem.h"
#include "vos/VMutex.h"
#include "vos/VThread.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

// Running byte totals across every long-link socket: OnSend adds the bytes each send took and
// OnReceive adds the bytes each recv returned. Being unsigned, they wrap modulo 2^32.
std::atomic<unsigned int> CVLongLinkSocket::m_nTotalSendFlax{0};
std::atomic<unsigned int> CVLongLinkSocket::m_nTotalRecvFlax{0};

// ------------------------------------------------------------- SocketData

SocketData::SocketData(const SocketData& o) : pData(nullptr), nLen(0) { AppendData(o.pData, o.nLen); }

// The self-check matters because SetData frees pData before copying from o.pData, so assigning an
// object to itself would copy from freed memory.
SocketData& SocketData::operator=(const SocketData& o) {
    if (this != &o) SetData(o.pData, o.nLen);
    return *this;
}

SocketData::~SocketData() {
    if (pData != nullptr) CVMem::Deallocate(pData);
}

// Grows the buffer and appends. Null data or a length below 1 is ignored. The length test keeps
// nLen + len within int: with nLen = 0x7FFFFFF0 and len = 0x20, 0x7FFFFFF0 > 0x7FFFFFDF, so the
// append is refused. A failed Reallocate leaves pData and nLen unchanged.
void SocketData::AppendData(const void* data, int len) {
    if (data == nullptr || len < 1) return;
    if (nLen > 0x7FFFFFFF - len) return;
    char* grown = static_cast<char*>(CVMem::Reallocate(pData, static_cast<unsigned long>(nLen + len)));
    if (grown == nullptr) return;
    std::memcpy(grown + nLen, data, static_cast<size_t>(len));
    pData = grown;
    nLen += len;
}

// Replaces the contents. With null or empty input the object ends up empty, with pData null and
// nLen 0.
void SocketData::SetData(const void* data, int len) {
    if (pData != nullptr) CVMem::Deallocate(pData);
    pData = nullptr;
    nLen = 0;
    AppendData(data, len);
}

// ------------------------------------------------------ the shared state

// The socket's pending actions. A fixed list that never allocates: a
// reconnect queued half-way when memory runs short would leave the link
// closed for good while the owner believes it is connecting. The list never
// holds more than one reconnect sequence and a close.
class ActionList {
public:
    void RemoveAll() { m_n = 0; }
    // Actions past the eighth are dropped without notice. ReConnect, DisConnect and Create clear
    // or add only a few entries at a time, which keeps the count low.
    void Add(int action) {
        if (m_n < kCapacity) m_items[m_n++] = action;
    }
    int GetSize() const { return m_n; }
    int operator[](int i) const { return m_items[i]; }
    // Copies the whole fixed array along with the count, so Run's work list is a snapshot that
    // does not depend on later changes to arrActions.
    void Copy(const ActionList& o) { *this = o; }

private:
    static constexpr int kCapacity = 8;
    int m_items[kCapacity] = {};
    int m_n = 0;
};

// State shared by a CVLongLinkSocket and its link thread. Callers queue actions in arrActions
// under the mutex. Each cycle, Run moves them into arrWork and carries them out without the lock.
// The core is freed by whichever of the object and the thread calls Release last.
struct tagLongLinkCore {
    void* pOwner;
    CVLongLinkSocket::StateCallback pfnState;
    CVLongLinkSocket::SendCallback pfnSend;
    char szHost[128];  // host name, then its dotted address
    unsigned short nPort;
    int bResolve;  // resolve the host by name before connecting
    std::atomic<int> bStop;
    CVThread thread;  // released by the thread when it ends
    int hSocket;      // -1 when closed
    CVMutex mutex;    // actions, endpoint, handlers, thread handle
    std::atomic<int> eState;
    // Filled by callers under the mutex. Run copies it into arrWork each cycle and empties it.
    ActionList arrActions;
    ActionList arrWork;
    char recvBuf[2048];
    // Milliseconds per cycle. Sleep waits this long unless evWake is set first.
    std::atomic<unsigned int> nSleepUnit;
    // Milliseconds without sending or receiving in a data state before the link is reported as
    // LINK_TIMEOUT.
    std::atomic<unsigned int> nDataTimeOut;
    // Stamp of the last activity. Connect, data and reconnect-wait time-outs count from it.
    std::atomic<unsigned int> nActiveTick;
    // Stamp of the last idle event. KEEPALIVE fires once the time since this stamp exceeds
    // nIdleTimeOut, or nClosedAsk while the link is closed.
    std::atomic<unsigned int> nIdleTick;
    std::atomic<unsigned int> nIdleTimeOut;
    // Consecutive failures. EventProc allows two automatic reconnects before it closes the link
    // and reports to the owner.
    std::atomic<int> nFailCount;

    // Host additions.
    char* pUnsent;  // bytes a send did not take, sent first next time
    // Length of the pUnsent block; nUnsentOff is the number of its bytes already sent.
    int nUnsent;
    int nUnsentOff;
    std::atomic<unsigned int> nReconnectWait;
    std::atomic<unsigned int> nConnectTimeOut;
    // Milliseconds between the KEEPALIVE calls a closed link makes to ask its owner.
    std::atomic<unsigned int> nClosedAsk;
    CVEvent evWake;   // cuts the cycle's sleep short
    CVEvent evEnded;  // set when the thread has ended
    // Set by Run when it starts and zeroed when it ends. OnLinkThread compares against it.
    pthread_t threadId;
    std::atomic<int> nRefs;  // the object and a running thread

    // Defaults, all in milliseconds: cycle 100, data 20000, idle 180000, reconnect wait 5000,
    // connect 10000, closed-ask 60000. nRefs starts at 1 for the owning object.
    tagLongLinkCore()
        : pOwner(nullptr),
          pfnState(nullptr),
          pfnSend(nullptr),
          nPort(0),
          bResolve(1),
          bStop(0),
          hSocket(-1),
          eState(VSOCK_STATE_IDLE),
          nSleepUnit(100),
          nDataTimeOut(20000),
          nActiveTick(0),
          nIdleTick(0),
          nIdleTimeOut(180000),
          nFailCount(0),
          pUnsent(nullptr),
          nUnsent(0),
          nUnsentOff(0),
          nReconnectWait(5000),
          nConnectTimeOut(10000),
          nClosedAsk(60000),
          nRefs(1) {
        std::memset(szHost, 0, sizeof szHost);
        std::memset(recvBuf, 0, sizeof recvBuf);
        std::memset(&threadId, 0, sizeof threadId);
        mutex.Create();
        evWake.CreateEvent(0);
        evEnded.CreateEvent(1);
        // Both clocks start at construction, so the first time-outs count from here.
        unsigned int now = V_GetTickCount();
        nActiveTick = now;
        nIdleTick = now;
    }
    ~tagLongLinkCore() {
        if (hSocket != -1) ::close(hSocket);
        DropUnsent();
    }

    // fetch_sub returns the previous count, so 1 means this was the last reference and the core
    // deletes itself.
    void Release() {
        if (nRefs.fetch_sub(1) == 1) VDelete(this);
    }
    void DropUnsent() {
        if (pUnsent != nullptr) CVMem::Deallocate(pUnsent);
        pUnsent = nullptr;
        nUnsent = nUnsentOff = 0;
    }
    void CloseDescriptor() {
        if (hSocket != -1) ::close(hSocket);
        hSocket = -1;
        // A tail of the old stream must never precede the next login frame.
        DropUnsent();
    }
    void StampBoth() {
        unsigned int now = V_GetTickCount();
        nActiveTick = now;
        nIdleTick = now;
    }
    // threadId only has meaning while a thread handle exists, because Run zeroes it as it releases
    // the handle.
    bool OnLinkThread() const { return thread.GetHandle() != nullptr && pthread_equal(threadId, pthread_self()); }

    // Handlers are not called once the link was asked to stop: the owner may
    // be going away.
    int CallState(_ESOCKETSTATES state, const void* data, int len) {
        if (bStop || pfnState == nullptr) return 0;
        return pfnState(pOwner, state, data, len);
    }
    // The owner fills out with the buffers to send. Reason 0 is a send opportunity and reason 1
    // comes from a KEEPALIVE. A return of 0 means there is nothing to send.
    int CallSend(CVArray<SocketData>& out, int reason) {
        if (bStop || pfnSend == nullptr) return 0;
        return pfnSend(pOwner, out, reason);
    }

    int Send(const char* buf, int len);
    void Run();
    void PerformActions();
    void EventProc();
    void OnSend(int reason);
    void OnReceive();
    int ReConnect();
    void Sleep() { evWake.Wait(nSleepUnit.load()); }
};

// Marks the link SENDING so that Run waits for writability, switches to SENT and offers the next
// chance to send. A call made while already SENDING gets -1. MSG_NOSIGNAL turns a vanished peer
// into a failed send instead of a SIGPIPE.
int tagLongLinkCore::Send(const char* buf, int len) {
    if (len < 1 || buf == nullptr) return -1;
    if (eState == VSOCK_STATE_SENDING) return -1;
    eState = VSOCK_STATE_SENDING;
    if (hSocket == -1) return -1;
    return static_cast<int>(::send(hSocket, buf, static_cast<size_t>(len), MSG_NOSIGNAL));
}

// Replaces whatever is queued with close, create and connect, and restarts both clocks. If no
// thread exists, it takes a reference for a new thread and drops it again if the start fails. It
// returns 1 only when it started a thread, and 0 when one was already running.
int tagLongLinkCore::ReConnect() {
    mutex.Lock();
    arrActions.RemoveAll();
    arrActions.Add(VSOCK_ACTION_CLOSE);
    arrActions.Add(VSOCK_ACTION_CREATE);
    arrActions.Add(VSOCK_ACTION_CONNECT);
    StampBoth();
    int started = 0;
    if (thread.GetHandle() == nullptr) {
        bStop = 0;
        evEnded.ResetEvent();
        nRefs.fetch_add(1);
        started = thread.CreateThread(&CVLongLinkSocket::LongLinkSocketThreadProc, this);
        if (!started) nRefs.fetch_sub(1);
    } else if (bStop && !OnLinkThread()) {
        // A thread asked to stop that has not ended yet simply goes on.
        bStop = 0;
    }
    mutex.Unlock();
    // Set after unlocking, so the thread's sleep ends and the new sequence runs in this cycle.
    evWake.SetEvent();
    return started;
}

// Leftover bytes take priority over the owner. For example, the owner returns 300 and 200 bytes,
// which become one 500-byte block. If send takes 320, the block is kept with offset 320, the next
// SENT event sends the other 180, and then DropUnsent frees it. EAGAIN counts as 0 bytes sent; any
// other error goes to the failure path.
void tagLongLinkCore::OnSend(int reason) {
    if (hSocket == -1 || eState == VSOCK_STATE_SENDING) return;
    if (pUnsent != nullptr) {
        // The rest of an earlier batch goes first; the owner is asked next time.
        int left = nUnsent - nUnsentOff;
        int n = Send(pUnsent + nUnsentOff, left);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
        if (n < 0) {
            eState = VSOCK_STATE_CONNECT_FAILED;
            EventProc();
            return;
        }
        StampBoth();
        CVLongLinkSocket::m_nTotalSendFlax += static_cast<unsigned int>(n);
        nUnsentOff += n;
        if (nUnsentOff >= nUnsent) DropUnsent();
        return;
    }
    CVArray<SocketData> out;
    int wants = CallSend(out, reason);
    if (wants == 0 || out.GetSize() == 0 || hSocket == -1) return;
    // The total is kept in 64 bits so that a sum past the int range can be detected. Send takes an
    // int length, so such a batch is dropped.
    long long total = 0;
    for (int i = 0; i < out.GetSize(); ++i)
        if (out[i].pData != nullptr && out[i].nLen > 0) total += out[i].nLen;
    if (total <= 0 || total > 0x7FFFFFFF) return;
    char* block = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(total), __FILE__, __LINE__));
    if (block == nullptr) return;
    int at = 0;
    for (int i = 0; i < out.GetSize(); ++i) {
        if (out[i].pData == nullptr || out[i].nLen <= 0) continue;
        std::memcpy(block + at, out[i].pData, static_cast<size_t>(out[i].nLen));
        at += out[i].nLen;
    }
    // The owner's buffers are freed as soon as they have been copied into the block.
    out.RemoveAll();
    int n = Send(block, at);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
    if (n < 0) {
        CVMem::Deallocate(block);
        eState = VSOCK_STATE_CONNECT_FAILED;
        EventProc();
        return;
    }
    StampBoth();
    CVLongLinkSocket::m_nTotalSendFlax += static_cast<unsigned int>(n);
    // The partly sent block now belongs to pUnsent until DropUnsent.
    if (n < at) {
        pUnsent = block;
        nUnsent = at;
        nUnsentOff = n;
    } else {
        CVMem::Deallocate(block);
    }
}

// Reads only when Run has marked the link READABLE, taking at most 2048 bytes per call into
// recvBuf. Zero bytes (the peer closed) or an error other than EAGAIN sends the link through the
// CONNECT_FAILED path.
void tagLongLinkCore::OnReceive() {
    if (hSocket == -1 || eState == VSOCK_STATE_RECEIVED) return;
    if (eState != VSOCK_STATE_READABLE) {
        eState = VSOCK_STATE_RECEIVED;
        return;
    }
    ssize_t n = ::recv(hSocket, recvBuf, sizeof recvBuf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Nothing after all: wait for the next readable moment.
        eState = VSOCK_STATE_RECEIVED;
        return;
    }
    if (n < 1) {
        eState = VSOCK_STATE_CONNECT_FAILED;
        EventProc();
        return;
    }
    eState = VSOCK_STATE_RECEIVED;
    StampBoth();
    CVLongLinkSocket::m_nTotalRecvFlax += static_cast<unsigned int>(n);
    if (bStop) return;
    // An owner returning 0 rejects the data and drops the link through the failure path. This is
    // skipped when Close was called from inside the handler.
    if (CallState(VSOCK_STATE_RECEIVED, recvBuf, static_cast<int>(n)) == 0 && !bStop) {
        eState = VSOCK_STATE_CONNECT_FAILED;
        EventProc();
    }
}

// Acts on the state its caller has just set. CONNECTED clears the failure count and immediately
// offers the owner a chance to send.
void tagLongLinkCore::EventProc() {
    int state = eState;
    switch (state) {
        case VSOCK_STATE_CONNECTED:
            StampBoth();
            nFailCount = 0;
            CallState(VSOCK_STATE_CONNECTED, nullptr, 0);
            if (!bStop) OnSend(0);
            break;
        case VSOCK_STATE_READABLE:
            OnReceive();
            break;
        case VSOCK_STATE_SENT:
            OnSend(0);
            break;
        case VSOCK_STATE_CONNECT_FAILED:
            StampBoth();
            // Starting from 0, the first failure sets the count to 1 and the second to 2, each
            // followed by RECONNECT_WAIT. The third finds 2 > 1, queues a close and reports the
            // failure to the owner, resetting the count.
            if (nFailCount > 1) {
                nFailCount = 0;
                mutex.Lock();
                arrActions.Add(VSOCK_ACTION_CLOSE);
                mutex.Unlock();
                CallState(VSOCK_STATE_CONNECT_FAILED, nullptr, 0);
            } else {
                eState = VSOCK_STATE_RECONNECT_WAIT;
                nFailCount += 1;
            }
            break;
        case VSOCK_STATE_RECV_FAILED:
        case VSOCK_STATE_LINK_TIMEOUT: {
            nActiveTick = V_GetTickCount();
            // If the owner returns 0, the state is left as it is and no reconnect is planned.
            if (CallState(static_cast<_ESOCKETSTATES>(state), nullptr, 0) == 0) break;
            if (nFailCount > 1) {
                mutex.Lock();
                arrActions.Add(VSOCK_ACTION_CLOSE);
                mutex.Unlock();
                nFailCount = 0;
            } else {
                eState = VSOCK_STATE_RECONNECT_WAIT;
                nFailCount += 1;
            }
            // Both clocks end up equal, so the reconnect wait and the idle check count from the
            // same moment.
            nIdleTick = nActiveTick.load();
            break;
        }
        // With a connection, the owner is asked for keepalive data with reason 1. Without one, the
        // owner is told through the same call and its output is discarded. The link goes IDLE, and
        // the new nIdleTick makes the asks repeat every nClosedAsk.
        case VSOCK_STATE_KEEPALIVE:
            nIdleTick = V_GetTickCount();
            if (hSocket != -1) {
                eState = VSOCK_STATE_SENT;
                OnSend(1);
            } else {
                eState = VSOCK_STATE_IDLE;
                CVArray<SocketData> out;
                CallSend(out, 1);
            }
            break;
        default:
            break;
    }
}

// Runs arrWork in order. The first failure clears the rest of the list and reports through
// EventProc, so a connect never follows a failed create.
void tagLongLinkCore::PerformActions() {
    for (int k = 0; k < arrWork.GetSize(); ++k) {
        switch (arrWork[k]) {
            case VSOCK_ACTION_CLOSE:
                CloseDescriptor();
                eState = VSOCK_STATE_IDLE;
                break;
            case VSOCK_ACTION_CREATE: {
                // Any old descriptor, and its unsent tail, goes before the new socket is made.
                CloseDescriptor();
                int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd == -1) {
                    arrWork.RemoveAll();
                    eState = VSOCK_STATE_CONNECT_FAILED;
                    EventProc();
                    return;
                }
                VPrepareStreamSocket(fd);
                hSocket = fd;
                break;
            }
            case VSOCK_ACTION_CONNECT: {
                if (hSocket == -1) {
                    arrWork.RemoveAll();
                    eState = VSOCK_STATE_CONNECT_FAILED;
                    EventProc();
                    return;
                }
                eState = VSOCK_STATE_CONNECTING;
                // The endpoint is copied under the mutex because Create may rewrite szHost from
                // another thread. The final byte is forced to zero whatever was copied.
                char host[128];
                mutex.Lock();
                std::memcpy(host, szHost, sizeof host);
                int resolve = bResolve;
                unsigned short port = nPort;
                mutex.Unlock();
                host[sizeof host - 1] = 0;
                unsigned int address = INADDR_NONE;
                bool resolved = false;
                // After one successful lookup, szHost holds the dotted form and bResolve is
                // cleared, so later reconnects parse it with inet_addr instead of looking the name
                // up again.
                if (resolve && CVDNSParse::ResolveHost(host, &address)) {
                    // From now on the dotted address is used; names are not
                    // looked up again for this endpoint.
                    in_addr a;
                    a.s_addr = address;
                    char dotted[INET_ADDRSTRLEN];
                    if (::inet_ntop(AF_INET, &a, dotted, sizeof dotted) != nullptr) {
                        mutex.Lock();
                        std::memset(szHost, 0, sizeof szHost);
                        std::strncpy(szHost, dotted, sizeof szHost - 1);
                        bResolve = 0;
                        mutex.Unlock();
                    }
                    resolved = true;
                }
                if (!resolved) address = ::inet_addr(host);
                // Starts the clock that the connect time-out in Run counts from.
                StampBoth();
                sockaddr_in sa;
                std::memset(&sa, 0, sizeof sa);
                sa.sin_family = AF_INET;
                sa.sin_addr.s_addr = address;
                sa.sin_port = htons(port);
                int rc = ::connect(hSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
                // EINPROGRESS is not a failure. Run detects completion through poll and SO_ERROR.
                if (rc != 0 && errno != EINPROGRESS) {
                    arrWork.RemoveAll();
                    eState = VSOCK_STATE_CONNECT_FAILED;
                    EventProc();
                    return;
                }
                break;
            }
            default:
                break;
        }
    }
}

void tagLongLinkCore::Run() {
    mutex.Lock();
    // Recorded under the mutex so that Close and ReConnect, which check it under the same lock,
    // can tell whether they are running on this thread.
    threadId = pthread_self();
    mutex.Unlock();
    for (;;) {
        // 1. Stop: the connection is closed first, the thread ends next cycle.
        mutex.Lock();
        if (bStop) {
            if (hSocket == -1) {
                // The handle is released under the mutex, so ReConnect either finds this thread
                // still there and clears bStop, or finds no handle and starts a new thread.
                thread.TerminateThread();
                std::memset(&threadId, 0, sizeof threadId);
                arrActions.RemoveAll();
                mutex.Unlock();
                break;
            }
            arrActions.RemoveAll();
            arrActions.Add(VSOCK_ACTION_CLOSE);
        }
        // 2. Take the queued actions.
        arrWork.Copy(arrActions);
        arrActions.RemoveAll();
        mutex.Unlock();

        // 3. A closed link asks its owner now and then.
        if (hSocket == -1 && V_GetTickCount() - nIdleTick > nClosedAsk.load()) {
            eState = VSOCK_STATE_KEEPALIVE;
            EventProc();
        }
        // 4. The actions.
        PerformActions();
        arrWork.RemoveAll();
        // 5. Nothing to watch.
        if (hSocket == -1) {
            Sleep();
            continue;
        }
        // 6. Readiness of the connection.
        pollfd p;
        p.fd = hSocket;
        p.events = POLLIN | POLLOUT;
        p.revents = 0;
        // A zero time-out makes the check instant. The cycle is paced by Sleep at the end of the
        // loop.
        if (::poll(&p, 1, 0) > 0) {
            // POLLERR and POLLHUP count as both readable and writable, so errors come to light
            // through recv, getpeername or SO_ERROR.
            bool readable = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            bool writable = (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
            int st = eState;
            // While connecting, readability together with a failed getpeername means the connect
            // failed.
            if (readable && st == VSOCK_STATE_CONNECTING) {
                sockaddr_in peer;
                socklen_t len = sizeof peer;
                if (::getpeername(hSocket, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
                    eState = VSOCK_STATE_CONNECT_FAILED;
                    EventProc();
                }
            } else if (readable && st >= VSOCK_STATE_CONNECTED && st <= VSOCK_STATE_SENDING) {
                eState = VSOCK_STATE_READABLE;
                EventProc();
            }
            // Read again because the read branch may have closed the link or changed its state.
            st = eState;
            if (writable && hSocket != -1) {
                if (st == VSOCK_STATE_CONNECTING) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                        eState = VSOCK_STATE_CONNECTED;
                        EventProc();
                    }
                } else if ((st >= VSOCK_STATE_CONNECTED && st <= VSOCK_STATE_SENDING) ||
                           st == VSOCK_STATE_RECV_FAILED || st == VSOCK_STATE_LINK_TIMEOUT) {
                    eState = VSOCK_STATE_SENT;
                    EventProc();
                }
            }
        }
        // 7. Time-outs.
        unsigned int now = V_GetTickCount();
        unsigned int activity = now - nActiveTick;
        unsigned int idle = now - nIdleTick;
        int st = eState;
        bool idleCheck = false;
        // Run is the link thread, so ReConnect only queues the close, create and connect sequence;
        // the handle already exists and no thread is started.
        if (st == VSOCK_STATE_RECONNECT_WAIT) {
            if (activity > nReconnectWait.load()) {
                eState = VSOCK_STATE_IDLE;
                ReConnect();
            }
        } else if (st == VSOCK_STATE_CONNECTING) {
            if (activity > nConnectTimeOut.load()) {
                eState = VSOCK_STATE_CONNECT_FAILED;
                EventProc();
            }
        } else if (st == VSOCK_STATE_CONNECT_FAILED) {
        } else if ((st >= VSOCK_STATE_READABLE && st <= VSOCK_STATE_SENDING) || st == VSOCK_STATE_RECV_FAILED ||
                   st == VSOCK_STATE_LINK_TIMEOUT) {
            if (activity > nDataTimeOut.load()) {
                eState = VSOCK_STATE_LINK_TIMEOUT;
                EventProc();
            }
            idleCheck = true;
        } else {
            idleCheck = true;
        }
        // With the default of 180000 ms, three quiet minutes bring a KEEPALIVE, which lets the
        // owner send data with reason 1.
        if (idleCheck && idle > nIdleTimeOut.load()) {
            eState = VSOCK_STATE_KEEPALIVE;
            EventProc();
        }
        // 8. One cycle.
        Sleep();
    }
    // Set after the loop so that a Close waiting on evEnded can go on. LongLinkSocketThreadProc
    // then drops the thread's reference.
    evEnded.SetEvent();
}

// ---------------------------------------------------------- the interface

CVLongLinkSocket::CVLongLinkSocket() : m_pCore(VNew<tagLongLinkCore>(1, __FILE__, __LINE__)) {}

// Close stops the thread first (or asks it to stop when called on it). Release then drops the
// object's reference, and the core lives on until the thread releases its own.
CVLongLinkSocket::~CVLongLinkSocket() {
    if (m_pCore == nullptr) return;
    Close();
    m_pCore->Release();
    m_pCore = nullptr;
}

// Seconds are converted to milliseconds, so 5 becomes 5000.
void CVLongLinkSocket::SetTimeOut(unsigned long dataSeconds, unsigned long idleSeconds) {
    if (m_pCore == nullptr) return;
    m_pCore->nDataTimeOut = static_cast<unsigned int>(dataSeconds * 1000);
    m_pCore->nIdleTimeOut = static_cast<unsigned int>(idleSeconds * 1000);
}

void CVLongLinkSocket::SetTimeOutMs(unsigned int dataMs, unsigned int idleMs) {
    if (m_pCore == nullptr) return;
    m_pCore->nDataTimeOut = dataMs;
    m_pCore->nIdleTimeOut = idleMs;
}

// All values are in milliseconds. They are atomics read each cycle, so they take effect on the
// next cycle.
void CVLongLinkSocket::SetIntervals(unsigned int cycleMs, unsigned int reconnectWaitMs, unsigned int connectTimeoutMs,
                                    unsigned int closedAskMs) {
    if (m_pCore == nullptr) return;
    m_pCore->nSleepUnit = cycleMs;
    m_pCore->nReconnectWait = reconnectWaitMs;
    m_pCore->nConnectTimeOut = connectTimeoutMs;
    m_pCore->nClosedAsk = closedAskMs;
}

// Returns 0 if the owner or either handler is null. The create and connect actions are run by a
// thread that is already running. Otherwise ReConnect, which starts the thread, replaces them with
// its own sequence.
int CVLongLinkSocket::Create(void* owner, StateCallback stateCallback, SendCallback sendCallback, CVString& host,
                             unsigned short port) {
    if (m_pCore == nullptr || owner == nullptr || stateCallback == nullptr || sendCallback == nullptr) return 0;
    tagLongLinkCore* c = m_pCore;
    c->mutex.Lock();
    std::memset(c->szHost, 0, sizeof c->szHost);
    if (!host.IsEmpty()) {
        // Converted with code page 0 into at most 127 bytes. A negative count leaves the field
        // empty.
        int n =
            CVCMMap::WideCharToMultiByte(0, host, host.GetLength(), c->szHost, static_cast<int>(sizeof c->szHost) - 1);
        if (n < 0) n = 0;
        c->szHost[n < static_cast<int>(sizeof c->szHost) ? n : static_cast<int>(sizeof c->szHost) - 1] = 0;
    }
    // A new endpoint is looked up by name again.
    c->bResolve = 1;
    c->nPort = port;
    c->pfnState = stateCallback;
    c->pfnSend = sendCallback;
    c->pOwner = owner;
    c->eState = VSOCK_STATE_IDLE;
    c->arrActions.Add(VSOCK_ACTION_CREATE);
    c->arrActions.Add(VSOCK_ACTION_CONNECT);
    c->mutex.Unlock();
    return 1;
}

int CVLongLinkSocket::ReConnect() { return m_pCore != nullptr ? m_pCore->ReConnect() : 0; }

// Leaves a single close queued and keeps the thread running. Clearing the failure count gives the
// next ReConnect a full set of retries, and the new stamps restart the closed-ask clock.
void CVLongLinkSocket::DisConnect() {
    if (m_pCore == nullptr) return;
    tagLongLinkCore* c = m_pCore;
    c->mutex.Lock();
    c->arrActions.RemoveAll();
    c->arrActions.Add(VSOCK_ACTION_CLOSE);
    c->nFailCount = 0;
    c->StampBoth();
    c->mutex.Unlock();
    c->evWake.SetEvent();
}

// Once bStop is set, CallState and CallSend no longer reach the owner. Off the link thread, Close
// waits on evEnded without a limit and then closes the descriptor itself.
void CVLongLinkSocket::Close() {
    if (m_pCore == nullptr) return;
    tagLongLinkCore* c = m_pCore;
    c->mutex.Lock();
    c->arrActions.RemoveAll();
    c->bStop = 1;
    bool running = c->thread.GetHandle() != nullptr;
    bool onLinkThread = c->OnLinkThread();
    c->mutex.Unlock();
    c->evWake.SetEvent();
    if (onLinkThread) return;  // the thread closes the connection as it ends
    if (running) c->evEnded.Wait(0xFFFFFFFFu);
    c->mutex.Lock();
    c->CloseDescriptor();
    c->eState = VSOCK_STATE_IDLE;
    c->arrActions.RemoveAll();
    c->arrWork.RemoveAll();
    c->mutex.Unlock();
}

int CVLongLinkSocket::Send(const char* buf, int len) { return m_pCore != nullptr ? m_pCore->Send(buf, len) : -1; }

_ESOCKETSTATES CVLongLinkSocket::GetSocketState() {
    return m_pCore != nullptr ? static_cast<_ESOCKETSTATES>(m_pCore->eState.load()) : VSOCK_STATE_IDLE;
}

// Overwrites the state directly. The thread acts on the new value in its next cycle.
void CVLongLinkSocket::SetSocketState(_ESOCKETSTATES state) {
    if (m_pCore != nullptr) m_pCore->eState = state;
}

// The reference released here is the one ReConnect took before starting the thread.
unsigned long CVLongLinkSocket::LongLinkSocketThreadProc(void* core) {
    tagLongLinkCore* c = static_cast<tagLongLinkCore*>(core);
    if (c == nullptr) return 0;
    c->Run();
    c->Release();
    return 0;
}

}  // namespace _tamsu_vi
