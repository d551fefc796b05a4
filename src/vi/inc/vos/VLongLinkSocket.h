// The persistent TCP connection of the online services' long link.
//
// CVLongLinkSocket has a thread of its own: it connects, hands every received
// piece to its owner, asks the owner for bytes whenever the connection can
// take more, asks for a heartbeat after a quiet spell, and reconnects by itself
// after failures (two quiet retries, the third failure is reported). It knows
// nothing of the frames it carries. Bytes that one send does not take are kept
// and sent first at the next writable moment, so the stream stays whole.
//
// The state the thread works on lives in a block that the object and the
// thread share; whichever lets go last frees it. So Close (and the destructor)
// may be called from a handler on the link thread itself: the thread is only
// asked to stop there, calls no more handlers and frees the block when it
// ends. From any other thread Close waits until the thread has ended.
#ifndef VI_VOS_VLONGLINKSOCKET_H
#define VI_VOS_VLONGLINKSOCKET_H

#include <atomic>

#include "vos/VSocket.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

// One piece to send: bytes allocated with CVMem and their length. Copies own
// their bytes, so arrays of pieces free every element's bytes when emptied.
struct SocketData {
    char* pData;
    int nLen;

    SocketData() : pData(nullptr), nLen(0) {}
    SocketData(const SocketData& o);
    SocketData& operator=(const SocketData& o);
    ~SocketData();
    // Appends len bytes (ignored for null data or a length below 1).
    void AppendData(const void* data, int len);
    // Replaces the bytes with a private copy of len bytes; a null pointer or a
    // length below 1 (or memory running out) leaves the record empty.
    void SetData(const void* data, int len);
};

struct tagLongLinkCore;

class CVLongLinkSocket {
public:
    // Called with 5 on connecting, 7 with each received piece, 10 when the
    // link gives up, 12 or 14 when a read failed or the link timed out; the
    // answer matters for 7 (0 drops the link), 12 and 14 (0: leave it as is).
    typedef int (*StateCallback)(void* owner, _ESOCKETSTATES state, const void* data, int len);
    // The owner appends what it wants sent and answers non-zero to send it;
    // reason 0: the connection can take data; 1: a heartbeat is due (without
    // a connection: the link has been down for a while).
    typedef int (*SendCallback)(void* owner, CVArray<SocketData>& out, int reason);

    CVLongLinkSocket();
    // Close, then lets go of the shared state.
    virtual ~CVLongLinkSocket();

    CVLongLinkSocket(const CVLongLinkSocket&) = delete;
    CVLongLinkSocket& operator=(const CVLongLinkSocket&) = delete;

    // Data and idle time-outs in seconds (defaults 20 and 180).
    void SetTimeOut(unsigned long dataSeconds, unsigned long idleSeconds);
    // Stores the endpoint and handlers and queues create and connect; 0 when
    // the owner or a handler is null. Does not start the thread.
    int Create(void* owner, StateCallback stateCallback, SendCallback sendCallback, CVString& host,
               unsigned short port);
    // Queues close, create, connect and starts the thread when none runs
    // (answering whether it started); 0 when a thread already runs.
    int ReConnect();
    // Queues a close; the thread keeps running.
    void DisConnect();
    // Ends the thread and closes the connection (see the file comment).
    void Close();
    // One send: -1 for a length below 1 or while a send is in flight.
    int Send(const char* buf, int len);
    _ESOCKETSTATES GetSocketState();
    void SetSocketState(_ESOCKETSTATES state);

    // The engine's fixed intervals, in milliseconds, for tests to shorten:
    // thread cycle (100), wait before a reconnect (5,000), connect time-out
    // (10,000), and how often a closed link asks its owner (60,000).
    void SetIntervals(unsigned int cycleMs, unsigned int reconnectWaitMs, unsigned int connectTimeoutMs,
                      unsigned int closedAskMs);
    // Data and idle time-outs in milliseconds.
    void SetTimeOutMs(unsigned int dataMs, unsigned int idleMs);

    static unsigned long LongLinkSocketThreadProc(void* core);

    // Bytes sent and received by all long links.
    static std::atomic<unsigned int> m_nTotalSendFlax;
    static std::atomic<unsigned int> m_nTotalRecvFlax;

private:
    tagLongLinkCore* m_pCore;  // shared with the link thread
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VLONGLINKSOCKET_H
