// Quick sorts, identifier comparison and request counters.
#include "data/BVMTTools.h"

#include <cstdlib>

#include "com/http/VHttpClient.h"
#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBID.h"
#include "data/BVMTGeometry.h"
#include "data/MapStatus.h"

namespace _tamsu_framework {

// All start at 0; the three request counters go back to 0 each time CBVMTStatistics_info_log reads
// them, the offline flag does not.
std::atomic<int32_t> g_bHasOffPackage{0};
std::atomic<uint32_t> g_ulOfflineReqNum{0};
std::atomic<uint32_t> g_ulOnlinesReqNum{0};
std::atomic<uint32_t> g_ulOnCacheReqNum{0};

namespace {

// Byte-wise exchange; nothing for the same address.
void Swap(char* a, char* b, unsigned width) {
    // Swapping a slot with itself happens when the pivot or the maximum already is in place.
    if (a == b) return;
    while (width-- > 0) {
        char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

// Selection step for short ranges: moves the greatest element (the first
// of equals) to hi, then shrinks the range.
template <class Less>
void ShortSort(char* lo, char* hi, unsigned width, Less cmp) {
    while (hi > lo) {
        char* max = lo;
        for (char* p = lo + width; p <= hi; p += width) {
            if (cmp(p, max) > 0) max = p;
        }
        Swap(max, hi, width);
        hi -= width;
    }
}

// The one quick sort behind both sorters: ranges of up to 8 elements by
// selection, larger ones partitioned around their middle element; the larger
// part is stacked and the smaller one continued, so the stack of 30 ranges
// holds any count (each continued range is at most half its parent).
template <class Cmp>
void QuickSort(void* base, unsigned count, unsigned width, Cmp cmp) {
    if (count < 2 || width == 0 || base == nullptr) return;
    const int kStack = 30;
    char* loStack[kStack];
    char* hiStack[kStack];
    int top = 0;
    char* lo = static_cast<char*>(base);
    // hi points at the last element, not past it; all ranges here are inclusive.
    char* hi = lo + static_cast<size_t>(width) * (count - 1);
    for (;;) {
        size_t size = static_cast<size_t>(hi - lo) / width + 1;
        if (size <= 8) {
            ShortSort(lo, hi, width, cmp);
        } else {
            // The middle element becomes the pivot and is parked at lo during partitioning.
            char* mid = lo + (size / 2) * width;
            Swap(mid, lo, width);
            char* loGuy = lo;
            // Both scanners start one step outside the range because each loop steps before
            // comparing.
            char* hiGuy = hi + width;
            for (;;) {
                do {
                    loGuy += width;
                } while (loGuy <= hi && cmp(loGuy, lo) <= 0);
                do {
                    hiGuy -= width;
                } while (hiGuy > lo && cmp(hiGuy, lo) >= 0);
                // Crossed scanners end the partitioning; otherwise the out-of-place pair is
                // exchanged.
                if (hiGuy < loGuy) break;
                Swap(loGuy, hiGuy, width);
            }
            // The pivot moves to hiGuy, its final place, and is left out of both parts.
            Swap(lo, hiGuy, width);
            // lo..hiGuy-1 are not greater than the pivot, loGuy..hi not less.
            bool lowerLarger = (hiGuy - 1 - lo) >= (hi - loGuy);
            char* pushLo = lowerLarger ? lo : loGuy;
            char* pushHi = lowerLarger ? hiGuy - width : hi;
            char* nextLo = lowerLarger ? loGuy : lo;
            char* nextHi = lowerLarger ? hi : hiGuy - width;
            // Parts of one element or none need no more sorting and are not stacked.
            if (pushLo < pushHi) {
                if (top == kStack) {
                    ShortSort(pushLo, pushHi, width, cmp);  // unreachable below 2^30 elements
                } else {
                    loStack[top] = pushLo;
                    hiStack[top] = pushHi;
                    ++top;
                }
            }
            if (nextLo < nextHi) {
                lo = nextLo;
                hi = nextHi;
                continue;
            }
        }
        // With nothing continued, the next stacked range is taken; an empty stack ends the sort.
        if (top == 0) return;
        --top;
        lo = loStack[top];
        hi = hiStack[top];
    }
}

int64_t CentreDistance(const CBVDBID& id, int64_t x, int64_t y) {
    const CVRect& b = id.m_bound;
    // Halves are formed in 64 bits and shifted, which rounds down. Example: left 0 and right 9
    // give a centre x of 4.
    int64_t cx = static_cast<int64_t>(b.left) + ((static_cast<int64_t>(b.right) - b.left) >> 1);
    int64_t cy = static_cast<int64_t>(b.bottom) + ((static_cast<int64_t>(b.top) - b.bottom) >> 1);
    return std::llabs(x - cx) + std::llabs(y - cy);
}

}  // namespace

int CBVMTQSorter::QSort(void* base, unsigned count, unsigned width, void* context, Compare compare) {
    // Without a comparison nothing is sorted, yet 1 is answered.
    if (compare == nullptr) return 1;
    // The lambda carries context into every comparison QuickSort makes.
    QuickSort(base, count, width, [&](const void* a, const void* b) { return compare(a, b, context); });
    return 1;
}

int CBVBTQSorter::QSort(void* base, unsigned count, unsigned width, Compare compare) {
    if (compare == nullptr) return 1;
    QuickSort(base, count, width, compare);
    return 1;
}

int CBVMTCallBack_Compare_ID(void const* a, void const* b, void const* centre) {
    if (a == nullptr || b == nullptr || centre == nullptr) return 0;
    const int32_t* c = static_cast<const int32_t*>(centre);
    int64_t da = CentreDistance(*static_cast<const CBVDBID*>(a), c[0], c[1]);
    int64_t db = CentreDistance(*static_cast<const CBVDBID*>(b), c[0], c[1]);
    // Explicit comparisons keep a 64-bit difference from being narrowed into the int result.
    if (da < db) return -1;
    if (da > db) return 1;
    return 0;
}

int CBVMTStatistics_info_log(int& hasOffline, unsigned long& offline, unsigned long& online, unsigned long& fromStore) {
    hasOffline = g_bHasOffPackage.load();
    // exchange reads and resets in one step, so a count made between the read and the reset is not
    // lost.
    offline = g_ulOfflineReqNum.exchange(0);
    online = g_ulOnlinesReqNum.exchange(0);
    fromStore = g_ulOnCacheReqNum.exchange(0);
    return 1;
}

bool BVMTKeepInView(const CVArray<CBVDBID>& all, const tagQuadrangle& view, int max, CVArray<CBVDBID>& out) {
    out.RemoveAll();
    // Corners in the order lb, lt, rt, rb trace the quadrangle's outline for the polygon test.
    const CVPoint corners[4] = {view.lb, view.lt, view.rt, view.rb};
    for (int i = 0; i < all.GetSize(); ++i) {
        if (CBVMTClipper::IsBoundIntersect(&all.GetData()[i].m_bound, corners, 4) && !BVAppend(out, all.GetData()[i])) {
            out.RemoveAll();
            return false;
        }
    }
    if (out.GetSize() == 0) return false;
    const CVRect bound = view.GetBoundRect();
    // Centre of the quadrangle's bounding rectangle, with the half shifted as in CentreDistance.
    int32_t centre[2] = {static_cast<int32_t>(bound.left + ((bound.right - bound.left) >> 1)),
                         static_cast<int32_t>(bound.bottom + ((bound.top - bound.bottom) >> 1))};
    CBVMTQSorter sorter;
    // Ascending order puts the tiles with the nearest centres first.
    sorter.QSort(out.GetData(), static_cast<unsigned>(out.GetSize()), sizeof(CBVDBID), centre,
                 CBVMTCallBack_Compare_ID);
    // Cutting after sorting keeps the max nearest tiles.
    if (out.GetSize() > max) out.SetSize(max);
    return true;
}

namespace {

bool Overlaps(const CVRect& a, const CVRect& b) {
    // Strict comparisons: rectangles that only share an edge do not overlap. Example: a.right 100
    // and b.left 100 do not.
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace

bool BVMTCollectSubstitutes(CVArray<CBVDBID>& wanted, int maxPending, int maxFound,
                            const std::function<int(const CBVDBID&, uint16_t, CVArray<CBVDBID>&)>& coarser,
                            const std::function<int(CBVDBID*)>& held, CVArray<CBVDBID>& substitutes) {
    // pending holds pointers into wanted's storage, so wanted must stay unchanged until the end.
    CVArray<CBVDBID*> pending;
    for (int i = 0; i < wanted.GetSize() && i < maxPending; ++i) {
        if (!BVAppend(pending, wanted.GetData() + i)) return false;
    }
    // One list per tier, k 1 to 3.
    CVArray<CBVDBID> tiers[3];
    int found = 0;
    for (uint16_t k = 1; k <= 3 && found < maxFound; ++k) {
        for (int i = 0; i < pending.GetSize() && found < maxFound;) {
            CVArray<CBVDBID> coarse;
            // The pending tile is passed over when coarser answers 0 or finds nothing, or when
            // held answers 0 for the first coarse tile.
            if (!coarser(*pending.GetData()[i], k, coarse) || coarse.GetSize() == 0 || !held(coarse.GetData())) {
                ++i;
                continue;
            }
            const CBVDBID first = coarse.GetData()[0];
            if (!BVAppend(tiers[k - 1], first)) return false;
            ++found;
            // Every pending tile the substitute covers is served by it.
            pending.RemoveAt(i);
            for (int j = pending.GetSize() - 1; j >= 0; --j) {
                if (Overlaps(pending.GetData()[j]->m_bound, first.m_bound)) {
                    pending.RemoveAt(j);
                    // A removal before i shifts the current slot down by one.
                    if (j < i) --i;
                }
            }
        }
    }
    // Tier 3, the coarsest, is appended first.
    for (int k = 2; k >= 0; --k) {
        for (int i = 0; i < tiers[k].GetSize(); ++i) {
            if (!BVAppend(substitutes, tiers[k].GetData()[i])) return false;
        }
    }
    return true;
}

IVDataStorageInterface* BVMTCreateFileStorage() {
    void* out = nullptr;
    // Null unless the registry answers V_S_OK with an instance.
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_FILE_CLSID), CVString(VI_DATASTORAGE_FILE_IID), &out) !=
            V_S_OK ||
        out == nullptr) {
        return nullptr;
    }
    return static_cast<IVDataStorageInterface*>(out);
}

void BVMTTakePooledClient(IVHttpClientPoolInterface*& pool, _tamsu_vi::CVHttpClient*& client) {
    // Both outputs start null, so a failed pool creation leaves nothing to give back.
    pool = nullptr;
    client = nullptr;
    pool = BVMTCreateClientPool();
    // A pool without a client is still returned and must be given back.
    if (pool != nullptr) client = pool->GetHttpClient();
}

IVHttpClientPoolInterface* BVMTCreateClientPool() {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) !=
            V_S_OK ||
        out == nullptr) {
        return nullptr;
    }
    return static_cast<IVHttpClientPoolInterface*>(out);
}

void BVMTGiveBackPooledClient(IVHttpClientPoolInterface*& pool, _tamsu_vi::CVHttpClient*& client,
                              _tamsu_vi::CVHttpEventObserver* observer) {
    if (client != nullptr) {
        // A client comes from pool, so pool must be set whenever client is.
        client->DetachHttpEventObserver(observer);
        pool->ReleaseHttpClient(client);
        client = nullptr;
    }
    if (pool != nullptr) pool->Release();
    pool = nullptr;
}

void BVMTCloseStorage(IVDataStorageInterface*& storage) {
    if (storage == nullptr) return;
    // Close comes before Release, so the storage is closed before its reference is dropped.
    storage->Close();
    storage->Release();
    storage = nullptr;
}

int BVMTCloseStorageLocked(_tamsu_vi::CVMutex& mutex, IVDataStorageInterface* storage) {
    if (storage == nullptr) return 0;
    // The lock lasts only for the Close call.
    _tamsu_vi::CVMutexLock lock(mutex);
    return storage->Close();
}

int BVMTReopenStorageLocked(_tamsu_vi::CVMutex& mutex, IVDataStorageInterface* storage) {
    if (storage == nullptr) return 0;
    _tamsu_vi::CVMutexLock lock(mutex);
    return storage->Open();
}

}  // namespace _tamsu_framework
