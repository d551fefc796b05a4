// Anti-aliased lines, thick polylines and line clipping.
#include "com/gdi/GDILine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "com/gdi/GDIDC.h"
#include "com/gdi/GDIPolygon.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// 1/sqrt(2) of the octagonal caps, in 1/256.
const int64_t kDiagonal = 181;

// Turns a whole-pixel value into 24.8 fixed point by shifting through unsigned, so 3 becomes 768;
// values beyond the 24 integer bits wrap rather than saturate.
inline int32_t Fix(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 8); }

// Saturates to the int32 range before values are narrowed into _VPoint coordinates or passed to
// GDI_Clip_mul_div.
int64_t Clamp32(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return v;
}

// The negated comparisons send NaN to INT32_MIN. 2147483520 is the largest float below 2^31, so
// every value that passes both tests fits in int32.
int64_t FloatToInt(float v) {
    if (!(v > -2147483520.0f)) return INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int64_t>(v);
}

// The x and y tests are independent, so a corner region gets two bits; a point left of and above
// the rectangle codes 9. Points on an edge code 0.
int Code(int64_t x, int64_t y, const _VRect& r) {
    int c = 0;
    if (x < r.left)
        c |= 1;
    else if (x > r.right)
        c |= 2;
    if (y < r.top)
        c |= 8;
    else if (y > r.bottom)
        c |= 4;
    return c;
}

// Where the segment from (x1, y1) to (x2, y2) crosses a vertical line x = xe
// (vertical == true, answers y) or a horizontal line y = ye (answers x). The
// one-pixel line clipper keeps the slope in 12.20 fixed point while the
// vertical difference is small, and turns to single precision otherwise;
// the fixed-point clipper goes through GDI_Clip_mul_div.
int64_t CrossFixed(int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool vertical, int64_t e) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    // The fixed-point slope is used only while |dy| < 2047 and dx is not zero, so dy x 2^20 stays
    // small. For (0,0) to (100,50), slope = 524288, and the crossing at x = 40 gives y = (40 x
    // 524288) >> 20 = 20.
    if (dy > -2047 && dy < 2047 && dx != 0) {
        int64_t slope = (dy * (1LL << 20)) / dx;
        if (vertical) return y1 + (((e - x1) * slope) >> 20);
        // A horizontal crossing divides by the slope, so a zero slope falls through. A quotient at
        // or beyond 2^40 also falls through to the float path.
        if (slope != 0) {
            int64_t q = ((e - y1) * (1LL << 20)) / slope;
            if (q > -(1LL << 40) && q < (1LL << 40)) return x1 + q;
        }
    }
    // Single-precision fallback. A zero divisor answers the start coordinate unchanged instead of
    // dividing.
    if (vertical) {
        if (dx == 0) return y1;
        return y1 + FloatToInt(static_cast<float>(e - x1) * static_cast<float>(dy) / static_cast<float>(dx));
    }
    if (dy == 0) return x1;
    return x1 + FloatToInt(static_cast<float>(e - y1) * static_cast<float>(dx) / static_cast<float>(dy));
}

int64_t CrossMulDiv(int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool vertical, int64_t e) {
    // The differences are clamped to int32 before GDI_Clip_mul_div, so far-apart ends saturate
    // instead of wrapping.
    if (vertical)
        return y1 + GDI_Clip_mul_div(static_cast<int>(Clamp32(e - x1)), static_cast<int>(Clamp32(y2 - y1)),
                                     static_cast<int>(Clamp32(x2 - x1)));
    return x1 + GDI_Clip_mul_div(static_cast<int>(Clamp32(e - y1)), static_cast<int>(Clamp32(x2 - x1)),
                                 static_cast<int>(Clamp32(y2 - y1)));
}

// Cohen-Sutherland: at most four rounds, each moving one outside end onto
// the edge it is beyond.
template <typename CrossFn>
int ClipSegment(const _VRect& r, int64_t x1, int64_t y1, int64_t x2, int64_t y2, _VPoint* ca, _VPoint* cb,
                CrossFn cross) {
    int c1 = Code(x1, y1, r), c2 = Code(x2, y2, r);
    // Each round puts one outside end onto one edge. Rounding of the crossing can leave an end
    // still outside, and the loop then stops after four rounds.
    for (int round = 0; round < 4 && (c1 | c2) != 0; ++round) {
        // Both ends beyond the same edge means the segment cannot touch the rectangle.
        if (c1 & c2) return 0;
        // The first end is moved while it is outside; the second end is handled only after the
        // first lies inside.
        bool first = c1 != 0;
        int c = first ? c1 : c2;
        int64_t x, y;
        // Edges are tried in the order left, right, top, bottom. A corner end therefore moves
        // horizontally first and may need a second round for its vertical bit.
        if (c & 1) {
            x = r.left;
            y = cross(x1, y1, x2, y2, true, x);
        } else if (c & 2) {
            x = r.right;
            y = cross(x1, y1, x2, y2, true, x);
        } else if (c & 8) {
            y = r.top;
            x = cross(x1, y1, x2, y2, false, y);
        } else {
            y = r.bottom;
            x = cross(x1, y1, x2, y2, false, y);
        }
        if (first) {
            x1 = x;
            y1 = y;
            c1 = Code(x1, y1, r);
        } else {
            x2 = x;
            y2 = y;
            c2 = Code(x2, y2, r);
        }
    }
    // Ends that are still outside after the rounds reject the whole segment, even if part of it is
    // inside.
    if ((c1 | c2) != 0) return 0;
    // Both ends now lie within r's bounds, so narrowing to int32 keeps their values.
    ca->x = static_cast<int32_t>(x1);
    ca->y = static_cast<int32_t>(y1);
    cb->x = static_cast<int32_t>(x2);
    cb->y = static_cast<int32_t>(y2);
    return 1;
}

// Blends weight / 1024 of colour into the pixel, inside the clip rectangle.
inline void Plot(tagGDIDC* dc, int64_t x, int64_t y, int weight, uint32_t colour) {
    if (weight <= 0) return;
    // The context clip rectangle is half-open: clipRight and clipBottom themselves are excluded.
    if (x < dc->clipLeft || x >= dc->clipRight || y < dc->clipTop || y >= dc->clipBottom) return;
    tagGDIBITMAP* bmp = dc->bitmap;
    if (x < 0 || y < 0 || x >= bmp->nWidth || y >= bmp->nHeight) return;
    uint8_t* p = bmp->pBits + static_cast<size_t>(y) * bmp->nStride + static_cast<size_t>(x) * 4;
    unsigned w = static_cast<unsigned>(weight);
    for (int c = 0; c < 3; ++c) {
        unsigned s = (colour >> (8 * c)) & 0xFFu;
        // Per channel, out = (w x src + (1024 - w) x dst) >> 10. With weight 768, source 200 over
        // 40: (153600 + 10240) >> 10 = 160.
        p[c] = static_cast<uint8_t>((w * s + (1024 - w) * p[c]) >> 10);
    }
    // Every touched pixel becomes opaque, whatever the weight.
    p[3] = 0xFF;
}

int SmoothLine(void* dcv, int x1, int y1, int x2, int y2, unsigned long colour, int every) {
    tagGDIDC* dc = static_cast<tagGDIDC*>(dcv);
    // Only 32-bit bitmaps with pixels are drawn, because Plot writes four bytes per pixel.
    if (dc == nullptr || dc->bitmap == nullptr || dc->bitmap->pBits == nullptr || dc->bitmap->nBitCount != 32) {
        return 0;
    }
    _VPoint a, b, ca, cb;
    // The viewport offset is added in unsigned arithmetic, so an overflowing sum wraps instead of
    // being undefined.
    a.x = static_cast<int32_t>(static_cast<uint32_t>(x1) + static_cast<uint32_t>(dc->viewportX));
    a.y = static_cast<int32_t>(static_cast<uint32_t>(y1) + static_cast<uint32_t>(dc->viewportY));
    b.x = static_cast<int32_t>(static_cast<uint32_t>(x2) + static_cast<uint32_t>(dc->viewportX));
    b.y = static_cast<int32_t>(static_cast<uint32_t>(y2) + static_cast<uint32_t>(dc->viewportY));
    _VRect bounds;
    bounds.right = dc->bitmap->nWidth;
    bounds.bottom = dc->bitmap->nHeight;
    if (!GDIClipLine(bounds, a, b, &ca, &cb)) return 0;

    uint32_t c = static_cast<uint32_t>(colour);
    int64_t dx = static_cast<int64_t>(cb.x) - ca.x, dy = static_cast<int64_t>(cb.y) - ca.y;
    bool xMain = std::llabs(dx) >= std::llabs(dy);
    int64_t mainDiff = xMain ? std::llabs(dx) : std::llabs(dy);
    int64_t minorDiff = xMain ? std::llabs(dy) : std::llabs(dx);
    int mainStep = (xMain ? dx : dy) < 0 ? -1 : 1;
    int minorStep = (xMain ? dy : dx) < 0 ? -1 : 1;
    // e is the position across the minor axis in 1/1024 of a pixel, starting at the pixel centre
    // 512. For dx = 4, dy = 1, step = 256. e runs 512, 768, then wraps to 0 with mi + 1, then 256,
    // then 512. The weights on mi are 1024, 768, 512, 768, 1024. The leftovers go to the neighbour
    // on the side e leans to.
    int64_t step = minorDiff * 1024 / (mainDiff == 0 ? 1 : mainDiff);
    int64_t e = 512;
    int64_t m = xMain ? ca.x : ca.y;
    int64_t mi = xMain ? ca.y : ca.x;
    for (int64_t k = 0; k <= mainDiff; ++k, m += mainStep) {
        // Skipped steps still advance e and mi, so the dotted style (every = 3) stays on the same
        // line as the solid one.
        if (k % every == 0) {
            int64_t px = xMain ? m : mi, py = xMain ? mi : m;
            Plot(dc, px, py, static_cast<int>(1024 - std::llabs(e - 512)), c);
            if (e != 512) {
                // The neighbour the line leans towards.
                int64_t off = e > 512 ? minorStep : -minorStep;
                int w = static_cast<int>(e > 512 ? e - 512 : 512 - e);
                if (xMain)
                    Plot(dc, m, mi + off, w, c);
                else
                    Plot(dc, mi + off, m, w, c);
            }
        }
        e += step;
        if (e > 1023) {
            e -= 1024;
            mi += minorStep;
        }
    }
    return 1;
}

// Half-width direction of a segment in 24.8: h8 x (dx, dy) / length,
// worked out with the ratio of the smaller to the larger difference.
void HalfWidthVector(int64_t dx, int64_t dy, int64_t h8, int64_t& u, int64_t& v) {
    bool xLarger = std::llabs(dx) >= std::llabs(dy);
    int64_t L = xLarger ? dx : dy;
    int64_t s = xLarger ? dy : dx;
    // r is the smaller difference over the larger in 1/256, with its sign. q is 256 x sqrt(1 +
    // (r/256)^2), the length over the larger difference. For dx = dy = 256 and h8 = 512, r = 256
    // and q = 362, which gives (362, 362), a vector about 512 long.
    int64_t r = L != 0 ? s * 256 / std::llabs(L) : 0;
    int64_t q = static_cast<int64_t>(std::sqrt(static_cast<double>(r * r + 65536)));
    if (q < 1) q = 1;
    // The along part takes its sign from the larger difference; the other part takes its sign from
    // r.
    int64_t along = (L < 0 ? -1 : 1) * h8 * 256 / q;
    int64_t other = h8 * r / q;
    u = xLarger ? along : other;
    v = xLarger ? other : along;
}

// Outline of a thick polyline (points in 24.8, no consecutive duplicates,
// m >= 2) with half width h8 (1/256 pixel), filled in colour.
int Stroke(void* dc, const _VPoint* p, int m, int64_t h8, uint32_t colour, unsigned char alpha) {
    int segments = m - 1;
    // The outline needs 2 points per segment on each side plus 3 per cap, so 4 x segments + 6. The
    // array leaves room for 10.
    int count = 4 * segments + 10;
    _VPoint* out =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(count) * sizeof(_VPoint), __FILE__, __LINE__));
    int64_t* uv = static_cast<int64_t*>(
        CVMem::Allocate(static_cast<unsigned long>(segments) * 2 * sizeof(int64_t), __FILE__, __LINE__));
    if (out == nullptr || uv == nullptr) {
        CVMem::Deallocate(out);
        CVMem::Deallocate(uv);
        return 0;
    }
    // One (u, v) pair per segment, running along the segment with length h8. The sides and caps
    // below are built by rotating it.
    for (int k = 0; k < segments; ++k) {
        HalfWidthVector(static_cast<int64_t>(p[k + 1].x) - p[k].x, static_cast<int64_t>(p[k + 1].y) - p[k].y, h8,
                        uv[2 * k], uv[2 * k + 1]);
    }
    int n = 0;
    auto put = [&](int64_t x, int64_t y) {
        out[n].x = static_cast<int32_t>(Clamp32(x));
        out[n].y = static_cast<int32_t>(Clamp32(y));
        ++n;
    };
    // Left side forward: both ends of every segment moved by (-v, u).
    for (int k = 0; k < segments; ++k) {
        int64_t u = uv[2 * k], v = uv[2 * k + 1];
        // Each segment contributes both of its own offset ends. At a shared vertex the two offsets
        // are joined directly, which gives a bevel.
        put(p[k].x - v, p[k].y + u);
        put(p[k + 1].x - v, p[k + 1].y + u);
    }
    // Cap around the last point: two points at 45 degrees and the point
    // half a width beyond the end.
    {
        int64_t u = uv[2 * (segments - 1)], v = uv[2 * (segments - 1) + 1];
        int64_t x = p[m - 1].x, y = p[m - 1].y;
        // kDiagonal / 256 is about 0.707, so this point and the one two lines below sit at 45
        // degrees either side of the end direction. With the tip, they give an octagonal cap.
        put(x + (-v + u) * kDiagonal / 256, y + (u + v) * kDiagonal / 256);
        put(x + u, y + v);
        put(x + (v + u) * kDiagonal / 256, y + (-u + v) * kDiagonal / 256);
    }
    // Right side back.
    for (int k = segments - 1; k >= 0; --k) {
        int64_t u = uv[2 * k], v = uv[2 * k + 1];
        put(p[k + 1].x + v, p[k + 1].y - u);
        put(p[k].x + v, p[k].y - u);
    }
    // Cap around the first point.
    {
        int64_t u = uv[0], v = uv[1];
        int64_t x = p[0].x, y = p[0].y;
        put(x + (v - u) * kDiagonal / 256, y + (-u - v) * kDiagonal / 256);
        put(x - u, y - v);
        put(x + (-v - u) * kDiagonal / 256, y + (u - v) * kDiagonal / 256);
    }
    // The fill's answer is the stroke's answer; both buffers are freed after the fill either way.
    int result = GDIFillPolygonSmoothAlpha(dc, out, n, colour, alpha);
    CVMem::Deallocate(out);
    CVMem::Deallocate(uv);
    return result;
}

}  // namespace

int Encode(const _VRect& r, const _VPoint& p) { return Code(p.x, p.y, r); }

int EncodeEx(const _VRect& r, const _VPointF2& p) {
    int c = 0;
    // Float version of the out-codes; a NaN coordinate fails every comparison and codes 0.
    if (p.x < static_cast<float>(r.left))
        c |= 1;
    else if (p.x > static_cast<float>(r.right))
        c |= 2;
    if (p.y < static_cast<float>(r.top))
        c |= 8;
    else if (p.y > static_cast<float>(r.bottom))
        c |= 4;
    return c;
}

int GDI_Clip_clipping_flags_y(int y, const _VRect& r) {
    if (y < r.top) return 8;
    // Below bottom answers 2 here, not the 4 that Encode uses.
    if (y > r.bottom) return 2;
    return 0;
}

int GDI_Clip_mul_div(int a, int b, int c) {
    if (c == 0) return 0;
    // Adding ±0.5 before FloatToInt truncates gives rounding half away from zero: 7 x 1 / 2 = 3.5
    // becomes 4, and -3.5 becomes -4.
    float v = static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c);
    return static_cast<int>(FloatToInt(v < 0 ? v - 0.5f : v + 0.5f));
}

int GDIClipLine(_VRect r, _VPoint a, _VPoint b, _VPoint* ca, _VPoint* cb) {
    if (ca == nullptr || cb == nullptr) return 0;
    // r is taken by value, so the clipper may read it freely without affecting the caller.
    return ClipSegment(r, a.x, a.y, b.x, b.y, ca, cb, CrossFixed);
}

int GDIClipLineAGG(_VRect& r, _VPoint* a, _VPoint* b, _VPoint* ca, _VPoint* cb) {
    if (a == nullptr || b == nullptr || ca == nullptr || cb == nullptr) return 0;
    return ClipSegment(r, a->x, a->y, b->x, b->y, ca, cb, CrossMulDiv);
}

int GDIDrawLineOneWidthSmooth(void* dc, int x1, int y1, int x2, int y2, unsigned long colour) {
    return SmoothLine(dc, x1, y1, x2, y2, colour, 1);
}

int GDIDrawLineOneWidthSmoothStyle(void* dc, int x1, int y1, int x2, int y2, unsigned long colour) {
    return SmoothLine(dc, x1, y1, x2, y2, colour, 3);
}

int GDIDrawLine(void* dc, int x1, int y1, int x2, int y2, unsigned char alpha) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr || d->pen == nullptr || d->pen->width == 0) return 0;
    if (d->pen->style == VPS_SOLID) {
        // A one-pixel solid line draws opaque in the pen colour; alpha reaches only the thick
        // path.
        if (d->pen->width == 1) return GDIDrawLineOneWidthSmooth(dc, x1, y1, x2, y2, d->pen->colour);
        _VPoint pts[2];
        pts[0].x = x1;
        pts[0].y = y1;
        pts[1].x = x2;
        pts[1].y = y2;
        return GDIPolylineAGG(dc, pts, 2, alpha);
    }
    if (d->pen->style == VPS_DOT) return GDIDrawLineOneWidthSmoothStyle(dc, x1, y1, x2, y2, d->pen->colour);
    return 0;
}

int GDILineTo(void* dc, int x, int y, int /*unused*/) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr) return 0;
    // The current position moves only when something was drawn, so a line wholly outside the
    // bitmap leaves it unchanged.
    if (!GDIDrawLine(dc, d->curX, d->curY, x, y, 255)) return 0;
    d->curX = x;
    d->curY = y;
    return 1;
}

int GDILineTo(void* dc, _VPoint p, int unused) { return GDILineTo(dc, p.x, p.y, unused); }

int GDIPolyline(void* dc, _VPoint* pts, int n, unsigned char alpha) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr || pts == nullptr || n < 2 || d->pen == nullptr) return 0;
    if (d->pen->width > 1) {
        // The thick path answers 1 even when the stroke drew nothing or ran out of memory.
        GDIPolylineAGG(dc, pts, n, alpha);
        return 1;
    }
    for (int i = 0; i + 1 < n; ++i) {
        // Each segment's result is ignored; segments outside the bitmap are simply skipped.
        GDIDrawLineOneWidthSmooth(dc, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, d->pen->colour);
    }
    return 1;
}

int GDIPolylineAGG(void* dc, _VPoint* pts, int n, unsigned char alpha) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr || pts == nullptr || n < 2 || d->pen == nullptr) return 0;
    _VPoint* p =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(n) * sizeof(_VPoint), __FILE__, __LINE__));
    if (p == nullptr) return 0;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        // Repeated points are dropped (compared in input coordinates), so no segment has zero
        // length for HalfWidthVector.
        if (m > 0 && pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y) continue;
        p[m].x = Fix(pts[i].x);
        p[m].y = Fix(pts[i].y);
        ++m;
    }
    int result = 0;
    // Half width is (width + 1) / 2 whole pixels in 1/256: a width-3 pen gives 2 pixels, that is
    // 512.
    if (m >= 2) result = Stroke(dc, p, m, static_cast<int64_t>((d->pen->width + 1) / 2) * 256, d->pen->colour, alpha);
    CVMem::Deallocate(p);
    return result;
}

int GDIPolylineAGGEx(void* dc, _VPoint* pts, int n, int width, unsigned long colour, unsigned char alpha) {
    if (dc == nullptr || pts == nullptr || n < 2) return 0;
    _VPoint* p =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(n) * sizeof(_VPoint), __FILE__, __LINE__));
    if (p == nullptr) return 0;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        // Points are already in 24.8 here, so they are compared against the last kept point
        // unchanged.
        if (m > 0 && pts[i].x == p[m - 1].x && pts[i].y == p[m - 1].y) continue;
        p[m++] = pts[i];
    }
    int result = 0;
    // A width of 5 gives h8 = 640, two and a half pixels.
    int64_t h8 = FloatToInt(static_cast<float>(width) * 0.5f * 256.0f);
    if (m >= 2) result = Stroke(dc, p, m, h8, static_cast<uint32_t>(colour), alpha);
    CVMem::Deallocate(p);
    return result;
}

int GDIClipPolylineAGG(_VRect r, _VPoint* pts, _VPoint** out, int n) {
    if (out != nullptr) *out = nullptr;
    // n is capped at 2^26, so 3n + 1 points times the point size fits the allocation size.
    if (pts == nullptr || out == nullptr || n <= 0 || n > (1 << 26)) return 0;
    _VRect r8;
    r8.left = Fix(r.left);
    r8.top = Fix(r.top);
    r8.right = Fix(r.right);
    r8.bottom = Fix(r.bottom);
    for (int i = 0; i < n; ++i) {
        pts[i].x = Fix(pts[i].x);
        pts[i].y = Fix(pts[i].y);
    }
    _VPoint* res = static_cast<_VPoint*>(
        CVMem::Allocate(static_cast<unsigned long>(3 * n + 1) * sizeof(_VPoint), __FILE__, __LINE__));
    if (res == nullptr) return 0;
    int count = 0;
    bool visible = false;
    bool afterSeparator = false;
    bool haveEnd = false;
    _VPoint lastEnd;
    for (int i = 0; i + 1 < n; ++i) {
        _VPoint ca, cb;
        if (GDIClipLineAGG(r8, &pts[i], &pts[i + 1], &ca, &cb)) {
            _VPoint a, b;
            // Clipped ends go back from 24.8 to whole pixels; the arithmetic shift rounds toward
            // negative infinity.
            a.x = ca.x >> 8;
            a.y = ca.y >> 8;
            b.x = cb.x >> 8;
            b.y = cb.y >> 8;
            // A segment that goes on from the previous one shares its start
            // with the previous end: keep the piece connected.
            if (!(haveEnd && !afterSeparator && a == lastEnd)) res[count++] = a;
            res[count++] = b;
            lastEnd = b;
            haveEnd = true;
            afterSeparator = false;
            visible = true;
        } else if (!afterSeparator) {
            res[count].x = -1;
            res[count].y = -1;
            ++count;
            afterSeparator = true;
        }
    }
    // The array is handed out only when some segment was visible. Otherwise it is freed here and
    // *out stays null.
    if (!visible) {
        CVMem::Deallocate(res);
        return 0;
    }
    *out = res;
    return count;
}

}  // namespace _tamsu_vi
