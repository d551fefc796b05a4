// The indoor map part of the data-engine facade: which indoor tiles cover
// the view (only those already stored when downloads are on), the
// background geometry and the point labels of one floor of one building
// (named by the map view in a bundle of "level", "floor", "x" and "y"), and
// the indoor points of interest in view. Indoor maps have no coarser
// substitute tiles. Called on the map's load thread only; answers belong to
// the part and stay valid until its next query of the same kind.
#ifndef VI_FRAMEWORK_DATA_BVDEDATAIDM_H
#define VI_FRAMEWORK_DATA_BVDEDATAIDM_H

#include <cstdint>

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVMTTools.h"
#include "data/BVIDMDataset.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
class CVBundle;
}

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDEDataCfg;

// The indoor tier table: row 0 serves levels 13 to 22 at data level 18 in
// tiles of 1024 map units; rows 1 to 4 are empty.
extern const tagBVMDLayer gBVIDMLayer[5];

// Tiles one enumeration hands out, and the half-width in tiles of the
// window around the rectangle's centre that it considers.
constexpr int kBVIDMMaxTiles = 500;
constexpr int kBVIDMWindowTiles = 12;

// The indoor tiles (kind 4096) covering rect at level within 12 tiles of
// its centre, or those of a row tierOffset rows coarser. Fills out (emptied
// first), at most 500; 1 when at least one id was made.
int CBVIDMID_Query(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& out, uint16_t tierOffset);
// CBVMDID_GetID over the indoor grid, answering ids of kind 4096.
int CBVIDMID_GetID(uint16_t level, const CVRect* rect, uint16_t tier, uint16_t tierMinLevel, uint16_t dataLevel,
                   uint16_t reqLevel, CVArray<CBVDBID>& out);

class CBVDEDataIDM {
public:
    CBVDEDataIDM() = default;
    ~CBVDEDataIDM() { Release(); }
    CBVDEDataIDM(const CBVDEDataIDM&) = delete;
    CBVDEDataIDM& operator=(const CBVDEDataIDM&) = delete;

    // 0 when one of the first three strings is empty, cfg or buffer is null
    // or a size is negative; else releases and answers the dataset's Init.
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int size1, int cacheSize, int memCount, int fileCount,
             int fileBytes);
    void Release();

    // The indoor tiles of the view's bound (remembered for the same level
    // and bound). Without request all of them; with request only those
    // stored, the missing ones being asked for and those known to hold
    // nothing dropped. 1 when ids (which must be empty) was filled.
    int GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request);
    // No substitutes for indoor maps: 0.
    int GetIDTab(uint16_t, tagQuadrangle*, CVArray<CBVDBID>&, CVArray<CBVDBID>&) { return 0; }
    // The background layers of the chosen floor plan of the one tile of
    // ids; 0 for another count, a bundle lacking a non-zero "level",
    // "floor", "x" or "y", or no such plan.
    int GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& out, _tamsu_vi::CVBundle* floor);
    // The point-label layer of the chosen floor plan of the first tile that
    // has the plan; 1 with out when the answer holds it.
    int GetLabel(CBVDBID* ids, int count, CBVDBEntiySet*& out, _tamsu_vi::CVBundle* floor);
    // Loads the tiles of ids and answers copies of every cached tile whose
    // bound meets view; 1 with out when there is one.
    int GetPOILabel(CBVDBID* ids, int count, CBVDBEntiySet*& out, tagQuadrangle* view);

    int OnCommand(int32_t action, void* in, void** out) { return m_dataset.OnCommand(action, in, out); }
    int MsgProc(unsigned int msg, unsigned long w, unsigned long l) { return m_dataset.MsgProc(msg, w, l); }

    CBVIDMDataset& Dataset() { return m_dataset; }
    // Closes and reopens the temporary indoor tile store while the
    // application lets go of its files; under the store's lock, as downloads
    // write it from the HTTP thread. 0 without a store.
    int CloseTempStore() { return BVMTCloseStorageLocked(m_dataset.Store().StoreMutex(), m_dataset.Store().Storage()); }
    int ReopenTempStore() {
        return BVMTReopenStorageLocked(m_dataset.Store().StoreMutex(), m_dataset.Store().Storage());
    }

private:
    // Reads level, floor, x and y from the bundle into level and m_index;
    // false when one is missing or 0.
    bool ReadFloor(_tamsu_vi::CVBundle* floor, uint16_t& level);

    CBVDBEntiySet m_backSet;
    CBVDBEntiySet m_labelSet;
    CBVIDMDataset m_dataset;
    CBVDBIDMIndex m_index;
    CBVDBEntiy m_backEntity;
    CBVDBEntiy m_labelEntity;
    CVRect m_bound;
    uint16_t m_nLevel = 0;
    CVArray<CBVDBID> m_arrLast;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATAIDM_H
