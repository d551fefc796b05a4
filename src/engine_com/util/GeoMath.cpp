/*
 * Geometry on positions held as x for longitude and y for latitude in degrees, plus millisecond
 * arithmetic on calendar times. Three distance measures sit side by side: a great-circle distance
 * through unit vectors (Geo_EarthDistance), a flat estimate that shrinks x by the cosine of the
 * mean latitude (Geo_SphereDistance), and a plain planar one on degrees scaled by 100000
 * (Geo_DescartesDistance). Bearings are normalised to [0, 360] and differences between bearings to
 * [0, 180]. The segment and polyline projections build on one another and report where the foot
 * fell: -1 at the start point, 0 inside, 1 at the end point.
 */
#include "util/GeoMath.h"

#include <cmath>
#include <cstring>

#include "util/NaviFunc.h"
#include "util/NaviLog.h"

namespace navi {

// Milliseconds per day, hour and minute; Geo_GetTimeDiff and Geo_AddTime build on these.
const uint32_t g_unDayMillSecondCnt = 86400000;
const uint32_t g_unHourMillSecondCnt = 3600000;
const uint32_t g_unMinuteMillSecondCnt = 60000;

namespace {

const double kDegToRad = 0.01745329251994329;
// Used as D in D * asin(chord / 2), which equals the radius times the central angle.
const double kEarthDiameter = 12742001.5798544;
const double kPi = 3.1415926;  // the engine's pi for bearings

// The unit vector of a position whose radians went through single precision.
void UnitVector(const _NE_Pos_t& p, double v[3]) {
    double lon = static_cast<float>(p.x * kDegToRad);
    double lat = static_cast<float>(p.y * kDegToRad);
    v[0] = std::cos(lat) * std::cos(lon);
    v[1] = std::cos(lat) * std::sin(lon);
    v[2] = std::sin(lat);
}

double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

}  // namespace

// Equality within Sgn of each coordinate difference, so near-equal points compare equal.
bool CNEPos::operator==(const CNEPos& o) const { return Sgn(x - o.x) == 0 && Sgn(y - o.y) == 0; }

// Lexicographic order, x first and then y, with the same Sgn tolerance as operator==.
bool CNEPos::operator<(const CNEPos& o) const {
    int sx = Sgn(x - o.x);
    if (sx != 0) return sx < 0;
    return Sgn(y - o.y) < 0;
}

// Z component of (a - this) x (b - this): positive when a, this-relative, turns counter-clockwise
// to b, and zero when the three points are collinear.
double CNEPos::cross(const CNEPos& a, const CNEPos& b) const { return (a.x - x) * (b.y - y) - (a.y - y) * (b.x - x); }

// Dot product of (a - this) and (b - this); its sign tells whether the angle at this is acute
// (positive) or obtuse (negative).
double CNEPos::dot(const CNEPos& a, const CNEPos& b) const { return (a.x - x) * (b.x - x) + (a.y - y) * (b.y - y); }

double CNEPos::dist(const CNEPos& p) const { return Length(p.x - x, p.y - y); }

// The chord between two unit vectors is 2 sin(θ/2), so asin(chord / 2) gives half the central
// angle θ. Multiplying by the diameter therefore yields radius × θ, the great-circle length.
// Identical points give 0.
double CGeoMath::Geo_EarthDistance(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double u[3];
    double v[3];
    UnitVector(a, u);
    UnitVector(b, v);
    double chord =
        std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) + (u[2] - v[2]) * (u[2] - v[2]));
    // The half chord passes through float, so the result carries single-precision error.
    float half = static_cast<float>(chord) * 0.5f;
    return std::asin(static_cast<double>(half)) * kEarthDiameter;
}

double CGeoMath::Geo_EarthDistance(const CNEPos& a, const CNEPos& b) {
    return Geo_EarthDistance(a.GetPos(), b.GetPos());
}

// Both points are scaled by 100000 and the x gap is shrunk by the cosine of their mean latitude
// before the scaled Pythagorean root is taken. It is cheap, and it suits short spans only.
double CGeoMath::Geo_SphereDistance(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double x1 = a.x * 100000.0;
    double y1 = a.y * 100000.0;
    double x2 = b.x * 100000.0;
    double y2 = b.y * 100000.0;
    double dx = x1 - x2;
    double dy = y1 - y2;
    float mean = static_cast<float>((y1 + y2) * 0.5 * 1.7453292519943294e-7);
    dx = dx * std::cos(static_cast<double>(mean));
    return std::sqrt(1.1119104 * (dx * dx + dy * dy));
}

double CGeoMath::Geo_SphereDistance(const CNEPos& a, const CNEPos& b) {
    return Geo_SphereDistance(a.GetPos(), b.GetPos());
}

// Planar length of the degree differences scaled by 100000, with no latitude correction.
double CGeoMath::Geo_DescartesDistance(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    return Length(100000.0 * (a.x - b.x), 100000.0 * (a.y - b.y));
}

void CGeoMath::Geo_RestrictAngle360(double& angle) {
    // A bearing from outside data may be anything: a non-finite one would
    // loop forever and a huge one for a very long time.
    if (!std::isfinite(angle)) {
        angle = 0;
        return;
    }
    // After fmod the sign is kept, so the loops below add or subtract at most one 360 to land in
    // [0, 360]; for example -90 becomes 270. 360 itself is left as 360.
    if (std::fabs(angle) > 368640.0) angle = std::fmod(angle, 360.0);
    while (angle < 0) angle += 360.0;
    while (angle > 360.0) angle -= 360.0;
}

// Folds a bearing into its unsigned deviation from 0, in [0, 180]: 270 becomes 90.
void CGeoMath::Geo_RestrictAngle180(double& angle) {
    Geo_RestrictAngle360(angle);
    if (angle > 180.0) angle = 360.0 - angle;
}

// Equal points are detected bytewise; they get bearing 0 and a log line.
double CGeoMath::Geo_VectorAngle(const _NE_Pos_t& from, const _NE_Pos_t& to) {
    if (std::memcmp(&from, &to, sizeof from) == 0) {
        ::CVLog::Log(2, "NE_Pos_t enCoordType Invalid.");
        return 0;
    }
    // atan2(dx, dy) measures clockwise from +y. So a step to +x gives 90 and a step to +y gives 0.
    // The engine's shorter pi makes a due-south step land slightly above 180.
    double angle = std::atan2(to.x - from.x, to.y - from.y) * 180.0 / kPi;
    Geo_RestrictAngle360(angle);
    return angle;
}

double CGeoMath::Geo_VectorAngle(const CNEPos& from, const CNEPos& to) {
    return Geo_VectorAngle(from.GetPos(), to.GetPos());
}

// Smallest gap between two bearings, in [0, 180]: for 350 and 10, d = 340, which becomes 20.
double CGeoMath::Geo_AngleDiff(double a, double b) {
    double d = a > b ? a - b : b - a;
    if (!std::isfinite(d)) return 0;
    if (d > 368640.0) d = std::fmod(d, 360.0);
    while (d > 360.0) d -= 360.0;
    return d > 180.0 ? 360.0 - d : d;
}

double CGeoMath::Geo_TwoVectorAngle(const _NE_Pos_t& a1, const _NE_Pos_t& a2, const _NE_Pos_t& b1,
                                    const _NE_Pos_t& b2) {
    return Geo_AngleDiff(Geo_VectorAngle(a1, a2), Geo_VectorAngle(b1, b2));
}

// Linear blend in degrees: t = 0 gives a, t = 1 gives b. Values of t outside [0, 1] extrapolate.
_NE_Pos_t CGeoMath::Geo_InterpolatePoint(const _NE_Pos_t& a, const _NE_Pos_t& b, double t) {
    return _NE_Pos_t{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Works in degrees scaled by 100000, and dist comes back in those scaled units. For example, with
// a = (0, 0), b = (0, 0.001) and p = (0.0005, 0.0005), len = 100 and t = 50. That is inside, so
// foot = (0, 0.0005), dist = 50, and the return is 0.
int CGeoMath::Geo_PointToSegmentDist(const _NE_Pos_t& p, const _NE_Pos_t& a, const _NE_Pos_t& b, _NE_Pos_t& foot,
                                     double& dist) {
    const double k = 100000.0;
    double px = p.x * k, py = p.y * k, ax = a.x * k, ay = a.y * k, bx = b.x * k, by = b.y * k;
    double len = Length(bx - ax, by - ay);
    double h = Length(px - ax, py - ay);
    dist = 0;
    // A degenerate segment: foot is a, and the return is 0 only when p also lies on a.
    if (len > -1e-9 && len < 1e-9) {
        foot = a;
        if (h > -1e-9 && h < 1e-9) return 0;
        dist = h;
        return -1;
    }
    // t is p's projection length along the segment, measured from a in scaled units.
    double t = ((bx - ax) / len) * (px - ax) + ((by - ay) / len) * (py - ay);
    // The projection falls at or before a, so the nearest point is a itself.
    if (!(t > 1e-9)) {
        foot = a;
        dist = h;
        return -1;
    }
    if (t - len < -1e-9) {
        double fx = ax + (bx - ax) * t / len;
        double fy = ay + (by - ay) * t / len;
        foot = _NE_Pos_t{fx / k, fy / k};
        dist = Length(px - fx, py - fy);
        return 0;
    }
    foot = b;
    dist = Length(px - bx, py - by);
    return 1;
}

// s = (b - a)·(p - a) and e = (a - b)·(p - b), so s + e = |b - a|². Unlike the _NE_Pos_t overload,
// the distance here is Geo_SphereDistance.
int CGeoMath::Geo_PointToSegmentDist(const CNEPos& p, const CNEPos& a, const CNEPos& b, CNEPos& foot, double& dist) {
    int code;
    double s = a.dot(b, p);
    if (Sgn(s) <= 0) {
        foot = a;
        code = -1;
    } else {
        double e = b.dot(a, p);
        if (Sgn(e) > 0) {
            // Equal to a + (b - a) * s / |b - a|², which is the perpendicular foot.
            foot = (a * e + b * s) / (s + e);
            code = 0;
        } else {
            foot = b;
            code = 1;
        }
    }
    dist = Geo_SphereDistance(p, foot);
    return code;
}

// Keeps the first segment with the strictly smallest distance and returns that segment's code.
// Null or fewer than two points returns 0 with dist left at its large start value and foot unset.
int CGeoMath::Geo_PointToPolylineDist(const _NE_Pos_t& p, const _NE_Pos_t* points, int count, _NE_Pos_t& foot,
                                      double& dist, int& segment, double& lengthToFoot, double& lengthInSegment) {
    dist = 4294967295.0;
    lengthToFoot = 0;
    lengthInSegment = 0;
    segment = 0;
    if (points == nullptr || count < 2) return 0;
    foot = points[0];
    int code = 0;
    for (int i = 0; i + 1 < count; ++i) {
        _NE_Pos_t f;
        double d;
        int c = Geo_PointToSegmentDist(p, points[i], points[i + 1], f, d);
        if (d < dist) {
            dist = d;
            foot = f;
            segment = i;
            code = c;
        }
    }
    // Path lengths use Geo_SphereDistance. The compared dist keeps the segment function's own
    // units.
    lengthInSegment = Geo_SphereDistance(points[segment], foot);
    for (int i = 0; i < segment; ++i) lengthToFoot += Geo_SphereDistance(points[i], points[i + 1]);
    lengthToFoot += lengthInSegment;
    return code;
}

// Walks great-circle segment lengths until the running sum passes length. With segments of 100 and
// 50 and length 120, the point lies in segment 1 at t = 20 / 50 = 0.4. Interpolation happens in
// degrees.
int CGeoMath::Geo_GetPointInPolylineByLength(double totalLength, const _NE_Pos_t* points, int count, double length,
                                             _NE_Pos_t& pos, int& segment, double& lengthBefore,
                                             double& lengthInSegment) {
    if (count <= 0 || points == nullptr) return 0;
    double acc = 0;
    double seg = 0;
    for (int i = 0; i + 1 < count; ++i) {
        seg = Geo_EarthDistance(points[i], points[i + 1]);
        if (acc + seg > length) {
            // A zero-length segment is only reached by a negative length.
            double t = seg > 0 ? (length - acc) / seg : 0;
            pos = Geo_InterpolatePoint(points[i], points[i + 1], t);
            segment = i;
            lengthBefore = acc;
            lengthInSegment = Geo_EarthDistance(points[i], pos);
            return 1;
        }
        acc += seg;
    }
    // Length reaches or passes the polyline's end, so the result is the last point with segment =
    // count - 1. The return is 1 only while length is still below the caller's totalLength. A
    // single point gives that point with lengthInSegment 0.
    pos = points[count - 1];
    segment = count - 1;
    lengthBefore = acc;
    lengthInSegment = seg;
    return length < totalLength ? 1 : 0;
}

// Null or empty input leaves an all-zero rectangle.
void CGeoMath::Geo_GetBoundaryRect(const _NE_Pos_t* points, int count, _NE_Rect_t& rect) {
    rect = _NE_Rect_t{0, 0, 0, 0};
    if (points == nullptr || count < 1) return;
    rect = _NE_Rect_t{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        if (points[i].x < rect.left) rect.left = points[i].x;
        if (points[i].x > rect.right) rect.right = points[i].x;
        // Top holds the largest y and bottom the smallest, as Geo_IsRectIntersect expects.
        if (points[i].y > rect.top) rect.top = points[i].y;
        if (points[i].y < rect.bottom) rect.bottom = points[i].y;
    }
}

// Overlap of the two clamped ranges on both axes, with a 1e-7 slack so touching edges count as
// intersecting.
bool CGeoMath::Geo_IsRectIntersect(const _NE_Rect_t& r1, const _NE_Rect_t& r2) {
    double left = r1.left > r2.left ? r1.left : r2.left;
    double right = r1.right < r2.right ? r1.right : r2.right;
    double bottom = r1.bottom > r2.bottom ? r1.bottom : r2.bottom;
    double top = r1.top < r2.top ? r1.top : r2.top;
    return left <= right + 1e-7 && bottom <= top + 1e-7;
}

// Absolute difference from day down to second; milliseconds are ignored. For day 2 10:00:00
// against day 1 23:00:00 the result is 1 day minus 13 hours, which is 39600000.
void CGeoMath::Geo_GetTimeDiff(const _NE_Time_t& t1, const _NE_Time_t& t2, uint32_t& ms) {
    ms = 0;
    // Times in different months or years give 0.
    if (t1.year != t2.year || t1.month != t2.month) return;
    long long d = (static_cast<long long>(t1.day) - t2.day) * g_unDayMillSecondCnt +
                  (static_cast<long long>(t1.hour) - t2.hour) * g_unHourMillSecondCnt +
                  (static_cast<long long>(t1.minute) - t2.minute) * g_unMinuteMillSecondCnt +
                  (static_cast<long long>(t1.second) - t2.second) * 1000;
    ms = static_cast<uint32_t>(d < 0 ? -d : d);
}

void CGeoMath::Geo_AddTime(_NE_Time_t& t, uint32_t ms) {
    uint32_t total = t.day * g_unDayMillSecondCnt + t.hour * g_unHourMillSecondCnt +
                     t.minute * g_unMinuteMillSecondCnt + t.second * 1000u + t.millisecond + ms;
    // Day is not wrapped into the month, and month and year are never touched.
    t.day = static_cast<uint8_t>(total / g_unDayMillSecondCnt);
    total %= g_unDayMillSecondCnt;
    t.hour = static_cast<uint8_t>(total / g_unHourMillSecondCnt);
    total %= g_unHourMillSecondCnt;
    t.minute = static_cast<uint8_t>(total / g_unMinuteMillSecondCnt);
    total %= g_unMinuteMillSecondCnt;
    t.second = static_cast<uint8_t>(total / 1000u);
    t.millisecond = total % 1000u;
}

}  // namespace navi
