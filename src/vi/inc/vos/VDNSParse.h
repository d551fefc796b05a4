// Name resolution for the socket thread, which must never block on it.
//
// The socket thread queues a host name with CVDNSParse and retries its
// connect every cycle; the DNS thread resolves one queued name at a time and
// stores the address in CVDNSCache, where the socket thread finds it. The
// cache holds addresses only: every socket connects to its own port. Both
// singletons are made on first use; when the socket thread ends it tells the
// parser to exit, which forgets every queued and cached name, so names are
// resolved again after a restart. The objects themselves stay until
// ReleaseInstance, so a restarted socket thread never meets a freed one.
//
// The resolver is replaceable (SetResolveProc) so that tests decide which
// names resolve; the default is the system's reentrant resolver, taking the
// first IPv4 address in the resolver's order.
#ifndef VI_VOS_VDNSPARSE_H
#define VI_VOS_VDNSPARSE_H

#include <cstdint>

#include "vos/VEvent.h"
#include "vos/VMaps.h"
#include "vos/VMem.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"
#include "vos/VThread.h"

namespace _tamsu_vi {

// One request: the host name in code page 0, then the port (network order).
struct tag_DomainParam {
    char szDomain[128];
    uint32_t nPort;
};

// Resolves host to an IPv4 address in network byte order. Answers 1, or 0
// when the name does not resolve.
typedef int (*VDNSResolveProc)(const char* host, unsigned int* address);

class CVDNSParse {
public:
    // The singleton, made on first call.
    static CVDNSParse* GetInstance();
    // Asks the DNS thread to end and forgets every queued and cached name;
    // does nothing when there is no singleton.
    static void ExitInstance();
    // Ends the thread (waiting for it) and frees the singleton.
    static void ReleaseInstance();
    // Replaces the resolver; null restores the system's. Answers the old one.
    static VDNSResolveProc SetResolveProc(VDNSResolveProc proc);
    // Resolves through the current resolver (any thread, no lock held).
    static int ResolveHost(const char* host, unsigned int* address);
    // 1 while the DNS thread runs.
    static int IsThreadRunning();

    // Starts the DNS thread when none runs and queues the request unless the
    // name is already queued or cached.
    void AddDNSTask(tag_DomainParam& request);
    // Asks the thread to end at its next check; forgets queued and cached names.
    void Exit();

    static unsigned long DNSParseThreadProc(void* parser);

private:
    template <typename T>
    friend T* VNew(int, const char*, int);
    template <typename T>
    friend void VDelete(T*);

    CVDNSParse();
    ~CVDNSParse();
    CVDNSParse(const CVDNSParse&) = delete;
    CVDNSParse& operator=(const CVDNSParse&) = delete;

    void Run();

    CVArray<tag_DomainParam> m_arrQueue;  // requests in arrival order
    CVMapStringToString m_mapPending;     // names now in the queue
    int m_bExit;                          // 1 asks the thread to end
    CVThread m_thread;                    // the DNS thread, released when it ends
    CVMutex m_mutex;                      // "dnsparse_mutex": queue, map, flag, thread
    CVEvent m_evWake;                     // wakes the thread for a new request

    static CVDNSParse* s_pDNSParse;
};

class CVDNSCache {
public:
    // The singleton, made on first call.
    static CVDNSCache* Instance();
    // Frees the singleton; call only when no socket or DNS thread runs.
    static void ReleaseInstance();

    // 1 and the address (network order) when host is cached; 0 otherwise
    // and for an empty host.
    int GetHostByName(CVString& host, unsigned int& address);
    // Caches (or replaces) the address of host; 0 for an empty host, else 1.
    int AddHostAndName(CVString& host, unsigned int address);
    // Forgets every name.
    void RemoveAll();

private:
    template <typename T>
    friend T* VNew(int, const char*, int);
    template <typename T>
    friend void VDelete(T*);

    CVDNSCache();
    ~CVDNSCache();
    CVDNSCache(const CVDNSCache&) = delete;
    CVDNSCache& operator=(const CVDNSCache&) = delete;

    CVMapStringToPtr m_mapIndex;         // host name to position
    CVArray<unsigned int> m_arrAddress;  // IPv4 address per position, network order
    CVMutex m_mutex;

    static CVDNSCache* s_pDnsCache;
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VDNSPARSE_H
