// The traffic temporary store: received package entries kept per tile, the
// state entries in a memory store (A) and the shape entries in the file
// store "ITTempdat" (B), under the tile's cache key text, with the receive
// time patched to the client's clock. RstParse stores what a package
// completed (HTTP client's thread, under the dataset's mutex, which also
// guards the package reader); Query turns a stored tile back into a map
// entity of road layers whose arcs carry style plus congestion state (map
// data-loading thread). Mutex A and B guard their stores, never both at once.
#ifndef VI_FRAMEWORK_DATA_BVIDDATATMP_H
#define VI_FRAMEWORK_DATA_BVIDDATATMP_H

#include <atomic>
#include <cstdint>

#include "data/BVDBID.h"
#include "data/BVDBMission.h"
#include "data/BVIDBinaryPackage.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBEntiy;
class CBVDEDataCfg;
class CBVIDCache;
class IVDataStorageInterface;

// Request texts named in one live request URL, and tiles one request covers.
constexpr int kBVIDUrlTiles = 30;
constexpr int kBVIDMaxTiles = 400;

class CBVIDDataTMP {
public:
    // The refresh interval before any package names one.
    static constexpr int32_t kDefaultInterval = 300;

    CBVIDDataTMP();
    ~CBVIDDataTMP();
    CBVIDDataTMP(const CBVIDDataTMP&) = delete;
    CBVIDDataTMP& operator=(const CBVIDDataTMP&) = delete;

    // 0 when dir is empty or cfg, buffer or tileCache is null. Otherwise
    // releases, keeps the arguments, makes dir when missing and opens store A
    // in memory (500 entries) and store B as "ITTempdat" in dir with the
    // given limits; 1 (a store that cannot be made stays absent).
    int Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
             CBVIDCache* tileCache, int memCount, int fileSize, int maxCount);
    // Closes and returns both stores, forgets the arguments, empties the reader.
    void Release();

    // Missions for tiles, walking ids from the last to the first, skipping
    // null ids and ids without a request text, collecting at most 400 ids in
    // collected (emptied first) and naming their request texts, joined by
    // "|", in the URL: the first 30 for the live forms and the id-array
    // predicted form, all of them for the predicted form over id pointers.
    // Type 13, name "ITSBack"; 1, or 0 when nothing was collected or the
    // URL cannot be built.
    int GetMission(const CVArray<CBVDBID>& ids, CVArray<CBVDBID>& collected, CBVDBMission& mission);
    int GetMission(CBVDBID* const* ids, int count, CVArray<CBVDBID>& collected, CBVDBMission& mission);
    int GetPreMission(const CVArray<CBVDBID>& ids, int week, int hour, CVArray<CBVDBID>& collected,
                      CBVDBMission& mission);
    int GetPreMission(CBVDBID* const* ids, int count, int week, int hour, CVArray<CBVDBID>& collected,
                      CBVDBMission& mission);

    // Reads the body received so far with the package reader and stores the
    // entries it completed (state entries in A, shape entries in B, each
    // replacing the tile's older one). 1 when the last write succeeded (and
    // 65289 with code 21 was posted), 0 when it did not, -1 when nothing new
    // was complete.
    int RstParse(const char* buffer, unsigned long length);
    // The stored tile as a new entity (a VNew block of one) with id's fields
    // and, in its id, the entry version (m_aux2) and, when a state applied,
    // the receive time (m_version) and timestamp (m_aux1): one type-4 layer
    // per element. Without an applicable state the entity has no layers.
    // Null when the tile is not stored or its shape does not decode (the
    // entry is then deleted) or memory runs out.
    CBVDBEntiy* Query(const CBVDBID* id);

    // Store B emptied, the tile cache released, and the two files
    // "ITTempidx.tmp" and "ITTempdat.tmp" of the second directory deleted
    // when it is set and differs from the store directory; 1.
    int OnTemporyClean();
    // Flushes store B (waiting at most 2 s for it); 0 when it is busy or absent.
    int OnTemporySave();
    // Bytes of store B, 0 without one.
    int OnTemporyGetSize();
    // The refresh interval in seconds.
    int32_t OnITSIntervalGet() const { return m_nInterval.load(); }

    // The file store of shape entries (null before Init), for the map
    // control to close and reopen when the application lets go of its files.
    IVDataStorageInterface* FileStore() const { return m_pStoreB; }
    _tamsu_vi::CVMutex& FileStoreMutex() { return m_mutexB; }

    // The package reader, under the dataset's mutex.
    CBVIDBinaryPackage m_package;

private:
    int MakeMission(CBVDBID* const* ids, int count, int textLimit, bool predicted, int week, int hour,
                    CVArray<CBVDBID>& collected, CBVDBMission& mission);
    // Replaces key's value in store with entry, its receive time set to now.
    bool Store(IVDataStorageInterface* store, CVMutex& mutex, CVString& key, const char* entry, int32_t length,
               uint32_t now);
    void CloseStores();

    CVString m_strDir;
    CVString m_strSecondDir;
    CBVDEDataCfg* m_pCfg;
    CBVIDCache* m_pTileCache;
    CBVDBBuffer* m_pBuffer;
    std::atomic<int32_t> m_nInterval;  // seconds; written by the HTTP thread
    CVMutex m_mutexA;
    IVDataStorageInterface* m_pStoreA;  // state entries, memory only
    CVMutex m_mutexB;
    IVDataStorageInterface* m_pStoreB;  // shape entries, "ITTempdat"
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDDATATMP_H
