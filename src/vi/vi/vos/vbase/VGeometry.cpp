// Point, size and rectangle operations. Every sum and difference wraps at 32
// bits (done in unsigned arithmetic), as the engine's plain int arithmetic
// does on the phone.
#include "vos/VGeometry.h"

namespace _tamsu_vi {

namespace {

// Keeps only the low 32 bits of v and reads them as a signed value, so results wrap instead of
// overflowing. Add, Sub and Neg do their arithmetic in unsigned 64-bit, where wrapping is defined.
// Example: Add(0x7FFFFFFF, 1) gives -2147483648.
int32_t Wrap(unsigned long long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
int32_t Add(long a, long b) { return Wrap(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b)); }
int32_t Sub(long a, long b) { return Wrap(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b)); }
int32_t Neg(long a) { return Wrap(0ull - static_cast<unsigned long long>(a)); }
int32_t Abs(int32_t a) { return a < 0 ? Neg(a) : a; }

}  // namespace

// CVPoint

CVPoint::CVPoint(long px, long py) {
    // A long wider than 32 bits is cut to its low 32 bits, so 0x100000005 becomes 5.
    x = Wrap(static_cast<unsigned long long>(px));
    y = Wrap(static_cast<unsigned long long>(py));
}

CVPoint::CVPoint(_VSize s) {
    x = s.cx;
    y = s.cy;
}

// The low 16 bits give x and the high 16 bits give y, each sign-extended from 16 bits; for
// 0xFFFF0002, x is 2 and y is -1.
CVPoint::CVPoint(unsigned long packed) {
    x = static_cast<int16_t>(static_cast<uint16_t>(packed & 0xFFFFu));
    y = static_cast<int16_t>(static_cast<uint16_t>((packed >> 16) & 0xFFFFu));
}

void CVPoint::Offset(long dx, long dy) {
    x = Add(x, dx);
    y = Add(y, dy);
}
void CVPoint::Offset(_VPoint p) { Offset(p.x, p.y); }
void CVPoint::Offset(_VSize s) { Offset(s.cx, s.cy); }
void CVPoint::operator+=(_VPoint p) { Offset(p.x, p.y); }
void CVPoint::operator+=(_VSize s) { Offset(s.cx, s.cy); }
// Subtraction is an offset by the wrapped negation, so it wraps the same way addition does.
void CVPoint::operator-=(_VPoint p) { Offset(Neg(p.x), Neg(p.y)); }
void CVPoint::operator-=(_VSize s) { Offset(Neg(s.cx), Neg(s.cy)); }
int CVPoint::operator==(_VPoint p) const { return x == p.x && y == p.y ? 1 : 0; }
int CVPoint::operator!=(_VPoint p) const { return x == p.x && y == p.y ? 0 : 1; }
CVPoint CVPoint::operator+(_VPoint p) const { return CVPoint(Add(x, p.x), Add(y, p.y)); }
CVPoint CVPoint::operator+(_VSize s) const { return CVPoint(Add(x, s.cx), Add(y, s.cy)); }
CVPoint CVPoint::operator-(_VSize s) const { return CVPoint(Sub(x, s.cx), Sub(y, s.cy)); }
// A point minus a point is the size between them: (7,3) minus (2,1) gives size (5,2).
CVSize CVPoint::operator-(_VPoint p) const { return CVSize(Sub(x, p.x), Sub(y, p.y)); }
CVPoint CVPoint::operator-() const { return CVPoint(Neg(x), Neg(y)); }

// Returns a copy of *r moved by this point and leaves *r itself untouched; a null r gives a
// default-constructed CVRect.
CVRect CVPoint::operator+(const _VRect* r) const {
    if (r == nullptr) return CVRect();
    CVRect out(*r);
    out.OffsetRect(x, y);
    return out;
}

CVRect CVPoint::operator-(const _VRect* r) const {
    if (r == nullptr) return CVRect();
    CVRect out(*r);
    out.OffsetRect(Neg(x), Neg(y));
    return out;
}

// CVSize

CVSize::CVSize(long w, long h) {
    cx = Wrap(static_cast<unsigned long long>(w));
    cy = Wrap(static_cast<unsigned long long>(h));
}

CVSize::CVSize(_VPoint p) {
    cx = p.x;
    cy = p.y;
}

int CVSize::operator==(_VSize s) const { return cx == s.cx && cy == s.cy ? 1 : 0; }
int CVSize::operator!=(_VSize s) const { return cx == s.cx && cy == s.cy ? 0 : 1; }
void CVSize::operator+=(_VSize s) {
    cx = Add(cx, s.cx);
    cy = Add(cy, s.cy);
}
void CVSize::operator-=(_VSize s) {
    cx = Sub(cx, s.cx);
    cy = Sub(cy, s.cy);
}
CVSize CVSize::operator+(_VSize s) const { return CVSize(Add(cx, s.cx), Add(cy, s.cy)); }
CVSize CVSize::operator-(_VSize s) const { return CVSize(Sub(cx, s.cx), Sub(cy, s.cy)); }
CVSize CVSize::operator-() const { return CVSize(Neg(cx), Neg(cy)); }
CVPoint CVSize::operator+(_VPoint p) const { return CVPoint(Add(p.x, cx), Add(p.y, cy)); }
// Yields the point p moved back by this size, (p.x - cx, p.y - cy), not this size minus p.
CVPoint CVSize::operator-(_VPoint p) const { return CVPoint(Sub(p.x, cx), Sub(p.y, cy)); }

CVRect CVSize::operator+(const _VRect* r) const {
    if (r == nullptr) return CVRect();
    CVRect out(*r);
    out.OffsetRect(cx, cy);
    return out;
}

CVRect CVSize::operator-(const _VRect* r) const {
    if (r == nullptr) return CVRect();
    CVRect out(*r);
    out.OffsetRect(Neg(cx), Neg(cy));
    return out;
}

// CVRect

CVRect::CVRect(long l, long t, long r, long b) { SetRect(l, t, r, b); }

CVRect::CVRect(const _VRect* r) {
    if (r != nullptr) *static_cast<_VRect*>(this) = *r;
}

// The size is added to the corner, so a negative cx or cy puts right left of left or bottom above
// top; Width and Height still report positive lengths.
CVRect::CVRect(_VPoint topLeft, _VSize size) {
    left = topLeft.x;
    top = topLeft.y;
    right = Add(topLeft.x, size.cx);
    bottom = Add(topLeft.y, size.cy);
}

CVRect::CVRect(_VPoint topLeft, _VPoint bottomRight) { SetRect(topLeft, bottomRight); }

// The absolute difference makes inverted rectangles measure positive: left 10 and right 4 give a
// width of 6.
int CVRect::Width() const { return Abs(Sub(right, left)); }
int CVRect::Height() const { return Abs(Sub(bottom, top)); }
CVSize CVRect::Size() const { return CVSize(Width(), Height()); }
CVPoint CVRect::TopLeft() const { return CVPoint(left, top); }
CVPoint CVRect::BottomRight() const { return CVPoint(right, bottom); }
// The edge sum wraps first and is then divided, truncating toward zero: left 1 and right 4 give x
// 2, and left -5 and right 0 give -2.
CVPoint CVRect::CenterPoint() const { return CVPoint(Add(left, right) / 2, Add(top, bottom) / 2); }

// Only coincident edges count as empty; an inverted rectangle such as left 10, right 4 returns 0.
int CVRect::IsRectEmpty() const { return left == right || top == bottom ? 1 : 0; }
// A rectangle can be empty without being null, as (3,3,3,8) is, but a null one is always empty.
int CVRect::IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0 ? 1 : 0; }
int CVRect::PtInRect(_VPoint p) const { return PtInRect(p.x, p.y); }
// This is a half-open test: the left and top edges belong to the rectangle and the right and
// bottom do not, so for (0,0,10,10) the point (9,9) is inside and (10,5) is not.
int CVRect::PtInRect(long x, long y) const { return x >= left && x < right && y >= top && y < bottom ? 1 : 0; }

void CVRect::SetRect(long l, long t, long r, long b) {
    left = Wrap(static_cast<unsigned long long>(l));
    top = Wrap(static_cast<unsigned long long>(t));
    right = Wrap(static_cast<unsigned long long>(r));
    bottom = Wrap(static_cast<unsigned long long>(b));
}
void CVRect::SetRect(_VPoint topLeft, _VPoint bottomRight) {
    SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}
void CVRect::SetRectEmpty() { SetRect(0, 0, 0, 0); }
void CVRect::CopyRect(const _VRect* r) {
    if (r != nullptr) *static_cast<_VRect*>(this) = *r;
}
int CVRect::EqualRect(const _VRect* r) const { return r != nullptr && *this == *r ? 1 : 0; }
int CVRect::operator==(const _VRect& r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom ? 1 : 0;
}
int CVRect::operator!=(const _VRect& r) const { return *this == r ? 0 : 1; }

void CVRect::InflateRect(long dx, long dy) { InflateRect(dx, dy, dx, dy); }
void CVRect::InflateRect(_VSize s) { InflateRect(s.cx, s.cy, s.cx, s.cy); }
// Each side moves outward by its own amount; a negative amount moves that side inward.
void CVRect::InflateRect(long l, long t, long r, long b) {
    left = Sub(left, l);
    top = Sub(top, t);
    right = Add(right, r);
    bottom = Add(bottom, b);
}
// The four fields of *r are read as per-side amounts, not as a rectangle; a null r does nothing.
void CVRect::InflateRect(const _VRect* r) {
    if (r != nullptr) InflateRect(r->left, r->top, r->right, r->bottom);
}
void CVRect::DeflateRect(long dx, long dy) { DeflateRect(dx, dy, dx, dy); }
void CVRect::DeflateRect(_VSize s) { DeflateRect(s.cx, s.cy, s.cx, s.cy); }
// This mirrors InflateRect with the sides moving inward; amounts larger than half the size leave
// right left of left or bottom above top.
void CVRect::DeflateRect(long l, long t, long r, long b) {
    left = Add(left, l);
    top = Add(top, t);
    right = Sub(right, r);
    bottom = Sub(bottom, b);
}
void CVRect::DeflateRect(const _VRect* r) {
    if (r != nullptr) DeflateRect(r->left, r->top, r->right, r->bottom);
}

void CVRect::OffsetRect(long dx, long dy) {
    left = Add(left, dx);
    top = Add(top, dy);
    right = Add(right, dx);
    bottom = Add(bottom, dy);
}
void CVRect::OffsetRect(_VSize s) { OffsetRect(s.cx, s.cy); }
void CVRect::OffsetRect(_VPoint p) { OffsetRect(p.x, p.y); }
void CVRect::operator+=(_VPoint p) { OffsetRect(p.x, p.y); }
void CVRect::operator+=(_VSize s) { OffsetRect(s.cx, s.cy); }
void CVRect::operator-=(_VPoint p) { OffsetRect(Neg(p.x), Neg(p.y)); }
void CVRect::operator-=(_VSize s) { OffsetRect(Neg(s.cx), Neg(s.cy)); }
// Unlike the point and size forms, adding or subtracting a rectangle inflates or deflates by its
// fields instead of moving.
void CVRect::operator+=(const _VRect* r) { InflateRect(r); }
void CVRect::operator-=(const _VRect* r) { DeflateRect(r); }

CVRect CVRect::operator+(_VPoint p) const {
    CVRect out(*this);
    out.OffsetRect(p.x, p.y);
    return out;
}
CVRect CVRect::operator+(_VSize s) const {
    CVRect out(*this);
    out.OffsetRect(s.cx, s.cy);
    return out;
}
CVRect CVRect::operator-(_VPoint p) const {
    CVRect out(*this);
    out.OffsetRect(Neg(p.x), Neg(p.y));
    return out;
}
CVRect CVRect::operator-(_VSize s) const {
    CVRect out(*this);
    out.OffsetRect(Neg(s.cx), Neg(s.cy));
    return out;
}
CVRect CVRect::operator+(const _VRect* r) const {
    // A null r gives a default-constructed CVRect rather than a copy of this one.
    if (r == nullptr) return CVRect();
    CVRect out(*this);
    out.InflateRect(r);
    return out;
}
CVRect CVRect::operator-(const _VRect* r) const {
    if (r == nullptr) return CVRect();
    CVRect out(*this);
    out.DeflateRect(r);
    return out;
}
// Same as the pointer form, but with no null case, so the result is always this rectangle deflated
// by r's fields.
CVRect CVRect::operator-(const _VRect& r) const {
    CVRect out(*this);
    out.DeflateRect(&r);
    return out;
}
CVRect& CVRect::operator=(const _VRect& r) {
    *static_cast<_VRect*>(this) = r;
    return *this;
}

// Afterwards left <= right and top <= bottom: (10,0,4,5) becomes (4,0,10,5).
void CVRect::NormalizeRect() {
    if (right < left) SwapLeftRight();
    if (bottom < top) SwapTopBottom();
}
void CVRect::SwapLeftRight() { SwapLeftRight(this); }
void CVRect::SwapTopBottom() { SwapTopBottom(this); }
void CVRect::SwapLeftRight(_VRect* r) {
    if (r == nullptr) return;
    int32_t t = r->left;
    r->left = r->right;
    r->right = t;
}
void CVRect::SwapTopBottom(_VRect* r) {
    if (r == nullptr) return;
    int32_t t = r->top;
    r->top = r->bottom;
    r->bottom = t;
}

// Strict comparisons mean rectangles that only share an edge do not intersect: (0,0,5,5) and
// (5,0,10,5) return 0.
int CVRect::IsIntersect(const _VRect* a, const _VRect* b) {
    if (a == nullptr || b == nullptr) return 0;
    return a->right > b->left && a->left < b->right && a->top < b->bottom && a->bottom > b->top ? 1 : 0;
}

int CVRect::IntersectRect(const _VRect* a, const _VRect* b) {
    // With no overlap this rectangle keeps its old fields and 0 is returned. Otherwise it becomes
    // the overlap: the larger left and top and the smaller right and bottom.
    if (!IsIntersect(a, b)) return 0;
    left = a->left > b->left ? a->left : b->left;
    top = a->top > b->top ? a->top : b->top;
    right = a->right < b->right ? a->right : b->right;
    bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    return 1;
}

int CVRect::UnionRect(const _VRect* a, const _VRect* b) {
    if (a == nullptr || b == nullptr) return 0;
    // An empty input contributes nothing, so the other one is copied whole and 1 is returned.
    if (CVRect(*a).IsRectEmpty()) {
        *this = *b;
        return 1;
    }
    if (CVRect(*b).IsRectEmpty()) {
        *this = *a;
        return 1;
    }
    left = a->left < b->left ? a->left : b->left;
    top = a->top < b->top ? a->top : b->top;
    right = a->right > b->right ? a->right : b->right;
    bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
    // After taking the smaller left/top and the larger right/bottom, 0 is returned only when the
    // bounding box is empty.
    return IsRectEmpty() ? 0 : 1;
}

int CVRect::SubtractRect(const _VRect* a, const _VRect* b) {
    if (a == nullptr || b == nullptr) return 0;
    *this = *a;
    CVRect cut(*b);
    // Corners are sampled at right-1 and bottom-1 because PtInRect excludes the right and bottom
    // edges, so those are the last points inside a.
    int32_t r1 = Sub(right, 1);
    int32_t b1 = Sub(bottom, 1);
    int tl = cut.PtInRect(left, top);
    int tr = cut.PtInRect(r1, top);
    int bl = cut.PtInRect(left, b1);
    int br = cut.PtInRect(r1, b1);
    // A side is cut off only when b covers both of its corners and not the corner diagonally
    // across. Example: a (0,0,10,10) and b (-5,-5,15,4) put tl and tr inside b with br outside, so
    // top becomes 4 and the result is (0,4,10,10). When b covers one corner, none or all four, no
    // branch matches and this stays equal to a.
    if (tl && tr && !br) {
        top = cut.bottom;
    } else if (tl && bl && !br) {
        left = cut.right;
    } else if (bl && br && !tr) {
        bottom = cut.top;
    } else if (tr && br && !tl) {
        right = cut.left;
    }
    return IsRectEmpty() ? 0 : 1;
}

// Returns 1 when every edge of a lies on or inside the matching edge of b, so exact equality
// passes and so does a (2,2,5,5) inside b (0,0,10,10).
int CVRect::IsEqual(const _VRect* a, const _VRect* b) {
    if (a == nullptr || b == nullptr) return 0;
    return a->left >= b->left && a->top >= b->top && a->right <= b->right && a->bottom <= b->bottom ? 1 : 0;
}

}  // namespace _tamsu_vi
