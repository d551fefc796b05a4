// Description records of indoor buildings (sets of type 11: name, building
// key, bound and floor counts, followed by the floor data the indoor part
// reads) and the street-view vector that the street-view part fills.
#ifndef VI_FRAMEWORK_DATA_BVDBGEODESCRIPTION_H
#define VI_FRAMEWORK_DATA_BVDBGEODESCRIPTION_H

#include <cstdint>

#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

class CBVDBGeoDescription : public CBVDBGeoObj {
public:
    CBVDBGeoDescription();
    // A name length byte n, n name bytes (46 kept), building key x and y,
    // bound left, bottom, right, top (int32 each) and the floors below and
    // above ground (int16 each): at least n + 29 bytes. Answers len; the
    // bytes after the head belong to the object unread.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    // Writes nothing; answers 0.
    int Write(char* data, unsigned long len);
    void Init();
    void Release();
    [[nodiscard]] bool CopyFrom(const CBVDBGeoDescription& o) {
        *this = o;
        return true;
    }

    CBVDBID m_id;  // not filled by Read
    int32_t m_nValue1 = 0;
    int32_t m_nValue2 = 0;
    uint8_t m_szName[46] = {};
    int32_t m_nKeyX = 0;
    int32_t m_nKeyY = 0;
    _tamsu_vi::CVRect m_bound;
    int16_t m_nFloorsBelow = 0;
    int16_t m_nFloorsAbove = 0;
    uint32_t m_nStyle = 0;  // from the object set
    int32_t m_lHeadLength = 0;
};

class CBVDBStreetVector : public CBVDBGeoObj {
public:
    CBVDBStreetVector();
    // Street-view vectors are not read from tiles; answers -1.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    void Init();
    void Release();
    [[nodiscard]] bool CopyFrom(const CBVDBStreetVector& o);

    int32_t m_nValue = 0;
    uint16_t m_szName[kBVDBNameUnits] = {};
    int32_t m_nValues[3] = {};
    CBVDBGeoBArc m_arc;
    float m_fValue = -1.0f;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBGEODESCRIPTION_H
