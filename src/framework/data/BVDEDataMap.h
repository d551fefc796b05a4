// The vector base map's data part of the data-engine facade: which tiles
// cover the view at a level (and which coarser ones stand in while they
// load), the background and road geometry of given tiles, and their labels
// (point labels merged across tiles, road names merged along roads). The
// work of finding tiles is the dataset's. Called on the map's load thread
// only; answers handed out belong to the part and stay valid until its next
// query.
#ifndef VI_FRAMEWORK_DATA_BVDEDATAMAP_H
#define VI_FRAMEWORK_DATA_BVDEDATAMAP_H

#include <cstdint>

#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVMTTools.h"
#include "data/BVDTLableMerger.h"
#include "data/BVMDDataset.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDEDataCfg;

// Tiles one view keeps, and substitutes one GetIDTab answers.
constexpr int kBVDEMapMaxTiles = 500;
constexpr int kBVDEMapMaxSubstitutes = 20;

class CBVDEDataMap {
public:
    CBVDEDataMap();
    ~CBVDEDataMap();
    CBVDEDataMap(const CBVDEDataMap&) = delete;
    CBVDEDataMap& operator=(const CBVDEDataMap&) = delete;

    // 0 when one of the first three strings is empty, cfg or buffer is null
    // or a size is negative; else releases and answers the dataset's Init.
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
             const CVString& importRoot, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int offlineCacheSize, int cacheSize,
             int memCount, int fileCount, int fileBytes);
    void Release();

    // The tiles meeting the view quadrangle, nearest the bound's centre
    // first, at most 500 (remembered for the same level and bound); with
    // request, the missing ones are asked for. 1 when ids (which must be
    // empty) was filled.
    int GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request);
    // Present tiles 1 to 3 tiers coarser standing in for wanted, coarsest
    // tier first, at most 20; 1 when there is one (or wanted is empty).
    int GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& wanted, CVArray<CBVDBID>& substitutes);
    // GetIDSet without downloads, then GetIDTab; 0 when substitutes is not
    // empty on entry.
    int GetIDThumb(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& substitutes);
    // One entity per tile found (empty or with layers): copies of its
    // background layers (types 4, 7, 8, 9, 12, 14), or for GetRoads an empty
    // type-9 layer and its road layers (4, 12), simplified for the id's
    // level. 1 with out set when at least one entity was made.
    int GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& out);
    int GetRoads(CBVDBID* ids, int count, CBVDBEntiySet*& out);
    // Labels of the tiles in the unit cache: road names merged across the
    // tiles and the point labels in one entity, by descending rank; 1.
    int GetLable(CBVDBID* ids, int count, CBVDBEntiySet*& out);
    int GetLBPoi(CBVDBID* ids, int count, CBVDBEntiySet*& out);
    int GetLBArc(CBVDBID* ids, int count, CBVDBEntiySet*& out);

    int OnCommand(int32_t action, void* in, void** out) { return m_dataset.OnCommand(action, in, out); }
    int MsgProc(unsigned int, unsigned long, unsigned long) { return -1; }

    CBVMDDataset& Dataset() { return m_dataset; }
    // Closes and reopens the temporary store of whole tiles while the
    // application lets go of its files; under the store's lock, as downloads
    // write it from the HTTP thread. 0 without a store.
    int CloseTempStore() {
        return BVMTCloseStorageLocked(m_dataset.Store(EBVDB_DESCRIBE_UNIT).StoreMutex(),
                                      m_dataset.Store(EBVDB_DESCRIBE_UNIT).Storage());
    }
    int ReopenTempStore() {
        return BVMTReopenStorageLocked(m_dataset.Store(EBVDB_DESCRIBE_UNIT).StoreMutex(),
                                       m_dataset.Store(EBVDB_DESCRIBE_UNIT).Storage());
    }

private:
    int GetGeometry(CBVDBID* ids, int count, bool roads, CBVDBEntiySet*& out);
    // Releases the answer set, both entities and the merger.
    void ResetAnswer();
    // The point-label and road-label halves of GetLable for one id.
    void AddPointLabels(CBVDBID& id, bool emptyCounts);
    void AddRoadLabels(CBVDBID& id);
    void FinishRoadLabels(CBVDBID& last);
    void FinishPointLabels();

    CBVDEDataCfg* m_pCfg;
    // The last id query.
    uint16_t m_nLevel;
    CVRect m_bound;
    CVArray<CBVDBID> m_arrLast;
    // The answer of every geometry and label query.
    CBVDBEntiySet m_set;
    CBVDBEntiy m_entity;     // point labels
    CBVDBEntiy m_arcEntity;  // merged road labels
    CBVDTLableMerger m_merger;
    CBVDBBuffer* m_pBuffer;
    CBVMDDataset m_dataset;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATAMAP_H
