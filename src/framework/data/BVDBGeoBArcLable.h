// Road-name labels. A tile carries, per road name, a label head (types 5 and
// 13) whose piece references point at line records elsewhere in the same
// tile record; Attach reads those pieces once the whole record is there. The
// road-label merger joins pieces of several tiles into one merged label
// (type 6) in map units along the whole road.
#ifndef VI_FRAMEWORK_DATA_BVDBGEOBARCLABLE_H
#define VI_FRAMEWORK_DATA_BVDBGEOBARCLABLE_H

#include <cstdint>

#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

// Shared body of the two label heads; TLine is the line kind of the pieces.
template <class TLine, EBVDBGeoObjType kType>
class CBVDBGeoArcLableT : public CBVDBGeoObj {
public:
    CBVDBGeoArcLableT();
    ~CBVDBGeoArcLableT() override;
    // Deep copies: the lines are copied into a new block.
    CBVDBGeoArcLableT(const CBVDBGeoArcLableT& o);
    CBVDBGeoArcLableT& operator=(const CBVDBGeoArcLableT& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoArcLableT& o);

    // The head: level mask, int16 value, piece count k, the UTF-16 name (46
    // bytes kept) and k references (int32 offset in the tile record, uint16
    // length) at the end. At least 4 + 6k bytes; answers len. The references
    // are kept as a pointer into data until Attach.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    // Reads the pieces named by the pending references from the tile record
    // (each must lie inside it and be read whole); answers tileLength. A
    // label that already has lines answers 0 and changes nothing; any other
    // failure releases the label and answers 0; when it failed for want of
    // memory, *noMemory (if given) is set, so that the caller does not take
    // the label for damaged.
    unsigned long Attach(const char* tileRecord, unsigned long tileLength, bool* noMemory = nullptr);
    // Rare of each line, last first.
    int Rare(int tolerance, CBVDBBuffer* buffer) override;
    void Init();
    void Release();

    int GetSize() const { return m_arrLines.GetSize(); }
    TLine* GetAt(int i) const { return m_arrLines.GetAt(i); }

    uint16_t m_szName[kBVDBNameUnits] = {};
    int16_t m_nValue = 0;
    uint8_t m_cCount = 0;  // k, pieces named by the head
    uint8_t m_cSpare2 = 0;
    int32_t m_lRefLength = 0;
    const char* m_pRefs = nullptr;  // pending references, into the tile record
    _tamsu_vi::CVArray<TLine*> m_arrLines;
    TLine* m_pLines = nullptr;  // owned block of the lines
};

class CBVDBGeoBArcLable : public CBVDBGeoArcLableT<CBVDBGeoBArc, BVDB_GEOOBJ_BARCLABLE> {};
class CBVDBGeoBArc3DLable : public CBVDBGeoArcLableT<CBVDBGeoBArc3D, BVDB_GEOOBJ_BARC3DLABLE> {};

// A road name along a whole road (type 6), in map units, built by joining the
// pieces that the merger appends.
class CBVDBGeoMArcLable : public CBVDBGeoObj {
public:
    CBVDBGeoMArcLable();
    ~CBVDBGeoMArcLable() override;
    CBVDBGeoMArcLable(const CBVDBGeoMArcLable& o);
    CBVDBGeoMArcLable& operator=(const CBVDBGeoMArcLable& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoMArcLable& o);

    void Init();
    void Release();

    // Copies 46 bytes of name; 0 for a null name or len below 46.
    int SetName(const uint16_t* name, int len);
    // Adds a piece (a line of type 4 or 12) and its tile id, neither owned;
    // 0 when either is null or memory runs out.
    int Append(CBVDBID* id, CBVDBGeoObj* piece);
    // Joins the appended pieces into one int32 point array in map units,
    // each later piece starting at the previous one's last point; pieces of
    // another type or without points are skipped, and a label stops at
    // 65,535 points. Empties the piece lists. Answers 1, or 0 when there were
    // no pieces, the lists differ in length or no piece had points.
    int Serial();
    // Douglas-Peucker over the int32 points.
    int Rare(int tolerance, CBVDBBuffer* buffer) override;

    uint16_t GetCount() const { return m_nCount; }
    int32_t GetLength() const { return m_lLength; }
    int32_t* GetData() const { return m_pData; }

    uint16_t m_szName[kBVDBNameUnits] = {};
    uint16_t m_nCount = 0;
    int32_t m_lLength = 0;
    int32_t* m_pData = nullptr;  // owned x, y, z triples
    _tamsu_vi::CVArray<CBVDBGeoObj*> m_arrPieces;
    _tamsu_vi::CVArray<CBVDBID*> m_arrIds;
};

// Map units of a tile point: the tile's left-bottom corner plus the point's
// offsets, read as unsigned 16-bit values and scaled from the tile's data
// level to level 18 (single precision, truncated; kept within int32).
void BVDBTilePointToMap(const CBVDBID& id, const _tamsu_vi::_VPointS3& p, int32_t& x, int32_t& y);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBGEOBARCLABLE_H
