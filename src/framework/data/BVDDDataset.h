// The satellite dataset: finds each image tile in a small query cache of
// decoded tiles, then in the temporary store of downloaded JPEGs, which
// also fetches missing tiles. Owned by the satellite data part and called
// on the map's load thread only.
#ifndef VI_FRAMEWORK_DATA_BVDDDATASET_H
#define VI_FRAMEWORK_DATA_BVDDDATASET_H

#include <cstdint>

#include "data/BVDDDataTMP.h"
#include "data/BVMDCache.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBEntiy;
class CBVDBID;
class CBVDEDataCfg;

// Decoded satellite tiles, most recently used last; owns its entities.
class CBVDDCache : public CBVMDCache {};

class CBVDDDataset {
public:
    CBVDDDataset() = default;
    virtual ~CBVDDDataset() { Release(); }
    CBVDDDataset(const CBVDDDataset&) = delete;
    CBVDDDataset& operator=(const CBVDDDataset&) = delete;

    // 0 when dir is empty, cfg or buffer is null, or hint or cacheSize is
    // negative (hint has no further effect); else sets up the cache
    // (cacheSize entities) and the store; any failure releases everything
    // and answers 0.
    int Init(const CVString& dir, const CVString& formerDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int hint,
             int cacheSize, int memCount, int fileCount, int fileBytes);
    void Release();

    // The tile from the cache, else from the store (then cached); owned by
    // the cache, valid until the next Query; null.
    CBVDBEntiy* Query(const CBVDBID* id);
    int IsExisted(const CBVDBID* id) { return m_tmp.IsExisted(id); }
    int Request(CBVDBID** ids, int count) { return m_tmp.Request(ids, count); }
    int OnCommand(int32_t action, void* in, void** out) { return m_tmp.OnCommand(action, in, out); }
    int MsgProc(unsigned int, unsigned long, unsigned long) { return -1; }

    CBVDDDataTMP& Store() { return m_tmp; }

private:
    CBVDDDataTMP m_tmp;
    CBVDDCache m_cache;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDDDATASET_H
