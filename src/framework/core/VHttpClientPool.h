// The process-wide pool of ready-made HTTP clients. Components of the map
// engine do not make their own clients: they create the pool through the
// registry ("tamsu_base_httpclientpool_0", interface
// "tamsu_base_httpclientpool_control"), borrow clients with GetHttpClient,
// give each back with ReleaseHttpClient and finally Release the pool. The
// pool lives from its first creation until its last Release.
//
// Borrowing and giving back may happen on any thread (one mutex guards the
// slots); the reference count is atomic, and a creation and the last Release
// take one lock, since Java threads and the load thread create and release
// the pool at the same time.
#ifndef FRAMEWORK_CORE_VHTTPCLIENTPOOL_H
#define FRAMEWORK_CORE_VHTTPCLIENTPOOL_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VInterface.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVHttpClient;

#define VI_HTTPCLIENTPOOL_CLSID "tamsu_base_httpclientpool_0"
#define VI_HTTPCLIENTPOOL_IID "tamsu_base_httpclientpool_control"

class IVHttpClientPoolInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    // A free client, now marked in use; null when all are lent.
    virtual CVHttpClient* GetHttpClient() { return nullptr; }
    // Takes a lent client back (its request cancelled, its settings reset);
    // 0 for null or a client that is not the pool's.
    virtual int ReleaseHttpClient(CVHttpClient* /*client*/) { return 0; }

protected:
    ~IVHttpClientPoolInterface() = default;
};

// One slot of the pool.
struct tagHttpClientItem {
    CVHttpClient* pClient;  // made by the pool, null when it could not be
    int32_t bInUse;

    // Cancels what the client was doing and resets what its borrowers set:
    // range mode on, range not in the URL, no operator proxy, no gzip, no
    // keep-alive, a 10,000 ms time-out and no observer. Marks the slot free.
    void ReleaseHttpClient();
};

class IVHttpClientPoolFactory {
public:
    // Hands out the pool (made on first use) for VI_HTTPCLIENTPOOL_IID;
    // V_E_NOTIMPL for another id, a null out or a failed allocation.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

class CVHttpClientPool final : public IVHttpClientPoolInterface {
public:
    // Clients in the pool, each with three socket tasks for range downloads.
    static const int kClientCount = 36;
    static const int kSocketsPerClient = 3;
    static const int kRangeBlockSize = 20480;
    static const unsigned int kDefaultTimeOut = 10000;

    // The pool, made with its clients on the first call; null when memory
    // runs out.
    static CVHttpClientPool* GetInstance();
    // The pool (made on first use) with one reference more in *out, both
    // under the lock the last Release takes; what the factory answers.
    static VHRESULT Acquire(CVString const& iid, void** out);

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // Destroys the pool and its clients when the count reaches 0.
    int Release() override;
    int AddRef() override;
    CVHttpClient* GetHttpClient() override;
    int ReleaseHttpClient(CVHttpClient* client) override;

    // Made only by GetInstance (through VNew, which needs them public).
    CVHttpClientPool();
    ~CVHttpClientPool();
    CVHttpClientPool(const CVHttpClientPool&) = delete;
    CVHttpClientPool& operator=(const CVHttpClientPool&) = delete;

private:
    void InitHttpPool();
    // The pool, made when there is none; s_instanceMutex held.
    static CVHttpClientPool* InstanceLocked();

    std::atomic<int32_t> m_nRef;
    _tamsu_vi::CVArray<tagHttpClientItem> m_arrItems;  // kClientCount slots
    _tamsu_vi::CVMutex m_mutex;                        // guards the slots

    static CVHttpClientPool* m_pHttpClientPool;  // the singleton, null when gone
    static _tamsu_vi::CVMutex s_instanceMutex;   // guards making and dropping it
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VHTTPCLIENTPOOL_H
