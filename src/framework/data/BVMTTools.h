// Small tools shared by the readers and data parts of the map data engine:
// the two quick sorts (with and without a context for the comparison), the
// comparison of identifiers by distance from a centre, the scoped mutex lock
// of the stores, and the request counters of the vector map data that a
// statistics collector reads. Nothing here starts threads; only the counters
// are global.
#ifndef VI_FRAMEWORK_DATA_BVMTTOOLS_H
#define VI_FRAMEWORK_DATA_BVMTTOOLS_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
class CVHttpClient;
class CVHttpEventObserver;
}  // namespace _tamsu_vi

namespace _tamsu_framework {

class CBVDBID;
class IVDataStorageInterface;
class IVHttpClientPoolInterface;
struct tagQuadrangle;

// Sorts in place with a comparison that also receives a context.
class CBVMTQSorter {
public:
    typedef int (*Compare)(void const* a, void const* b, void const* context);
    virtual ~CBVMTQSorter() {}
    // Sorts count elements of width bytes ascending by compare (negative: a
    // before b); answers 1 (also for fewer than 2 elements or width 0).
    int QSort(void* base, unsigned count, unsigned width, void* context, Compare compare);
};

// Sorts in place with a plain comparison.
class CBVBTQSorter {
public:
    typedef int (*Compare)(void const* a, void const* b);
    virtual ~CBVBTQSorter() {}
    int QSort(void* base, unsigned count, unsigned width, Compare compare);
};

// a and b point to CBVDBID records, centre to two int32 values x, y: -1
// when a's bound has its centre nearer (sum of the axis distances), 1 when
// b's has, 0 on a tie or for a null argument.
int CBVMTCallBack_Compare_ID(void const* a, void const* b, void const* centre);

// The tiles of all whose bound meets the view quadrangle, nearest the
// centre of the view's bound first, at most max of them, into out (emptied
// first). False when none is left or memory ran out (out empty).
bool BVMTKeepInView(const _tamsu_vi::CVArray<CBVDBID>& all, const tagQuadrangle& view, int max,
                    _tamsu_vi::CVArray<CBVDBID>& out);

// Coarser tiles standing in for wanted ones while they load: for k = 1, 2,
// 3 in turn, each pending wanted tile (at most maxPending) whose first tile
// k tiers coarser (coarser fills its list) is held adds that tile and
// retires every pending tile it overlaps; at most maxFound in all. Appends
// them to substitutes, coarsest tier first, so that finer ones are drawn
// over them; false when memory ran out.
bool BVMTCollectSubstitutes(_tamsu_vi::CVArray<CBVDBID>& wanted, int maxPending, int maxFound,
                            const std::function<int(const CBVDBID&, uint16_t, _tamsu_vi::CVArray<CBVDBID>&)>& coarser,
                            const std::function<int(CBVDBID*)>& held, _tamsu_vi::CVArray<CBVDBID>& substitutes);

// The temporary stores' parts from the component registry: a file storage
// (null when it cannot be made), and the HTTP client pool with one client
// taken from it (both null without a pool).
IVDataStorageInterface* BVMTCreateFileStorage();
// The HTTP client pool with one reference held by the caller, or null.
IVHttpClientPoolInterface* BVMTCreateClientPool();
void BVMTTakePooledClient(IVHttpClientPoolInterface*& pool, _tamsu_vi::CVHttpClient*& client);
// Detaches observer from the client, gives the client back and releases
// the pool; both become null.
void BVMTGiveBackPooledClient(IVHttpClientPoolInterface*& pool, _tamsu_vi::CVHttpClient*& client,
                              _tamsu_vi::CVHttpEventObserver* observer);
// Closes and releases a storage; it becomes null.
void BVMTCloseStorage(IVDataStorageInterface*& storage);
// Closes, or reopens with the arguments of its last opening, a storage
// under the mutex that guards it; its answer, 0 without a storage.
int BVMTCloseStorageLocked(_tamsu_vi::CVMutex& mutex, IVDataStorageInterface* storage);
int BVMTReopenStorageLocked(_tamsu_vi::CVMutex& mutex, IVDataStorageInterface* storage);

// Locks the mutex, when there is one, without time-out until destroyed.
class CBVMTAutoLock {
public:
    explicit CBVMTAutoLock(_tamsu_vi::CVMutex* mutex) : m_pMutex(mutex) {
        if (m_pMutex != nullptr) m_pMutex->Lock();
    }
    ~CBVMTAutoLock() {
        if (m_pMutex != nullptr) m_pMutex->Unlock();
    }
    CBVMTAutoLock(const CBVMTAutoLock&) = delete;
    CBVMTAutoLock& operator=(const CBVMTAutoLock&) = delete;

private:
    _tamsu_vi::CVMutex* m_pMutex;  // held, or null
};

// Request counters of the vector map data, counted by the load and socket
// threads at once.
extern std::atomic<int32_t> g_bHasOffPackage;    // 1 once downloaded city data was found
extern std::atomic<uint32_t> g_ulOfflineReqNum;  // tiles served from offline files
extern std::atomic<uint32_t> g_ulOnlinesReqNum;  // tiles received from the server
extern std::atomic<uint32_t> g_ulOnCacheReqNum;  // tiles served from the temporary store

// Copies the four counters out, resets the last three to 0; answers 1.
int CBVMTStatistics_info_log(int& hasOffline, unsigned long& offline, unsigned long& online, unsigned long& fromStore);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMTTOOLS_H
