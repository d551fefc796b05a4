// Arithmetic on navigation positions: the value type CNEPos and the static
// functions of CGeoMath for distances, bearings, projections onto segments and
// polylines, points along a polyline, bounding rectangles and time
// arithmetic. No state; safe on any thread.
//
// Three distance measures are in use and must not be mixed up: the earth
// distance (metres on a sphere, with single-precision steps that are part of
// the result), the sphere distance (a flat-earth approximation the engine sums
// over short segments) and the Descartes distance (plane, 1e-5 degree units).
#ifndef NAVI_UTIL_GEOMATH_H
#define NAVI_UTIL_GEOMATH_H

#include <cstdint>

#include "util/NaviEngineDefine.h"

namespace navi {

class CRoute;
struct _Route_ShapeID_t;

extern const uint32_t g_unDayMillSecondCnt;     // 86400000
extern const uint32_t g_unHourMillSecondCnt;    // 3600000
extern const uint32_t g_unMinuteMillSecondCnt;  // 60000

// A position value: x longitude, y latitude, degrees. Comparisons treat
// differences up to 1e-9 as equal.
class CNEPos {
public:
    CNEPos() : x(0), y(0) {}
    CNEPos(double px, double py) : x(px), y(py) {}
    CNEPos(const _NE_Pos_t& p) : x(p.x), y(p.y) {}
    _NE_Pos_t GetPos() const { return _NE_Pos_t{x, y}; }

    CNEPos operator*(double k) const { return CNEPos(x * k, y * k); }
    CNEPos operator/(double k) const { return CNEPos(x / k, y / k); }
    CNEPos operator+(const CNEPos& o) const { return CNEPos(x + o.x, y + o.y); }
    CNEPos operator-(const CNEPos& o) const { return CNEPos(x - o.x, y - o.y); }
    bool operator==(const CNEPos& o) const;
    bool operator!=(const CNEPos& o) const { return !(*this == o); }
    // x first, y only when the x values are equal within 1e-9.
    bool operator<(const CNEPos& o) const;
    // (a - this) x (b - this).
    double cross(const CNEPos& a, const CNEPos& b) const;
    // (a - this) . (b - this).
    double dot(const CNEPos& a, const CNEPos& b) const;
    // Plane distance in degrees.
    double dist(const CNEPos& p) const;

    double x;
    double y;
};

class CGeoMath {
public:
    static double Geo_EarthDistance(const _NE_Pos_t& a, const _NE_Pos_t& b);
    static double Geo_EarthDistance(const CNEPos& a, const CNEPos& b);
    static double Geo_SphereDistance(const _NE_Pos_t& a, const _NE_Pos_t& b);
    static double Geo_SphereDistance(const CNEPos& a, const CNEPos& b);
    static double Geo_DescartesDistance(const _NE_Pos_t& a, const _NE_Pos_t& b);

    // Into 0..360 (360 stays 360); a non-finite angle becomes 0.
    static void Geo_RestrictAngle360(double& angle);
    // Into 0..180.
    static void Geo_RestrictAngle180(double& angle);
    // Bearing of from -> to in degrees clockwise from north, 0..360; 0 for a
    // point to itself.
    static double Geo_VectorAngle(const _NE_Pos_t& from, const _NE_Pos_t& to);
    static double Geo_VectorAngle(const CNEPos& from, const CNEPos& to);
    // Unsigned difference of two bearings, 0..180.
    static double Geo_AngleDiff(double a, double b);
    static double Geo_TwoVectorAngle(const _NE_Pos_t& a1, const _NE_Pos_t& a2, const _NE_Pos_t& b1,
                                     const _NE_Pos_t& b2);
    static _NE_Pos_t Geo_InterpolatePoint(const _NE_Pos_t& a, const _NE_Pos_t& b, double t);

    // Projects p onto segment a-b: -1 before the start (foot a), 0 on the
    // segment, 1 beyond the end (foot b). Distance in 1e-5 degree units.
    static int Geo_PointToSegmentDist(const _NE_Pos_t& p, const _NE_Pos_t& a, const _NE_Pos_t& b, _NE_Pos_t& foot,
                                      double& dist);
    // The same decided by dot products; distance is the sphere distance.
    static int Geo_PointToSegmentDist(const CNEPos& p, const CNEPos& a, const CNEPos& b, CNEPos& foot, double& dist);
    // Projects p onto the nearest segment (the first on a tie); answers that
    // segment's position code. With fewer than two points: 0, distance
    // 4294967295.0, lengths 0.
    static int Geo_PointToPolylineDist(const _NE_Pos_t& p, const _NE_Pos_t* points, int count, _NE_Pos_t& foot,
                                       double& dist, int& segment, double& lengthToFoot, double& lengthInSegment);
    // The point length metres (earth distance) along the polyline: 1 when it
    // lies on it; past the end the last point, and 1 only when length is below
    // totalLength.
    static int Geo_GetPointInPolylineByLength(double totalLength, const _NE_Pos_t* points, int count, double length,
                                              _NE_Pos_t& pos, int& segment, double& lengthBefore,
                                              double& lengthInSegment);
    static void Geo_GetBoundaryRect(const _NE_Pos_t* points, int count, _NE_Rect_t& rect);
    // True when the rectangles overlap or touch (1e-7 tolerance).
    static bool Geo_IsRectIntersect(const _NE_Rect_t& r1, const _NE_Rect_t& r2);
    // Absolute difference in milliseconds of two times of the same month
    // (milliseconds ignored); 0 across months.
    static void Geo_GetTimeDiff(const _NE_Time_t& t1, const _NE_Time_t& t2, uint32_t& ms);
    // Adds ms; the day number is not wrapped into the next month.
    static void Geo_AddTime(_NE_Time_t& t, uint32_t ms);
    // Earth distance from the first point of the shape's link to the shape
    // point; 0 when the id is not valid.
    static double Geo_GetShapeStartOffsetInLink(const CRoute& route, const _Route_ShapeID_t& shapeId);
};

}  // namespace navi

#endif  // NAVI_UTIL_GEOMATH_H
