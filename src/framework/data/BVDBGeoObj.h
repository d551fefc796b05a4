// The root of the map data object model and its point-shaped kinds. Every
// tile is parsed into layers of object sets whose members are geo objects;
// data caches own any of them through CBVDBBase. CBVDBGeoObj carries the
// object type and the level mask (first byte of every binary object record)
// and the two per-kind operations: Read of a binary record and Rare, the
// per-level simplification. Point labels (names of places and points of
// interest) are read here; the kinds with geometry are in BVDBGeoBArc.h and
// the neighbouring headers. Objects are used by one thread at a time.
#ifndef VI_FRAMEWORK_DATA_BVDBGEOOBJ_H
#define VI_FRAMEWORK_DATA_BVDBGEOOBJ_H

#include <cstdint>

namespace _tamsu_framework {

class CBVDBBuffer;

// Kinds of geo objects; object sets and layers use the same numbers.
enum EBVDBGeoObjType {
    BVDB_GEOOBJ_NONE = -1,
    BVDB_GEOOBJ_POINT = 2,
    BVDB_GEOOBJ_POINTLABLE = 3,
    BVDB_GEOOBJ_BARC = 4,
    BVDB_GEOOBJ_BARCLABLE = 5,
    BVDB_GEOOBJ_MARCLABLE = 6,
    BVDB_GEOOBJ_BREGION2D = 7,
    BVDB_GEOOBJ_BREGION3D = 8,
    BVDB_GEOOBJ_IMAGE = 9,
    BVDB_GEOOBJ_EVENTLABLE = 10,
    BVDB_GEOOBJ_DESCRIPTION = 11,
    BVDB_GEOOBJ_BARC3D = 12,
    BVDB_GEOOBJ_BARC3DLABLE = 13,
    BVDB_GEOOBJ_STREETVECTOR = 14,
};
using EBVDBGeoLayerType = EBVDBGeoObjType;

// Root of everything the data caches keep; deleted through this type.
class CBVDBBase {
public:
    CBVDBBase() = default;
    virtual ~CBVDBBase();
    CBVDBBase(const CBVDBBase&) = default;
    CBVDBBase& operator=(const CBVDBBase&) = default;
};

class CBVDBGeoObj : public CBVDBBase {
public:
    CBVDBGeoObj() = default;
    ~CBVDBGeoObj() override;
    CBVDBGeoObj(const CBVDBGeoObj&) = default;
    CBVDBGeoObj& operator=(const CBVDBGeoObj&) = default;

    // Reads one binary record of len bytes written for record version
    // version; answers the bytes consumed, 0 on failure (the object is then
    // released). The base reads nothing and answers 0.
    virtual unsigned long Read(const char* data, unsigned long len, unsigned long version);
    // Simplifies the object's geometry for a squared tolerance in its own
    // units; the base does nothing and answers 0.
    virtual int Rare(int tolerance, CBVDBBuffer* buffer);

    int SetObjType(EBVDBGeoObjType type) {
        m_nObjType = static_cast<int16_t>(type);
        return 1;
    }
    EBVDBGeoObjType GetObjType() const { return static_cast<EBVDBGeoObjType>(m_nObjType); }

    int16_t m_nObjType = -1;     // EBVDBGeoObjType
    uint8_t m_cLevelMask = 255;  // bit k: shown 7 - k levels above the tier's lowest level
    uint8_t m_cSpare = 0;        // copied, not otherwise used
};

// A plain point in map units (type 2).
class CBVDBGeoMPoint : public CBVDBGeoObj {
public:
    CBVDBGeoMPoint();
    // The 9-byte record: level mask, x, y. Answers 9, or 0 for null data or
    // fewer than 9 bytes.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    void Init();
    void Release();

    int32_t m_x = 0;
    int32_t m_y = 0;
};

// Units of the fixed name fields of labels: 22 characters and a 0.
constexpr int kBVDBNameUnits = 23;

// A point label (type 3): a place or point-of-interest name with rank and
// text direction. Records of version 1000 carry one direction nibble per
// screen kind; version 2000 carries five directions (one per zoom step) per
// screen kind, picked by CalDir. The screen kind is the phone
// configuration's (CBVDCPhone::GetScreenType) when the record is read.
class CBVDBGeoMPointLable : public CBVDBGeoMPoint {
public:
    CBVDBGeoMPointLable();
    // Reads a label record of version 1000 (at least 20 bytes) or 2000 (at
    // least 23); answers len (the text takes the rest), or 0 with the label
    // released.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    void Init();
    void Release();
    [[nodiscard]] bool CopyFrom(const CBVDBGeoMPointLable& o) {
        *this = o;
        return true;
    }

    int GetUID(unsigned long& high, unsigned long& low) const {
        high = m_nUidHigh;
        low = m_nUidLow;
        return 1;
    }
    // Sets the direction of zoom step 0 to 4 from the direction code (a step
    // above 4 gives 0; a code of 0 keeps the direction); answers 1, or 0 for
    // a version other than 2000.
    int CalDir(uint16_t step);

    uint32_t m_nStyle = 0;  // style id, from the object set
    uint32_t m_nUidHigh = 0;
    uint32_t m_nUidLow = 0;
    uint16_t m_nRank = 0;        // sets sort by descending rank
    uint8_t m_cDirection = 255;  // 0 to 7; 255: not shown on this screen kind
    uint16_t m_nDirCode = 0;     // version 2000: five 3-bit directions
    uint16_t m_nVersion = 1000;
    uint16_t m_szText[kBVDBNameUnits] = {};  // UTF-16, terminated
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBGEOOBJ_H
