/*
 * Reads the head of an indoor building description, whose fixed fields follow a variable-length
 * name, and records the head length so the floor data after it can be found. Release resets every
 * field, m_id included, though Read never fills m_id. The street-view vector is never read from
 * tiles and copies its embedded line before its other fields.
 */
#include "data/BVDBGeoDescription.h"

#include <cstring>

#include "data/BVDBByteReader.h"

namespace _tamsu_framework {

CBVDBGeoDescription::CBVDBGeoDescription() = default;

void CBVDBGeoDescription::Init() { Release(); }

void CBVDBGeoDescription::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_id.Init();
    m_nValue1 = 0;
    m_nValue2 = 0;
    std::memset(m_szName, 0, sizeof m_szName);
    m_nKeyX = 0;
    m_nKeyY = 0;
    m_bound.SetRectEmpty();
    m_nFloorsBelow = 0;
    m_nFloorsAbove = 0;
    m_nStyle = 0;
    m_lHeadLength = 0;
}

unsigned long CBVDBGeoDescription::Read(const char* data, unsigned long len, unsigned long) {
    Release();
    if (data == nullptr || len < 1) return 0;
    unsigned long n = static_cast<unsigned char>(data[0]);
    // One length byte, n name bytes and 28 fixed bytes: n = 10 needs 39 bytes, the fixed fields
    // start at offset 11 and m_lHeadLength becomes 39.
    if (len < n + 29) return 0;
    std::memcpy(m_szName, data + 1, n < sizeof m_szName ? n : sizeof m_szName);
    const char* p = data + 1 + n;
    m_nKeyX = BVReadI32(p);
    m_nKeyY = BVReadI32(p + 4);
    m_bound.left = BVReadI32(p + 8);
    m_bound.bottom = BVReadI32(p + 12);
    m_bound.right = BVReadI32(p + 16);
    m_bound.top = BVReadI32(p + 20);
    m_nFloorsBelow = BVReadI16(p + 24);
    m_nFloorsAbove = BVReadI16(p + 26);
    m_lHeadLength = static_cast<int32_t>(n + 29);
    // Answering len claims the floor data after the head as part of this object.
    return len;
}

int CBVDBGeoDescription::Write(char*, unsigned long) { return 0; }

CBVDBStreetVector::CBVDBStreetVector() { SetObjType(BVDB_GEOOBJ_STREETVECTOR); }

unsigned long CBVDBStreetVector::Read(const char*, unsigned long, unsigned long) {
    // -1 converted to unsigned long is its largest value.
    return static_cast<unsigned long>(-1);
}

bool CBVDBStreetVector::CopyFrom(const CBVDBStreetVector& o) {
    if (this == &o) return true;
    // The line is copied first, so a failed allocation releases the vector instead of half copying
    // it.
    if (!m_arc.CopyFrom(o.m_arc)) {
        Release();
        return false;
    }
    CBVDBGeoObj::operator=(o);
    m_nValue = o.m_nValue;
    std::memcpy(m_szName, o.m_szName, sizeof m_szName);
    std::memcpy(m_nValues, o.m_nValues, sizeof m_nValues);
    m_fValue = o.m_fValue;
    return true;
}

void CBVDBStreetVector::Init() { Release(); }

void CBVDBStreetVector::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_nValue = 0;
    std::memset(m_szName, 0, sizeof m_szName);
    std::memset(m_nValues, 0, sizeof m_nValues);
    m_arc.Release();
    m_fValue = -1.0f;
}

}  // namespace _tamsu_framework
