// The street-view data part of the data engine's facade. The street-view
// layer of the map view hands it the position it stands at (bundle keys
// "x", "y", "z") and the angle rectangle it shows, and gets back the tiles
// of the panorama there (GetIDSet, whole-panorama id first, which also
// starts their download), coarser substitutes while they load (GetIDTab),
// the loaded tiles (GetBacks) and descriptions (GetDescription). Runs on the
// map's data-loading thread; the work is done by the street-view dataset.
#ifndef VI_FRAMEWORK_DATA_BVDEDATASSD_H
#define VI_FRAMEWORK_DATA_BVDEDATASSD_H

#include <cstdint>

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVSDDataset.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDEDataCfg;

class CBVDEDataSSD {
public:
    CBVDEDataSSD();
    ~CBVDEDataSSD();
    CBVDEDataSSD(const CBVDEDataSSD&) = delete;
    CBVDEDataSSD& operator=(const CBVDEDataSSD&) = delete;

    // 0 when one of the first three roots is empty, cfg or buffer is null,
    // or a cache size is negative; else releases and sets up the dataset
    // (1, or 0 when that fails).
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int entityCacheSize, int descCacheSize, int memCount, int fileSize,
             int maxCount);
    void Release();

    // The tiles of the panorama at position covering view (degrees) at
    // level: the whole-panorama id first, then the nearest tiles (at most
    // 500); with request the missing ones are fetched, the thumbnail first.
    // 0 while the description of the position is not known (it is asked
    // for), for a null argument, an empty view, ids not empty or a panorama
    // id longer than 63 bytes; else 1.
    int GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request, CVBundle* position);
    // For each of ids the first tile two rows coarser (at most 20, ids
    // overlapping a listed one skipped), appended to tab; 1. 0 when a coarse
    // tile is missing (it is asked for ahead of everything) or the
    // description is not known.
    int GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, CVArray<CBVDBID>& tab, CVBundle* position);
    // The loaded tiles among count ids in the part's set (valid until the
    // next query); 1 when it holds one, else 0.
    int GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set);
    int GetLable() { return 0; }
    int MsgProc() { return -1; }
    // Queries 100 to 102 (see BVSDDataDES::GetDescription); others 0.
    int GetDescription(int query, CVBundle& in, CVBundle& out);
    // Asks for the level-1 image of the panorama at point; the store's
    // answer (1 when it is stored), or 0 when the description is not known.
    int QueryThumbImage(const _tamsu_vi::_VPoint3& point);
    void CancelThumbImageRequest() { m_dataset.CancelThumbImageRequest(); }
    int OnCommand(int32_t action, void* in, void** out) { return m_dataset.OnCommand(action, in, out); }

    CBVSDDataset& Dataset() { return m_dataset; }

private:
    // The description at position (with "l" 18) when known; 0 otherwise.
    int Describe(CVBundle& position, CBVSDescription& description);
    // Copies the description's id into the current id text and hands it to
    // the tile store; false for an id of more than 63 bytes.
    bool TakeCurrent(const CBVSDescription& description);

    char m_szCurrentId[64];  // the panorama on show, 8-bit code page 0
    CBVDEDataCfg* m_pCfg;
    // The last id query.
    uint16_t m_nLevel;
    CVRect m_bound;
    int32_t m_nX;
    int32_t m_nY;
    int32_t m_nZ;
    CVArray<CBVDBID> m_arrLast;
    CBVDBEntiySet m_set;  // answer of GetBacks
    CBVDBBuffer* m_pBuffer;
    CBVSDDataset m_dataset;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATASSD_H
