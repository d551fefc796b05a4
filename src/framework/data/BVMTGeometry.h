// Geometry tools of the map data engine: Douglas-Peucker simplification of
// the 16-bit tile points and the 32-bit points of merged labels (which span
// many tiles in map units), and the tests of points, polygons and tile lines
// and areas against rectangles that the readers use to pick what lies in
// view. Stateless; any thread may call with its own data.
#ifndef VI_FRAMEWORK_DATA_BVMTGEOMETRY_H
#define VI_FRAMEWORK_DATA_BVMTGEOMETRY_H

#include <cstdint>

#include "vos/VGeometry.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPointS3;
using _tamsu_vi::CVPoint;
using _tamsu_vi::CVRect;

class CBVDBBuffer;

class CBVMTDouglas {
public:
    // Simplifies count points in place: points nearer than the tolerance (a
    // squared distance in the array's units) to the line of their kept
    // neighbours are removed. Points have two values when byteLength equals
    // count x 2 values, else three. Answers 1 with count and byteLength set
    // to what is kept when points were removed; 0 and nothing changed
    // otherwise, for null points or buffer, a byte length of 0 or too short
    // for the points, a tolerance below 1, a count of 2 or less, or when the
    // scratch memory cannot be had.
    static int DouglasPeucker(int16_t* points, unsigned long& byteLength, unsigned short& count, int tolerance,
                              CBVDBBuffer* buffer);
    static int DouglasPeucker(int32_t* points, unsigned long& byteLength, unsigned short& count, int tolerance,
                              CBVDBBuffer* buffer);

    // Squared distance from p to the segment a-b, formed in 64 bits.
    static double GetOGProjDis2(const _VPoint& p, const _VPoint& a, const _VPoint& b);
    static double GetOGProjDis2(int px, int py, int ax, int ay, int bx, int by);
};

class CBVMTClipper {
public:
    // The foot of the perpendicular from p on the segment a-b (a for a
    // segment of no length). Beyond the ends: 0 with clampToEnds 0, else the
    // nearer end. Answers 1 with out set.
    static int GetOGProjPoint(const _VPoint& p, const _VPoint& a, const _VPoint& b, _VPoint& out, int clampToEnds);
    // Ray casting to the right: 1 when p is inside; of a square's corners the
    // lower ones count as inside. 0 for null arguments or count below 1.
    static int IsPointInPolygon(const CVPoint* p, const CVPoint* polygon, int count);
    // 1 when p lies on or to the right of the directed line a to b.
    static int IsPointAtRight(const CVPoint* p, const CVPoint* a, const CVPoint* b);
    // 1 when the rectangle (map y up) and the polygon overlap, by corners,
    // vertices and sampled inner points.
    static int IsBoundIntersect(const CVRect* rect, const CVPoint* polygon, int count);
    // 1 when a tile line (16-bit points relative to the tile's left-bottom)
    // touches the clip rectangle.
    static int IsIntersectBArc(const CVRect& tile, _VPointS3* const& points, unsigned short count, const CVRect& clip);
    // 1 when a tile area touches the clip rectangle.
    static int IsIntersectBRegion(const CVRect& tile, _VPointS3* const& points, unsigned short count,
                                  const CVRect& clip);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMTGEOMETRY_H
