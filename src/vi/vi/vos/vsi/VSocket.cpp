// Sockets and the socket thread.
//
// One thread serves every socket of a manager, one select round after
// another. Rather than sleeping between rounds (a poll every 10 or 100 ms
// would add that much delay to every step), the thread waits in select
// itself, with a wake-up pipe in the read set
// that Create, Connect, Close and Wake write to, so queued work starts at
// once and a busy socket is served as fast as data arrives. For the same
// reason a descriptor is placed in a set only where that readiness is acted
// upon (read: connecting, received, kept alive; write: connecting, sending):
// readiness that changes nothing would otherwise wake the thread endlessly.
// The manager mutex is released while the thread waits in select.
#include "vos/VSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "VSocketFd.h"
#include "vos/VCMMap.h"
#include "vos/VDNSParse.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

namespace {

// Converts s to code page 0 into a 128-byte field (at most 127 bytes).
void ToHostField(const CVString& s, char (&out)[128]) {
    // The whole field is zeroed so that Connect's 128-byte memcmp compares every byte and not
    // leftover data.
    std::memset(out, 0, sizeof out);
    if (s.IsEmpty()) return;
    int n = CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), out, static_cast<int>(sizeof out) - 1);
    if (n < 0) n = 0;
    if (n > static_cast<int>(sizeof out) - 1) n = static_cast<int>(sizeof out) - 1;
    out[n] = 0;
}

// Waiting in select while the DNS thread works: the cache is looked at again
// after this long.
const int kDnsPollMs = 10;
// Longest wait of one cycle; the time-out pass runs at least this often.
const int kCycleMs = 100;

}  // namespace

// ---------------------------------------------------------------- CVSocket

CVSocket::CVSocket()
    : m_pfnTaskProc(nullptr),
      m_pfnStateCallback(nullptr),
      m_nPort(0),
      m_bClosePending(0),
      m_hSocket(-1),
      m_eState(VSOCK_STATE_IDLE),
      m_pObj(nullptr),
      m_nTimeOut(10000),
      m_nActiveTick(0),
      m_pSocketMan(nullptr) {
    std::memset(m_szHost, 0, sizeof m_szHost);
    m_mutex.Create();
}

CVSocket::~CVSocket() {
    CloseDescriptor();
    m_eState = VSOCK_STATE_IDLE;
    m_arrActions.RemoveAll();
}

// Restarts the clock that Run's time-out pass measures from.
void CVSocket::SetStateStamp(_ESOCKETSTATES state) {
    m_eState = state;
    m_nActiveTick = V_GetTickCount();
}

void CVSocket::CloseDescriptor() {
    if (m_hSocket != -1) {
        // errno is kept so that closing does not hide the error a caller checks afterwards.
        int saved = errno;
        ::close(m_hSocket);
        errno = saved;
        m_hSocket = -1;
    }
}

void CVSocket::WakeManager() {
    // The manager pointer is read once because RemoveSocket may clear it from the socket thread.
    CVSocketMan* man = m_pSocketMan;
    if (man != nullptr) man->Wake();
}

int CVSocket::Create(VSOCK_TYPE /*type*/, void* owner, int (*stateCallback)(void*)) {
    m_mutex.Lock();
    m_pfnStateCallback = stateCallback;
    m_pObj = owner;
    // KEEPALIVE is kept so that PerformActions skips CREATE and reuses the kept-alive connection.
    if (m_eState != VSOCK_STATE_KEEPALIVE) m_eState = VSOCK_STATE_IDLE;
    m_arrActions.Add(VSOCK_ACTION_CREATE);
    m_mutex.Unlock();
    WakeManager();
    return 1;
}

int CVSocket::Connect(CVString& host, unsigned short port) {
    char field[128];
    ToHostField(host, field);
    m_mutex.Lock();
    // If the endpoint matches the kept-alive one, the queued CONNECT only switches the open
    // descriptor to CONNECTING. The thread then promotes it to CONNECTED once it is writable. The
    // method returns 0 in every case, and the result arrives through the state callback.
    if (m_eState == VSOCK_STATE_KEEPALIVE && std::memcmp(field, m_szHost, sizeof field) == 0 && port == m_nPort) {
        m_arrActions.Add(VSOCK_ACTION_CONNECT);
    } else {
        m_eState = VSOCK_STATE_IDLE;
        std::memcpy(m_szHost, field, sizeof field);
        m_nPort = port;
        m_arrActions.Add(VSOCK_ACTION_CONNECT);
    }
    m_mutex.Unlock();
    WakeManager();
    return 0;
}

void CVSocket::Close() {
    m_mutex.Lock();
    m_bClosePending = 1;
    m_arrActions.RemoveAll();
    // In KEEPALIVE state the queued close leaves the descriptor open so it can be reused.
    m_arrActions.Add(VSOCK_ACTION_CLOSE);
    m_mutex.Unlock();
    WakeManager();
}

// Returns a byte count above 0, 0 when the peer closed, or -2 when the socket was not READABLE
// (the state is then set to RECEIVED so the thread watches for reads). Otherwise returns -1. Any
// read that yields no data sets RECV_FAILED.
int CVSocket::Recv(char* buf, int len) {
    if (m_hSocket == -1) return -1;
    int state = m_eState;
    if (state == VSOCK_STATE_RECEIVED) return -1;
    if (state != VSOCK_STATE_READABLE) {
        m_eState = VSOCK_STATE_RECEIVED;
        return -2;
    }
    if (buf == nullptr || len <= 0) return -1;
    errno = 0;
    ssize_t n = ::recv(m_hSocket, buf, static_cast<size_t>(len), 0);
    if (n > 0) {
        SetStateStamp(VSOCK_STATE_RECEIVED);
        return static_cast<int>(n);
    }
    SetStateStamp(VSOCK_STATE_RECV_FAILED);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        errno = 0;
        return -1;
    }
    return n == 0 ? 0 : -1;
}

int CVSocket::Send(const char* buf, int len) {
    if (m_hSocket == -1) return -1;
    if (m_eState == VSOCK_STATE_SENDING) return -1;
    // SENDING puts the descriptor in the write set, and writability then reports SENT. A second
    // Send before that gets -1, and an empty buffer returns 0 but still enters SENDING.
    SetStateStamp(VSOCK_STATE_SENDING);
    if (buf == nullptr || len <= 0) return 0;
    // MSG_NOSIGNAL: a peer that went away is a failed send, not a signal.
    ssize_t n = ::send(m_hSocket, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
    return static_cast<int>(n);
}

_ESOCKETSTATES CVSocket::GetSocketState() { return static_cast<_ESOCKETSTATES>(m_eState.load()); }

void CVSocket::SetSocketState(_ESOCKETSTATES state) {
    m_mutex.Lock();
    m_eState = state;
    m_mutex.Unlock();
}

// Returns the previous value in milliseconds. Receive and send time-outs use the full value;
// connect and DNS waits use half of it.
unsigned long CVSocket::SetTimeOut(unsigned long ms) {
    m_mutex.Lock();
    unsigned long old = m_nTimeOut;
    m_nTimeOut = ms;
    m_mutex.Unlock();
    return old;
}

void CVSocket::SetHttpTaskProcCB(void* owner, int (*taskProc)(void*)) {
    m_mutex.Lock();
    m_pObj = owner;
    m_pfnTaskProc = taskProc;
    m_mutex.Unlock();
}

// ------------------------------------------------------------- CVSocketMan

CVSocketMan::CVSocketMan()
    : m_ppSockets(nullptr),
      m_nSocketCount(0),
      m_nSocketMax(0),
      m_bStop(0),
      m_nWakeRead(-1),
      m_nWakeWrite(-1),
      m_nTableVersion(0),
      m_nKeepAliveIdleMs(55000) {
    m_mutex.Create();
    std::memset(&m_threadId, 0, sizeof m_threadId);
}

CVSocketMan::~CVSocketMan() {
    UnInitSocketMan();
    m_mutex.Lock();
    if (m_ppSockets != nullptr) CVMem::Deallocate(m_ppSockets);
    m_ppSockets = nullptr;
    m_nSocketCount = m_nSocketMax = 0;
    // The pipe stays while a thread that did not end in time might use it.
    if (m_thread.GetHandle() == nullptr) {
        int r = m_nWakeRead.exchange(-1);
        int w = m_nWakeWrite.exchange(-1);
        if (r != -1) ::close(r);
        if (w != -1) ::close(w);
    }
    m_mutex.Unlock();
}

int CVSocketMan::InitSocketMan() { return 1; }

// The current table is always dropped, even when n is rejected. Only sizes from 1 up to 0x0FFFFFFF
// are allocated.
int CVSocketMan::SetSocketMax(long n) {
    m_mutex.Lock();
    if (m_ppSockets != nullptr) CVMem::Deallocate(m_ppSockets);
    m_ppSockets = nullptr;
    m_nSocketCount = 0;
    m_nSocketMax = 0;
    if (n > 0 && n < 0x10000000L) {
        m_ppSockets = static_cast<CVSocket**>(
            CVMem::Allocate(static_cast<unsigned long>(n) * sizeof(CVSocket*), __FILE__, __LINE__));
        if (m_ppSockets != nullptr) m_nSocketMax = static_cast<int32_t>(n);
    }
    // The new version makes StillHeld search the table again for any entry the thread still holds.
    ++m_nTableVersion;
    int ok = m_ppSockets != nullptr ? 1 : 0;
    m_mutex.Unlock();
    return ok;
}

int CVSocketMan::AddSocket(CVSocket* socket) {
    m_mutex.Lock();
    int ok = 0;
    if (socket != nullptr && m_ppSockets != nullptr && m_nSocketCount < m_nSocketMax) {
        m_ppSockets[m_nSocketCount++] = socket;
        socket->m_pSocketMan = this;
        ++m_nTableVersion;
        ok = 1;
    }
    m_mutex.Unlock();
    // The wake-up lets the new socket's queued actions run without waiting out the current select.
    if (ok) Wake();
    return ok;
}

int CVSocketMan::RemoveSocket(CVSocket* socket) {
    m_mutex.Lock();
    int found = 0;
    for (int i = 0; i < m_nSocketCount; ++i) {
        if (m_ppSockets[i] == socket) {
            socket->m_pSocketMan = nullptr;
            // Later entries shift down, keeping the table in order.
            for (int k = i; k + 1 < m_nSocketCount; ++k) m_ppSockets[k] = m_ppSockets[k + 1];
            --m_nSocketCount;
            ++m_nTableVersion;
            found = 1;
            break;
        }
    }
    m_mutex.Unlock();
    return found;
}

int CVSocketMan::RemoveAllSocket() {
    m_mutex.Lock();
    m_nSocketCount = 0;
    ++m_nTableVersion;
    m_mutex.Unlock();
    return 1;
}

int CVSocketMan::GetSocketCount() { return m_nSocketCount; }

// The pipe is made only once. Both ends are non-blocking so that Wake never blocks and DrainWake
// stops when the pipe is empty.
int CVSocketMan::StartSocketProc() {
    m_mutex.Lock();
    if (m_nWakeRead == -1) {
        int fds[2];
        if (::pipe(fds) == 0) {
            if (fds[0] >= FD_SETSIZE) {
                // Unusable in the set: the loop then paces itself by time alone.
                ::close(fds[0]);
                ::close(fds[1]);
            } else {
                ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
                ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
                ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
                ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
                m_nWakeRead = fds[0];
                m_nWakeWrite = fds[1];
            }
        }
    }
    int ok;
    if (m_thread.GetHandle() != nullptr) {
        // A thread that has not seen its stop flag yet simply goes on.
        m_bStop = 0;
        ok = 1;
    } else {
        m_bStop = 0;
        ok = m_thread.CreateThread(&CVSocketMan::SocketThreadProc, this);
    }
    m_mutex.Unlock();
    Wake();
    return ok;
}

int CVSocketMan::UnInitSocketMan() {
    m_mutex.Lock();
    m_bStop = 1;
    m_mutex.Unlock();
    // The wake-up cuts the thread's select short, so the stop flag is seen at once.
    Wake();
    WaitForThreadEnd();
    return 1;
}

int CVSocketMan::IsSocketProcRunning() {
    m_mutex.Lock();
    int running = (m_thread.GetHandle() != nullptr && !m_bStop) ? 1 : 0;
    m_mutex.Unlock();
    return running;
}

void CVSocketMan::WaitForThreadEnd() {
    // Polls up to 10000 times at 1 ms each, about ten seconds. It returns early when the thread
    // has gone, when the caller is the socket thread, or when StartSocketProc has cleared the stop
    // flag.
    for (int i = 0; i < 10000; ++i) {
        m_mutex.Lock();
        bool running = m_thread.GetHandle() != nullptr;
        bool self = running && pthread_equal(m_threadId, pthread_self());
        bool stopping = m_bStop != 0;
        m_mutex.Unlock();
        // On the socket thread itself the thread ends after the current cycle.
        if (!running || self || !stopping) return;
        usleep(1000);
    }
}

CVString CVSocketMan::GetProxyName() {
    m_mutex.Lock();
    CVString copy(m_strProxyName);
    m_mutex.Unlock();
    return copy;
}

void CVSocketMan::SetProxyName(CVString& name) {
    m_mutex.Lock();
    m_strProxyName = name;
    m_mutex.Unlock();
}

int CVSocketMan::EstablishConnection(int /*iapId*/) { return 1; }

int CVSocketMan::GetConnectStatus() { return 2; }

int CVSocketMan::GetCurrentIapId() { return 0; }

int CVSocketMan::EnumConnectionNames(CVArray<CVString>& /*names*/) { return 0; }

void CVSocketMan::Wake() {
    int fd = m_nWakeWrite.load();
    if (fd == -1) return;
    // errno is kept so that a wake-up from inside a socket call leaves its error untouched.
    int saved = errno;
    char c = 1;
    // A full pipe already holds a wake-up.
    ssize_t ignored = ::write(fd, &c, 1);
    (void)ignored;
    errno = saved;
}

void CVSocketMan::DrainWake() {
    int fd = m_nWakeRead.load();
    if (fd == -1) return;
    char buf[64];
    // Reads until the non-blocking pipe is empty, so many wake-ups end only one wait.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    errno = 0;
}

void CVSocketMan::WaitWake(int ms) {
    int fd = m_nWakeRead.load();
    // Without a pipe, the wait is a plain sleep of ms milliseconds.
    if (fd == -1) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return;
    }
    pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    ::poll(&p, 1, ms);
    DrainWake();
}

unsigned long CVSocketMan::SocketThreadProc(void* man) {
    if (man != nullptr) static_cast<CVSocketMan*>(man)->Run();
    return 0;
}

// An unchanged version means the table is exactly as it was. Otherwise the socket is searched for.
bool CVSocketMan::StillHeld(CVSocket* s, unsigned int version) {
    if (version == m_nTableVersion) return true;
    for (int i = 0; i < m_nSocketCount; ++i)
        if (m_ppSockets[i] == s) return true;
    return false;
}

void CVSocketMan::CallState(CVSocket* s) {
    if (s->m_pfnStateCallback != nullptr) s->m_pfnStateCallback(s->m_pObj);
}

// Runs with the socket's mutex held. It returns false once the stop flag is seen, which makes Run
// end in the middle of its pass.
bool CVSocketMan::PerformActions(CVSocket* s, bool& usedDns) {
    for (int k = 0; k < m_arrActions.GetSize(); ++k) {
        if (m_bStop) return false;
        switch (m_arrActions[k]) {
            case VSOCK_ACTION_CREATE: {
                if (s->m_eState == VSOCK_STATE_KEEPALIVE) break;
                s->CloseDescriptor();
                int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= FD_SETSIZE) {
                    // select cannot watch it: refused, reported as a failed connect.
                    ::close(fd);
                    fd = -1;
                }
                if (fd != -1) VPrepareStreamSocket(fd);
                s->m_hSocket = fd;
                break;
            }
            case VSOCK_ACTION_CONNECT: {
                if (s->m_hSocket == -1) {
                    s->m_eState = VSOCK_STATE_CONNECT_FAILED;
                    CallState(s);
                    break;
                }
                if (s->m_eState == VSOCK_STATE_KEEPALIVE) {
                    s->SetStateStamp(VSOCK_STATE_CONNECTING);
                    break;
                }
                // A cache hit connects immediately. A miss stamps DNS_WAIT once, hands the name to
                // the parser and queues CONNECT again for the next cycle. With m_nTimeOut at
                // 10000, the retries go on for 5000 ms before CONNECT_FAILED.
                CVString host(s->m_szHost);
                unsigned int address = 0;
                CVDNSCache* cache = CVDNSCache::Instance();
                if (cache != nullptr && cache->GetHostByName(host, address)) {
                    s->SetStateStamp(VSOCK_STATE_CONNECTING);
                    sockaddr_in sa;
                    std::memset(&sa, 0, sizeof sa);
                    sa.sin_family = AF_INET;
                    sa.sin_addr.s_addr = address;
                    sa.sin_port = htons(s->m_nPort);
                    int rc = ::connect(s->m_hSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
                    if (rc != 0 && errno != EINPROGRESS) {
                        s->m_eState = VSOCK_STATE_CONNECT_FAILED;
                        CallState(s);
                    }
                    errno = 0;
                    break;
                }
                CVDNSParse* parser = CVDNSParse::GetInstance();
                // Noted so that the thread calls CVDNSParse::ExitInstance as it ends.
                if (parser != nullptr) usedDns = true;
                if (s->m_eState != VSOCK_STATE_DNS_WAIT) s->SetStateStamp(VSOCK_STATE_DNS_WAIT);
                unsigned int elapsed = V_GetTickCount() - s->m_nActiveTick;
                if (parser != nullptr && elapsed <= s->m_nTimeOut / 2) {
                    tag_DomainParam request;
                    std::memset(&request, 0, sizeof request);
                    std::memcpy(request.szDomain, s->m_szHost, sizeof request.szDomain);
                    request.nPort = htons(s->m_nPort);
                    parser->AddDNSTask(request);
                    // Goes onto the socket's own list, because m_arrActions is only this pass's
                    // copy.
                    s->m_arrActions.Add(VSOCK_ACTION_CONNECT);
                } else {
                    s->m_eState = VSOCK_STATE_CONNECT_FAILED;
                    CallState(s);
                }
                break;
            }
            case VSOCK_ACTION_CLOSE:
                if (s->m_eState == VSOCK_STATE_KEEPALIVE) {
                    s->m_bClosePending = 0;
                } else {
                    s->CloseDescriptor();
                    s->m_eState = VSOCK_STATE_IDLE;
                    s->m_bClosePending = 0;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

// Every cycle, Run carries out each socket's queued actions, builds the select sets, waits with
// the manager mutex released, handles readiness and then checks time-outs.
void CVSocketMan::Run() {
    bool usedDns = false;
    m_mutex.Lock();
    m_threadId = pthread_self();
    m_mutex.Unlock();

    // A snapshot of each socket's descriptor and set membership. After the unlocked select it lets
    // stale entries be told apart.
    CVArray<tagCycleEntry> entries;
    for (;;) {
        fd_set readSet;
        fd_set writeSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        m_mutex.Lock();
        // The loop is left with the mutex held. The ending code after the loop unlocks it.
        if (m_bStop) break;

        // Actions of every socket, in table order.
        entries.RemoveAll();
        int highest = -1;
        bool anyDescriptor = false;
        bool dnsWaiting = false;
        bool stopped = false;
        for (int i = 0; i < m_nSocketCount; ++i) {
            CVSocket* s = m_ppSockets[i];
            unsigned int version = m_nTableVersion;
            m_arrActions.RemoveAll();
            // The task procedure runs with the manager mutex held and may remove its own socket.
            if (s->m_pfnTaskProc != nullptr) {
                s->m_pfnTaskProc(s->m_pObj);
                if (!StillHeld(s, version)) {
                    // The owner removed it: the table shifted under us.
                    if (i < m_nSocketCount && m_ppSockets[i] != s) --i;
                    continue;
                }
            }
            s->m_mutex.Lock();
            m_arrActions.Copy(s->m_arrActions);
            s->m_arrActions.RemoveAll();
            bool go = PerformActions(s, usedDns);
            s->m_mutex.Unlock();
            if (!go) {
                stopped = true;
                break;
            }
            if (!StillHeld(s, version)) {
                if (i < m_nSocketCount && m_ppSockets[i] != s) --i;
                continue;
            }
            tagCycleEntry e;
            e.socket = s;
            e.fd = s->m_hSocket;
            e.inRead = e.inWrite = e.readable = 0;
            if (e.fd != -1) {
                anyDescriptor = true;
                int st = s->m_eState;
                if (st == VSOCK_STATE_CONNECTING || st == VSOCK_STATE_RECEIVED || st == VSOCK_STATE_KEEPALIVE) {
                    FD_SET(e.fd, &readSet);
                    e.inRead = 1;
                }
                if (st == VSOCK_STATE_CONNECTING || st == VSOCK_STATE_SENDING) {
                    FD_SET(e.fd, &writeSet);
                    e.inWrite = 1;
                }
                // A socket waiting on DNS shortens the wait to 10 ms so that the cache is checked
                // again soon.
                if (st == VSOCK_STATE_DNS_WAIT) dnsWaiting = true;
                if (e.fd > highest) highest = e.fd;
            }
            entries.Add(e);
        }
        if (stopped) break;

        unsigned int version = m_nTableVersion;
        // With no descriptors to watch, the wake pipe alone is waited on, for up to 100 ms.
        if (!anyDescriptor) {
            m_mutex.Unlock();
            WaitWake(kCycleMs);
            continue;
        }

        // Wait for readiness or a wake-up; the table may change meanwhile.
        int wakeFd = m_nWakeRead.load();
        if (wakeFd != -1) {
            FD_SET(wakeFd, &readSet);
            if (wakeFd > highest) highest = wakeFd;
        }
        m_mutex.Unlock();
        timeval tv;
        tv.tv_sec = 0;
        tv.tv_usec = (dnsWaiting ? kDnsPollMs : kCycleMs) * 1000;
        int ready = ::select(highest + 1, &readSet, &writeSet, nullptr, &tv);
        m_mutex.Lock();
        // The wake-up byte is consumed and is not counted as socket readiness.
        if (wakeFd != -1 && ready > 0 && FD_ISSET(wakeFd, &readSet)) {
            DrainWake();
            --ready;
        }
        errno = 0;
        if (m_bStop) break;

        // Readiness, in table order.
        if (ready > 0) {
            for (int k = 0; k < entries.GetSize(); ++k) {
                tagCycleEntry& e = entries[k];
                CVSocket* s = e.socket;
                // Skips sockets that left the table, or whose descriptor changed, while the mutex
                // was released.
                if (e.fd == -1 || !StillHeld(s, version) || s->m_hSocket != e.fd) continue;
                bool readable = e.inRead && FD_ISSET(e.fd, &readSet);
                bool writable = e.inWrite && FD_ISSET(e.fd, &writeSet);
                e.readable = readable ? 1 : 0;
                int st = s->m_eState;
                // A kept-alive socket is never in the write set, so its writability is probed with
                // poll. If it is not writable, it is closed below.
                if (st == VSOCK_STATE_KEEPALIVE) {
                    pollfd p;
                    p.fd = e.fd;
                    p.events = POLLOUT;
                    p.revents = 0;
                    writable = ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
                }
                int next = -1;
                if (readable && st == VSOCK_STATE_CONNECTING) {
                    sockaddr_in peer;
                    socklen_t len = sizeof peer;
                    // Only ENOTCONN counts as a failed connect. Other results fall through to the
                    // writability check.
                    if (::getpeername(e.fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 && errno == ENOTCONN) {
                        next = VSOCK_STATE_CONNECT_FAILED;
                    }
                    errno = 0;
                }
                if (next == -1) {
                    // A read-ready RECEIVED socket becomes READABLE, and the owner's callback can
                    // then call Recv.
                    if (readable && st == VSOCK_STATE_RECEIVED) {
                        s->m_eState = VSOCK_STATE_READABLE;
                        CallState(s);
                        continue;
                    }
                    if (!writable) {
                        if (st == VSOCK_STATE_KEEPALIVE) {
                            s->CloseDescriptor();
                            s->m_eState = VSOCK_STATE_IDLE;
                        }
                        continue;
                    }
                    if (st == VSOCK_STATE_CONNECTING) {
                        int err = 0;
                        socklen_t len = sizeof err;
                        int rc = ::getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                        next = (rc != 0 || err != 0) ? VSOCK_STATE_CONNECT_FAILED : VSOCK_STATE_CONNECTED;
                        errno = 0;
                    } else if (st == VSOCK_STATE_SENDING) {
                        next = VSOCK_STATE_SENT;
                    } else {
                        continue;
                    }
                }
                s->m_eState = next;
                CallState(s);
            }
        }

        // Time-outs.
        unsigned int now = V_GetTickCount();
        for (int k = 0; k < entries.GetSize(); ++k) {
            tagCycleEntry& e = entries[k];
            CVSocket* s = e.socket;
            if (!StillHeld(s, version) || s->m_hSocket == -1) continue;
            unsigned int elapsed = now - s->m_nActiveTick;
            int st = s->m_eState;
            if (st == VSOCK_STATE_CONNECTING && elapsed > s->m_nTimeOut / 2) {
                s->m_eState = VSOCK_STATE_CONNECT_TIMEOUT;
                CallState(s);
            } else if ((st == VSOCK_STATE_READABLE || st == VSOCK_STATE_RECEIVED) && elapsed > s->m_nTimeOut) {
                s->m_eState = VSOCK_STATE_RECV_TIMEOUT;
                CallState(s);
            } else if (st == VSOCK_STATE_SENDING && elapsed > s->m_nTimeOut) {
                s->m_eState = VSOCK_STATE_SEND_TIMEOUT;
                CallState(s);
            } else if (st == VSOCK_STATE_KEEPALIVE) {
                // A kept-alive connection left unused for more than the default 55000 ms is
                // closed.
                if (elapsed > m_nKeepAliveIdleMs.load()) {
                    s->CloseDescriptor();
                    s->m_eState = VSOCK_STATE_IDLE;
                } else if (e.readable && s->m_hSocket == e.fd) {
                    // Whatever arrives on an idle kept-alive connection is dropped;
                    // the peer's close ends the connection.
                    char byte;
                    // Reads a single byte without blocking to find out whether the peer has
                    // closed.
                    ssize_t n = ::recv(e.fd, &byte, 1, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        s->CloseDescriptor();
                        s->m_eState = VSOCK_STATE_IDLE;
                    }
                    errno = 0;
                }
            }
        }
        m_mutex.Unlock();
    }

    // Ending: the manager mutex is held. The DNS parser is told first, so a
    // caller that saw the thread end finds the names already forgotten; the
    // handle is released under the mutex, so StartSocketProc either keeps this
    // thread or starts a new one.
    if (usedDns) CVDNSParse::ExitInstance();
    m_thread.TerminateThread();
    std::memset(&m_threadId, 0, sizeof m_threadId);
    m_mutex.Unlock();
}

}  // namespace _tamsu_vi
