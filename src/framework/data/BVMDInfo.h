// The records of an offline city file: the 256-byte header (CBVMDInfo) with
// its index layers, each layer's head and table (CBVMDLayer), and the three
// lower index tiers (block sets, blocks, parcels) whose leaves give the file
// offset of one stored tile. The storage frame reads them out of a file and
// caches the lower tiers; the package manager checks a downloaded or
// imported file's header before putting it in place. Every Read checks its
// input and answers 0 with the record left empty; the index is never
// written, so every Write answers 0.
#ifndef VI_FRAMEWORK_DATA_BVMDINFO_H
#define VI_FRAMEWORK_DATA_BVMDINFO_H

#include <cstdint>

#include "data/BVDBGeoObj.h"

namespace _tamsu_framework {

enum EBVMDIdxObjType : int32_t {
    EBVMD_IDXOBJ_NONE = -1,
    EBVMD_IDXOBJ_LAYER = 1,
    EBVMD_IDXOBJ_BLOCKSET = 2,
    EBVMD_IDXOBJ_BLOCK = 3,
    EBVMD_IDXOBJ_PARCEL = 4,
};

// Byte sizes of the fixed parts of the file.
constexpr unsigned long kBVMDInfoLength = 256;
constexpr unsigned long kBVMDIdxLayerLength = 8;
constexpr unsigned long kBVMDLayerHeadLength = 64;

class CBVMDIdxObj : public CBVDBBase {
public:
    explicit CBVMDIdxObj(EBVMDIdxObjType type) : m_eObjType(type) {}
    EBVMDIdxObjType GetObjType() const { return m_eObjType; }

private:
    EBVMDIdxObjType m_eObjType;
};

// One 8-byte index-layer record of the header.
class CBVMDIdxLayer : public CBVMDIdxObj {
public:
    CBVMDIdxLayer();
    void Init();
    unsigned long GetLength() const { return kBVMDIdxLayerLength; }
    // 8, or 0 for null src, len below 8 or a level count of 0.
    unsigned long Read(const char* src, unsigned long len);
    unsigned long Write(char*, unsigned long) const { return 0; }

    int32_t m_nOffset;       // file offset of the layer head
    uint16_t m_nDataLevel;   // level the layer's tiles are cut at
    uint16_t m_nLevelCount;  // levels served, not 0
    uint16_t m_nFirstLevel;  // computed from the records after this one
};

// The header at offset 0 of every offline file.
class CBVMDInfo : public CBVMDIdxObj {
public:
    CBVMDInfo();
    ~CBVMDInfo() override;
    // Deep copies: the index layers are copied one by one (a copy that runs
    // out of memory is left empty).
    CBVMDInfo(const CBVMDInfo& o);
    CBVMDInfo& operator=(const CBVMDInfo& o);

    void Init() { Release(); }
    // Clears every field and frees the index layers.
    void Release();
    unsigned long GetLength() const { return kBVMDInfoLength; }
    // Parses the header: 256, or 0 (the record empty) for a short input, an
    // unknown version, a bad magic, grid, level range or layer count, a
    // layer record that fails, or no memory.
    unsigned long Read(const char* src, unsigned long len);
    unsigned long Write(char*, unsigned long) const { return 0; }
    // The index layer serving level (clamped into the header's range): its
    // position, first level and data level; 1, or 0 when none serves it.
    int GetLayer(uint16_t level, uint16_t& layerIndex, uint16_t& firstLevel, uint16_t& dataLevel) const;
    int GetLayerCount() const { return m_nLayerCount; }
    const CBVMDIdxLayer* GetIdxLayer(int i) const { return m_ppLayers[i]; }

    char m_szCheckCode[33];  // lower-case hex MD5, terminated here
    int32_t m_nCityId;
    int32_t m_nVersion;      // 1000 or 2000
    int32_t m_nDataVersion;  // the user record's version of this kind
    int32_t m_nExtra[3];     // version 2000 only, carried
    char m_szMagic[33];      // "TAMSU"
    int32_t m_cityBound[4];  // left, bottom, right, top
    int32_t m_gridBound[4];  // left, bottom, right, top
    uint16_t m_nMinLevel;
    uint16_t m_nMaxLevel;

private:
    int32_t m_nLayerCount;       // records in m_ppLayers
    CBVMDIdxLayer** m_ppLayers;  // owned records, file order
};

// A layer head (64 bytes) and its table of block-set offsets.
class CBVMDLayer : public CBVMDIdxObj {
public:
    CBVMDLayer();
    ~CBVMDLayer() override;
    CBVMDLayer(const CBVMDLayer& o);
    CBVMDLayer& operator=(const CBVMDLayer& o);

    void Init() { Release(); }
    void Release();
    unsigned long GetHeadLength() const { return kBVMDLayerHeadLength; }
    unsigned long GetDataLength() const { return m_nDataLength; }
    // 64, or 0 (the record empty) for null src, len below 64 or no memory
    // for the table.
    unsigned long ReadHead(const char* src, unsigned long len);
    // Copies the table: GetDataLength, or 0 for a null src, a short len or
    // no table (also for an empty one).
    unsigned long ReadData(const char* src, unsigned long len);
    unsigned long WriteHead(char*, unsigned long) const { return 0; }
    unsigned long WriteData(char*, unsigned long) const { return 0; }
    // The table entry at index, or null beyond the table.
    const int32_t* GetAt(unsigned long index) const;

    uint8_t m_dims[8];       // columns and rows: table, block set, block, parcel
    int32_t m_nOffsetValue;  // carried; 0 read as -1
    int32_t m_nEntries;      // table entries as stored
    int32_t m_nTableOffset;  // file offset of the table

private:
    [[nodiscard]] bool CopyFrom(const CBVMDLayer& o);

    uint16_t m_nDataLength;  // entries x 4, as 16 bits
    uint16_t m_nSpare;       // copied only
    char* m_pData;           // owned table bytes
};

// The shared body of the three lower tiers: a plain array of int32 offsets.
class CBVMDIdxArray : public CBVMDIdxObj {
public:
    explicit CBVMDIdxArray(EBVMDIdxObjType type);
    ~CBVMDIdxArray() override;
    CBVMDIdxArray(const CBVMDIdxArray& o);
    CBVMDIdxArray& operator=(const CBVMDIdxArray& o);

    // Allocates columns x rows x entrySize bytes (length kept as 16 bits):
    // 1, or 0 when that fails or comes to no bytes.
    int Init(uint8_t columns, uint8_t rows, int entrySize);
    void Release();
    unsigned long GetLength() const { return m_nLength; }
    // Copies GetLength bytes: that count, or 0 for null src, a short len or
    // no array.
    unsigned long Read(const char* src, unsigned long len);
    unsigned long Write(char*, unsigned long) const { return 0; }
    const int32_t* GetAt(unsigned long index) const;
    // Changes the cached entry at index after the frame rewrote it on disk;
    // 1, or 0 beyond the array.
    int SetAt(unsigned long index, int32_t value);

    int32_t m_nFileOffset;  // where the array lies in the file (-1 unknown)

private:
    [[nodiscard]] bool CopyFrom(const CBVMDIdxArray& o);

    uint16_t m_nLength;
    uint16_t m_nSpare;
    char* m_pData;
};

class CBVMDIdxBlockSet : public CBVMDIdxArray {
public:
    CBVMDIdxBlockSet() : CBVMDIdxArray(EBVMD_IDXOBJ_BLOCKSET) {}
};
class CBVMDIdxBlock : public CBVMDIdxArray {
public:
    CBVMDIdxBlock() : CBVMDIdxArray(EBVMD_IDXOBJ_BLOCK) {}
};
class CBVMDIdxParcel : public CBVMDIdxArray {
public:
    CBVMDIdxParcel() : CBVMDIdxArray(EBVMD_IDXOBJ_PARCEL) {}
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDINFO_H
