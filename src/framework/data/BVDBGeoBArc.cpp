/*
 * Decodes tile records of 16-bit points into lines, 3D lines and areas, and simplifies them in
 * place. CBVDBGeoPointArray owns the point block and keeps its count and byte length in step. Each
 * geo kind's reader releases the object first, reserves the points, fills them and answers the
 * bytes it took. CopyFrom copies the points before the base fields, so a failed allocation leaves
 * a released object rather than a half copy. Areas reserve one extra point to close their ring,
 * and CBVDBGeoBRegion3D reads a height ahead of an area record that must use every remaining byte.
 */
#include "data/BVDBGeoBArc.h"

#include <cstring>

#include "data/BVDBByteReader.h"
#include "data/BVDBMapTools.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointS3;
using _tamsu_vi::CVMem;

// Most points a record of the object model can hold (uint16 counts).
static constexpr unsigned long kMaxPoints = 0xFFFF;

CBVDBGeoPointArray::~CBVDBGeoPointArray() { Free(); }

// Frees first, so old points are lost and count and length read 0 until the caller fills the block
// and sets them; a count of 0 succeeds with null data.
bool CBVDBGeoPointArray::Reserve(unsigned count) {
    Free();
    if (count == 0) return true;
    m_pData = static_cast<_VPointS3*>(
        CVMem::Allocate(static_cast<unsigned long>(count * sizeof(_VPointS3)), __FILE__, __LINE__));
    return m_pData != nullptr;
}

bool CBVDBGeoPointArray::CopyFrom(const CBVDBGeoPointArray& o) {
    if (this == &o) return true;
    // A source without data reserves nothing, so copying an empty array answers true and leaves
    // this one empty.
    if (!Reserve(o.m_pData != nullptr ? o.m_nCount : 0)) return false;
    if (m_pData != nullptr) std::memcpy(m_pData, o.m_pData, o.m_nCount * sizeof(_VPointS3));
    m_nCount = m_pData != nullptr ? o.m_nCount : 0;
    m_lLength = m_nCount * static_cast<int32_t>(sizeof(_VPointS3));
    return true;
}

void CBVDBGeoPointArray::Free() {
    CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nCount = 0;
    m_lLength = 0;
}

int CBVDBGeoPointArray::Simplify(int tolerance, CBVDBBuffer* buffer) {
    if (m_pData == nullptr) return 0;
    // The points go to the simplifier as a flat run of int16 triples, with the byte length and
    // count beside them.
    return BVDBSimplifyS16(reinterpret_cast<int16_t*>(m_pData), m_lLength, m_nCount, tolerance, buffer);
}

// Reads n points of int16 x, y (the given z) from p into a.
static void ReadXY(CBVDBGeoPointArray& a, const char* p, unsigned n, int16_t z) {
    // Each point takes 4 bytes, x then y: point 2 reads x at p + 8 and y at p + 10. The caller
    // must have reserved at least n points.
    for (unsigned i = 0; i < n; ++i) {
        a.m_pData[i].x = BVReadI16(p + 4 * i);
        a.m_pData[i].y = BVReadI16(p + 4 * i + 2);
        a.m_pData[i].z = z;
    }
    // n fits the uint16 count only because every caller rejects more than kMaxPoints.
    a.m_nCount = static_cast<uint16_t>(n);
    a.m_lLength = static_cast<int32_t>(n * sizeof(_VPointS3));
}

// ---- CBVDBGeoBArc ----

CBVDBGeoBArc::CBVDBGeoBArc() { SetObjType(BVDB_GEOOBJ_BARC); }
CBVDBGeoBArc::~CBVDBGeoBArc() = default;
// The base is copied in the initializer list and again inside CopyFrom; a failed copy is ignored
// here and leaves the object released.
CBVDBGeoBArc::CBVDBGeoBArc(const CBVDBGeoBArc& o) : CBVDBGeoObj(o) { (void)CopyFrom(o); }

CBVDBGeoBArc& CBVDBGeoBArc::operator=(const CBVDBGeoBArc& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

bool CBVDBGeoBArc::CopyFrom(const CBVDBGeoBArc& o) {
    if (this == &o) return true;
    // Points first: if their copy fails, Release resets the object rather than leaving new base
    // fields over old points.
    if (!m_points.CopyFrom(o.m_points)) {
        Release();
        return false;
    }
    CBVDBGeoObj::operator=(o);
    m_nStyle = o.m_nStyle;
    return true;
}

void CBVDBGeoBArc::Init() { Release(); }

void CBVDBGeoBArc::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_nStyle = 0;
    m_points.Free();
}

unsigned long CBVDBGeoBArc::Read(const char* data, unsigned long len, unsigned long) {
    Release();
    if (data == nullptr || len < 1) return 0;
    // Trailing bytes short of a whole point are skipped: len 10 gives n = 2 and answers 9. len 1
    // gives n = 0, an empty line that still answers 1.
    unsigned long n = (len - 1) / 4;
    if (n > kMaxPoints || !m_points.Reserve(static_cast<unsigned>(n))) {
        Release();
        return 0;
    }
    m_cLevelMask = static_cast<uint8_t>(data[0]);
    ReadXY(m_points, data + 1, static_cast<unsigned>(n), 0);
    // The answer can fall short of len, and Attach rejects a label piece whose size differs from
    // it.
    return 1 + 4 * n;
}

unsigned long CBVDBGeoBArc::Parser(const char* data, unsigned long len) {
    Release();
    if (data == nullptr || len < 4) return 0;
    // No level mask here: len 10 gives n = 2 and answers 8, and the mask keeps its released value
    // 255.
    unsigned long n = len / 4;
    if (n > kMaxPoints || !m_points.Reserve(static_cast<unsigned>(n))) {
        Release();
        return 0;
    }
    ReadXY(m_points, data, static_cast<unsigned>(n), 0);
    return 4 * n;
}

int CBVDBGeoBArc::Rare(int tolerance, CBVDBBuffer* buffer) { return m_points.Simplify(tolerance, buffer); }

// ---- CBVDBGeoBArc3D ----

CBVDBGeoBArc3D::CBVDBGeoBArc3D() { SetObjType(BVDB_GEOOBJ_BARC3D); }
CBVDBGeoBArc3D::~CBVDBGeoBArc3D() = default;
CBVDBGeoBArc3D::CBVDBGeoBArc3D(const CBVDBGeoBArc3D& o) : CBVDBGeoObj(o) { (void)CopyFrom(o); }

CBVDBGeoBArc3D& CBVDBGeoBArc3D::operator=(const CBVDBGeoBArc3D& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

bool CBVDBGeoBArc3D::CopyFrom(const CBVDBGeoBArc3D& o) {
    if (this == &o) return true;
    if (!m_points.CopyFrom(o.m_points)) {
        Release();
        return false;
    }
    CBVDBGeoObj::operator=(o);
    return true;
}

void CBVDBGeoBArc3D::Init() { Release(); }

void CBVDBGeoBArc3D::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_points.Free();
}

unsigned long CBVDBGeoBArc3D::ReadPoints(const char* data, unsigned long len, bool keepZ) {
    Release();
    if (data == nullptr || len < 1) return 0;
    // Six bytes per point: len 14 gives n = 2 from bytes 1 to 12, skips the last byte and still
    // answers 14, so unlike CBVDBGeoBArc a 3D piece never fails Attach on a partial point.
    unsigned long n = (len - 1) / 6;
    if (n > kMaxPoints || !m_points.Reserve(static_cast<unsigned>(n))) {
        Release();
        return 0;
    }
    m_cLevelMask = static_cast<uint8_t>(data[0]);
    for (unsigned long i = 0; i < n; ++i) {
        const char* p = data + 1 + 6 * i;
        m_points.m_pData[i].x = BVReadI16(p);
        m_points.m_pData[i].y = BVReadI16(p + 2);
        // Without keepZ the z bytes are still stepped over; only their values are dropped.
        m_points.m_pData[i].z = keepZ ? BVReadI16(p + 4) : 0;
    }
    m_points.m_nCount = static_cast<uint16_t>(n);
    m_points.m_lLength = static_cast<int32_t>(n * sizeof(_VPointS3));
    return len;
}

unsigned long CBVDBGeoBArc3D::Read(const char* data, unsigned long len, unsigned long) {
    return ReadPoints(data, len, false);
}

unsigned long CBVDBGeoBArc3D::Init(const char* data, unsigned long len) { return ReadPoints(data, len, true); }

int CBVDBGeoBArc3D::Rare(int tolerance, CBVDBBuffer* buffer) { return m_points.Simplify(tolerance, buffer); }

// ---- CBVDBGeoBRegion2D ----

CBVDBGeoBRegion2D::CBVDBGeoBRegion2D() { SetObjType(BVDB_GEOOBJ_BREGION2D); }
CBVDBGeoBRegion2D::~CBVDBGeoBRegion2D() = default;
CBVDBGeoBRegion2D::CBVDBGeoBRegion2D(const CBVDBGeoBRegion2D& o) : CBVDBGeoObj(o) { (void)CopyFrom(o); }

CBVDBGeoBRegion2D& CBVDBGeoBRegion2D::operator=(const CBVDBGeoBRegion2D& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

bool CBVDBGeoBRegion2D::CopyFrom(const CBVDBGeoBRegion2D& o) {
    if (this == &o) return true;
    if (!m_points.CopyFrom(o.m_points)) {
        Release();
        return false;
    }
    CBVDBGeoObj::operator=(o);
    m_nHeight = o.m_nHeight;
    return true;
}

void CBVDBGeoBRegion2D::Init() { Release(); }

void CBVDBGeoBRegion2D::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_nHeight = 0;
    m_points.Free();
}

unsigned long CBVDBGeoBRegion2D::ReadRing(const char* data, unsigned long len, uint16_t height) {
    Release();
    if (data == nullptr || len < 1) return 0;
    // n + 1 is checked against kMaxPoints, so a ring holds at most 65534 read points plus its
    // closing copy.
    unsigned long n = (len - 1) / 4;
    // Room for the closing point.
    if (n + 1 > kMaxPoints || !m_points.Reserve(static_cast<unsigned>(n + 1))) {
        Release();
        return 0;
    }
    m_nHeight = height;
    m_cLevelMask = static_cast<uint8_t>(data[0]);
    // Every point carries the height as z; Read passes 0.
    ReadXY(m_points, data + 1, static_cast<unsigned>(n), static_cast<int16_t>(height));
    if (n > 0) {
        const _VPointS3& first = m_points.m_pData[0];
        const _VPointS3& last = m_points.m_pData[n - 1];
        // Only x and y are compared: (0,0) (10,0) (10,10) gains a fourth point (0,0), while (0,0)
        // (10,0) (0,0) stays at three. A record with no points is left empty.
        if (first.x != last.x || first.y != last.y) {
            m_points.m_pData[n] = first;
            m_points.m_nCount = static_cast<uint16_t>(n + 1);
            m_points.m_lLength = static_cast<int32_t>((n + 1) * sizeof(_VPointS3));
        }
    }
    // The closing copy is not counted: the answer is the bytes consumed.
    return 1 + 4 * n;
}

unsigned long CBVDBGeoBRegion2D::Read(const char* data, unsigned long len, unsigned long) {
    return ReadRing(data, len, 0);
}

int CBVDBGeoBRegion2D::Rare(int tolerance, CBVDBBuffer* buffer) { return m_points.Simplify(tolerance, buffer); }

// ---- CBVDBGeoBRegion3D ----

CBVDBGeoBRegion3D::CBVDBGeoBRegion3D() { SetObjType(BVDB_GEOOBJ_BREGION3D); }

unsigned long CBVDBGeoBRegion3D::Read(const char* data, unsigned long len, unsigned long) {
    Release();
    // Two height bytes plus the level mask are the least accepted.
    if (data == nullptr || len < 3) return 0;
    uint16_t height = BVReadU16(data);
    // The ring must use every remaining byte: len 11 leaves 9, ReadRing consumes 1 + 8 and the
    // record is taken; len 12 leaves 10, ReadRing still answers 9 and the object is released.
    if (ReadRing(data + 2, len - 2, height) != len - 2) {
        Release();
        return 0;
    }
    return len;
}

}  // namespace _tamsu_framework
