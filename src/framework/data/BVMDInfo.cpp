// Offline city file records: header, index layers, layer heads and tiers.
#include "data/BVMDInfo.h"

#include <cstdint>
#include <cstring>

#include "data/BVDBByteReader.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// The input must not reach past the end of the address space.
bool Wraps(const char* src, unsigned long len) {
    // Unsigned addition wraps past the top of the address space, so a sum that comes out below src
    // means the len bytes cannot all lie in memory; for example, src at the last 4 bytes of the
    // space with len 8 wraps to a small value.
    return reinterpret_cast<uintptr_t>(src) + len < reinterpret_cast<uintptr_t>(src);
}

// Owned copy of len bytes; null for 0 bytes or when memory runs out.
char* CopyBlock(const char* src, unsigned long len) {
    // A null answer for a nonzero len means the allocation failed, and the CopyFrom callers then
    // report failure.
    if (src == nullptr || len == 0) return nullptr;
    char* p = static_cast<char*>(CVMem::Allocate(len, __FILE__, __LINE__));
    if (p != nullptr) std::memcpy(p, src, len);
    return p;
}

// index counts 4-byte entries, and length / 4 drops a trailing partial entry: a length of 10
// allows indices 0 and 1, and index 2 answers null.
const int32_t* EntryAt(const char* data, unsigned long length, unsigned long index) {
    if (data == nullptr || index >= length / 4) return nullptr;
    return reinterpret_cast<const int32_t*>(data + index * 4);
}

}  // namespace

// ---- index layer ----

CBVMDIdxLayer::CBVMDIdxLayer() : CBVMDIdxObj(EBVMD_IDXOBJ_LAYER) { Init(); }

void CBVMDIdxLayer::Init() {
    m_nOffset = 0;
    m_nDataLevel = 0;
    m_nLevelCount = 0;
    m_nFirstLevel = 0;
}

// The record is laid out as the head offset at bytes 0-3, the data level at 4-5 and the level
// count at 6-7. m_nFirstLevel is not stored and is filled in afterwards by CBVMDInfo::Read. After
// a count of 0, the fields stay zeroed by Init.
unsigned long CBVMDIdxLayer::Read(const char* src, unsigned long len) {
    if (src == nullptr || len < kBVMDIdxLayerLength || Wraps(src, len)) return 0;
    Init();
    const uint16_t count = BVReadU16(src + 6);
    if (count == 0) return 0;
    m_nOffset = BVReadI32(src);
    m_nDataLevel = static_cast<uint16_t>(BVReadI16(src + 4));
    m_nLevelCount = count;
    return kBVMDIdxLayerLength;
}

// ---- header ----

CBVMDInfo::CBVMDInfo() : CBVMDIdxObj(EBVMD_IDXOBJ_NONE), m_nLayerCount(0), m_ppLayers(nullptr) { Release(); }

CBVMDInfo::~CBVMDInfo() { Release(); }

// The members are nulled before Release so that it frees nothing uninitialised; the deep copy is
// then done by operator=.
CBVMDInfo::CBVMDInfo(const CBVMDInfo& o) : CBVMDIdxObj(o), m_nLayerCount(0), m_ppLayers(nullptr) {
    Release();
    *this = o;
}

CBVMDInfo& CBVMDInfo::operator=(const CBVMDInfo& o) {
    if (this == &o) return *this;
    Release();
    std::memcpy(m_szCheckCode, o.m_szCheckCode, sizeof m_szCheckCode);
    m_nCityId = o.m_nCityId;
    m_nVersion = o.m_nVersion;
    m_nDataVersion = o.m_nDataVersion;
    std::memcpy(m_nExtra, o.m_nExtra, sizeof m_nExtra);
    std::memcpy(m_szMagic, o.m_szMagic, sizeof m_szMagic);
    std::memcpy(m_cityBound, o.m_cityBound, sizeof m_cityBound);
    std::memcpy(m_gridBound, o.m_gridBound, sizeof m_gridBound);
    m_nMinLevel = o.m_nMinLevel;
    m_nMaxLevel = o.m_nMaxLevel;
    // When the source has no layers, the scalar fields are copied and m_ppLayers stays null.
    if (o.m_nLayerCount == 0) return *this;
    m_ppLayers = static_cast<CBVMDIdxLayer**>(
        CVMem::Allocate(sizeof(CBVMDIdxLayer*) * static_cast<unsigned long>(o.m_nLayerCount), __FILE__, __LINE__));
    if (m_ppLayers == nullptr) {
        Release();
        return *this;
    }
    // m_nLayerCount grows only after a layer is stored, so a Release after a failed VNew frees
    // exactly the layers built so far. That Release also clears the scalars already copied.
    for (int i = 0; i < o.m_nLayerCount; ++i) {
        CBVMDIdxLayer* layer = VNew<CBVMDIdxLayer>(1, __FILE__, __LINE__);
        if (layer == nullptr) {
            Release();
            return *this;
        }
        *layer = *o.m_ppLayers[i];
        m_ppLayers[m_nLayerCount++] = layer;
    }
    return *this;
}

// The loop trusts m_nLayerCount to match the filled slots of m_ppLayers, which Read and operator=
// keep by counting up as they store.
void CBVMDInfo::Release() {
    for (int i = 0; i < m_nLayerCount; ++i) VDelete(m_ppLayers[i]);
    if (m_ppLayers != nullptr) CVMem::Deallocate(m_ppLayers);
    m_ppLayers = nullptr;
    m_nLayerCount = 0;
    std::memset(m_szCheckCode, 0, sizeof m_szCheckCode);
    std::memset(m_szMagic, 0, sizeof m_szMagic);
    std::memset(m_nExtra, 0, sizeof m_nExtra);
    std::memset(m_cityBound, 0, sizeof m_cityBound);
    std::memset(m_gridBound, 0, sizeof m_gridBound);
    m_nCityId = 0;
    m_nVersion = 0;
    m_nDataVersion = 0;
    m_nMinLevel = 0;
    m_nMaxLevel = 0;
}

// The version at byte 56 fixes where the body starts: at 64 for version 1000, or at 76 for version
// 2000, which adds three ints at 64-75. The check code takes bytes 0-31, the city id byte 52 and
// the data version byte 60. Relative to that start, the magic takes 0-31, the bounds 32 and 48,
// the levels 64 and 66, the layer count 68, and the layer records begin at 72.
unsigned long CBVMDInfo::Read(const char* src, unsigned long len) {
    if (src == nullptr || len < kBVMDInfoLength || Wraps(src, len)) return 0;
    Release();
    const int32_t version = BVReadI32(src + 56);
    unsigned long b;
    if (version == 1000) {
        b = 64;
    } else if (version == 2000) {
        b = 76;
        for (int i = 0; i < 3; ++i) m_nExtra[i] = BVReadI32(src + 64 + 4 * i);
    } else {
        return 0;
    }
    // Only 32 bytes are copied into the 33-byte field; byte 32 stays zero from Release, which ends
    // the string. The same holds for m_szMagic.
    std::memcpy(m_szCheckCode, src, 32);
    m_nCityId = BVReadI32(src + 52);
    m_nVersion = version;
    m_nDataVersion = BVReadI32(src + 60);
    std::memcpy(m_szMagic, src + b, 32);
    for (int i = 0; i < 4; ++i) {
        m_cityBound[i] = BVReadI32(src + b + 32 + 4 * i);
        m_gridBound[i] = BVReadI32(src + b + 48 + 4 * i);
    }
    m_nMinLevel = BVReadU16(src + b + 64);
    m_nMaxLevel = BVReadU16(src + b + 66);
    const int32_t count = BVReadI32(src + b + 68);
    // The layer records must end within the 256 bytes; a larger count would
    // read past the header (15 records in version 1000, 13 in 2000).
    const int32_t fit = static_cast<int32_t>((kBVMDInfoLength - b - 72) / kBVMDIdxLayerLength);
    // The grid must have positive width and height, and the level range must not be inverted. The
    // count may not exceed m_nMaxLevel or the records that fit. The magic must match "TAMSU"
    // within the zero-ended field.
    if (m_gridBound[0] >= m_gridBound[2] || m_gridBound[1] >= m_gridBound[3] || m_nMinLevel > m_nMaxLevel ||
        count < 0 || static_cast<uint32_t>(count) > m_nMaxLevel || count > fit ||
        std::strcmp(m_szMagic, "TAMSU") != 0) {
        Release();
        return 0;
    }
    // With a count of 0, m_ppLayers stays null and GetLayer answers 0 for every level.
    if (count > 0) {
        m_ppLayers = static_cast<CBVMDIdxLayer**>(
            CVMem::Allocate(sizeof(CBVMDIdxLayer*) * static_cast<unsigned long>(count), __FILE__, __LINE__));
        if (m_ppLayers == nullptr) {
            Release();
            return 0;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        CBVMDIdxLayer* layer = VNew<CBVMDIdxLayer>(1, __FILE__, __LINE__);
        if (layer == nullptr ||
            layer->Read(src + b + 72 + kBVMDIdxLayerLength * static_cast<unsigned long>(i), kBVMDIdxLayerLength) == 0) {
            VDelete(layer);
            Release();
            return 0;
        }
        m_ppLayers[m_nLayerCount++] = layer;
    }
    // Bands from the last record backwards, starting at the lowest level.
    uint32_t first = m_nMinLevel;
    for (int32_t i = count - 1; i >= 0; --i) {
        m_ppLayers[i]->m_nFirstLevel = static_cast<uint16_t>(first);
        // For example, with a min level of 3, record 1 serving 4 levels and record 0 serving 5,
        // record 1 gets levels 3-6 and record 0 gets levels 7-11.
        first += m_ppLayers[i]->m_nLevelCount;
    }
    return kBVMDInfoLength;
}

// The clamped level is matched against each band from the last record down. In the example above,
// level 8 gives layerIndex 0 with firstLevel 7, and level 1 is clamped to 3 and gives layer 1. A
// max level beyond the last band answers 0 after clamping.
int CBVMDInfo::GetLayer(uint16_t level, uint16_t& layerIndex, uint16_t& firstLevel, uint16_t& dataLevel) const {
    if (level < m_nMinLevel) level = m_nMinLevel;
    if (level > m_nMaxLevel) level = m_nMaxLevel;
    for (int i = m_nLayerCount - 1; i >= 0; --i) {
        const CBVMDIdxLayer* layer = m_ppLayers[i];
        if (layer == nullptr) return 0;
        const uint32_t first = layer->m_nFirstLevel;
        if (level >= first && level < first + layer->m_nLevelCount) {
            layerIndex = static_cast<uint16_t>(i);
            firstLevel = layer->m_nFirstLevel;
            dataLevel = layer->m_nDataLevel;
            return 1;
        }
    }
    return 0;
}

// ---- layer head and table ----

CBVMDLayer::CBVMDLayer() : CBVMDIdxObj(EBVMD_IDXOBJ_LAYER), m_pData(nullptr) { Release(); }

CBVMDLayer::~CBVMDLayer() { Release(); }

// m_pData is nulled first so that Release frees nothing uninitialised; a failed copy leaves the
// layer empty.
CBVMDLayer::CBVMDLayer(const CBVMDLayer& o) : CBVMDIdxObj(o), m_pData(nullptr) {
    Release();
    if (!CopyFrom(o)) Release();
}

CBVMDLayer& CBVMDLayer::operator=(const CBVMDLayer& o) {
    if (this != &o && !CopyFrom(o)) Release();
    return *this;
}

// m_nDataLength is set only after the table copy succeeds, so a failed copy leaves the length at 0
// from Release with no table.
bool CBVMDLayer::CopyFrom(const CBVMDLayer& o) {
    Release();
    std::memcpy(m_dims, o.m_dims, sizeof m_dims);
    m_nOffsetValue = o.m_nOffsetValue;
    m_nEntries = o.m_nEntries;
    m_nTableOffset = o.m_nTableOffset;
    m_nSpare = o.m_nSpare;
    if (o.m_pData == nullptr) return true;
    m_pData = CopyBlock(o.m_pData, o.m_nDataLength);
    if (m_pData == nullptr) return false;
    m_nDataLength = o.m_nDataLength;
    return true;
}

void CBVMDLayer::Release() {
    if (m_pData != nullptr) CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    std::memset(m_dims, 0, sizeof m_dims);
    m_nOffsetValue = 0;
    m_nEntries = 0;
    m_nTableOffset = 0;
    m_nDataLength = 0;
    m_nSpare = 0;
}

// The head is laid out as the eight dimension bytes at 0, the carried offset value at 8, the entry
// count at 12 and the table offset at 16. The rest of the 64 bytes is not read.
unsigned long CBVMDLayer::ReadHead(const char* src, unsigned long len) {
    if (src == nullptr || len < kBVMDLayerHeadLength || Wraps(src, len)) return 0;
    Release();
    std::memcpy(m_dims, src, sizeof m_dims);
    m_nOffsetValue = BVReadI32(src + 8);
    m_nEntries = BVReadI32(src + 12);
    m_nTableOffset = BVReadI32(src + 16);
    // The table's length is a 16-bit count of bytes in the file format.
    m_nDataLength = static_cast<uint16_t>(static_cast<uint32_t>(m_nEntries) * 4u);
    if (m_nDataLength != 0) {
        m_pData = static_cast<char*>(CVMem::Allocate(m_nDataLength, __FILE__, __LINE__));
        if (m_pData == nullptr) {
            Release();
            return 0;
        }
        // The 0xFF fill makes every entry read as -1 until ReadData copies the file's table over
        // it.
        std::memset(m_pData, 0xFF, m_nDataLength);
    }
    if (m_nOffsetValue == 0) m_nOffsetValue = -1;
    return kBVMDLayerHeadLength;
}

// ReadHead must come first, since it sizes and allocates the table. Exactly m_nDataLength bytes
// are taken, and any extra len is ignored.
unsigned long CBVMDLayer::ReadData(const char* src, unsigned long len) {
    if (src == nullptr || m_pData == nullptr || len < m_nDataLength || Wraps(src, len)) return 0;
    std::memcpy(m_pData, src, m_nDataLength);
    return m_nDataLength;
}

const int32_t* CBVMDLayer::GetAt(unsigned long index) const { return EntryAt(m_pData, m_nDataLength, index); }

// ---- lower tiers ----

CBVMDIdxArray::CBVMDIdxArray(EBVMDIdxObjType type)
    : CBVMDIdxObj(type), m_nFileOffset(-1), m_nLength(0), m_nSpare(0), m_pData(nullptr) {}

CBVMDIdxArray::~CBVMDIdxArray() { Release(); }

CBVMDIdxArray::CBVMDIdxArray(const CBVMDIdxArray& o)
    : CBVMDIdxObj(o), m_nFileOffset(-1), m_nLength(0), m_nSpare(0), m_pData(nullptr) {
    if (!CopyFrom(o)) Release();
}

CBVMDIdxArray& CBVMDIdxArray::operator=(const CBVMDIdxArray& o) {
    if (this != &o && !CopyFrom(o)) Release();
    return *this;
}

bool CBVMDIdxArray::CopyFrom(const CBVMDIdxArray& o) {
    Release();
    m_nFileOffset = o.m_nFileOffset;
    if (o.m_pData == nullptr) return true;
    m_pData = CopyBlock(o.m_pData, o.m_nLength);
    if (m_pData == nullptr) return false;
    m_nLength = o.m_nLength;
    return true;
}

// For example, 4 columns, 4 rows and an entrySize of 4 give 64 bytes. The 0xFF fill makes each
// entry -1 until Read. A product that comes to 0 in its low 16 bits answers 0.
int CBVMDIdxArray::Init(uint8_t columns, uint8_t rows, int entrySize) {
    Release();
    if (entrySize <= 0) return 0;
    const uint16_t length = static_cast<uint16_t>(static_cast<uint32_t>(columns) * rows * entrySize);
    if (length == 0) return 0;
    m_pData = static_cast<char*>(CVMem::Allocate(length, __FILE__, __LINE__));
    if (m_pData == nullptr) return 0;
    std::memset(m_pData, 0xFF, length);
    m_nLength = length;
    return 1;
}

// m_nFileOffset is left as it is; only the bytes and the lengths are cleared.
void CBVMDIdxArray::Release() {
    if (m_pData != nullptr) CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nLength = 0;
    m_nSpare = 0;
}

// Init must size the array first. Exactly m_nLength bytes are copied, whatever len is beyond that.
unsigned long CBVMDIdxArray::Read(const char* src, unsigned long len) {
    if (src == nullptr || m_pData == nullptr || len < m_nLength || Wraps(src, len)) return 0;
    std::memcpy(m_pData, src, m_nLength);
    return m_nLength;
}

const int32_t* CBVMDIdxArray::GetAt(unsigned long index) const { return EntryAt(m_pData, m_nLength, index); }

// This changes only the cached bytes; the frame writes the file itself. memcpy is used so that the
// buffer needs no int32 alignment.
int CBVMDIdxArray::SetAt(unsigned long index, int32_t value) {
    if (m_pData == nullptr || index >= m_nLength / 4u) return 0;
    std::memcpy(m_pData + index * 4, &value, sizeof value);
    return 1;
}

}  // namespace _tamsu_framework
