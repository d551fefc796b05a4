// The street-grid data part of the data engine's facade. The street-grid
// layer asks it, on the map's data-loading thread, which overlay tiles cover
// the view (GetIDSet, which also starts the download of missing ones),
// which coarser tiles to draw while they load (GetIDTab) and for the loaded
// tiles (GetBacks). Only views where the street configuration lists a city
// with street view get tiles. The work is done by the street-grid dataset.
#ifndef VI_FRAMEWORK_DATA_BVDEDATASSG_H
#define VI_FRAMEWORK_DATA_BVDEDATASSG_H

#include <cstdint>

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVSGDataset.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDEDataCfg;

// Data kind of every street-grid tile id.
constexpr int32_t kBVSGDescribe = 1048576;

// One row of the street-grid tier table: {lowest level, highest level, data
// level, cell width, cell height}; row r serves level 19 - r with cells of
// 128 x 2^r map units.
extern const int32_t gBVSGLayer[17][5];

// The street-grid tiles covering bound at level (3 to 19), or those of the
// row offset rows coarser (request level that row's level): at most 500, in
// rows from the bottom-left of the world square. 1 when any was made.
int CBVSGID_Query(uint16_t level, const CVRect* bound, CVArray<CBVDBID>& ids, int offset);
// The cells of one table row covering bound, clipped to the world square.
int CBVSGID_GetID(uint16_t level, const CVRect* bound, int row, uint16_t reqLevel, CVArray<CBVDBID>& ids);

class CBVDEDataSSG {
public:
    CBVDEDataSSG();
    ~CBVDEDataSSG();
    CBVDEDataSSG(const CBVDEDataSSG&) = delete;
    CBVDEDataSSG& operator=(const CBVDEDataSSG&) = delete;

    // 0 when one of the first three roots is empty, cfg or buffer is null,
    // or b or cacheSize is negative; else releases and sets up the dataset
    // (1, or 0 when that fails).
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int b, int cacheSize, int memCount, int fileSize, int maxCount,
             int screenType);
    void Release();

    // The tiles of view nearest first (at most 500); with request the
    // missing ones are fetched. The same level and bound answer the last ids.
    // 0 for a null or empty view, ids not empty, no street view in the
    // configuration there, or no tile.
    int GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request);
    // Stored coarser tiles (1 to 3 rows up) standing in for ids, coarsest
    // first, at most 20, into tab; 1 (0 for a null or empty view).
    int GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, CVArray<CBVDBID>& tab);
    // The loaded tiles among count ids in the part's set (valid until the
    // next query); 1 when it holds one, else 0.
    int GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set);
    int OnCommand(int32_t action, void* in, void** out) { return m_dataset.OnCommand(action, in, out); }
    int MsgProc() { return -1; }

    CBVSGDataset& Dataset() { return m_dataset; }

private:
    CBVDEDataCfg* m_pCfg;
    // The last id query.
    uint16_t m_nLevel;
    CVRect m_bound;
    CVArray<CBVDBID> m_arrLast;
    CBVDBEntiySet m_set;  // answer of GetBacks
    CBVDBBuffer* m_pBuffer;
    CBVSGDataset m_dataset;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATASSG_H
