// Non-blocking TCP client sockets of the map engine, all driven by the one
// socket thread of their CVSocketMan.
//
// A CVSocket never touches the system from its caller's thread: Create,
// Connect and Close only queue actions, and the manager's thread performs
// them, waits on every socket with one select, moves each socket through the
// states of _ESOCKETSTATES and calls the socket's owner back. Owners receive
// and send from inside those callbacks (Recv, Send). Host names are resolved
// by the DNS thread (VDNSParse.h), so a connect never blocks on resolution.
// The HTTP socket tasks are the plain sockets' only owners; the long-link
// socket shares the state numbers.
#ifndef VI_VOS_VSOCKET_H
#define VI_VOS_VSOCKET_H

#include <atomic>
#include <cstdint>

#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"
#include "vos/VThread.h"

namespace _tamsu_vi {

// The state of a socket. The numbers are fixed: owners compare them.
enum _ESOCKETSTATES {
    VSOCK_STATE_IDLE = 0,              // nothing in progress
    VSOCK_STATE_RECONNECT_WAIT = 1,    // long link only: waiting before a reconnect
    VSOCK_STATE_CONNECTING = 4,        // connect started, or a kept-alive link is reused
    VSOCK_STATE_CONNECTED = 5,         // connect completed
    VSOCK_STATE_READABLE = 6,          // data to read after a previous read
    VSOCK_STATE_RECEIVED = 7,          // Recv read data; waiting for more
    VSOCK_STATE_SENT = 8,              // writable again after a Send
    VSOCK_STATE_SENDING = 9,           // Send handed bytes to the system
    VSOCK_STATE_CONNECT_FAILED = 10,   // no descriptor, name failed, connect refused
    VSOCK_STATE_CONNECT_TIMEOUT = 11,  // still connecting after half the time-out
    VSOCK_STATE_RECV_FAILED = 12,      // peer closed or a receive error
    VSOCK_STATE_RECV_TIMEOUT = 13,     // no data for longer than the time-out
    VSOCK_STATE_LINK_TIMEOUT = 14,     // long link only
    VSOCK_STATE_SEND_TIMEOUT = 15,     // a send stalled for longer than the time-out
    VSOCK_STATE_KEEPALIVE = 16,        // finished response; descriptor kept for reuse
    VSOCK_STATE_DNS_WAIT = 17,         // waiting for the DNS thread
};

// Type argument of CVSocket::Create; accepted and ignored (IPv4 stream only).
enum VSOCK_TYPE {
    VSOCK_TYPE_TCP = 1,
};

// Actions queued by owners and performed by the socket thread.
enum {
    VSOCK_ACTION_CLOSE = 1,
    VSOCK_ACTION_CREATE = 2,
    VSOCK_ACTION_CONNECT = 3,
};

class CVSocketMan;

class CVSocket {
public:
    CVSocket();
    // Closes an open descriptor. Remove the socket from its manager first.
    virtual ~CVSocket();

    CVSocket(const CVSocket&) = delete;
    CVSocket& operator=(const CVSocket&) = delete;

    // Stores owner and state callback, resets the state (unless a kept-alive
    // connection waits for reuse) and queues a create action. Answers 1.
    int Create(VSOCK_TYPE type, void* owner, int (*stateCallback)(void*));
    // Queues a connect to host:port. A kept-alive connection to the same host
    // and port is reused. Answers 0.
    int Connect(CVString& host, unsigned short port);
    // Drops every queued action and queues a close.
    void Close();
    // Reads from inside the state callback: in state 6 one recv (state 7 on
    // data; state 12 and 0 or -1 for peer close or error); -1 without a
    // descriptor or in state 7; -2 (and state 7) in any other state.
    int Recv(char* buf, int len);
    // One send: -1 without a descriptor or while a send is in flight (state
    // 9); otherwise state 9 and the bytes the system took (maybe fewer).
    int Send(const char* buf, int len);

    _ESOCKETSTATES GetSocketState();
    void SetSocketState(_ESOCKETSTATES state);
    int GetSocketHandle() const { return m_hSocket; }
    void* GetObj() const { return m_pObj; }
    CVSocketMan* GetSocketMan() const { return m_pSocketMan; }
    // 1 from Close until the socket thread has performed the close.
    int IsClosePending() const { return m_bClosePending; }
    // Stores the time-out in milliseconds; answers the previous one.
    unsigned long SetTimeOut(unsigned long ms);
    // Called by the socket thread at the start of each cycle for this socket.
    void SetHttpTaskProcCB(void* owner, int (*taskProc)(void*));

private:
    friend class CVSocketMan;

    // Sets the state and stamps the activity tick (caller holds m_mutex or is
    // the socket thread).
    void SetStateStamp(_ESOCKETSTATES state);
    // Closes the descriptor when open and marks it closed.
    void CloseDescriptor();
    // Wakes the manager's thread so queued actions run at once.
    void WakeManager();

    int (*m_pfnTaskProc)(void*);       // task procedure, or null
    int (*m_pfnStateCallback)(void*);  // state callback, or null
    CVArray<int, int> m_arrActions;    // pending actions, in order
    char m_szHost[128];                // host name in code page 0
    unsigned short m_nPort;            // port, host byte order
    std::atomic<int> m_bClosePending;  // Close queued, not yet performed
    int m_hSocket;                     // descriptor, -1 when closed
    CVMutex m_mutex;                   // guards actions, host, port, caller state changes
    std::atomic<int> m_eState;         // _ESOCKETSTATES
    void* m_pObj;                      // owner handed to both callbacks
    unsigned long m_nTimeOut;          // milliseconds, default 10,000
    unsigned int m_nActiveTick;        // V_GetTickCount of the last timed state change
    CVSocketMan* m_pSocketMan;         // the manager holding this socket, or null
};

class CVSocketMan {
public:
    CVSocketMan();
    // Stops the thread (waiting for it unless called on it) and frees the table.
    virtual ~CVSocketMan();

    CVSocketMan(const CVSocketMan&) = delete;
    CVSocketMan& operator=(const CVSocketMan&) = delete;

    // Answers 1.
    int InitSocketMan();
    // Drops the table and makes room for n sockets; 1 when the table exists.
    int SetSocketMax(long n);
    // Appends a socket when the table has room; 1, else 0.
    int AddSocket(CVSocket* socket);
    // Removes a socket keeping the order of the rest; 1 when found.
    int RemoveSocket(CVSocket* socket);
    int RemoveAllSocket();
    int GetSocketCount();
    // Starts the socket thread unless one is running; a thread that was asked
    // to stop and has not ended yet is told to go on instead. Answers 1 when
    // a thread runs.
    int StartSocketProc();
    // Asks the thread to stop and, unless called on the socket thread,
    // waits until it has ended. Answers 1.
    int UnInitSocketMan();
    // 1 while a socket thread runs and is not asked to stop.
    int IsSocketProcRunning();

    CVString GetProxyName();
    void SetProxyName(CVString& name);

    // Connection management of the platform; constant here.
    int EstablishConnection(int iapId);
    int GetConnectStatus();  // 2: connected
    int GetCurrentIapId();
    int EnumConnectionNames(CVArray<CVString>& names);

    // Makes the socket thread start its next cycle at once (thread-safe).
    void Wake();
    // How long a kept-alive connection may stay unused before it is closed
    // (milliseconds, default 55,000).
    void SetKeepAliveIdleTime(unsigned int ms) { m_nKeepAliveIdleMs = ms; }

    static unsigned long SocketThreadProc(void* man);

private:
    // One socket as seen by the current cycle.
    struct tagCycleEntry {
        CVSocket* socket;
        int fd;        // descriptor after the actions, -1 when none
        int inRead;    // placed in the read set
        int inWrite;   // placed in the write set
        int readable;  // reported readable by select
    };

    void Run();
    // Performs the socket's copied actions; false when the stop flag was seen.
    bool PerformActions(CVSocket* s, bool& usedDns);
    // True when s is still the socket at index i of the table.
    bool StillHeld(CVSocket* s, unsigned int version);
    void CallState(CVSocket* s);
    void DrainWake();
    // Waits at most ms for a wake-up (the manager mutex is not held).
    void WaitWake(int ms);
    void WaitForThreadEnd();

    CVSocket** m_ppSockets;   // socket table
    int32_t m_nSocketCount;   // sockets in the table
    int32_t m_nSocketMax;     // table capacity
    CVString m_strProxyName;  // host or host:port, kept for HTTP
    CVMutex m_mutex;          // guards table and stop flag; held per cycle
    CVThread m_thread;        // the socket thread, released when it ends
    int m_bStop;              // 1 asks the thread to end

    // Host additions for waking and for tests.
    CVArray<int, int> m_arrActions;  // one socket's actions, socket thread only
    std::atomic<int> m_nWakeRead;    // wake-up pipe, -1 until the thread first starts
    std::atomic<int> m_nWakeWrite;
    unsigned int m_nTableVersion;  // changes whenever the table changes
    std::atomic<unsigned int> m_nKeepAliveIdleMs;
    pthread_t m_threadId;  // the running socket thread
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSOCKET_H
