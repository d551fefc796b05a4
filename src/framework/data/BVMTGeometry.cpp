// Douglas-Peucker simplification and the rectangle tests.
#include "data/BVMTGeometry.h"

#include <cstdint>
#include <cstring>

#include "data/BVDBBuffer.h"

namespace _tamsu_framework {

namespace {

// One range of the simplification still to look at.
struct DouglasRange {
    // Index of the range's first point; ranges include both ends, and 16 bits suffice because the
    // point count is an unsigned short.
    uint16_t first;
    uint16_t last;
};

// Reads point i's first two values as x and y; with a stride of 3 the third value of each point is
// stepped over and never read.
template <typename T>
void ReadPoint(const T* points, unsigned stride, unsigned i, int64_t& x, int64_t& y) {
    x = points[static_cast<size_t>(i) * stride];
    y = points[static_cast<size_t>(i) * stride + 1];
}

// Squared distance of p from the segment a-b. Differences are taken in 64
// bits and squared in double, so the 32-bit points of merged labels (which
// span many tiles) neither overflow nor lose anything within the world's
// range.
double ProjDis2(int64_t px, int64_t py, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    // ab runs from b to a and pa from a to p; t is where p projects along a to b, 0 at a and 1 at
    // b. Example: a (0,0), b (4,0), p (2,3) give ab2 16, t 0.5 and a cross product c of -12, so
    // 144 / 16 = 9, the square of the distance 3.
    const double abx = static_cast<double>(ax - bx), aby = static_cast<double>(ay - by);
    const double ab2 = abx * abx + aby * aby;
    const double pax = static_cast<double>(px - ax), pay = static_cast<double>(py - ay);
    const double pa2 = pax * pax + pay * pay;
    // A segment of no length is the point a, so the distance is p's from a.
    if (ab2 == 0) return pa2;
    const double t = (abx * -pax + aby * -pay) / ab2;
    // Beyond either end the nearer end point gives the distance.
    if (t < 0.0 || t > 1.0) {
        const double pbx = static_cast<double>(px - bx), pby = static_cast<double>(py - by);
        const double pb2 = pbx * pbx + pby * pby;
        return pa2 < pb2 ? pa2 : pb2;
    }
    const double c = abx * pay - aby * pax;
    return c * c / ab2;
}

// The distance as the integer the tolerance is compared with.
int64_t Truncated(double d) { return d >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(d); }

// Clears the keep flag of every point a kept neighbour line passes within
// the tolerance. Ranges are taken from an explicit stack in the order a
// recursion would take them (the part before the farthest point first), so
// a long line split one point at a time cannot exhaust a thread's stack.
// True when any flag was cleared.
template <typename T>
bool Douglas(const T* points, unsigned stride, unsigned char* keep, DouglasRange* stack, unsigned count,
             int tolerance) {
    bool removed = false;
    unsigned depth = 0;
    // The whole line is the first range; count - 1 fits 16 bits since count is an unsigned short
    // above 2.
    stack[depth++] = DouglasRange{0, static_cast<uint16_t>(count - 1)};
    while (depth > 0) {
        const DouglasRange r = stack[--depth];
        // Ranges of two adjacent points have no interior point to drop.
        if (r.first + 1 >= r.last) continue;
        int64_t ax, ay, bx, by;
        ReadPoint(points, stride, r.first, ax, ay);
        ReadPoint(points, stride, r.last, bx, by);
        // Starting below every distance makes the first interior point the split point even when
        // all lie on the line.
        int64_t farthest = -1;
        unsigned at = r.first;
        for (unsigned i = r.first + 1u; i < r.last; ++i) {
            int64_t px, py;
            ReadPoint(points, stride, i, px, py);
            const int64_t d = Truncated(ProjDis2(px, py, ax, ay, bx, by));
            // The strict comparison keeps the first of equally far points as the split point.
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // Tolerance and distance are both squared. Example: tolerance 4 with the farthest point at
        // squared distance 3 drops the whole interior; at 4 the range is split there instead.
        if (farthest < tolerance) {
            // Only interior flags are cleared, so the first and last points of the line always
            // remain kept.
            std::memset(keep + r.first + 1, 0, r.last - r.first - 1u);
            removed = true;
            continue;
        }
        // Each split point is interior, so at most count - 2 ranges wait.
        stack[depth++] = DouglasRange{static_cast<uint16_t>(at), r.last};
        // Pushed last, the part before the split point is popped next.
        stack[depth++] = DouglasRange{r.first, static_cast<uint16_t>(at)};
    }
    return removed;
}

template <typename T>
int Simplify(T* points, unsigned long& byteLength, unsigned short& count, int tolerance, CBVDBBuffer* buffer) {
    if (points == nullptr || byteLength == 0 || tolerance <= 0 || count <= 2 || buffer == nullptr) return 0;
    // The stride follows from the byte length. Example: 10 int16 points in 40 bytes give 40 / 4 =
    // 10 = count, so 2 values each; in 60 bytes 60 / 4 = 15, so 3.
    const unsigned stride = byteLength / (2 * sizeof(T)) == count ? 2 : 3;
    // The stride comes only from the quotient, so the length must still be checked to hold count
    // whole points.
    if (byteLength < static_cast<unsigned long>(count) * stride * sizeof(T)) return 0;
    const unsigned long stackBytes = static_cast<unsigned long>(count) * sizeof(DouglasRange);
    // One allocation holds the range stack (count ranges of 4 bytes) followed by count keep flags.
    unsigned char* scratch = static_cast<unsigned char*>(buffer->Allocate(stackBytes + count));
    if (scratch == nullptr) return 0;
    DouglasRange* stack = reinterpret_cast<DouglasRange*>(scratch);
    unsigned char* keep = scratch + stackBytes;
    // Every point starts kept; Douglas only clears flags.
    std::memset(keep, 1, count);
    // When nothing is dropped the points, count and length stay as given and 0 is answered.
    if (!Douglas(points, stride, keep, stack, count, tolerance)) return 0;
    unsigned kept = 0;
    // Kept points are packed to the front in their order; each moves to a lower slot, so no kept
    // point is overwritten before it is moved.
    for (unsigned i = 0; i < count; ++i) {
        if (!keep[i]) continue;
        if (kept != i) std::memmove(points + kept * stride, points + i * stride, stride * sizeof(T));
        ++kept;
    }
    // The two end points always remain, so count is never below 2.
    count = static_cast<unsigned short>(kept);
    byteLength = static_cast<unsigned long>(kept) * stride * sizeof(T);
    return 1;
}

// Edges count as inside; y grows upward, so bottom is the lower limit.
bool InClip(const CVRect& clip, int64_t x, int64_t y) {
    return x >= clip.left && x <= clip.right && y >= clip.bottom && y <= clip.top;
}

// A point inside the polygon, or one of its four diagonal neighbours.
bool SampleInside(int64_t x, int64_t y, int64_t dx, int64_t dy, const CVPoint* polygon, int count) {
    // The centre first, then its neighbours at dx, dy toward each diagonal.
    static const int kSigns[5][2] = {{0, 0}, {-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& s : kSigns) {
        CVPoint p(static_cast<long>(x + s[0] * dx), static_cast<long>(y + s[1] * dy));
        if (CBVMTClipper::IsPointInPolygon(&p, polygon, count)) return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ CBVMTDouglas

int CBVMTDouglas::DouglasPeucker(int16_t* points, unsigned long& byteLength, unsigned short& count, int tolerance,
                                 CBVDBBuffer* buffer) {
    // Both overloads share Simplify; the element type sets the byte size used for the stride and
    // the length.
    return Simplify(points, byteLength, count, tolerance, buffer);
}

int CBVMTDouglas::DouglasPeucker(int32_t* points, unsigned long& byteLength, unsigned short& count, int tolerance,
                                 CBVDBBuffer* buffer) {
    return Simplify(points, byteLength, count, tolerance, buffer);
}

// Coordinates are widened to 64 bits before differencing, as in ProjDis2.
double CBVMTDouglas::GetOGProjDis2(const _VPoint& p, const _VPoint& a, const _VPoint& b) {
    return ProjDis2(p.x, p.y, a.x, a.y, b.x, b.y);
}

double CBVMTDouglas::GetOGProjDis2(int px, int py, int ax, int ay, int bx, int by) {
    return ProjDis2(px, py, ax, ay, bx, by);
}

// ------------------------------------------------------------ CBVMTClipper

int CBVMTClipper::GetOGProjPoint(const _VPoint& p, const _VPoint& a, const _VPoint& b, _VPoint& out, int clampToEnds) {
    // Squared lengths within 0.00001 of 0 count as no segment and give a.
    const double abx = static_cast<double>(a.x) - b.x, aby = static_cast<double>(a.y) - b.y;
    const double ab2 = abx * abx + aby * aby;
    if (ab2 >= -0.00001 && ab2 <= 0.00001) {
        out = a;
        return 1;
    }
    // t is the same projection parameter as in ProjDis2: 0 at a, 1 at b.
    const double t = ((static_cast<double>(a.x) - p.x) * abx + (static_cast<double>(a.y) - p.y) * aby) / ab2;
    if (t < 0.0 || t > 1.0) {
        if (!clampToEnds) return 0;
        const double pax = static_cast<double>(p.x) - a.x, pay = static_cast<double>(p.y) - a.y;
        const double pbx = static_cast<double>(p.x) - b.x, pby = static_cast<double>(p.y) - b.y;
        // On equal distances b is chosen, since the comparison is strict.
        out = pbx * pbx + pby * pby > pax * pax + pay * pay ? a : b;
        return 1;
    }
    // out = a + t(b - a), truncated toward zero. Example: a (0,0), b (10,0), p (3,5) give t = (-3
    // x -10) / 100 = 0.3 and out (3,0).
    out.x = static_cast<int32_t>(a.x - t * abx);
    out.y = static_cast<int32_t>(a.y - t * aby);
    return 1;
}

int CBVMTClipper::IsPointInPolygon(const CVPoint* p, const CVPoint* polygon, int count) {
    if (p == nullptr || polygon == nullptr || count <= 0) return 0;
    int crossings = 0;
    for (int i = 0; i < count; ++i) {
        const CVPoint& a = polygon[i];
        // The last vertex joins the first, so the polygon is closed without repeating a point.
        const CVPoint& b = polygon[(i + 1) % count];
        // Horizontal edges are never crossed by a horizontal ray.
        if (a.y == b.y) continue;
        const int32_t lo = a.y < b.y ? a.y : b.y;
        const int32_t hi = a.y < b.y ? b.y : a.y;
        // Each edge spans lo inclusive to hi exclusive, so a vertex shared by two edges counts
        // once. Example: for the square (0,0), (10,0), (10,10), (0,10), p (5,0) crosses only the
        // right edge at x 10 and is inside; p (5,10) crosses nothing and is outside.
        if (p->y < lo || p->y >= hi) continue;
        // x where the edge meets the horizontal line through p.
        const double x = a.x + (static_cast<double>(p->y) - a.y) * (static_cast<double>(b.x) - a.x) /
                                   (static_cast<double>(b.y) - a.y);
        if (x > p->x) ++crossings;
    }
    // An odd number of crossings to the right means inside.
    return crossings & 1;
}

int CBVMTClipper::IsPointAtRight(const CVPoint* p, const CVPoint* a, const CVPoint* b) {
    if (p == nullptr || a == nullptr || b == nullptr) return 0;
    // Differences of 32-bit values need 33 bits and their products 66: the
    // sum is formed in double rather than overflowing.
    const double v =
        static_cast<double>(static_cast<int64_t>(a->x) - p->x) *
            static_cast<double>(static_cast<int64_t>(b->y) - a->y) +
        static_cast<double>(static_cast<int64_t>(b->x) - a->x) * static_cast<double>(static_cast<int64_t>(p->y) - a->y);
    // v is the cross product of b - a and p - a; with y up it is negative right of the line and 0
    // on it. Example: a (0,0), b (0,10), p (5,0) give v = -5 x 10 = -50, so 1.
    return v <= 0 ? 1 : 0;
}

int CBVMTClipper::IsBoundIntersect(const CVRect* rect, const CVPoint* polygon, int count) {
    if (rect == nullptr || polygon == nullptr || count <= 0) return 0;
    const CVPoint corners[4] = {CVPoint(rect->left, rect->bottom), CVPoint(rect->left, rect->top),
                                CVPoint(rect->right, rect->top), CVPoint(rect->right, rect->bottom)};
    for (const CVPoint& c : corners) {
        // A rectangle corner inside the polygon means overlap.
        if (IsPointInPolygon(&c, polygon, count)) return 1;
    }
    for (int i = 0; i < count; ++i) {
        // A polygon vertex inside the rectangle, edges included, means overlap.
        if (InClip(*rect, polygon[i].x, polygon[i].y)) return 1;
    }
    const int64_t l = rect->left, r = rect->right, t = rect->top, b = rect->bottom;
    const int64_t w = r - l, h = t - b;
    // Samples lie at the centre and the four quarter points, each with neighbours an eighth of the
    // size away. Example: width 80 and height 40 give dx 10, dy 5 and quarter points 20 and 10 in
    // from the edges.
    const int64_t dx = w >> 3, dy = h >> 3;
    if (SampleInside(l + (w >> 1), b + (h >> 1), dx, dy, polygon, count)) return 1;
    const int64_t quarters[4][2] = {{l + (w >> 2), b + (h >> 2)},
                                    {l + (w >> 2), t - (h >> 2)},
                                    {r - (w >> 2), t - (h >> 2)},
                                    {r - (w >> 2), b + (h >> 2)}};
    for (const auto& q : quarters) {
        if (SampleInside(q[0], q[1], dx, dy, polygon, count)) return 1;
    }
    return 0;
}

int CBVMTClipper::IsIntersectBArc(const CVRect& tile, _VPointS3* const& points, unsigned short count,
                                  const CVRect& clip) {
    // An empty tile, no points or null points answer 0.
    if (tile.IsRectEmpty() || count == 0 || points == nullptr) return 0;
    const _VPoint corners[4] = {
        {clip.left, clip.top}, {clip.right, clip.top}, {clip.left, clip.bottom}, {clip.right, clip.bottom}};
    _VPoint previous;
    int previousCode = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Tile offsets are added in 64 bits, so the sum cannot overflow before the clip
        // comparison.
        const int64_t x = static_cast<int64_t>(tile.left) + points[i].x;
        const int64_t y = static_cast<int64_t>(tile.bottom) + points[i].y;
        int code = 0;
        // Outcodes set one bit per side of the clip rectangle the point lies beyond; 0 means
        // inside.
        if (x < clip.left) code |= 2;
        if (x > clip.right) code |= 4;
        if (y < clip.bottom) code |= 8;
        if (y > clip.top) code |= 16;
        // Any point inside the clip rectangle decides at once.
        if (code == 0) return 1;
        _VPoint current;
        current.x = static_cast<int32_t>(x);
        current.y = static_cast<int32_t>(y);
        // When both ends lie beyond one same side the segment cannot reach the rectangle;
        // otherwise the perpendicular feet from the clip corners that fall within the segment are
        // tested. Example: ends coded 2 (left) and 4 (right) share no bit and are tested; two ends
        // coded 2 are skipped.
        if (i > 0 && (code & previousCode) == 0) {
            for (const _VPoint& corner : corners) {
                _VPoint foot;
                if (GetOGProjPoint(corner, previous, current, foot, 0) && InClip(clip, foot.x, foot.y)) return 1;
            }
        }
        previous = current;
        previousCode = code;
    }
    return 0;
}

int CBVMTClipper::IsIntersectBRegion(const CVRect& tile, _VPointS3* const& points, unsigned short count,
                                     const CVRect& clip) {
    if (tile.IsRectEmpty() || count == 0 || points == nullptr) return 0;
    // Bounding box of the area in map units.
    int64_t bl = INT64_MAX, br = INT64_MIN, bb = INT64_MAX, bt = INT64_MIN;
    for (unsigned i = 0; i < count; ++i) {
        const int64_t x = static_cast<int64_t>(tile.left) + points[i].x;
        const int64_t y = static_cast<int64_t>(tile.bottom) + points[i].y;
        if (x < bl) bl = x;
        if (x > br) br = x;
        if (y < bb) bb = y;
        if (y > bt) bt = y;
    }
    // Boxes apart mean no overlap.
    if (br < clip.left || bl > clip.right || bt < clip.bottom || bb > clip.top) return 0;
    const bool beyondRight = br > clip.right, beyondTop = bt > clip.top, beyondBottom = bb < clip.bottom;
    if (bl < clip.left) {
        if (beyondRight && beyondTop && beyondBottom) return 1;  // encloses the clip rectangle
    } else if (!beyondRight && !beyondTop && !beyondBottom) {
        return 1;  // lies inside it
    }
    // Boxes that overlap only in part are decided by testing the area's points as a line.
    return IsIntersectBArc(tile, points, count, clip);
}

}  // namespace _tamsu_framework
