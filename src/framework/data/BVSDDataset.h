// Everything behind the street-view data part: the tile store, the entity
// cache it is looked up through first, the description requests and the
// description cache they fill. Queries run on the map's data-loading thread;
// the stores guard themselves against their HTTP threads.
#ifndef VI_FRAMEWORK_DATA_BVSDDATASET_H
#define VI_FRAMEWORK_DATA_BVSDDATASET_H

#include <cstdint>

#include "data/BVIDCache.h"
#include "data/BVSDDataDES.h"
#include "data/BVSDDataTMP.h"

namespace _tamsu_framework {

class CBVDBEntiy;

// The street-view commands of the facade.
enum EBVSDAction : int32_t {
    EBVSD_ACTION_SETCURPOINTID = 700,  // in: CVString*, the panorama on show
    EBVSD_ACTION_XYMATCHID = 703,      // in: CVBundle*, *out: CVBundle* (query 100)
    EBVSD_ACTION_XYDES = 704,          // query 101
    EBVSD_ACTION_IDDES = 705,          // query 102
    EBVSD_ACTION_DES_GETSIZE = 706,
    EBVSD_ACTION_DES_CLEAN = 707,
    EBVSD_ACTION_GETCURPOINTID = 709,  // out: points at the CVString receiving the id
    EBVSD_ACTION_TMP_GETSIZE = 710,
    EBVSD_ACTION_TMP_CLEAN = 711,
};

class CBVSDDataset {
public:
    CBVSDDataset() = default;
    virtual ~CBVSDDataset() = default;
    CBVSDDataset(const CBVSDDataset&) = delete;
    CBVSDDataset& operator=(const CBVSDDataset&) = delete;

    // Sets up the caches (the entity cache holds at least one entity), the
    // tile store and the description requests in tmpRoot; 1, or 0 when a
    // store refuses its arguments.
    int Init(const CVString& tmpRoot, const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
             int entityCacheSize, int descCacheSize, int memCount, int fileSize, int maxCount);
    void Release();

    // The tile's entity: from the entity cache, else the link arrows (for a
    // whole-panorama id, when the description with its links is known) or
    // the stored image; a new one is pushed into the cache, which owns it.
    // Null when there is none.
    CBVDBEntiy* Query(const CBVDBID* id);
    // 1 when the entity cache or the tile store has the tile.
    int IsExisted(const CBVDBID* id);
    int Request(CBVDBID* const* ids, int count) { return m_tmp.Request(ids, count); }
    int QueryThumbImage(const CBVDBID* id) { return m_tmp.QueryThumbImage(id); }
    void CancelThumbImageRequest() { m_tmp.CancelThumbImageRequest(); }
    int GetDescription(int query, CVBundle& in, CVBundle& out) { return m_des.GetDescription(query, in, out); }
    // 700, 703 to 707, 709 to 711 as EBVSDAction says; any other -1.
    int OnCommand(int32_t action, void* in, void** out);
    int MsgProc() { return -1; }
    // Makes room for count entities in the entity cache, so that every
    // entity of one answer set stays alive until the next.
    void Reserve(int count);

    CBVSDDataTMP& Tmp() { return m_tmp; }
    BVSDDataDES& Des() { return m_des; }

private:
    CBVSDDataTMP m_tmp;
    CBVSDCache m_cache;
    int32_t m_nCacheCapacity = 0;
    BVSDDataDES m_des;
    CBVSDDesCache m_desCache;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSDDATASET_H
