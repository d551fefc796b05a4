// The traffic data part of the data engine's facade. The traffic layer asks
// it, on the map's data-loading thread, which traffic tiles cover the view
// (GetIDSet, which also starts the download of missing and stale tiles),
// for the roads with congestion values of those tiles (GetBacks) and for the
// event labels in them (GetLBEvt). Answers are kept for one refresh window
// of the same view. The work is done by the traffic dataset.
#ifndef VI_FRAMEWORK_DATA_BVDEDATAITS_H
#define VI_FRAMEWORK_DATA_BVDEDATAITS_H

#include <cstdint>

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVMTTools.h"
#include "data/BVIDDataset.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDEDataCfg;

// One row of the traffic tile grid: the levels it serves, the level its data
// is made for, and the cell size in map units.
struct tagBVIDLayer {
    int32_t minLevel;
    int32_t maxLevel;
    int32_t dataLevel;
    int32_t cellWidth;
    int32_t cellHeight;
};
extern const tagBVIDLayer gBVIDLayer[12];

// The traffic tiles covering view at level (offset 0), or those of the row
// offset rows coarser: ids of kind 16 in rows from the bottom-left, at most
// 400. 1 when at least one id was made, 0 otherwise (out empty).
int CBVIDID_Query(uint16_t level, const CVRect* view, CVArray<CBVDBID>& out, uint16_t offset);
// The cells of one grid row covering view, clipped to the world square.
int CBVIDID_GetID(uint16_t level, const CVRect* view, int row, uint16_t reqLevel, CVArray<CBVDBID>& out);
// The ordering of CBVMTCallBack_Compare_ID: -1 when a's bound centre is
// nearer to centre (two int32 values), 1 when b's is, 0 on a tie or null.
int CBVITCallBack_Compare_ID(void const* a, void const* b, void const* centre);

class CBVDEDataITS {
public:
    CBVDEDataITS();
    ~CBVDEDataITS();
    CBVDEDataITS(const CBVDEDataITS&) = delete;
    CBVDEDataITS& operator=(const CBVDEDataITS&) = delete;

    // 0 when one of the first three strings is empty, cfg or buffer is null
    // or a cache size is negative; else releases and sets up the dataset
    // (1, or 0 when that fails).
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int labelCacheSize, int tileCacheSize, int memCount, int fileSize,
             int maxCount);
    void Release();

    // The traffic tiles of the view, nearest first without request, and with
    // request the tiles held (farthest first) while the missing and stale
    // ones are asked for. The same view inside one refresh window answers the
    // same ids without touching the stores unless new tiles arrived. 1 when
    // ids (which must be empty) was filled.
    int GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request);
    // Traffic has no substitutes: 0 for a null view, an empty bound or ids
    // not empty; else empties the answer set and second; 1.
    int GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, CVArray<CBVDBID>& second);
    // The road entities of count ids, each with one type-4 layer per road
    // element, in the part's set (valid until the next query); 1 when the set
    // holds at least one, else 0.
    int GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set);
    // The event-label entities of count ids in the part's set; 1 (0 for no ids).
    int GetLBEvt(CBVDBID* ids, int count, CBVDBEntiySet*& set);
    int GetLable(CBVDBID* ids, int count, CBVDBEntiySet*& set) { return GetLBEvt(ids, count, set); }
    // Predicted traffic for a week day and hour (0, 0: live); the next id
    // query recomputes.
    void SetTime(int32_t week, int32_t hour);
    int OnCommand(int32_t action, void* param, void** result) { return m_dataset.OnCommand(action, param, result); }

    CBVIDDataset& Dataset() { return m_dataset; }
    // Closes and reopens the temporary traffic shape store while the
    // application lets go of its files; under the store's lock, as downloads
    // write it from the HTTP thread. 0 without a store.
    int CloseTempStore() {
        return BVMTCloseStorageLocked(m_dataset.Tmp().FileStoreMutex(), m_dataset.Tmp().FileStore());
    }
    int ReopenTempStore() {
        return BVMTReopenStorageLocked(m_dataset.Tmp().FileStoreMutex(), m_dataset.Tmp().FileStore());
    }

private:
    CBVDEDataCfg* m_pCfg;
    // The last id query.
    uint16_t m_nLevel;
    CVRect m_bound;
    uint32_t m_nTime;
    CVArray<CBVDBID> m_arrLast;
    CBVDBEntiySet m_set;  // answer of GetBacks and GetLBEvt
    CBVDBBuffer* m_pBuffer;
    CBVIDDataset m_dataset;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATAITS_H
