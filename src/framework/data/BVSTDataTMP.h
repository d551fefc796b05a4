// What the street-view tile store and the street-grid tile store share: up
// to three pooled HTTP clients working through one queue of tiles, one
// client slot each (request counter, receive buffer, in-flight list), the
// pending set of the current request, and a file key/value store that keeps
// each received tile body under the tile's cache key. The stores themselves
// (BVSDDataTMP.h, BVSGDataTMP.h) say which tiles they fetch, how their URLs
// and keys are made and what a finished body means.
//
// Threads: requests and queries run on the map's data-loading thread,
// answers (Update and what it calls) on the HTTP client's thread. Mutex A
// guards the slots and the pending set, mutex B the file store; the queue has
// its own mutex. Mutex A is never taken while B is held.
#ifndef VI_FRAMEWORK_DATA_BVSTDATATMP_H
#define VI_FRAMEWORK_DATA_BVSTDATATMP_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDEDataCfg;
class CBVMDCache;
class IVDataStorageInterface;
class IVHttpClientPoolInterface;

// A new entity (VNew block of one) of id with one layer of type holding a
// copy of each of count objects; null without memory.
CBVDBEntiy* BVSTMakeEntity(const CBVDBID& id, EBVDBGeoObjType type, CBVDBGeoObj* const* objects, int count);

// The answer set of a data part's GetBacks: for each of count ids the
// set's level and bound widened, and the dataset's entity attached when it
// has one; the dataset first makes room for all of them in its cache, so
// that every entity stays alive until the part's next query. 1 when the set
// holds an entity.
template <class Dataset>
int BVSTCollectBacks(Dataset& dataset, CBVDBID* ids, int count, bool byDataLevel, CBVDBEntiySet& set) {
    set.Release();
    dataset.Reserve(count);
    for (int i = 0; i < count; ++i) {
        CBVDBID& id = ids[i];
        set.SetLevel(byDataLevel ? id.m_dataLevel : id.m_level);
        set.MixBound(id.m_bound);
        CBVDBEntiy* entity = dataset.Query(&id);
        if (entity != nullptr) set.Attach(entity);
    }
    return set.GetData().GetSize() > 0 ? 1 : 0;
}

// Tiles one request collects.
constexpr int kBVSTMaxTiles = 500;
// Client slots of a store.
constexpr int kBVSTSlots = 3;

// A list of tile ids with the address and length of the last body handed
// to it; the stores use it as in-flight list and as pending set.
class CBVSTBinaryPackage {
public:
    CBVSTBinaryPackage() { Init(); }
    virtual ~CBVSTBinaryPackage() = default;
    CBVSTBinaryPackage(const CBVSTBinaryPackage&) = delete;
    CBVSTBinaryPackage& operator=(const CBVSTBinaryPackage&) = delete;

    // Empties the list; 1.
    int Init();
    void Release() { Init(); }
    // Puts id first (the current tile) or last; false without memory.
    bool PutFirst(const CBVDBID& id);
    bool PutLast(const CBVDBID& id);
    // Keeps data and length when neither is 0; answers length.
    unsigned long Read(const char* data, unsigned long length);
    // Drops the first id, when there is one.
    void DropFirst();
    // The first id, or null.
    const CBVDBID* First() const { return m_arrIds.GetSize() > 0 ? m_arrIds.GetData() : nullptr; }

    _tamsu_vi::CVArray<CBVDBID> m_arrIds;
    int32_t m_nRequested;  // the list's size after each change
    const char* m_pData;   // the last body handed to Read (not owned)
    uint32_t m_nLength;
};

// A queue of tiles to fetch; every operation takes the queue's mutex.
class CBVSTMissionQueue {
public:
    CBVSTMissionQueue();
    virtual ~CBVSTMissionQueue() = default;
    CBVSTMissionQueue(const CBVSTMissionQueue&) = delete;
    CBVSTMissionQueue& operator=(const CBVSTMissionQueue&) = delete;

    // 0 when empty; else copies and removes the first id and answers 1.
    int GetHead(CBVDBID& id);
    int GetSize();
    void RemoveAll();
    // Empties the queue and sets the omit type to -1.
    void Release();
    int SetOmit(int32_t type);

protected:
    // Appends id unless a queued id has the same version, level (the
    // data level, or the request level with byReqLevel), column and row;
    // 1 either way.
    int AddTailUnique(const CBVDBID& id, bool byReqLevel);

    _tamsu_vi::CVMutex m_mutex;
    int32_t m_nOmit;
    _tamsu_vi::CVArray<CBVDBID> m_arrIds;
};

class CBVSTDataTMP : public _tamsu_vi::CVHttpEventObserver {
public:
    // Borrows up to clientCount clients from the pool and makes the store.
    CBVSTDataTMP(int clientCount, int requestType);
    // Detaches from the clients and gives them back.
    ~CBVSTDataTMP() override;
    CBVSTDataTMP(const CBVSTDataTMP&) = delete;
    CBVSTDataTMP& operator=(const CBVSTDataTMP&) = delete;

    // 0 when dir is empty or cfg, buffer or cache is null. Keeps them (none
    // owned), makes dir when missing, opens storeName there ("fifo" with the
    // limits), sets up every client (keep-alive, this observer, the request
    // type, 10 s, no gzip, range in the URL), zeroes the counters; 1.
    int Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, CBVMDCache* cache,
             int memCount, int fileSize, int maxCount);
    // Forgets directory, configuration, cache and buffer; empties every slot.
    void Release();

    // 1 when the store holds the tile's body.
    int IsExisted(const CBVDBID* id);
    // 1 when a busy client's current tile is this tile.
    int IsRequestIng(const CBVDBID* id);
    // Flushes, then the bytes the store takes.
    int OnTemporyGetSize();
    // Flushes and empties the store, then the entity cache; 1.
    int OnTemporyClean();

    int ClientCount() const { return m_nClients; }
    _tamsu_vi::CVHttpClient* Client(int slot) const {
        return slot >= 0 && slot < m_nClients ? m_slots[slot].client : nullptr;
    }
    IVDataStorageInterface* Storage() const { return m_pStorage; }

protected:
    struct Slot {
        _tamsu_vi::CVHttpClient* client = nullptr;
        uint32_t counter = 0;
        CBVDBBuffer buffer;
        CBVSTBinaryPackage list;  // in-flight tiles, the current one first
        int32_t mode = -1;        // what the slot's request fetches (street grid)
    };

    // Detaches from every client and cancels its request; a derived store
    // calls it first in its destructor, so that no answer reaches a store
    // that is half destroyed. Repeating it does nothing more.
    void DetachClients();

    // The store's text forms of a tile.
    virtual int CacheKey(const CBVDBID& id, CVString& key) const = 0;
    virtual int RequestUrl(const CBVDBID& id, CVString& url) const = 0;
    virtual int SameTile(const CBVDBID& a, const CBVDBID& b) const = 0;

    // The slot of a client, or -1 (caller holds mutex A).
    int SlotOf(const void* sender) const;
    // Requests id on slot: URL made, counter raised, buffer reset, id put
    // first in the slot's list, then the GET. 1 when the client took it; 0
    // when no URL (nothing changed) or the client refused (the list emptied).
    int SendOn(int slot, const CBVDBID& id);
    // Appends the bytes to the slot's buffer when requestId is its counter.
    int RstProc(const void* sender, const char* data, unsigned long length, uint32_t requestId);
    // Replaces key's value by length bytes of data; 1 when stored.
    int StoreBody(CVString& key, const char* data, int length);
    // A copy of key's value (CVMem, the caller frees it), or null.
    char* ReadStored(CVString& key, int& length);
    void RemoveStored(CVString& key);
    // Decodes key's stored picture with decode into an entity of one image
    // for id; a picture that does not decode is removed. Null when nothing
    // is stored or it did not decode.
    using PictureDecoder = char* (*)(char* data, int* length, unsigned int* width, unsigned int* height, int* depth);
    CBVDBEntiy* QueryStoredImage(const CBVDBID& id, CVString& key, PictureDecoder decode);
    // Moves the sender's current tile to the queue's tail through addTail
    // (a body that could not be stored is asked for again later).
    template <class Queue>
    void Requeue(const void* sender, Queue& queue) {
        CBVDBID tile;
        {
            _tamsu_vi::CVMutexLock lock(m_mutexA);
            const int slot = SlotOf(sender);
            if (slot < 0 || m_slots[slot].list.First() == nullptr) return;
            tile = *m_slots[slot].list.First();
            m_slots[slot].list.DropFirst();
        }
        queue.AddTail(tile);
    }
    // Whether the pending set lists the tile (caller holds mutex A).
    int IsPending(const CBVDBID& id) const;
    // Empties the pending set (mutex A).
    void ClearPending();

    CVString m_strDir;
    CVString m_strSecondDir;
    CBVDEDataCfg* m_pCfg;
    CBVMDCache* m_pCache;
    CBVDBBuffer* m_pBuffer;

    _tamsu_vi::CVMutex m_mutexA;  // slots and pending set
    IVHttpClientPoolInterface* m_pPool;
    Slot m_slots[kBVSTSlots];
    int m_nClients;
    int m_nRequestType;
    CBVSTBinaryPackage m_pending;  // every tile of the current request

    _tamsu_vi::CVMutex m_mutexB;  // the file store (and the street-view loading flag)
    IVDataStorageInterface* m_pStorage;
    CVString m_strStoreName;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSTDATATMP_H
