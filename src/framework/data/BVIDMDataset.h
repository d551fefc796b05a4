// The indoor dataset: the indoor temporary store and the caches in front of
// it (floor plan backgrounds and labels keyed by building and floor, whole
// tiles for the indoor points of interest, and the tiles known to hold
// nothing), plus the building and floor the map view last chose. Owned by
// the indoor data part and called on the map's load thread only.
#ifndef VI_FRAMEWORK_DATA_BVIDMDATASET_H
#define VI_FRAMEWORK_DATA_BVIDMDATASET_H

#include <cstdint>

#include "data/BVDBID.h"
#include "data/BVIDMDataTMP.h"
#include "data/BVMDCache.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBEntiy;
class CBVDEDataCfg;

// Capacities of the point-of-interest and existence caches.
constexpr int kBVIDMPoiCacheSize = 400;
constexpr int kBVIDMExistCacheSize = 3000;

class CBVIDMDataset {
public:
    CBVIDMDataset() = default;
    virtual ~CBVIDMDataset() { Release(); }
    CBVIDMDataset(const CBVIDMDataset&) = delete;
    CBVIDMDataset& operator=(const CBVIDMDataset&) = delete;

    // 0 when one of the first three strings is empty, cfg or buffer is null
    // or a size is negative; else sets up the five caches (cacheSize,
    // cacheSize, 400, 3000, size1) and the store in tmpRoot; any failure
    // releases everything and answers 0.
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int size1, int cacheSize, int memCount, int fileCount,
             int fileBytes);
    void Release();

    // 2 when the tile is known to hold nothing (the existence cache, or the
    // store's marker, which then enters the cache); else the store's
    // answer: 1 present, 0 missing or outdated.
    int IsExisted(CBVDBID* id);
    int Request(CBVDBID** ids, int count) { return m_tmp.Request(ids, count); }
    // The floor plan of index's building and floor in the tile, from the
    // background (label) cache or the store; owned by the cache; null.
    CBVDBEntiy* QueryBacks(const CBVDBID* id, const CBVDBIDMIndex& index);
    CBVDBEntiy* QueryLabel(const CBVDBID* id, const CBVDBIDMIndex& index);
    // The whole tile from the point-of-interest cache or the store; owned
    // by the cache; null (also for a tile holding nothing).
    CBVDBEntiy* QueryIDMPOI(const CBVDBID* id);
    CBVIDMCache& GetPOICache() { return m_poiCache; }

    // 600 version check, 601 size, 602 clean (caches emptied too), 603 set
    // the index from in, 604 the index's address into *out, 605 save.
    int OnCommand(int32_t action, void* in, void** out);
    int MsgProc(unsigned int, unsigned long, unsigned long) { return -1; }

    CBVIDMDataTMP& Store() { return m_tmp; }
    const CBVDBIDMIndex& Index() const { return m_index; }

    // The cache key of a tile: defaults but depth 4, the tier and the cells
    // (with bound, the tile's bound too).
    static CBVDBID CacheKey(const CBVDBID& id, bool bound);

private:
    CBVDBEntiy* QueryFloor(CBVIDMCache& cache, const CBVDBID* id, const CBVDBIDMIndex& index);

    CBVIDMDataTMP m_tmp;
    CBVIDMCache m_cache;       // given to the store, emptied by its clean
    CBVIDMCache m_backCache;   // floor plans for backgrounds
    CBVIDMCache m_labelCache;  // floor plans for labels
    CBVIDMCache m_poiCache;    // whole tiles
    CBVIDMCache m_existCache;  // tiles holding nothing
    CBVDBIDMIndex m_index;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDMDATASET_H
