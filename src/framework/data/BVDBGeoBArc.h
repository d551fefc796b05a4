// Geo objects with 16-bit geometry: lines (roads, rivers, borders), lines
// with 3D points, areas (land use, water, footprints) and areas with a height
// (building blocks). Points are offsets from the tile's left-bottom corner at
// the tile's data level, kept as _VPointS3 triples. Read by the object sets of
// a tile record; Rare simplifies them in place for the shown level.
#ifndef VI_FRAMEWORK_DATA_BVDBGEOBARC_H
#define VI_FRAMEWORK_DATA_BVDBGEOBARC_H

#include <cstdint>

#include "data/BVDBGeoObj.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

// Shared body of the kinds that own a _VPointS3 array: count, byte length
// (count x 6) and the owned points.
class CBVDBGeoPointArray {
public:
    CBVDBGeoPointArray() = default;
    ~CBVDBGeoPointArray();
    CBVDBGeoPointArray(const CBVDBGeoPointArray&) = delete;
    CBVDBGeoPointArray& operator=(const CBVDBGeoPointArray&) = delete;

    // Room for count points (the contents are not set); false without memory.
    [[nodiscard]] bool Reserve(unsigned count);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoPointArray& o);
    void Free();
    // Douglas-Peucker over the points for a squared tolerance.
    int Simplify(int tolerance, CBVDBBuffer* buffer);

    uint16_t m_nCount = 0;
    int32_t m_lLength = 0;
    _tamsu_vi::_VPointS3* m_pData = nullptr;
};

// A line (type 4).
class CBVDBGeoBArc : public CBVDBGeoObj {
public:
    CBVDBGeoBArc();
    ~CBVDBGeoBArc() override;
    CBVDBGeoBArc(const CBVDBGeoBArc& o);
    CBVDBGeoBArc& operator=(const CBVDBGeoBArc& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoBArc& o);

    // The line record: level mask, then (len - 1) / 4 points of int16 x, y
    // (z 0). Answers 1 + 4n, 0 for null data or an empty record.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    unsigned long Init(const char* data, unsigned long len) { return Read(data, len, 0); }
    // The points alone (no level mask), at least 4 bytes; answers 4n.
    unsigned long Parser(const char* data, unsigned long len);
    int Rare(int tolerance, CBVDBBuffer* buffer) override;
    void Init();
    void Release();

    uint16_t GetCount() const { return m_points.m_nCount; }
    int32_t GetLength() const { return m_points.m_lLength; }
    _tamsu_vi::_VPointS3* GetData() const { return m_points.m_pData; }

    int32_t m_nStyle = 0;  // set by traffic and street-view readers, copied
    CBVDBGeoPointArray m_points;
};

// A line with 3D points (type 12).
class CBVDBGeoBArc3D : public CBVDBGeoObj {
public:
    CBVDBGeoBArc3D();
    ~CBVDBGeoBArc3D() override;
    CBVDBGeoBArc3D(const CBVDBGeoBArc3D& o);
    CBVDBGeoBArc3D& operator=(const CBVDBGeoBArc3D& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoBArc3D& o);

    // Level mask, then (len - 1) / 6 points of int16 x, y, z; the z values
    // are set to 0 (bytes beyond whole points are ignored). Answers len, 0
    // for null data or an empty record.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    // The same keeping z (the lines of road labels).
    unsigned long Init(const char* data, unsigned long len);
    int Rare(int tolerance, CBVDBBuffer* buffer) override;
    void Init();
    void Release();

    uint16_t GetCount() const { return m_points.m_nCount; }
    int32_t GetLength() const { return m_points.m_lLength; }
    _tamsu_vi::_VPointS3* GetData() const { return m_points.m_pData; }

    CBVDBGeoPointArray m_points;

private:
    unsigned long ReadPoints(const char* data, unsigned long len, bool keepZ);
};

// An area (type 7): a ring, always closed, whose points carry the height as z.
class CBVDBGeoBRegion2D : public CBVDBGeoObj {
public:
    CBVDBGeoBRegion2D();
    ~CBVDBGeoBRegion2D() override;
    CBVDBGeoBRegion2D(const CBVDBGeoBRegion2D& o);
    CBVDBGeoBRegion2D& operator=(const CBVDBGeoBRegion2D& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoBRegion2D& o);

    // Level mask, then (len - 1) / 4 points of int16 x, y; a ring whose last
    // point differs from its first gets a copy of the first. Answers 1 + 4n,
    // 0 for null data or an empty record.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    int Rare(int tolerance, CBVDBBuffer* buffer) override;
    void Init();
    void Release();

    int SetHeight(uint16_t h) {
        m_nHeight = h;
        return 1;
    }
    uint16_t GetHeight() const { return m_nHeight; }
    uint16_t GetCount() const { return m_points.m_nCount; }
    int32_t GetLength() const { return m_points.m_lLength; }
    _tamsu_vi::_VPointS3* GetData() const { return m_points.m_pData; }

    uint16_t m_nHeight = 0;
    CBVDBGeoPointArray m_points;

protected:
    // The area record with the given height as z.
    unsigned long ReadRing(const char* data, unsigned long len, uint16_t height);
};

// An area with a height (type 8): int16 height, then an area record that
// must take every remaining byte. Answers len.
class CBVDBGeoBRegion3D : public CBVDBGeoBRegion2D {
public:
    CBVDBGeoBRegion3D();
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBGEOBARC_H
