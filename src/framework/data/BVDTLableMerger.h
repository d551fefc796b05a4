// Joins the road-name labels of neighbouring tiles. Each tile's road labels
// carry a name and the pieces of that road inside the tile; the vector map
// data part adds the labels of every visible tile and the merger links pieces
// of the same name and style that meet end to start, then builds one merged
// label (type 6, in map units) per chain, simplified for the shown level.
// The merged labels belong to the merger and live until its next Release;
// one merger serves one data part on its query thread.
#ifndef VI_FRAMEWORK_DATA_BVDTLABLEMERGER_H
#define VI_FRAMEWORK_DATA_BVDTLABLEMERGER_H

#include <cstdint>

#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBEntiy;
class CBVDBGeoLayer;

// One line piece of a road label, with its ends in map units.
class CBVDTLableRecord {
public:
    // Computes the ends once a tile id and a piece of type 4 or 12 with at
    // least 2 points are set; answers the computed flag.
    int Intance();
    const _tamsu_vi::_VPoint* GetStart();
    const _tamsu_vi::_VPoint* GetEnd();
    void Clear();

    _tamsu_vi::_VPoint m_start;
    _tamsu_vi::_VPoint m_end;
    int32_t m_bComputed = 0;
    uint32_t m_nStyle = 0;
    const uint16_t* m_pName = nullptr;  // the label's name field (23 units, not owned)
    CBVDBID* m_pId = nullptr;           // the tile id (not owned)
    CBVDBGeoObj* m_pPiece = nullptr;    // the line piece (not owned)
    CBVDTLableRecord* m_pPrev = nullptr;
    CBVDTLableRecord* m_pNext = nullptr;
};

// The pieces of one style, linked into chains as they are added.
class CBVDTLableTable {
public:
    CBVDTLableTable() = default;
    CBVDTLableTable(const CBVDTLableTable& o);
    CBVDTLableTable& operator=(const CBVDTLableTable& o);

    void Init() { Release(); }
    void Release();
    // Links record with the pieces of the same name whose ends it meets and
    // appends it; 0 for null or no memory (nothing linked then).
    int Add(CBVDTLableRecord* record);
    // One merged label per chain head, added as copies to layer under type 6
    // and this table's style; answers 1.
    int GetMArcLable(CBVDBGeoLayer* layer, CBVDBBuffer& buffer);

    uint32_t m_nKey = 0;  // style id
    _tamsu_vi::CVArray<CBVDTLableRecord*> m_arrRecords;
};

class CBVDTLableMerger {
public:
    // Records of the pool: the most pieces one query merges.
    static constexpr int kRecordCount = 800;
    // Most records following a chain head in one merged label.
    static constexpr int kChainSteps = 257;

    CBVDTLableMerger();
    ~CBVDTLableMerger();
    // A copy starts empty; assignment changes nothing.
    CBVDTLableMerger(const CBVDTLableMerger&);
    CBVDTLableMerger& operator=(const CBVDTLableMerger&) { return *this; }

    void Init() { Release(); }
    // Empties the tables and the pool and frees the merged labels.
    void Release();

    // Adds the pieces of the road labels of a type-5 (or type-13) layer of
    // tile id that are shown at the id's request level; pieces with fewer
    // than 2 points are left out. Answers 1 when the merger holds a table
    // afterwards (also when the pool ran out), 0 otherwise, for null or when
    // memory ran out (some pieces may then be listed).
    int AddBArcLable(CBVDBID* id, CBVDBGeoLayer* layer, CBVDBBuffer& buffer);
    int AddBArc3DLable(CBVDBID* id, CBVDBGeoLayer* layer, CBVDBBuffer& buffer);
    // Builds the merged labels, adds a type-6 layer to entity and lists them
    // there; answers 1 when at least one label was made, 0 when none was or
    // memory ran out (the layer then lists only whole labels).
    int GetMArcLable(CBVDBEntiy* entity, CBVDBBuffer& buffer);

    int GetRecordCount() const { return m_nUsed; }

private:
    int AddLabels(CBVDBID* id, CBVDBGeoLayer* layer);
    void FreeLabels();

    _tamsu_vi::CVArray<CBVDTLableTable> m_arrTables;
    CBVDTLableRecord m_records[kRecordCount];
    int32_t m_nUsed;
    CBVDBGeoMArcLable* m_pLabels;  // owned block made by the last GetMArcLable
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDTLABLEMERGER_H
