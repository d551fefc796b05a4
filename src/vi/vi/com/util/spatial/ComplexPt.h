// The map engine's multi-part geometry value: one point, one or more
// polylines, or one or more polygon rings, with a type and a bounding
// rectangle. Search results, routes, drawn overlays and user shapes carry
// their geometry in it, and the servers send it as the compact geometry text
// that ComplexPtToJson and JsonToComplexPt write and read (see
// SpatialUtil.h). CComplexPt3D is its three-dimensional twin, used by the map
// view.
//
// Coordinates are 32-bit integers; the double-valued accessors divide by
// 100.0 and the double-valued adders multiply by 100 and truncate toward
// zero. The rectangle is stored state: it is not recomputed when parts or
// points are added.
#ifndef VI_COM_UTIL_SPATIAL_COMPLEXPT_H
#define VI_COM_UTIL_SPATIAL_COMPLEXPT_H

#include <cstdint>

#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

// A point of three doubles; the base layer's records stop at two.
struct _VDPoint3 {
    double x = 0;
    double y = 0;
    double z = 0;
};

enum EVECTORTYPE {
    VECTOR_TYPE_UNSET = 0,
    VECTOR_TYPE_POINT = 1,
    VECTOR_TYPE_LINE = 2,
    VECTOR_TYPE_AREA = 3,
};

// Bounding rectangle: minimum x, minimum y, maximum x, maximum y.
struct tagMBR {
    int32_t xmin = 0;
    int32_t ymin = 0;
    int32_t xmax = 0;
    int32_t ymax = 0;

    // Widens the rectangle to take in the point.
    void grow_up(const _VPoint& pt) {
        if (pt.x < xmin) xmin = pt.x;
        if (pt.x > xmax) xmax = pt.x;
        if (pt.y < ymin) ymin = pt.y;
        if (pt.y > ymax) ymax = pt.y;
    }
};

class CComplexPt {
public:
    // Type 0, rectangle all zero, no parts.
    CComplexPt();
    // Type 1, rectangle (x, y, x, y), one part holding the point.
    explicit CComplexPt(_VPoint pt);
    CComplexPt(const CComplexPt& o);
    CComplexPt& operator=(const CComplexPt& o);
    virtual ~CComplexPt();

    // Frees every part; type 0, rectangle zeroed.
    void Clean();

    int GetPartSize() const;
    // Part i, owned by the geometry; null when i is out of range.
    CVArray<_VPoint>* GetPart(int i) const;
    // Points of part i; 0 when there is no such part.
    int GetPartContentSize(int i) const;
    // Point j of part i; (0, 0) when it does not exist.
    _VPoint GetPartPt(int i, int j) const;
    // The same point divided by 100.0.
    _VDPoint GetPartDPt(int i, int j) const;
    // Appends a part holding a copy of pts; 0 for null or no memory, else 1.
    int AddPart(const CVArray<_VPoint>* pts);
    // Appends a point to part i; 0 when there is no such part, else 1.
    int AddPartPt(int i, const _VPoint& pt);
    // Appends (x * 100, y * 100) truncated toward zero to part i.
    int AddPartDPt(int i, const _VDPoint& pt);

    EVECTORTYPE GetType() const { return m_eType; }
    void SetType(EVECTORTYPE type) { m_eType = type; }
    tagMBR GetMBR() const { return m_mbr; }
    void SetMBR(tagMBR mbr) { m_mbr = mbr; }

    // A line of the points from..to (inclusive) of the given part, with
    // their bounding rectangle; an empty geometry when the part does not
    // exist or the range does not lie inside it.
    CComplexPt Mid(int part, int from, int to) const;

    // Writes the geometry text into out; answers its length, -1 for a null
    // out, -2 for a point type without exactly one part of one point, -3 for
    // a line or area without parts, -4 when the part encoding fails, -5 for
    // any other type. out is untouched on failure.
    int ComplexPtToJson(CVString* out) const;
    // Replaces the geometry with the one read from geometry text; 1 on
    // success, 0 on failure (the geometry then holds what was read).
    int JsonToComplexPt(const char* text);
    int JsonToComplexPt(const CVString* text);

private:
    EVECTORTYPE m_eType;
    tagMBR m_mbr;
    CVArray<CVArray<_VPoint>*> m_arrParts;  // parts, each a VNew block of one array
};

static_assert(sizeof(void*) != 4 || sizeof(CComplexPt) == 44, "table pointer, type, rectangle and the part array");

class CComplexPt3D {
public:
    CComplexPt3D();
    explicit CComplexPt3D(_VPoint3 pt);
    CComplexPt3D(const CComplexPt3D& o);
    CComplexPt3D& operator=(const CComplexPt3D& o);
    // Type and rectangle copied unchanged; every point becomes
    // (x / 100, y / 100, 0) with integer division.
    CComplexPt3D& operator=(const CComplexPt& o);
    virtual ~CComplexPt3D();

    void Clean();
    int GetPartSize() const;
    CVArray<_VPoint3>* GetPart(int i) const;
    int GetPartContentSize(int i) const;
    _VPoint3 GetPartPt(int i, int j) const;
    _VDPoint3 GetPartDPt(int i, int j) const;
    int AddPart(const CVArray<_VPoint3>* pts);
    // Appends a part of (x / 100, y / 100, 0) points; 0 for null or no
    // memory, else 1.
    int AddPart(const CVArray<_VPoint>* pts);
    int AddPartPt(int i, const _VPoint3& pt);
    int AddPartDPt(int i, const _VDPoint3& pt);
    EVECTORTYPE GetType() const { return m_eType; }
    tagMBR GetMBR() const { return m_mbr; }

private:
    EVECTORTYPE m_eType;
    tagMBR m_mbr;
    CVArray<CVArray<_VPoint3>*> m_arrParts;
};

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_SPATIAL_COMPLEXPT_H
