// The vector map dataset: finds each tile of the base map in a query cache
// of recently used tiles, then in the downloaded offline city files, then in
// the temporary store of tiles received from the server, which also fetches
// missing tiles. One store and one cache per data description (1 tile
// units, 16 backgrounds, 256 labels). Owned by the vector map data part and
// called on the map's load thread only; the stores lock their own state for
// the answers arriving on the HTTP thread.
#ifndef VI_FRAMEWORK_DATA_BVMDDATASET_H
#define VI_FRAMEWORK_DATA_BVMDDATASET_H

#include <cstdint>

#include "data/BVMDCache.h"
#include "data/BVMDDataTMP.h"
#include "data/BVMDDataVMP.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBEntiy;
class CBVDBID;
class CBVDEDataCfg;

class CBVMDDataset {
public:
    CBVMDDataset();
    virtual ~CBVMDDataset();
    // A copy starts empty; assignment changes nothing.
    CBVMDDataset(const CBVMDDataset&);
    CBVMDDataset& operator=(const CBVMDDataset&) { return *this; }

    // 0 when one of the first three strings is empty, cfg or buffer is null
    // or a size is negative; else sets up the caches, the offline manager
    // and the three stores (attached to it); any failure releases
    // everything and answers 0.
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             const CVString& importRoot, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int offlineCacheSize, int cacheSize,
             int memCount, int fileCount, int fileBytes);
    void Release();

    // Passes the request to the store of describe; 0 for another value.
    int Request(CBVDBID** ids, int count, int32_t describe);
    // 1 when the tile is cached, in an offline file, or stored in a current
    // version (which may set id->m_version, see CBVMDDataTMP::IsExisted).
    int IsExisted(CBVDBID* id, int32_t describe);
    // The tile from the cache, the offline files or the store (counted in
    // g_ulOfflineReqNum or g_ulOnCacheReqNum), owned by the cache; null.
    CBVDBEntiy* Query(const CBVDBID* id, int32_t describe);
    CBVDBEntiy* QueryBacks(const CBVDBID* id) { return Query(id, EBVDB_DESCRIBE_UNIT); }
    // The tile in the unit cache only; never loads.
    CBVDBEntiy* QueryLBPoi(const CBVDBID* id);
    CBVDBEntiy* QueryLBArc(const CBVDBID* id) { return QueryLBPoi(id); }

    // 100..102, 108, 200..216 to the offline manager; 300, 301, 303 the sum
    // of the stores' answers; 302 the same, then the caches emptied; else 0.
    int OnCommand(int32_t action, void* in, void** out);

    // The cache key of a tile: defaults but depth 4, the tier and the cells.
    static CBVDBID CacheKey(const CBVDBID& id);

    CBVMDDataTMP& Store(int32_t describe);
    CBVMDDataVMP& Offline() { return m_vmp; }

private:
    CBVMDCache* CacheOf(int32_t describe);
    CBVMDDataTMP* StoreOf(int32_t describe);

    CBVMDDataTMP m_tmpUnit;
    CBVMDDataTMP m_tmpBacks;
    CBVMDDataTMP m_tmpLable;
    CBVMDDataVMP m_vmp;
    CBVMDCache m_cacheUnit;
    CBVMDCache m_cacheBacks;
    CBVMDCache m_cacheLable;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDDATASET_H
