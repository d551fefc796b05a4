// Everything behind the street-grid data part: the tile store and the
// entity cache it is looked up through first. Queries run on the map's
// data-loading thread; the store guards itself against its HTTP threads.
#ifndef VI_FRAMEWORK_DATA_BVSGDATASET_H
#define VI_FRAMEWORK_DATA_BVSGDATASET_H

#include <cstdint>

#include "data/BVIDCache.h"
#include "data/BVSGDataTMP.h"

namespace _tamsu_framework {

// The street-grid commands of the facade.
enum EBVSGAction : int32_t {
    EBVSG_ACTION_TMP_GETSIZE = 701,
    EBVSG_ACTION_TMP_CLEAN = 702,
    EBVSG_ACTION_QUERYBYBOUND = 708,  // in: CMapStatus*, the view to ask about
};

class CBVSGDataset {
public:
    CBVSGDataset() = default;
    virtual ~CBVSGDataset() = default;
    CBVSGDataset(const CBVSGDataset&) = delete;
    CBVSGDataset& operator=(const CBVSGDataset&) = delete;

    // Sets up the entity cache (at least one entity) and the tile store in
    // tmpRoot; 1, or 0 when the store refuses its arguments.
    int Init(const CVString& tmpRoot, const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int cacheSize,
             int memCount, int fileSize, int maxCount, int screenType);
    void Release();

    // The tile's entity from the cache, else from the store (pushed into
    // the cache, which owns it); null when there is none.
    CBVDBEntiy* Query(const CBVDBID* id);
    int IsExisted(const CBVDBID* id);
    int Request(CBVDBID* const* ids, int count) { return m_tmp.Request(ids, count); }
    // 701, 702, 708 as EBVSGAction says; any other 0.
    int OnCommand(int32_t action, void* in, void** out);
    void Reserve(int count);

    CBVSGDataTMP& Tmp() { return m_tmp; }

private:
    CBVSGDataTMP m_tmp;
    CBVSGCache m_cache;
    int32_t m_nCacheCapacity = 0;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSGDATASET_H
