// What the map shows at one moment: centre, level, rotation, tilt, the map
// area in view and the screen rectangle it fills. The map control keeps a
// target and a drawn status, every layer receives one for drawing and
// loading, and the data engine takes its quadrangle and level to choose the
// tiles to load. A plain record, copied by value.
#ifndef VI_FRAMEWORK_DATA_MAPSTATUS_H
#define VI_FRAMEWORK_DATA_MAPSTATUS_H

#include <cstdint>

#include "vos/VGeometry.h"

namespace _tamsu_framework {

using _tamsu_vi::CVPoint;
using _tamsu_vi::CVRect;

// The view area as four corners of the map plane (map units); once the map
// is rotated or tilted they need not form an axis-aligned rectangle.
struct tagQuadrangle {
    CVPoint lb;  // left-bottom
    CVPoint lt;  // left-top
    CVPoint rt;  // right-top
    CVPoint rb;  // right-bottom

    // The axis-aligned bound of the corners: left the smallest x, top the
    // largest y, right the largest x, bottom the smallest y (map y grows up).
    CVRect GetBoundRect() const;
};
static_assert(sizeof(tagQuadrangle) == 32, "four points of two int32 each");

class CMapStatus {
public:
    // Every field zero.
    CMapStatus();

    // True when the centres differ by at most 1e-7 in x and in y and level,
    // overlooking, rotation, the screen rectangle, bfpp, the four corners and
    // the offsets are all equal; the third centre value is not compared.
    static bool IsEqualMapBound(const CMapStatus& a, const CMapStatus& b);
    // Map units per screen pixel: 2 to the power (18 - level).
    double GetZoomUnits() const;

    int32_t xoffset;         // horizontal screen offset of the centre, pixels
    int32_t yoffset;         // vertical screen offset of the centre, pixels
    int32_t bfpp;            // carried under its own key, compared by equality
    float level;             // zoom level, fractional levels allowed
    float rotation;          // degrees, 0 to 360
    float overlooking;       // tilt in degrees
    double centerptx;        // centre x, map units
    double centerpty;        // centre y, map units
    double centerptz;        // third centre value (street view), not compared
    tagQuadrangle mapRound;  // the map area in view
    CVRect winRound;         // the screen area in pixels
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_MAPSTATUS_H
