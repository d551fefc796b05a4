/*
 * Gives the base geo object its default Read and Rare, both answering 0, and reads point and point
 * label records. A point record holds the level mask at byte 0 and x and y at bytes 1 and 5. A
 * label record adds the UID low and high at bytes 9 and 13 and the rank at 17. Then comes a
 * direction field whose place and width depend on the record version and the phone's screen type,
 * and the UTF-16 text runs to the record's end. CalDir later picks one of the five version 2000
 * directions for a zoom step.
 */
#include "data/BVDBGeoObj.h"

#include <cstring>

#include "data/BVDBByteReader.h"
#include "data/BVDCPhone.h"

namespace _tamsu_framework {

CBVDBBase::~CBVDBBase() = default;
CBVDBGeoObj::~CBVDBGeoObj() = default;

unsigned long CBVDBGeoObj::Read(const char*, unsigned long, unsigned long) { return 0; }

int CBVDBGeoObj::Rare(int, CBVDBBuffer*) { return 0; }

CBVDBGeoMPoint::CBVDBGeoMPoint() { SetObjType(BVDB_GEOOBJ_POINT); }

void CBVDBGeoMPoint::Init() { Release(); }

void CBVDBGeoMPoint::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_x = 0;
    m_y = 0;
}

// A null or short record leaves the fields as they were and answers 0.
unsigned long CBVDBGeoMPoint::Read(const char* data, unsigned long len, unsigned long) {
    if (data == nullptr || len < 9) return 0;
    m_cLevelMask = static_cast<uint8_t>(data[0]);
    m_x = BVReadI32(data + 1);
    m_y = BVReadI32(data + 5);
    return 9;
}

CBVDBGeoMPointLable::CBVDBGeoMPointLable() { SetObjType(BVDB_GEOOBJ_POINTLABLE); }

void CBVDBGeoMPointLable::Init() { Release(); }

void CBVDBGeoMPointLable::Release() {
    CBVDBGeoMPoint::Release();
    m_nStyle = 0;
    m_nUidHigh = 0;
    m_nUidLow = 0;
    m_nRank = 0;
    m_cDirection = 255;
    m_nDirCode = 0;
    m_nVersion = 1000;
    std::memset(m_szText, 0, sizeof m_szText);
}

unsigned long CBVDBGeoMPointLable::Read(const char* data, unsigned long len, unsigned long version) {
    if (data == nullptr || len == 0) return 0;
    // Cleared first so that no field of an earlier label survives and the unfilled text units stay
    // 0.
    Release();
    if (len < 9 || CBVDBGeoMPoint::Read(data, len, version) != 9) {
        Release();
        return 0;
    }
    unsigned long textAt = 0;
    const bool screen1 = CBVDCPhone::GetScreenType() == 1;
    if (version == 1000) {
        if (len < 20) {
            Release();
            return 0;
        }
        // Byte 19 holds one nibble per screen kind, the low one for screen type 1. Bit 3 marks the
        // label as shown and bits 0-2 give its direction, so 0x0B gives direction 3. A nibble
        // without bit 3 leaves 255.
        unsigned nibble = static_cast<unsigned char>(data[19]);
        nibble = screen1 ? (nibble & 0x0F) : (nibble >> 4);
        if (nibble & 0x08) m_cDirection = static_cast<uint8_t>(nibble & 0x07);
        textAt = 20;
    } else if (version == 2000) {
        if (len < 23) {
            Release();
            return 0;
        }
        // Each screen kind has its own 16-bit word, at byte 19 for screen type 1 and at 21
        // otherwise. Bit 15 marks it as present and the low 15 bits hold the direction code;
        // without bit 15 the direction stays 255.
        uint16_t word = BVReadU16(data + (screen1 ? 19 : 21));
        if (word & 0x8000) {
            m_nDirCode = static_cast<uint16_t>(word & 0x7FFF);
            m_cDirection = 0;
        }
        textAt = 23;
    } else {
        Release();
        return 0;
    }
    m_nUidLow = BVReadU32(data + 9);
    m_nUidHigh = BVReadU32(data + 13);
    m_nRank = BVReadU16(data + 17);
    m_nVersion = static_cast<uint16_t>(version);
    // The text field keeps 22 characters and always a terminating 0.
    unsigned long remaining = len - textAt;
    unsigned char* text = reinterpret_cast<unsigned char*>(m_szText);
    // 44 bytes are 22 UTF-16 units, and the 23rd unit is zeroed as the terminator. Shorter text
    // relies on Release having zeroed the rest.
    if (remaining > 44) {
        std::memcpy(text, data + textAt, 44);
        text[44] = 0;
        text[45] = 0;
    } else {
        std::memcpy(text, data + textAt, remaining);
    }
    // The text takes whatever remains, so the whole record counts as consumed.
    return len;
}

int CBVDBGeoMPointLable::CalDir(uint16_t step) {
    if (m_nVersion != 2000) return 0;
    if (m_nDirCode == 0) return 1;
    if (step > 4) {
        m_cDirection = 0;
        return 1;
    }
    // Step 0 takes bits 12-14 and step 4 takes bits 0-2. Code 0x1234 gives direction 1 for step 0
    // and 4 for step 4.
    m_cDirection = static_cast<uint8_t>((m_nDirCode >> (3 * (4 - step))) & 0x07);
    return 1;
}

}  // namespace _tamsu_framework
