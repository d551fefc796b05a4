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

#include "vos/VMutex.h"

namespace _tamsu_framework {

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
