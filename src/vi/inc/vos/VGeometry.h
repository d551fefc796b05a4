// Plain coordinate records passed by value across the map engine, and the
// point, size and rectangle classes over them with the operations of the
// classic window-system rectangle. Rectangles are half-open (left <= x < right,
// top <= y < bottom); screen coordinates grow right and down. Arithmetic wraps
// at 32 bits without overflow checks.
#ifndef VI_VOS_VGEOMETRY_H
#define VI_VOS_VGEOMETRY_H

#include <cstdint>

namespace _tamsu_vi {

struct _VPoint {
    int32_t x = 0;
    int32_t y = 0;
    // Both coordinates equal.
    bool operator==(const _VPoint& o) const { return x == o.x && y == o.y; }
};

struct _VSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

struct _VRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct _VPoint3 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

struct _VDPoint {
    double x = 0;
    double y = 0;
};

struct _VPointF2 {
    float x = 0;
    float y = 0;
};

struct _VPointF3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct _VPointS3 {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

static_assert(sizeof(_VPoint) == 8 && sizeof(_VSize) == 8 && sizeof(_VRect) == 16 && sizeof(_VPoint3) == 12 &&
                  sizeof(_VDPoint) == 16 && sizeof(_VPointF2) == 8 && sizeof(_VPointF3) == 12 && sizeof(_VPointS3) == 6,
              "geometry records are packed arrays of their fields");

class CVSize;
class CVRect;

class CVPoint : public _VPoint {
public:
    CVPoint() {}
    CVPoint(long x, long y);
    CVPoint(_VPoint p) : _VPoint(p) {}
    CVPoint(_VSize s);
    // x from the low 16 bits, y from the high 16 bits, both signed.
    explicit CVPoint(unsigned long packed);

    void Offset(long dx, long dy);
    void Offset(_VPoint p);
    void Offset(_VSize s);
    void operator+=(_VPoint p);
    void operator+=(_VSize s);
    void operator-=(_VPoint p);
    void operator-=(_VSize s);
    int operator==(_VPoint p) const;
    int operator!=(_VPoint p) const;
    CVPoint operator+(_VPoint p) const;
    CVPoint operator+(_VSize s) const;
    CVPoint operator-(_VSize s) const;
    // The difference of two points.
    CVSize operator-(_VPoint p) const;
    CVPoint operator-() const;
    // The rectangle moved by (x, y) or (-x, -y); null gives an all-zero one.
    CVRect operator+(const _VRect* r) const;
    CVRect operator-(const _VRect* r) const;
};

class CVSize : public _VSize {
public:
    CVSize() {}
    CVSize(long cx, long cy);
    CVSize(_VSize s) : _VSize(s) {}
    CVSize(_VPoint p);

    int operator==(_VSize s) const;
    int operator!=(_VSize s) const;
    void operator+=(_VSize s);
    void operator-=(_VSize s);
    CVSize operator+(_VSize s) const;
    CVSize operator-(_VSize s) const;
    CVSize operator-() const;
    // The point moved by this size, and (x - cx, y - cy).
    CVPoint operator+(_VPoint p) const;
    CVPoint operator-(_VPoint p) const;
    // The rectangle moved by (cx, cy) or (-cx, -cy); null gives all zeros.
    CVRect operator+(const _VRect* r) const;
    CVRect operator-(const _VRect* r) const;
};

class CVRect : public _VRect {
public:
    CVRect() {}
    CVRect(long l, long t, long r, long b);
    CVRect(const _VRect& r) : _VRect(r) {}
    // A copy, or all zero for null.
    CVRect(const _VRect* r);
    CVRect(_VPoint topLeft, _VSize size);
    CVRect(_VPoint topLeft, _VPoint bottomRight);

    // Absolute values of right - left and bottom - top.
    int Width() const;
    int Height() const;
    CVSize Size() const;
    CVPoint TopLeft() const;
    CVPoint BottomRight() const;
    // Integer midpoint, rounding toward zero.
    CVPoint CenterPoint() const;
    operator _VRect*() { return this; }
    operator const _VRect*() const { return this; }

    // 1 when left = right or top = bottom (a reversed rectangle is not empty).
    int IsRectEmpty() const;
    // 1 when all four edges are 0.
    int IsRectNull() const;
    // 1 when left <= x < right and top <= y < bottom.
    int PtInRect(_VPoint p) const;
    int PtInRect(long x, long y) const;

    void SetRect(long l, long t, long r, long b);
    void SetRect(_VPoint topLeft, _VPoint bottomRight);
    void SetRectEmpty();
    // Ignores null.
    void CopyRect(const _VRect* r);
    // All four edges equal; 0 for null.
    int EqualRect(const _VRect* r) const;
    int operator==(const _VRect& r) const;
    int operator!=(const _VRect& r) const;

    void InflateRect(long dx, long dy);
    void InflateRect(_VSize s);
    void InflateRect(long l, long t, long r, long b);
    void InflateRect(const _VRect* r);
    void DeflateRect(long dx, long dy);
    void DeflateRect(_VSize s);
    void DeflateRect(long l, long t, long r, long b);
    void DeflateRect(const _VRect* r);

    void OffsetRect(long dx, long dy);
    void OffsetRect(_VSize s);
    void OffsetRect(_VPoint p);
    void operator+=(_VPoint p);
    void operator+=(_VSize s);
    void operator-=(_VPoint p);
    void operator-=(_VSize s);
    // Inflate / deflate by the rectangle's four values; null does nothing.
    void operator+=(const _VRect* r);
    void operator-=(const _VRect* r);

    CVRect operator+(_VPoint p) const;
    CVRect operator+(_VSize s) const;
    CVRect operator-(_VPoint p) const;
    CVRect operator-(_VSize s) const;
    // Inflated / deflated copies; a null rectangle gives all zeros.
    CVRect operator+(const _VRect* r) const;
    CVRect operator-(const _VRect* r) const;
    CVRect operator-(const _VRect& r) const;
    CVRect& operator=(const _VRect& r);

    // Swaps left/right when right < left and top/bottom when bottom < top.
    void NormalizeRect();
    void SwapLeftRight();
    void SwapTopBottom();
    static void SwapLeftRight(_VRect* r);
    static void SwapTopBottom(_VRect* r);

    // 1 when both are non-null and overlap with a positive area.
    static int IsIntersect(const _VRect* a, const _VRect* b);
    // The overlap of a and b and 1; 0 and no change when there is none.
    int IntersectRect(const _VRect* a, const _VRect* b);
    // The bounding rectangle of a and b (an empty one is skipped); 1 unless
    // the result is empty, 0 for null.
    int UnionRect(const _VRect* a, const _VRect* b);
    // a less the part b covers when b covers a whole side of it; 1 unless the
    // result is empty, 0 for null.
    int SubtractRect(const _VRect* a, const _VRect* b);
    // 1 when a lies inside b.
    static int IsEqual(const _VRect* a, const _VRect* b);
};

static_assert(sizeof(CVPoint) == 8 && sizeof(CVSize) == 8 && sizeof(CVRect) == 16,
              "the classes add no fields to their records");

}  // namespace _tamsu_vi

#endif  // VI_VOS_VGEOMETRY_H
