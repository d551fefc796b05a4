// The DNS thread and the address cache of the socket thread.
//
// The parser's queue, pending map, exit flag and thread handle are all
// decided under "dnsparse_mutex", so a request that arrives while the thread
// is ending either keeps it running or starts a new one; the thread never
// frees the singletons, so nothing can touch a freed one.
#include "vos/VDNSParse.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// The system resolver: gethostbyname_r keeps the resolver's order, so the
// first IPv4 address is the one gethostbyname would give, without its shared
// static result.
int SystemResolve(const char* host, unsigned int* address) {
    if (host == nullptr || host[0] == 0 || address == nullptr) return 0;
    size_t size = 1024;
    for (int attempt = 0; attempt < 6; ++attempt, size *= 2) {
        char* buf = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
        if (buf == nullptr) return 0;
        hostent entry;
        hostent* result = nullptr;
        int herr = 0;
        int rc = gethostbyname_r(host, &entry, buf, size, &result, &herr);
        if (rc == ERANGE) {
            CVMem::Deallocate(buf);
            continue;
        }
        int ok = 0;
        if (rc == 0 && result != nullptr && result->h_addrtype == AF_INET && result->h_length == 4 &&
            result->h_addr_list != nullptr && result->h_addr_list[0] != nullptr) {
            unsigned int a;
            std::memcpy(&a, result->h_addr_list[0], 4);
            *address = a;
            ok = 1;
        }
        CVMem::Deallocate(buf);
        return ok;
    }
    return 0;
}

std::atomic<VDNSResolveProc> g_resolveProc{nullptr};

// Guards the creation and destruction of both singletons.
CVMutex& InstanceMutex() {
    static CVMutex* mutex = [] {
        CVMutex* m = new CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

}  // namespace

CVDNSParse* CVDNSParse::s_pDNSParse = nullptr;
CVDNSCache* CVDNSCache::s_pDnsCache = nullptr;

VDNSResolveProc CVDNSParse::SetResolveProc(VDNSResolveProc proc) { return g_resolveProc.exchange(proc); }

int CVDNSParse::ResolveHost(const char* host, unsigned int* address) {
    VDNSResolveProc proc = g_resolveProc.load();
    if (proc != nullptr) return proc(host, address);
    return SystemResolve(host, address);
}

CVDNSParse::CVDNSParse() : m_mapPending(10), m_bExit(0) {
    m_mapPending.InitHashTable(10, 0);
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"dnsparse_mutex"));
    m_evWake.CreateEvent(0);
}

CVDNSParse::~CVDNSParse() {
    m_mutex.Lock();
    m_arrQueue.RemoveAll();
    m_mapPending.RemoveAll();
    m_bExit = 1;
    m_mutex.Unlock();
}

CVDNSParse* CVDNSParse::GetInstance() {
    CVMutex& lock = InstanceMutex();
    lock.Lock();
    if (s_pDNSParse == nullptr) {
        CVDNSParse* p = VNew<CVDNSParse>(1, __FILE__, __LINE__);
        s_pDNSParse = p;
    }
    CVDNSParse* p = s_pDNSParse;
    lock.Unlock();
    return p;
}

void CVDNSParse::ExitInstance() {
    CVMutex& lock = InstanceMutex();
    lock.Lock();
    if (s_pDNSParse != nullptr) s_pDNSParse->Exit();
    lock.Unlock();
}

int CVDNSParse::IsThreadRunning() {
    CVMutex& lock = InstanceMutex();
    lock.Lock();
    int running = 0;
    CVDNSParse* p = s_pDNSParse;
    if (p != nullptr) {
        p->m_mutex.Lock();
        running = p->m_thread.GetHandle() != nullptr ? 1 : 0;
        p->m_mutex.Unlock();
    }
    lock.Unlock();
    return running;
}

void CVDNSParse::ReleaseInstance() {
    CVMutex& lock = InstanceMutex();
    lock.Lock();
    CVDNSParse* p = s_pDNSParse;
    s_pDNSParse = nullptr;
    lock.Unlock();
    if (p == nullptr) return;
    p->Exit();
    // The thread ends at its next check; a resolution in progress may keep it
    // a while, after which the parser is kept rather than freed under it.
    bool ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {
        p->m_mutex.Lock();
        ended = p->m_thread.GetHandle() == nullptr;
        p->m_mutex.Unlock();
        if (!ended) usleep(1000);
    }
    if (ended) VDelete(p);
}

void CVDNSParse::AddDNSTask(tag_DomainParam& request) {
    CVString host(request.szDomain);
    if (host.IsEmpty()) return;
    // Taken before the parser's lock: the singletons' lock always comes first.
    CVDNSCache* cache = CVDNSCache::Instance();
    m_mutex.Lock();
    m_bExit = 0;
    if (m_thread.GetHandle() == nullptr) {
        m_thread.CreateThread(&CVDNSParse::DNSParseThreadProc, this);
    }
    CVString pending;
    unsigned int address = 0;
    // The cache is asked under the parser's lock: the DNS thread stores an
    // address before it drops the name from the pending map, so a name that
    // is neither pending nor cached here really still needs resolving.
    if (!m_mapPending.Lookup(host, pending) && (cache == nullptr || !cache->GetHostByName(host, address))) {
        m_mapPending.SetAt(host, host);
        m_arrQueue.Add(request);
        m_evWake.SetEvent();
    }
    m_mutex.Unlock();
}

void CVDNSParse::Exit() {
    m_mutex.Lock();
    m_bExit = 1;
    m_arrQueue.RemoveAll();
    m_mapPending.RemoveAll();
    m_evWake.SetEvent();
    m_mutex.Unlock();
    CVDNSCache* cache = CVDNSCache::Instance();
    if (cache != nullptr) cache->RemoveAll();
}

unsigned long CVDNSParse::DNSParseThreadProc(void* parser) {
    if (parser != nullptr) static_cast<CVDNSParse*>(parser)->Run();
    return 0;
}

void CVDNSParse::Run() {
    for (;;) {
        m_mutex.Lock();
        if (m_bExit) {
            m_thread.TerminateThread();
            m_mutex.Unlock();
            return;
        }
        tag_DomainParam request;
        std::memset(&request, 0, sizeof request);
        if (m_arrQueue.GetSize() > 0) request = m_arrQueue[0];
        m_mutex.Unlock();

        if (request.szDomain[0] != 0) {
            request.szDomain[sizeof request.szDomain - 1] = 0;
            unsigned int address = 0;
            int ok = ResolveHost(request.szDomain, &address);
            CVString host(request.szDomain);
            m_mutex.Lock();
            if (m_bExit) {
                m_thread.TerminateThread();
                m_mutex.Unlock();
                return;
            }
            m_mutex.Unlock();
            if (ok) {
                CVDNSCache* cache = CVDNSCache::Instance();
                if (cache != nullptr) cache->AddHostAndName(host, address);
            }
            m_mutex.Lock();
            // Exit may have emptied the queue meanwhile: only the request just
            // resolved leaves it.
            if (m_arrQueue.GetSize() > 0 &&
                std::strncmp(m_arrQueue[0].szDomain, request.szDomain, sizeof request.szDomain) == 0) {
                m_arrQueue.RemoveAt(0);
            }
            m_mapPending.RemoveKey(host);
            bool more = m_arrQueue.GetSize() > 0;
            m_mutex.Unlock();
            if (more) continue;
        }
        // Sleeps until the next request, at most one cycle of 100 ms.
        m_evWake.Wait(100);
    }
}

CVDNSCache::CVDNSCache() : m_mapIndex(10) {
    m_mapIndex.InitHashTable(10, 0);
    m_mutex.Create();
}

CVDNSCache::~CVDNSCache() {}

CVDNSCache* CVDNSCache::Instance() {
    CVMutex& lock = InstanceMutex();
    lock.Lock();
    if (s_pDnsCache == nullptr) s_pDnsCache = VNew<CVDNSCache>(1, __FILE__, __LINE__);
    CVDNSCache* p = s_pDnsCache;
    lock.Unlock();
    return p;
}

void CVDNSCache::ReleaseInstance() {
    CVMutex& lock = InstanceMutex();
    lock.Lock();
    CVDNSCache* p = s_pDnsCache;
    s_pDnsCache = nullptr;
    lock.Unlock();
    VDelete(p);
}

int CVDNSCache::GetHostByName(CVString& host, unsigned int& address) {
    if (host.IsEmpty()) return 0;
    m_mutex.Lock();
    void* value = nullptr;
    int found = 0;
    if (m_mapIndex.Lookup(host, value)) {
        intptr_t pos = reinterpret_cast<intptr_t>(value);
        if (pos >= 0 && pos < m_arrAddress.GetSize()) {
            address = m_arrAddress[static_cast<int>(pos)];
            found = 1;
        } else {
            m_mapIndex.RemoveKey(host);
        }
    }
    m_mutex.Unlock();
    return found;
}

int CVDNSCache::AddHostAndName(CVString& host, unsigned int address) {
    if (host.IsEmpty()) return 0;
    CVMutexLock cache(m_mutex);
    void* value = nullptr;
    if (m_mapIndex.Lookup(host, value)) {
        intptr_t pos = reinterpret_cast<intptr_t>(value);
        if (pos >= 0 && pos < m_arrAddress.GetSize()) {
            m_arrAddress[static_cast<int>(pos)] = address;
            return 1;
        }
        m_mapIndex.RemoveKey(host);
    }
    intptr_t pos = m_arrAddress.Add(address);
    if (pos < m_arrAddress.GetSize()) {
        m_mapIndex.SetAt(host, reinterpret_cast<void*>(pos));
    }
    return 1;
}

void CVDNSCache::RemoveAll() {
    m_mutex.Lock();
    m_mapIndex.RemoveAll();
    m_arrAddress.RemoveAll();
    m_mutex.Unlock();
}

}  // namespace _tamsu_vi
