// Polyline strip builders.
#include "com/gdi/bgl/BGLPolyLine.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

constexpr double kMinLength = 0.00001;
// The corner bounds are the double values of the float constants pi / 2 and
// 3 pi / 2, slightly above the true values: an exact right angle between
// the two vectors is a sharp corner.
constexpr double kGentleLow = 1.5707963705062866;
constexpr double kGentleHigh = 4.71238899230957;
constexpr double kTwoPiF = 6.2831854820251465;
constexpr double kHalfPi = 1.5707963267948966;

// One input point as the builders see it: the vertex centre (relative to the
// reference vertex where there is one) and the coordinates that segment
// differences are taken from.
struct LinePoint {
    float cx, cy, cz;  // vertex centre
    double x, y;       // for differences
};

// Input adaptors: 32-bit points relative to a reference, 16-bit points with
// integer differences, float points as they are.
struct FixedSource {
    const _VPoint3* p;
    _VPointF3 ref;
    LinePoint operator()(int i) const {
        LinePoint q;
        q.cx = static_cast<float>(p[i].x) - ref.x;
        q.cy = static_cast<float>(p[i].y) - ref.y;
        q.cz = static_cast<float>(p[i].z) - ref.z;
        q.x = p[i].x;
        q.y = p[i].y;
        return q;
    }
};

// 16-bit and float points alike: taken as they are.
template <class Point>
struct PlainSource {
    const Point* p;
    LinePoint operator()(int i) const {
        LinePoint q;
        q.cx = p[i].x;
        q.cy = p[i].y;
        q.cz = p[i].z;
        q.x = p[i].x;
        q.y = p[i].y;
        return q;
    }
};

struct Vec {
    double x = 0, y = 0;
};

// Segment a -> b: its length after the floor, its left normal and its unit
// direction, both scaled to h.
struct Segment {
    double length = kMinLength;
    Vec normal;
    Vec dir;
    Segment(const LinePoint& a, const LinePoint& b, double h) {
        double dx = b.x - a.x;
        double dy = b.y - a.y;
        length = std::sqrt(dx * dx + dy * dy);
        if (length < kMinLength) length = kMinLength;
        normal.x = -dy / length * h;
        normal.y = dx / length * h;
        dir.x = dx / length * h;
        dir.y = dy / length * h;
    }
};

// The element-0 reference vertex of the 32-bit builders.
_VPointF3 Reference(BGLVertexArray& vertices, BGLTexCoordArray* texCoords, const _VPoint3& first) {
    if (vertices.GetSize() > 0) return vertices[0];
    _VPointF3 r;
    r.x = static_cast<float>(first.x);
    r.y = static_cast<float>(first.y);
    r.z = static_cast<float>(first.z);
    vertices.Add(r);
    if (texCoords != nullptr) {
        texCoords->Add(0.0f);
        texCoords->Add(0.0f);
    }
    return r;
}

// Appends vertex pairs and the bands between them.
class StripWriter {
public:
    StripWriter(BGLVertexArray& v, BGLTexCoordArray& uv, BGLIndexArray& idx) : m_v(v), m_uv(uv), m_idx(idx) {}

    // The right-hand vertex (centre + shift - n, u 0) then the left-hand one
    // (centre + shift + n, u 1), both at texture v; with band, the two
    // triangles joining them to the pair before.
    void Pair(const LinePoint& c, const Vec& n, float v, bool band, const Vec& shift = Vec()) {
        const unsigned short b = static_cast<unsigned short>(m_v.GetSize());
        const double x = static_cast<double>(c.cx) + shift.x;
        const double y = static_cast<double>(c.cy) + shift.y;
        _VPointF3 right, left;
        right.x = static_cast<float>(x - n.x);
        right.y = static_cast<float>(y - n.y);
        right.z = c.cz;
        left.x = static_cast<float>(x + n.x);
        left.y = static_cast<float>(y + n.y);
        left.z = c.cz;
        m_v.Add(right);
        m_v.Add(left);
        m_uv.Add(0.0f);
        m_uv.Add(v);
        m_uv.Add(1.0f);
        m_uv.Add(v);
        if (band) {
            const unsigned short prevLeft = static_cast<unsigned short>(b - 1);
            const unsigned short prevRight = static_cast<unsigned short>(b - 2);
            const unsigned short nextLeft = static_cast<unsigned short>(b + 1);
            m_idx.Add(prevLeft);
            m_idx.Add(prevRight);
            m_idx.Add(b);
            m_idx.Add(prevLeft);
            m_idx.Add(b);
            m_idx.Add(nextLeft);
        }
    }

private:
    BGLVertexArray& m_v;
    BGLTexCoordArray& m_uv;
    BGLIndexArray& m_idx;
};

template <class Source>
void TexturedLine(StripWriter& w, const Source& src, int count, float texLength, float h) {
    LinePoint prev = src(0);
    LinePoint cur = src(1);
    Segment seg(prev, cur, h);
    w.Pair(prev, seg.normal, 0.0f, false);
    double distance = 0.0;
    for (int i = 1; i < count - 1; ++i) {
        LinePoint next = src(i + 1);
        distance += seg.length;
        const float v = static_cast<float>(distance / texLength);
        w.Pair(cur, seg.normal, v, true);
        Segment out(cur, next, h);
        w.Pair(cur, out.normal, v, true);
        prev = cur;
        cur = next;
        seg = out;
    }
    distance += seg.length;
    w.Pair(cur, seg.normal, static_cast<float>(distance / texLength), true);
}

// Angle of the vector from -> to in [0, 2 pi), NaN for a zero vector.
double VectorAngle(const LinePoint& from, const LinePoint& to) {
    double dx = to.x - from.x;
    double dy = to.y - from.y;
    double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) return std::numeric_limits<double>::quiet_NaN();
    double a = std::acos(dx / length);
    return (dy < 0.0) ? kTwoPiF - a : a;
}

float BodyV(int k) { return (k & 1) ? 0.0f : 0.1f; }

// The cap-and-band strip. startV is the texture v of the start pair without
// a cap; endEvenV the end pair's v when the parity counter is even.
template <class Source>
void CroppedLine(StripWriter& w, const Source& src, int count, float width, bool cap, float startV, float endEvenV) {
    const double h = width * 0.5f;
    LinePoint first = src(0);
    LinePoint second = src(1);
    Segment seg(first, second, h);
    if (cap) {
        const Vec back = {-seg.dir.x, -seg.dir.y};
        w.Pair(first, seg.normal, 1.0f, false, back);
        w.Pair(first, seg.normal, 0.5f, true);
    } else {
        w.Pair(first, seg.normal, startV, false);
    }

    int k = 1;
    LinePoint prev = first;
    LinePoint cur = second;
    for (int i = 1; i < count - 1; ++i) {
        LinePoint next = src(i + 1);
        Segment out(cur, next, h);
        const double a1 = VectorAngle(cur, prev);
        const double a2 = VectorAngle(cur, next);
        const double diff = a2 - a1;
        const bool gentle =
            (diff >= kGentleLow && diff <= kGentleHigh) || (diff >= -kGentleHigh && diff <= -kGentleLow);
        if (gentle) {
            // One mitred pair along the corner's bisector; for a straight
            // line the offset is minus the normal, so the first vertex is
            // again the right-hand one.
            const double mid = (a1 + a2) * 0.5;
            const double m = h / std::cos(kHalfPi - diff * 0.5);
            const Vec o = {std::cos(mid) * m, std::sin(mid) * m};
            const Vec minusO = {-o.x, -o.y};
            w.Pair(cur, minusO, BodyV(k), true);
            k += 1;
        } else {
            w.Pair(cur, seg.normal, BodyV(k), true);
            w.Pair(cur, out.normal, BodyV(k + 1), true);
            k += 2;
        }
        prev = cur;
        cur = next;
        seg = out;
    }

    const bool odd = (k & 1) != 0;
    w.Pair(cur, seg.normal, odd ? 0.0f : endEvenV, true);
    if (cap) {
        if (odd) w.Pair(cur, seg.normal, 0.5f, false);
        w.Pair(cur, seg.normal, 1.0f, true, seg.dir);
    }
}

// ---- feathered lines ----

struct OutlinePoint {
    double x, y, z;
};

// The half-octagon outline of one segment p -> q at half width r, with a cap
// at q as well for the last segment. Answers the number of points (7 or 10).
int SegmentOutline(const OutlinePoint& p, const OutlinePoint& q, bool last, double r, OutlinePoint* out) {
    double dx = q.x - p.x;
    double dy = q.y - p.y;
    double length = std::max(std::sqrt(dx * dx + dy * dy), kMinLength);
    const Vec u = {dx / length, dy / length};
    const Vec v = {-u.y, u.x};
    int n = 0;
    auto put = [&](const OutlinePoint& base, double ax, double ay) {
        out[n].x = base.x + ax * r;
        out[n].y = base.y + ay * r;
        out[n].z = base.z;
        ++n;
    };
    put(q, -v.x, -v.y);
    if (last) {
        put(q, 0.707 * (u.x - v.x), 0.707 * (u.y - v.y));
        put(q, u.x, u.y);
        put(q, 0.707 * (u.x + v.x), 0.707 * (u.y + v.y));
    }
    put(q, v.x, v.y);
    put(p, v.x, v.y);
    put(p, 0.707 * (v.x - u.x), 0.707 * (v.y - u.y));
    put(p, -u.x, -u.y);
    put(p, -0.707 * (u.x + v.x), -0.707 * (u.y + v.y));
    put(p, -v.x, -v.y);
    return n;
}

void Triangle(BGLVertexArray& vertices, BGLColorArray& colors, const OutlinePoint& a, uint32_t ca,
              const OutlinePoint& b, uint32_t cb, const OutlinePoint& c, uint32_t cc) {
    const OutlinePoint* pts[3] = {&a, &b, &c};
    const uint32_t cols[3] = {ca, cb, cc};
    for (int i = 0; i < 3; ++i) {
        _VPointF3 f;
        f.x = static_cast<float>(pts[i]->x);
        f.y = static_cast<float>(pts[i]->y);
        f.z = static_cast<float>(pts[i]->z);
        vertices.Add(f);
        colors.Add(cols[i]);
    }
}

template <class Fetch>
void FeatheredLine(BGLVertexArray& vertices, BGLColorArray& colors, const Fetch& fetch, int count, uint32_t color,
                   double inner, double outer) {
    const uint32_t faded = color & 0x00FFFFFFu;
    OutlinePoint in[10], out[10];
    for (int s = 0; s + 1 < count; ++s) {
        const OutlinePoint p = fetch(s);
        const OutlinePoint q = fetch(s + 1);
        const bool last = (s + 2 == count);
        const int n = SegmentOutline(p, q, last, inner, in);
        SegmentOutline(p, q, last, outer, out);
        for (int k = 1; k + 1 < n; ++k) Triangle(vertices, colors, in[0], color, in[k], color, in[k + 1], color);
        for (int k = 0; k < n; ++k) {
            const int k2 = (k + 1) % n;
            Triangle(vertices, colors, in[k], color, in[k2], color, out[k], faded);
            Triangle(vertices, colors, in[k2], color, out[k2], faded, out[k], faded);
        }
    }
}

struct ShortFetch {
    const _VPointS3* p;
    OutlinePoint operator()(int i) const { return OutlinePoint{double(p[i].x), double(p[i].y), double(p[i].z)}; }
};

struct FixedFetch {
    const _VPoint3* p;
    _VPointF3 ref;
    OutlinePoint operator()(int i) const {
        return OutlinePoint{static_cast<double>(static_cast<float>(p[i].x) - ref.x),
                            static_cast<double>(static_cast<float>(p[i].y) - ref.y), double(p[i].z)};
    }
};

}  // namespace

void CreatePolyLineTextrueFixedListS(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                     const _VPoint3* points, int count, float texLength, float h) {
    if (points == nullptr || count <= 1) return;
    FixedSource src{points, Reference(vertices, &texCoords, points[0])};
    StripWriter w(vertices, texCoords, indices);
    TexturedLine(w, src, count, texLength, h);
}

void BGLCreatePolyLineCropFixedList(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                    const _VPoint3* points, int count, uint32_t /*unused*/, float width, int cap) {
    if (points == nullptr || count <= 1) return;
    FixedSource src{points, Reference(vertices, &texCoords, points[0])};
    StripWriter w(vertices, texCoords, indices);
    CroppedLine(w, src, count, width, cap != 0, 0.5f, 0.5f);
}

void BGLCreatePolyLineCropListS(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                const _VPointS3* points, int count, uint32_t /*unused*/, float width, int cap) {
    if (points == nullptr || count <= 1) return;
    StripWriter w(vertices, texCoords, indices);
    CroppedLine(w, PlainSource<_VPointS3>{points}, count, width, cap != 0, 0.5f, 0.5f);
}

void BGLCreatePolyLineCropListF(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                const _VPointF3* points, int count, uint32_t /*unused*/, float width) {
    if (points == nullptr || count <= 1) return;
    StripWriter w(vertices, texCoords, indices);
    CroppedLine(w, PlainSource<_VPointF3>{points}, count, width, false, 0.1f, 0.1f);
}

void BGLCreatePolyLineStyleList(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                const _VPointS3* points, int count, uint32_t value, uint32_t pattern, int bits,
                                float unit) {
    if (points == nullptr || count < 2 || bits < 1 || !(unit > 0.0f) || !std::isfinite(unit)) return;
    if (bits > 32) bits = 32;

    // Runs end wherever a bit differs from the one before; the bit values
    // only mark the changes, run 0 is always drawn.
    double runs[32];
    int runCount = 0;
    int runStart = 0;
    for (int j = 1; j < bits; ++j) {
        if (((pattern >> j) & 1u) != ((pattern >> (j - 1)) & 1u)) {
            runs[runCount++] = (j - runStart) * static_cast<double>(unit);
            runStart = j;
        }
    }
    runs[runCount++] = (bits - runStart) * static_cast<double>(unit);

    // A drawn run collects its start, the line's points it passes and its
    // end: never more than count + 1 points.
    const int capacity = count + 1;
    _VPointF3* dash = static_cast<_VPointF3*>(
        CVMem::Allocate(static_cast<unsigned long>(capacity * sizeof(_VPointF3)), __FILE__, __LINE__));
    if (dash == nullptr) return;
    int collected = 0;
    auto collect = [&](double x, double y, double z) {
        // A point equal to the one before adds nothing but a degenerate
        // band (a run ending exactly on a line point).
        if (collected > 0 && dash[collected - 1].x == static_cast<float>(x) &&
            dash[collected - 1].y == static_cast<float>(y)) {
            return;
        }
        if (collected >= capacity) return;
        dash[collected].x = static_cast<float>(x);
        dash[collected].y = static_cast<float>(y);
        dash[collected].z = static_cast<float>(z);
        ++collected;
    };
    auto emit = [&]() {
        BGLCreatePolyLineCropListF(vertices, texCoords, indices, dash, collected, value, unit);
        collected = 0;
    };

    int run = 0;
    double remaining = runs[0];
    collect(points[0].x, points[0].y, points[0].z);
    int from = 0;
    for (int i = 1; i < count; ++i) {
        const _VPointS3& a = points[from];
        const _VPointS3& b = points[i];
        if (a.x == b.x && a.y == b.y) continue;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double dz = b.z - a.z;
        const double length = std::sqrt(dx * dx + dy * dy);
        double pos = 0.0;
        for (;;) {
            if (pos + remaining <= length) {
                pos += remaining;
                const double t = pos / length;
                const double ex = a.x + dx * t, ey = a.y + dy * t, ez = a.z + dz * t;
                if ((run & 1) == 0) {
                    collect(ex, ey, ez);
                    emit();
                }
                run = (run + 1) % runCount;
                remaining = runs[run];
                collected = 0;
                if ((run & 1) == 0) collect(ex, ey, ez);
            } else {
                remaining -= length - pos;
                if ((run & 1) == 0) collect(b.x, b.y, b.z);
                break;
            }
        }
        from = i;
    }
    if ((run & 1) == 0 && collected >= 2) emit();
    CVMem::Deallocate(dash);
}

void BGLCreatePolyLineRoundList(BGLVertexArray& vertices, BGLColorArray& colors, const _VPointS3* points, int count,
                                uint32_t color, float width, float feather) {
    if (points == nullptr || count < 2) return;
    const double inner = width * 0.5 - feather;
    FeatheredLine(vertices, colors, ShortFetch{points}, count, color, inner, inner + feather);
}

void BGLCreatePolyLineRoundFixedList(BGLVertexArray& vertices, BGLColorArray& colors, const _VPoint3* points, int count,
                                     uint32_t color, float width, float feather) {
    if (points == nullptr || count < 2) return;
    _VPointF3 ref;
    if (vertices.GetSize() > 0) {
        ref = vertices[0];
    } else {
        ref.x = static_cast<float>(points[0].x);
        ref.y = static_cast<float>(points[0].y);
        ref.z = 0.0f;
        vertices.Add(ref);
    }
    const double inner = width * 0.5 - feather;
    FeatheredLine(vertices, colors, FixedFetch{points, ref}, count, color, inner, inner + feather);
}

void BGLCreatePolyLineRoundHaloList(BGLVertexArray& vertices, BGLColorArray& colors, const _VPointS3* points, int count,
                                    uint32_t color, float width, float feather, float halo) {
    if (points == nullptr || count < 2) return;
    const double inner = width * 0.5 - feather;
    const double glow = (halo > 0.0f) ? halo : 0.0;
    FeatheredLine(vertices, colors, ShortFetch{points}, count, color, inner, inner + feather + glow);
}

void DrawHaloLines(const _VPointS3* points, int count, unsigned int width, unsigned int height, uint8_t red,
                   uint8_t green, uint8_t blue, uint8_t alpha) {
    if (points == nullptr || count < 2) return;
    const GLubyte colors[16] = {red, green, blue, alpha, red, green, blue, alpha,
                                red, green, blue, 0,     red, green, blue, 0};
    const double inner = std::max(width * 0.5 - 1.0, 0.0);
    const double outer = inner + height * 0.5;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    // The fade needs the colours interpolated; the map draws flat-shaded.
    GLint shadeModel = GL_SMOOTH;
    glGetIntegerv(GL_SHADE_MODEL, &shadeModel);
    if (shadeModel != GL_SMOOTH) glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);

    GLfloat quad[12];
    // One fading quad from the directions d0 to d1 around the base point:
    // inner edge first (opaque), outer edge last (transparent).
    auto drawQuad = [&](double bx0, double by0, double bx1, double by1, const Vec& d0, const Vec& d1, double z) {
        const double xs[4] = {bx0 + d0.x * inner, bx1 + d1.x * inner, bx1 + d1.x * outer, bx0 + d0.x * outer};
        const double ys[4] = {by0 + d0.y * inner, by1 + d1.y * inner, by1 + d1.y * outer, by0 + d0.y * outer};
        for (int i = 0; i < 4; ++i) {
            quad[3 * i] = static_cast<GLfloat>(xs[i]);
            quad[3 * i + 1] = static_cast<GLfloat>(ys[i]);
            quad[3 * i + 2] = static_cast<GLfloat>(z);
        }
        glVertexPointer(3, GL_FLOAT, 0, quad);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    };
    // The bevelled half-octagon around an end, from +n through -u to -n.
    auto drawCap = [&](double x, double y, double z, const Vec& u, const Vec& n) {
        const Vec dirs[5] = {{n.x, n.y},
                             {0.707 * (n.x - u.x), 0.707 * (n.y - u.y)},
                             {-u.x, -u.y},
                             {-0.707 * (n.x + u.x), -0.707 * (n.y + u.y)},
                             {-n.x, -n.y}};
        for (int k = 0; k < 4; ++k) drawQuad(x, y, x, y, dirs[k], dirs[k + 1], z);
    };

    int last = -1;
    for (int i = 0; i + 1 < count; ++i) {
        if (points[i].x != points[i + 1].x || points[i].y != points[i + 1].y) last = i;
    }
    for (int i = 0; i + 1 < count; ++i) {
        const _VPointS3& a = points[i];
        const _VPointS3& b = points[i + 1];
        if (a.x == b.x && a.y == b.y) continue;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const Vec u = {dx / length, dy / length};
        const Vec n = {-u.y, u.x};
        const Vec minusN = {-n.x, -n.y};
        drawQuad(a.x, a.y, b.x, b.y, n, n, a.z);
        drawQuad(a.x, a.y, b.x, b.y, minusN, minusN, a.z);
        drawCap(a.x, a.y, a.z, u, n);
        if (i == last) {
            const Vec back = {-u.x, -u.y};
            drawCap(b.x, b.y, b.z, back, minusN);
        }
    }

    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    if (shadeModel != GL_SMOOTH) glShadeModel(static_cast<GLenum>(shadeModel));
}

}  // namespace _tamsu_vi
