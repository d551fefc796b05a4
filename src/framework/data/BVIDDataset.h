// The traffic dataset: everything behind the traffic data part. It owns the
// HTTP client (borrowed from the client pool), the mission queue, the
// receive buffer, the traffic events, the temporary store and the label and
// tile caches. Tile requests (type 13) and event requests (type 12) run one
// at a time; answers arrive on the HTTP client's thread through Update and
// are stored by RstProc. The map's data-loading thread asks QueryBacks and
// QueryLable for entities and Request for downloads. The dataset mutex
// guards the request counter, the current mission, the retried flag, the
// receive buffer, the pending ids and the package reader.
#ifndef VI_FRAMEWORK_DATA_BVIDDATASET_H
#define VI_FRAMEWORK_DATA_BVIDDATASET_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBID.h"
#include "data/BVDBMission.h"
#include "data/BVIDCache.h"
#include "data/BVIDDataEVT.h"
#include "data/BVIDDataTMP.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVDEDataCfg;
class IVHttpClientPoolInterface;

// Set by the map control when traffic is switched on; the next tile request
// then reports the city once ("&stat=1&c=<code>") and clears it.
extern std::atomic<int32_t> g_bItsSwitchToShow;

class CBVIDDataset : public _tamsu_vi::CVHttpEventObserver {
public:
    // The request type of the dataset's client; events of other types are
    // not the dataset's.
    static constexpr int kRequestType = 18;

    // Borrows a client from the pool.
    CBVIDDataset();
    // Detaches from the client and gives it back.
    ~CBVIDDataset() override;
    CBVIDDataset(const CBVIDDataset&) = delete;
    CBVIDDataset& operator=(const CBVIDDataset&) = delete;

    // 0 for an empty string, a null cfg or buffer or a negative cache size.
    // Otherwise releases, then sets up the label cache (labelCacheSize), the
    // tile cache (tileCacheSize), the events (capacity labelCacheSize) and the
    // temporary store, and configures the client (keep-alive, type 18,
    // 10 s, observer, no gzip); 1. Any failure releases and answers 0.
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int labelCacheSize, int tileCacheSize, int memCount, int fileSize,
             int maxCount);
    void Release();

    // Asks for the tiles ids point at (farthest first, count of them): the
    // live or predicted mission goes to the head of the (emptied) queue and
    // starts. 1, or 0 for no ids or when no mission could be built.
    int Request(CBVDBID* const* ids, int count);
    // Starts the queue's head unless the client is busy; 1 when a request
    // was made.
    int Request();
    // The stored tile of id as a new entity pushed into the tile cache (which
    // owns it); null when the tile is not stored.
    CBVDBEntiy* QueryBacks(CBVDBID* id);
    // The event labels of id's tile as an entity pushed into the label cache;
    // asks for the lists of the tile's cities that are missing or stale.
    // Null when no city of the tile has labels there.
    CBVDBEntiy* QueryLable(CBVDBID* id);
    // 400, 401, 403, 405: the temporary store; 402, 404: the events; else 0.
    int OnCommand(int32_t action, void* param, void** result);

    // Makes sure the tile and label caches hold at least count entities, so
    // that the entities of one answer set all stay alive until the next.
    void Reserve(int count);

    // The HTTP client's events (request type 18 only).
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // Prediction time (0, 0: live traffic), set by the data part.
    void SetTime(int32_t week, int32_t hour);
    bool IsPredicted() const { return m_nWeek.load() != 0 || m_nHour.load() != 0; }
    // Set when a package stored new tiles; taken (cleared) by the next id query.
    int TakeNewData() { return m_bNewData.exchange(0); }
    int IsNewData() const { return m_bNewData.load(); }

    // For tests: the URL of the current mission and the queue's URLs.
    CVString CurrentUrl();
    int QueuedUrl(const CVString& url) { return m_queue.IsExisted(url); }
    CBVIDDataEVT& Events() { return m_events; }
    CBVIDDataTMP& Tmp() { return m_tmp; }

private:
    int RstProc(unsigned int event, const char* data, unsigned long length, uint32_t requestId);
    int Repeated();
    int Resumed();
    // The package reader emptied and given the pending ids (under m_mutex).
    void ArmPackage();
    // Starts the request of mission (already current) on the client.
    int Send(const CVString& url, uint32_t counter, int gzip);
    // Queues an event mission unless current or queued; 1 when the city
    // must be skipped (its mission is the current one).
    int QueueEventMission(const CBVDBMission& mission);

    CBVDEDataCfg* m_pCfg;
    CBVDBBuffer* m_pBuffer;
    CBVDBMissionQueue m_queue;
    CVMutex m_mutex;
    _tamsu_vi::CVHttpClient* m_pClient;
    IVHttpClientPoolInterface* m_pPool;
    std::atomic<uint32_t> m_nCounter;  // the current request's id
    CBVDBMission m_mission;            // the current mission
    int32_t m_bRetried;                // the current mission was repeated once
    CBVDBBuffer m_recv;                // the answer received so far
    CBVIDDataEVT m_events;
    CBVIDDataTMP m_tmp;
    CBVIDCache m_labelCache;
    CBVIDCache m_tileCache;
    int32_t m_nLabelCapacity;
    int32_t m_nTileCapacity;
    CVArray<CBVDBID> m_arrPending;  // ids of the tile request under way
    std::atomic<int32_t> m_nWeek;   // prediction time
    std::atomic<int32_t> m_nHour;
    std::atomic<int32_t> m_bNewData;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDDATASET_H
