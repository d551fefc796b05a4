// Geometry values and their geometry text.
#include "com/util/spatial/ComplexPt.h"

#include <cstring>

#include "com/util/VBundle.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// The double truncated toward zero and held inside the int range (NaN gives
// 0), as the target's conversion instruction does.
int32_t ToCoordinate(double d) {
    // NaN is the only value that compares unequal to itself, so this test catches it before the
    // range checks, which NaN would pass.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(d);
}

// Parts are VNew blocks of one array, so any library can free them.
template <typename P>
CVArray<P>* NewPart(const CVArray<P>* src) {
    CVArray<P>* part = VNew<CVArray<P>>(1, __FILE__, __LINE__);
    if (part == nullptr) return nullptr;
    if (src != nullptr) {
        // A size that differs after Copy means the copy failed. The partial part is freed and null
        // is returned, so no caller ever keeps a truncated part.
        part->Copy(*src);
        if (part->GetSize() != src->GetSize()) {
            VDelete(part);
            return nullptr;
        }
    }
    return part;
}

// Takes ownership of part. On success it belongs to parts; on failure it is freed here. Because a
// null part simply answers false, callers can pass NewPart's result straight in.
template <typename P>
bool AppendPart(CVArray<CVArray<P>*>& parts, CVArray<P>* part) {
    if (part == nullptr) return false;
    int n = parts.GetSize();
    parts.Add(part);
    // Add reports nothing itself, so a count that did not grow by exactly one is how a failed
    // append is detected.
    if (parts.GetSize() != n + 1) {
        VDelete(part);
        return false;
    }
    return true;
}

template <typename P>
void FreeParts(CVArray<CVArray<P>*>& parts) {
    // Each part is freed before RemoveAll, which would otherwise drop the only pointers to them.
    for (int i = 0; i < parts.GetSize(); ++i) VDelete(parts[i]);
    parts.RemoveAll();
}

template <typename P>
bool AppendPoint(CVArray<P>* part, const P& pt) {
    int n = part->GetSize();
    part->Add(pt);
    // Unlike AppendPart, this leaves ownership of part with the caller whatever the outcome.
    return part->GetSize() == n + 1;
}

// A new part holding pt alone, appended to parts; false (nothing added) when
// memory runs out.
template <typename P>
bool AppendPointPart(CVArray<CVArray<P>*>& parts, const P& pt) {
    CVArray<P>* part = NewPart<P>(nullptr);
    if (part == nullptr) return false;
    // The new part is not yet in parts, so on failure it is freed here to avoid leaking it.
    if (!AppendPoint(part, pt)) {
        VDelete(part);
        return false;
    }
    return AppendPart(parts, part);
}

// Copies of src's parts appended to parts (a part that cannot be made is
// left out).
template <typename P>
void CopyParts(CVArray<CVArray<P>*>& parts, const CVArray<CVArray<P>*>& src) {
    for (int i = 0; i < src.GetSize(); ++i) AppendPart(parts, NewPart(src[i]));
}

// Part i, null when there is none.
template <typename P>
CVArray<P>* PartAt(const CVArray<CVArray<P>*>& parts, int i) {
    // Negative and too-large indexes both answer null, which lets every accessor treat a bad index
    // as "no such part".
    if (i < 0 || i >= parts.GetSize()) return nullptr;
    return parts[i];
}

// Point j of part i, null when there is none.
template <typename P>
const P* PointAt(const CVArray<CVArray<P>*>& parts, int i, int j) {
    CVArray<P>* part = PartAt(parts, i);
    if (part == nullptr || j < 0 || j >= part->GetSize()) return nullptr;
    return &(*part)[j];
}

// Length of the text, or of its first 'limit' characters when it is longer.
size_t BoundedLength(const char* s, size_t limit) {
    // Stops at limit, so a length check against a small number never walks the whole of a long
    // text.
    size_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

}  // namespace

// --------------------------------------------------------------- CComplexPt

CComplexPt::CComplexPt() : m_eType(VECTOR_TYPE_UNSET) {}

CComplexPt::CComplexPt(_VPoint pt) : m_eType(VECTOR_TYPE_POINT) {
    // The rectangle is set before the part is appended. If the append runs out of memory, the
    // geometry keeps its point type and rectangle with no parts, and ComplexPtToJson then answers
    // -2.
    m_mbr.xmin = m_mbr.xmax = pt.x;
    m_mbr.ymin = m_mbr.ymax = pt.y;
    AppendPointPart(m_arrParts, pt);
}

// m_eType is set and m_arrParts starts empty before operator= runs, so the Clean inside it has
// nothing to free.
CComplexPt::CComplexPt(const CComplexPt& o) : m_eType(VECTOR_TYPE_UNSET) { *this = o; }

CComplexPt& CComplexPt::operator=(const CComplexPt& o) {
    // Without this check, Clean would free o's parts before CopyParts reads them.
    if (this == &o) return *this;
    Clean();
    m_eType = o.m_eType;
    m_mbr = o.m_mbr;
    // A part that cannot be copied is skipped. The copy may then have fewer parts than o while
    // keeping o's type and rectangle.
    CopyParts(m_arrParts, o.m_arrParts);
    return *this;
}

CComplexPt::~CComplexPt() { Clean(); }

void CComplexPt::Clean() {
    FreeParts(m_arrParts);
    m_eType = VECTOR_TYPE_UNSET;
    m_mbr = tagMBR();
}

int CComplexPt::GetPartSize() const { return m_arrParts.GetSize(); }

CVArray<_VPoint>* CComplexPt::GetPart(int i) const { return PartAt(m_arrParts, i); }

int CComplexPt::GetPartContentSize(int i) const {
    CVArray<_VPoint>* part = GetPart(i);
    return part != nullptr ? part->GetSize() : 0;
}

_VPoint CComplexPt::GetPartPt(int i, int j) const {
    const _VPoint* p = PointAt(m_arrParts, i, j);
    return p != nullptr ? *p : _VPoint();
}

_VDPoint CComplexPt::GetPartDPt(int i, int j) const {
    _VDPoint d;
    const _VPoint* p = PointAt(m_arrParts, i, j);
    if (p == nullptr) return d;
    // Example: x = 12345 gives 123.45.
    d.x = p->x / 100.0;
    d.y = p->y / 100.0;
    return d;
}

int CComplexPt::AddPart(const CVArray<_VPoint>* pts) {
    if (pts == nullptr) return 0;
    return AppendPart(m_arrParts, NewPart(pts)) ? 1 : 0;
}

int CComplexPt::AddPartPt(int i, const _VPoint& pt) {
    CVArray<_VPoint>* part = GetPart(i);
    if (part == nullptr) return 0;
    return AppendPoint(part, pt) ? 1 : 0;
}

int CComplexPt::AddPartDPt(int i, const _VDPoint& pt) {
    _VPoint p;
    // Example: 1.239 becomes about 123.9 and then 123; -1.239 becomes -123, since truncation goes
    // toward zero.
    p.x = ToCoordinate(pt.x * 100);
    p.y = ToCoordinate(pt.y * 100);
    return AddPartPt(i, p);
}

CComplexPt CComplexPt::Mid(int part, int from, int to) const {
    CComplexPt result;
    CVArray<_VPoint>* src = GetPart(part);
    // from must lie in [0, to] and to below the part size. A negative to is caught by from > to.
    // Example: in a 5-point part, Mid(0, 1, 3) copies points 1 to 3, three points.
    if (src == nullptr || to >= src->GetSize() || from < 0 || from > to) return result;
    CVArray<_VPoint>* piece = NewPart<_VPoint>(nullptr);
    if (piece == nullptr) return result;
    tagMBR mbr;
    // The rectangle is seeded from the first point rather than from zero, so grow_up widens it
    // only to the range's own extent and never takes in the origin by mistake.
    mbr.xmin = mbr.xmax = (*src)[from].x;
    mbr.ymin = mbr.ymax = (*src)[from].y;
    // The piece is sized once and then filled, and a short size is treated as no memory.
    piece->SetSize(to - from + 1);
    if (piece->GetSize() != to - from + 1) {
        VDelete(piece);
        return result;
    }
    for (int k = from; k <= to; ++k) {
        (*piece)[k - from] = (*src)[k];
        mbr.grow_up((*src)[k]);
    }
    // On failure AppendPart has already freed piece, and result stays an empty geometry of type 0.
    if (!AppendPart(result.m_arrParts, piece)) return result;
    result.m_eType = VECTOR_TYPE_LINE;
    result.m_mbr = mbr;
    return result;
}

int CComplexPt::ComplexPtToJson(CVString* out) const {
    if (out == nullptr) return -1;
    CVString text;
    switch (m_eType) {
        case VECTOR_TYPE_POINT: {
            // The size test runs first, so m_arrParts[0] is read only when exactly one part
            // exists.
            if (m_arrParts.GetSize() != 1 || m_arrParts[0]->GetSize() != 1) return -2;
            _VPoint pt = (*m_arrParts[0])[0];
            text = ".";
            _encode_6byte_(pt.x, pt.y, text);
            text += ";";
            break;
        }
        case VECTOR_TYPE_LINE:
        case VECTOR_TYPE_AREA: {
            if (m_arrParts.GetSize() == 0) return -3;
            CVString parts;
            // The result has three bar-separated pieces: the minimum corner, the maximum corner
            // and the encoded parts. JsonToComplexPt reads back exactly this layout.
            if (encode_geo_diff(this, &parts) < 0) return -4;
            text = ".";
            _encode_6byte_(m_mbr.xmin, m_mbr.ymin, text);
            text += ";|.";
            _encode_6byte_(m_mbr.xmax, m_mbr.ymax, text);
            text += ";|";
            text += parts;
            break;
        }
        default:
            return -5;
    }
    *out = text;
    return out->GetLength();
}

int CComplexPt::JsonToComplexPt(const char* text) {
    // Cleared first: every early return below leaves either an empty geometry or whatever had been
    // read by the point of failure.
    Clean();
    if (text == nullptr) return 0;
    const char* bars[2] = {nullptr, nullptr};
    int count = 0;
    // Records up to two bars and gives up at a third, so text with more than three pieces is
    // rejected before anything is decoded.
    for (const char* p = text; *p != 0; ++p) {
        if (*p != '|') continue;
        if (count == 2) return 0;  // more than three pieces
        bars[count++] = p;
    }
    if (count == 0) {
        // One piece: a single point after the leading character.
        if (BoundedLength(text, 14) < 14) return 0;
        _VPoint pt;
        if (_decode_6byte_(text + 1, pt) != 0) return 0;
        if (!AppendPointPart(m_arrParts, pt)) return 0;
        m_eType = VECTOR_TYPE_POINT;
        m_mbr.xmin = m_mbr.xmax = pt.x;
        m_mbr.ymin = m_mbr.ymax = pt.y;
        return 1;
    }
    // Exactly one bar means two pieces, which is neither form.
    if (count != 2) return 0;
    const char* second = bars[0] + 1;
    const char* third = bars[1] + 1;
    // A corner piece is "." + 13 characters + ";" and its bar: 16 characters.
    if (third - second != 16 && second - text != 16) return 0;
    _VPoint minCorner, maxCorner;
    if (_decode_6byte_(text + 1, minCorner) != 0) return 0;
    if (_decode_6byte_(second + 1, maxCorner) != 0) return 0;
    m_mbr.xmin = minCorner.x;
    m_mbr.ymin = minCorner.y;
    m_mbr.xmax = maxCorner.x;
    m_mbr.ymax = maxCorner.y;
    // The type comes from the first character of the parts piece.
    m_eType = static_cast<EVECTORTYPE>(decode_type_(*third));
    // decode_geo_diff fills the parts. Any answer other than 1 counts as failure, and the
    // rectangle, type and parts read so far are kept.
    return decode_geo_diff(third, this) == 1 ? 1 : 0;
}

int CComplexPt::JsonToComplexPt(const CVString* text) {
    if (text == nullptr) {
        Clean();
        return 0;
    }
    // A null conversion is treated like null text. The copy is released below whatever the parse
    // answers.
    char* c = GetCString(*text);
    if (c == nullptr) {
        Clean();
        return 0;
    }
    int result = JsonToComplexPt(c);
    CVMem::Deallocate(c);
    return result;
}

// ------------------------------------------------------------- CComplexPt3D

CComplexPt3D::CComplexPt3D() : m_eType(VECTOR_TYPE_UNSET) {}

CComplexPt3D::CComplexPt3D(_VPoint3 pt) : m_eType(VECTOR_TYPE_POINT) {
    // z plays no part in the rectangle, which stays two-dimensional.
    m_mbr.xmin = m_mbr.xmax = pt.x;
    m_mbr.ymin = m_mbr.ymax = pt.y;
    AppendPointPart(m_arrParts, pt);
}

CComplexPt3D::CComplexPt3D(const CComplexPt3D& o) : m_eType(VECTOR_TYPE_UNSET) { *this = o; }

CComplexPt3D& CComplexPt3D::operator=(const CComplexPt3D& o) {
    if (this == &o) return *this;
    Clean();
    m_eType = o.m_eType;
    m_mbr = o.m_mbr;
    CopyParts(m_arrParts, o.m_arrParts);
    return *this;
}

// The source is of another type, so no self-assignment check is needed. Parts that AddPart cannot
// make are left out while the others are still copied.
CComplexPt3D& CComplexPt3D::operator=(const CComplexPt& o) {
    Clean();
    m_eType = o.GetType();
    m_mbr = o.GetMBR();
    for (int i = 0; i < o.GetPartSize(); ++i) AddPart(o.GetPart(i));
    return *this;
}

CComplexPt3D::~CComplexPt3D() { Clean(); }

void CComplexPt3D::Clean() {
    FreeParts(m_arrParts);
    m_eType = VECTOR_TYPE_UNSET;
    m_mbr = tagMBR();
}

int CComplexPt3D::GetPartSize() const { return m_arrParts.GetSize(); }

CVArray<_VPoint3>* CComplexPt3D::GetPart(int i) const { return PartAt(m_arrParts, i); }

int CComplexPt3D::GetPartContentSize(int i) const {
    CVArray<_VPoint3>* part = GetPart(i);
    return part != nullptr ? part->GetSize() : 0;
}

_VPoint3 CComplexPt3D::GetPartPt(int i, int j) const {
    const _VPoint3* p = PointAt(m_arrParts, i, j);
    return p != nullptr ? *p : _VPoint3();
}

_VDPoint3 CComplexPt3D::GetPartDPt(int i, int j) const {
    _VDPoint3 d;
    const _VPoint3* p = PointAt(m_arrParts, i, j);
    if (p == nullptr) return d;
    // Each coordinate, z included, is divided by 100.0.
    d.x = p->x / 100.0;
    d.y = p->y / 100.0;
    d.z = p->z / 100.0;
    return d;
}

int CComplexPt3D::AddPart(const CVArray<_VPoint3>* pts) {
    if (pts == nullptr) return 0;
    return AppendPart(m_arrParts, NewPart(pts)) ? 1 : 0;
}

int CComplexPt3D::AddPart(const CVArray<_VPoint>* pts) {
    if (pts == nullptr) return 0;
    CVArray<_VPoint3>* part = NewPart<_VPoint3>(nullptr);
    if (part == nullptr) return 0;
    int n = pts->GetSize();
    part->SetSize(n);
    if (part->GetSize() != n) {
        VDelete(part);
        return 0;
    }
    for (int k = 0; k < n; ++k) {
        _VPoint3& q = (*part)[k];
        // Integer division truncates toward zero: 12399 gives 123, and -150 gives -1.
        q.x = (*pts)[k].x / 100;
        q.y = (*pts)[k].y / 100;
        q.z = 0;
    }
    return AppendPart(m_arrParts, part) ? 1 : 0;
}

int CComplexPt3D::AddPartPt(int i, const _VPoint3& pt) {
    CVArray<_VPoint3>* part = GetPart(i);
    if (part == nullptr) return 0;
    return AppendPoint(part, pt) ? 1 : 0;
}

int CComplexPt3D::AddPartDPt(int i, const _VDPoint3& pt) {
    _VPoint3 p;
    // z is scaled and truncated the same way as x and y.
    p.x = ToCoordinate(pt.x * 100);
    p.y = ToCoordinate(pt.y * 100);
    p.z = ToCoordinate(pt.z * 100);
    return AddPartPt(i, p);
}

}  // namespace _tamsu_vi
