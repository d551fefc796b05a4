// The satellite imagery part of the data-engine facade (its satellite
// query types): which square image tiles cover the view at a level, which
// coarser held tiles stand in while finer ones load, and the decoded images
// of given tiles. Missing tiles are fetched by the dataset's store. Called
// on the map's load thread only; answers handed out belong to the part and
// stay valid until its next GetBacks or GetIDTab.
#ifndef VI_FRAMEWORK_DATA_BVDEDATADOM_H
#define VI_FRAMEWORK_DATA_BVDEDATADOM_H

#include <cstdint>

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVMTTools.h"
#include "data/BVDDDataset.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDEDataCfg;

// One row of the satellite tile grid: the levels it serves (one), its data
// level and the tile size in map units (2^(26 - level)).
struct tagBVDDLayer {
    uint16_t minLevel;
    uint16_t maxLevel;
    uint16_t dataLevel;
    int32_t width;
    int32_t height;
};
// Rows 0 to 16 serve levels 19 down to 3.
extern const tagBVDDLayer gBVDDLayer[17];

// Tiles one view keeps, and substitutes one GetIDTab answers.
constexpr int kBVDDMaxTiles = 500;
constexpr int kBVDDMaxSubstitutes = 20;

// The satellite tiles covering rect at level, or with coarser > 0 those of
// the row that many rows coarser (request level: that row's highest
// level). Fills out (emptied first) row by row from the bottom-left, at
// most 500; 1 when at least one id was made, 0 otherwise.
int CBVDDID_Query(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& out, uint16_t coarser);
// The tiles of grid row row covering rect (already inside the world square),
// with the given request and display levels; the same answers.
int CBVDDID_GetID(const CVRect* rect, int row, uint16_t reqLevel, uint16_t level, CVArray<CBVDBID>& out);
// -1 when a's bound centre is nearer to centre (two int32 values), 1 when
// b's is, 0 on a tie or for a null argument.
int CBVDTCallBack_Compare_ID(void const* a, void const* b, void const* centre);

class CBVDEDataDOM {
public:
    CBVDEDataDOM();
    ~CBVDEDataDOM();
    CBVDEDataDOM(const CBVDEDataDOM&) = delete;
    CBVDEDataDOM& operator=(const CBVDEDataDOM&) = delete;

    // 0 when tmpRoot is empty, cfg or buffer is null or hint or cacheSize is
    // negative; else releases and answers the dataset's Init on tmpRoot and
    // tmpPast (cfgRoot and vmpRoot are not used).
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int hint, int cacheSize, int memCount, int fileCount,
             int fileBytes);
    // Empties the remembered view, the answer and the dataset.
    void Release();

    // The tiles meeting the view quadrangle, nearest the bound's centre
    // first, at most 500 (remembered for the same level and bound); 0 where
    // the directory has no satellite coverage. With request, the missing
    // ones are asked for. 1 when ids (which must be empty) was filled.
    int GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request);
    // Held tiles 1 to 3 rows coarser standing in for wanted, coarsest first,
    // at most 20; 1 (also for no wanted ids), 0 for a null or empty view.
    int GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& wanted, CVArray<CBVDBID>& substitutes);
    // The decoded tiles of ids, each its own entity kept by the part until
    // the next GetBacks or GetIDTab; 1 with set when at least one was found.
    int GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set);
    // 500 (store size), 501 (clean), 502 (save); others 0.
    int OnCommand(int32_t action, void* in, void** out) { return m_dataset.OnCommand(action, in, out); }
    int MsgProc(unsigned int, unsigned long, unsigned long) { return -1; }

    CBVDDDataset& Dataset() { return m_dataset; }
    // Closes and reopens the temporary satellite tile store while the
    // application lets go of its files; under the store's lock, as downloads
    // write it from the HTTP thread. 0 without a store.
    int CloseTempStore() { return BVMTCloseStorageLocked(m_dataset.Store().StoreMutex(), m_dataset.Store().Storage()); }
    int ReopenTempStore() {
        return BVMTReopenStorageLocked(m_dataset.Store().StoreMutex(), m_dataset.Store().Storage());
    }

private:
    CBVDEDataCfg* m_pCfg;
    // The last id query.
    uint16_t m_nLevel;
    CVRect m_bound;
    CVArray<CBVDBID> m_arrLast;
    // The answer of GetBacks (owned copies of the cached entities).
    CBVDBEntiySet m_set;
    CBVDBBuffer* m_pBuffer;
    CBVDDDataset m_dataset;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATADOM_H
