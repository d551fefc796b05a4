/*
 * Builds road-name labels from tile records. A label head keeps its name and a pointer to piece
 * references inside the record; Attach, called while that record is still alive, parses each
 * referenced slice as a TLine into one owned block that m_arrLines points into. The template is
 * instantiated for the 2D and 3D line kinds. A merged label collects unowned pieces and their tile
 * ids through Append, then Serial turns their tile points into map units with BVDBTilePointToMap,
 * joins them end to end and empties both lists; Rare simplifies the joined int32 points.
 */
#include "data/BVDBGeoBArcLable.h"

#include <cmath>
#include <cstring>

#include "data/BVDBByteReader.h"
#include "data/BVDBMapTools.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

// ---- label heads ----

template <class TLine, EBVDBGeoObjType kType>
CBVDBGeoArcLableT<TLine, kType>::CBVDBGeoArcLableT() {
    SetObjType(kType);
}

template <class TLine, EBVDBGeoObjType kType>
CBVDBGeoArcLableT<TLine, kType>::~CBVDBGeoArcLableT() {
    Release();
}

template <class TLine, EBVDBGeoObjType kType>
CBVDBGeoArcLableT<TLine, kType>::CBVDBGeoArcLableT(const CBVDBGeoArcLableT& o) : CBVDBGeoObj(o) {
    (void)CopyFrom(o);
}

template <class TLine, EBVDBGeoObjType kType>
CBVDBGeoArcLableT<TLine, kType>& CBVDBGeoArcLableT<TLine, kType>::operator=(const CBVDBGeoArcLableT& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

template <class TLine, EBVDBGeoObjType kType>
bool CBVDBGeoArcLableT<TLine, kType>::CopyFrom(const CBVDBGeoArcLableT& o) {
    if (this == &o) return true;
    // Releasing first means any failure below leaves an empty label.
    Release();
    int n = o.m_arrLines.GetSize();
    if (n > 0) {
        m_pLines = VNew<TLine>(n, __FILE__, __LINE__);
        m_arrLines.SetSize(n);
        if (m_pLines == nullptr || m_arrLines.GetSize() != n) {
            Release();
            return false;
        }
        for (int i = 0; i < n; ++i) {
            if (!m_pLines[i].CopyFrom(*o.m_arrLines.GetAt(i))) {
                Release();
                return false;
            }
            // Entries point into this object's new block, never into the source's.
            m_arrLines[i] = &m_pLines[i];
        }
    }
    CBVDBGeoObj::operator=(o);
    std::memcpy(m_szName, o.m_szName, sizeof m_szName);
    m_nValue = o.m_nValue;
    m_cCount = o.m_cCount;
    m_cSpare2 = o.m_cSpare2;
    m_lRefLength = o.m_lRefLength;
    // The reference pointer is shared, so a copy made before Attach depends on the same tile
    // record buffer.
    m_pRefs = o.m_pRefs;
    return true;
}

template <class TLine, EBVDBGeoObjType kType>
void CBVDBGeoArcLableT<TLine, kType>::Init() {
    Release();
}

template <class TLine, EBVDBGeoObjType kType>
void CBVDBGeoArcLableT<TLine, kType>::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    std::memset(m_szName, 0, sizeof m_szName);
    m_nValue = 0;
    m_cCount = 0;
    m_cSpare2 = 0;
    m_lRefLength = 0;
    m_pRefs = nullptr;
    // The array is emptied before the block it points into is deleted.
    m_arrLines.RemoveAll();
    VDelete(m_pLines);
    m_pLines = nullptr;
}

template <class TLine, EBVDBGeoObjType kType>
unsigned long CBVDBGeoArcLableT<TLine, kType>::Read(const char* data, unsigned long len, unsigned long) {
    Release();
    if (data == nullptr || len < 4) return 0;
    // Byte 3 is the piece count k; the 6k bytes of references sit at the end and the name fills
    // the gap from byte 4. For len 40 and k 2, the name is bytes 4 to 27 and the references bytes
    // 28 to 39.
    unsigned long k = static_cast<unsigned char>(data[3]);
    if (len < 4 + 6 * k) return 0;
    unsigned long nameBytes = len - 4 - 6 * k;
    // Longer names are cut to the buffer; shorter ones stay zero-padded because Release cleared
    // it.
    if (nameBytes > sizeof m_szName) nameBytes = sizeof m_szName;
    std::memcpy(m_szName, data + 4, nameBytes);
    m_cLevelMask = static_cast<uint8_t>(data[0]);
    m_nValue = BVReadI16(data + 1);
    m_cCount = static_cast<uint8_t>(k);
    m_lRefLength = static_cast<int32_t>(6 * k);
    // Only a pointer is kept, so data must outlive the call to Attach.
    m_pRefs = k > 0 ? data + len - 6 * k : nullptr;
    return len;
}

template <class TLine, EBVDBGeoObjType kType>
unsigned long CBVDBGeoArcLableT<TLine, kType>::Attach(const char* tileRecord, unsigned long tileLength,
                                                      bool* noMemory) {
    // A label that already has lines is left as it is; its answer of 0 alone does not tell this
    // apart from a failure.
    if (m_arrLines.GetSize() > 0) return 0;
    // A head naming no pieces attaches at once: the references are cleared and tileLength is
    // answered.
    if (m_cCount > 0 && m_pRefs != nullptr) {
        if (tileRecord == nullptr) {
            Release();
            return 0;
        }
        int k = m_cCount;
        m_pLines = VNew<TLine>(k, __FILE__, __LINE__);
        m_arrLines.SetSize(k);
        if (m_pLines == nullptr || m_arrLines.GetSize() != k) {
            if (noMemory != nullptr) *noMemory = true;
            Release();
            return 0;
        }
        for (int i = 0; i < k; ++i) {
            const char* ref = m_pRefs + 6 * i;
            // Offsets are uint32 and sizes uint16, summed in 64 bits so the bound test cannot
            // wrap: offset 100 with size 20 fails against tileLength 110.
            uint64_t offset = BVReadU32(ref);
            uint64_t size = BVReadU16(ref + 4);
            if (size == 0 || offset + size > tileLength) {
                Release();
                return 0;
            }
            // A piece of at most 65535 bytes is never too long to read: a
            // piece that reads nothing found no memory for its points, one
            // that reads part of its bytes is not a line.
            unsigned long read = m_pLines[i].Init(tileRecord + offset, static_cast<unsigned long>(size));
            // For 2D pieces Init answers 1 + 4n, so a size whose bytes after the mask are not a
            // multiple of 4 fails here; 3D pieces answer the size itself.
            if (read != size) {
                if (read == 0 && noMemory != nullptr) *noMemory = true;
                Release();
                return 0;
            }
            m_arrLines[i] = &m_pLines[i];
        }
    }
    // Clearing the references once attached keeps the label from pointing into the tile record.
    m_pRefs = nullptr;
    m_lRefLength = 0;
    return tileLength;
}

template <class TLine, EBVDBGeoObjType kType>
int CBVDBGeoArcLableT<TLine, kType>::Rare(int tolerance, CBVDBBuffer* buffer) {
    // Null entries are skipped; the answer is 1 whatever the lines report.
    for (int i = m_arrLines.GetSize() - 1; i >= 0; --i) {
        if (m_arrLines[i] != nullptr) m_arrLines[i]->Rare(tolerance, buffer);
    }
    return 1;
}

// Explicit instantiation puts the template bodies of this file into the two label classes declared
// in the header.
template class CBVDBGeoArcLableT<CBVDBGeoBArc, BVDB_GEOOBJ_BARCLABLE>;
template class CBVDBGeoArcLableT<CBVDBGeoBArc3D, BVDB_GEOOBJ_BARC3DLABLE>;

// ---- merged labels ----

// Most points of one merged label (its count is a uint16).
static constexpr int kMaxMergedPoints = 0xFFFF;

CBVDBGeoMArcLable::CBVDBGeoMArcLable() { SetObjType(BVDB_GEOOBJ_MARCLABLE); }
CBVDBGeoMArcLable::~CBVDBGeoMArcLable() { Release(); }
CBVDBGeoMArcLable::CBVDBGeoMArcLable(const CBVDBGeoMArcLable& o) : CBVDBGeoObj(o) { (void)CopyFrom(o); }

CBVDBGeoMArcLable& CBVDBGeoMArcLable::operator=(const CBVDBGeoMArcLable& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

bool CBVDBGeoMArcLable::CopyFrom(const CBVDBGeoMArcLable& o) {
    if (this == &o) return true;
    Release();
    int32_t* points = nullptr;
    if (o.m_pData != nullptr && o.m_lLength > 0) {
        points = static_cast<int32_t*>(CVMem::Allocate(static_cast<unsigned long>(o.m_lLength), __FILE__, __LINE__));
        if (points == nullptr) return false;
        std::memcpy(points, o.m_pData, static_cast<size_t>(o.m_lLength));
    }
    // Pieces and ids are copied as pointers; both labels then refer to the same unowned objects.
    m_arrPieces.Copy(o.m_arrPieces);
    m_arrIds.Copy(o.m_arrIds);
    // A short copy of either list frees the new points, so the two lists are never left differing
    // in length.
    if (m_arrPieces.GetSize() != o.m_arrPieces.GetSize() || m_arrIds.GetSize() != o.m_arrIds.GetSize()) {
        CVMem::Deallocate(points);
        Release();
        return false;
    }
    CBVDBGeoObj::operator=(o);
    std::memcpy(m_szName, o.m_szName, sizeof m_szName);
    m_pData = points;
    m_nCount = points != nullptr ? o.m_nCount : 0;
    m_lLength = points != nullptr ? o.m_lLength : 0;
    return true;
}

void CBVDBGeoMArcLable::Init() { Release(); }

void CBVDBGeoMArcLable::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    std::memset(m_szName, 0, sizeof m_szName);
    CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nCount = 0;
    m_lLength = 0;
    m_arrPieces.RemoveAll();
    m_arrIds.RemoveAll();
}

int CBVDBGeoMArcLable::SetName(const uint16_t* name, int len) {
    // len only gates the call; the copy is always the full name buffer.
    if (name == nullptr || len < 46) return 0;
    std::memcpy(m_szName, name, sizeof m_szName);
    return 1;
}

int CBVDBGeoMArcLable::Append(CBVDBID* id, CBVDBGeoObj* piece) {
    if (id == nullptr || piece == nullptr) return 0;
    if (!BVAppend(m_arrPieces, piece)) return 0;
    if (!BVAppend(m_arrIds, id)) {
        // Removing the piece just added keeps the two lists the same length, which Serial needs.
        m_arrPieces.RemoveAt(m_arrPieces.GetSize() - 1);
        return 0;
    }
    return 1;
}

// The 16-bit points of a piece of type 4 or 12, or null.
static const _tamsu_vi::_VPointS3* PiecePoints(const CBVDBGeoObj* piece, int& count) {
    count = 0;
    // Any other type answers null with count 0, and Serial skips such pieces.
    if (piece->GetObjType() == BVDB_GEOOBJ_BARC) {
        const CBVDBGeoBArc* arc = static_cast<const CBVDBGeoBArc*>(piece);
        count = arc->GetCount();
        return arc->GetData();
    }
    if (piece->GetObjType() == BVDB_GEOOBJ_BARC3D) {
        const CBVDBGeoBArc3D* arc = static_cast<const CBVDBGeoBArc3D*>(piece);
        count = arc->GetCount();
        return arc->GetData();
    }
    return nullptr;
}

// A single-precision sum truncated to int32 (kept within its range).
static int32_t TruncateToInt32(float v) {
    // The negated test also sends NaN to INT32_MIN; 2147483648.0f is the bound because INT32_MAX
    // has no exact float.
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

void BVDBTilePointToMap(const CBVDBID& id, const _tamsu_vi::_VPointS3& p, int32_t& x, int32_t& y) {
    // s is 2 to the power of 18 minus the data level: level 16 gives 4, level 18 gives 1, level 20
    // gives 0.25.
    float s = static_cast<float>(1.0 / std::pow(2.0, static_cast<int>(id.m_dataLevel) - 18));
    // Offsets are read as unsigned, so an x of -1 counts as 65535; at level 16 a tile left of 1000
    // and x 300 give 1000 + 300 × 4 = 2200.
    x = TruncateToInt32(static_cast<float>(id.m_bound.left) + static_cast<float>(static_cast<uint16_t>(p.x)) * s);
    y = TruncateToInt32(static_cast<float>(id.m_bound.bottom) + static_cast<float>(static_cast<uint16_t>(p.y)) * s);
}

int CBVDBGeoMArcLable::Serial() {
    int pieces = m_arrPieces.GetSize();
    if (pieces == 0 || pieces != m_arrIds.GetSize()) return 0;
    // Points of the joined label: every copied piece's points, joints once.
    int64_t total = 0;
    for (int i = 0; i < pieces; ++i) {
        int count = 0;
        if (PiecePoints(m_arrPieces[i], count) == nullptr || count == 0 || m_arrIds[i] == nullptr) continue;
        // The first piece with points counts whole and each later one loses its shared joint:
        // pieces of 5, 3 and 4 points give 5 + 2 + 3 = 10.
        total += total == 0 ? count : count - 1;
    }
    if (total > kMaxMergedPoints) total = kMaxMergedPoints;
    CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nCount = 0;
    m_lLength = 0;
    // Both lists are emptied here and on allocation failure, so the appended pieces are consumed
    // even when Serial answers 0.
    if (total == 0) {
        m_arrPieces.RemoveAll();
        m_arrIds.RemoveAll();
        return 0;
    }
    int32_t* out = static_cast<int32_t*>(CVMem::Allocate(static_cast<unsigned long>(total * 12), __FILE__, __LINE__));
    if (out == nullptr) {
        m_arrPieces.RemoveAll();
        m_arrIds.RemoveAll();
        return 0;
    }
    int64_t written = 0;
    for (int i = 0; i < pieces && written < total; ++i) {
        int count = 0;
        const _tamsu_vi::_VPointS3* pts = PiecePoints(m_arrPieces[i], count);
        if (pts == nullptr || count == 0 || m_arrIds[i] == nullptr) continue;
        // A later piece starts on the previous piece's last point.
        int64_t at = written == 0 ? 0 : written - 1;
        // at < total stops a capped label partway through a piece.
        for (int k = 0; k < count && at < total; ++k, ++at) {
            BVDBTilePointToMap(*m_arrIds[i], pts[k], out[3 * at], out[3 * at + 1]);
            out[3 * at + 2] = 0;
        }
        written = at;
    }
    m_pData = out;
    // written never exceeds total, so it fits the uint16 count.
    m_nCount = static_cast<uint16_t>(written);
    m_lLength = static_cast<int32_t>(written * 12);
    m_arrPieces.RemoveAll();
    m_arrIds.RemoveAll();
    return 1;
}

int CBVDBGeoMArcLable::Rare(int tolerance, CBVDBBuffer* buffer) {
    if (m_pData == nullptr) return 0;
    // The int32 triples go to the 32-bit simplifier with byte length and count.
    return BVDBSimplifyS32(m_pData, m_lLength, m_nCount, tolerance, buffer);
}

}  // namespace _tamsu_framework
