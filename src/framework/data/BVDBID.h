// The identifier of every unit of map data the engine fetches, stores,
// caches or draws (vector map, traffic, satellite, street-grid, street-view
// and indoor tiles, and the index blocks of offline files), with the short
// text forms that name a unit in request URLs (RID) and as a store key (CID);
// the indoor index record; and the enumeration of the vector map tiles that
// cover a rectangle at a level. Identifiers are plain values copied freely
// between threads; the enumeration keeps no state.
#ifndef VI_FRAMEWORK_DATA_BVDBID_H
#define VI_FRAMEWORK_DATA_BVDBID_H

#include <cstdint>

#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVRect;
using _tamsu_vi::CVString;

class CBVDBID {
public:
    // Every field at its default (see Init).
    CBVDBID();

    // Restore the defaults: levels 0, m_tier and m_level 255, cells, grid
    // position, name and bound zero.
    void Init();
    void Release();

    // Text forms; each writes out and answers 1. Zero-filled forms turn
    // every blank of the formatted text into the digit 0 ("%2d" of 5 reads
    // 05, -5 in a four-digit field reads 00-5).
    int GetMapRID(CVString& out) const;  // 1, m_reqLevel, cells
    int GetMapCID(CVString& out) const;  // 1, m_tier, cells
    int GetIDMRID(CVString& out) const;  // 1, m_dataLevel, cells
    int GetIDMCID(CVString& out) const;  // 1, m_tier, cells
    int GetITSRID(CVString& out) const;  // col_row_minLevel,aux2,aux1
    int GetITSCID(CVString& out) const;  // minLevel_col_row
    int GetDOMRID(CVString& out) const;  // col_row
    int GetDOMCID(CVString& out) const;  // reqLevel_col_row
    int GetSSGRID(CVString& out) const;  // col_row
    int GetSSGCID(CVString& out) const;  // reqLevel_col_row
    int GetSSDRID(CVString& out) const;  // row_col
    int GetSSDCID(CVString& out) const;  // name_dataLevel_row_col
    int GetSSDMID(CVString& out) const;  // name
    int GetVer(CVString& out) const;     // version

    // Full equality of every field but m_level.
    int operator==(const CBVDBID& o) const;
    int operator!=(const CBVDBID& o) const { return *this == o ? 0 : 1; }
    // Equality of what each kind's request text and version carry.
    int IsEMapRID(const CBVDBID& o) const;
    int IsEIDMRID(const CBVDBID& o) const;
    int IsEITSRID(const CBVDBID& o) const;
    int IsEDOMRID(const CBVDBID& o) const;
    int IsESSGRID(const CBVDBID& o) const;
    int IsESSDRID(const CBVDBID& o) const;

    int32_t m_version;       // data version ("%d" of GetVer); traffic: receive time
    int32_t m_aux1;          // traffic: time stamp
    int32_t m_aux2;          // traffic: entry version
    int32_t m_describe;      // data kind: 1 vector, 16 traffic, 256 satellite, 4096 indoor, 0x100000 street grid
    uint8_t m_tierDepth;     // significant tier cells: 4 for a tile, 1 to 3 for offline index blocks
    uint8_t m_tier;          // row of the tier table the id was made from
    uint8_t m_tierMinLevel;  // lowest level of that tier
    uint8_t m_dataLevel;     // level the tile's coordinates are expressed at
    uint8_t m_reqLevel;      // level of the request text
    uint8_t m_level;         // display level asked for (not compared)
    int32_t m_cell[4];       // tier cell indices, coarsest first
    int32_t m_col;           // grid column (traffic, satellite, street grid and view)
    int32_t m_row;           // grid row
    char m_name[64];         // 8-bit name (street view), not necessarily terminated
    CVRect m_bound;          // the unit's rectangle in map units, top above bottom

private:
    // The vector and indoor form: 1, second, the four cells, zero-filled.
    int CellText(CVString& out, int second) const;
};
static_assert(sizeof(CBVDBID) == 128, "identifier record layout");

// Which building and floor an indoor query is about.
class CBVDBIDMIndex {
public:
    CBVDBIDMIndex();
    // Restore the defaults: position 0, floor 1, index level 18, the rest zero.
    void Init();
    void Release();

    // "%8d%8d%5d%2d" of x, y, floor and index level, zero-filled; answers 1.
    int GetIDMIndex(CVString& out) const;
    int operator==(const CBVDBIDMIndex& o) const;
    int IsEIDMIndex(const CBVDBIDMIndex& o) const;

    int32_t m_x;  // building position key
    int32_t m_y;
    int16_t m_floor;     // negative below ground, no floor 0
    int16_t m_idxLevel;  // level of the index
    uint16_t m_aux1;     // compared and copied with the record
    uint16_t m_aux2;
    CBVDBID m_id;
    CVRect m_rect;
};

// One row of the vector map tier table: the level range it serves, the level
// its coordinates are expressed at, and the columns and rows of each of its
// four tiers (tier 1 first).
struct tagBVMDLayer {
    uint16_t minLevel;
    uint16_t maxLevel;
    uint16_t dataLevel;
    int32_t divisions[8];
};

extern const tagBVMDLayer gBVMDLayer[12];
// The vector map world: plus and minus 2^25 map units.
extern const CVRect gBVMDWorld;

// Most identifiers one enumeration hands out.
const int kBVMDMaxIds = 500;

// The vector map tiles covering rect at level, or with a non-zero tierOffset
// those of a coarser tier covering the same area (substitutes). Fills out
// (emptied first) in row order from the bottom-left; answers 1 when at least
// one id was produced, 0 otherwise (also when memory runs out, out empty).
int CBVMDID_Query(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& out, uint16_t tierOffset);

// The worker of CBVMDID_Query, also used with the dimensions of an offline
// index layer: the tiles of the grid that divides world into cols1 x rows1
// cells and each of those into cols2 x rows2 and so on, that cover rect, at
// most kBVMDMaxIds of them. A division below 1 or a cell size of 0 gives
// none. Same answers as CBVMDID_Query.
int CBVMDID_GetID(uint16_t level, const CVRect* rect, uint16_t tier, uint16_t tierMinLevel, uint16_t dataLevel,
                  uint16_t reqLevel, const CVRect* world, int cols1, int rows1, int cols2, int rows2, int cols3,
                  int rows3, int cols4, int rows4, CVArray<CBVDBID>& out);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBID_H
