// Fixtures of the map-matching tests and benchmark: generated routes written
// as route-plan answers and parsed into a route model, and location results
// generated along a polyline (lateral offset, speed, heading, tick steps).
#ifndef VI_TESTS_SUPPORT_NAVI_MATCHFIXTURES_H
#define VI_TESTS_SUPPORT_NAVI_MATCHFIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "RouteAnswerWriter.h"
#include "ShapeText.h"
#include "map_match/MapMatchDefine.h"
#include "route_plan/Route.h"

namespace vitest {

// A route of one leg running east from start, every step alike.
struct MatchRouteOptions {
    ShapePoint start{116.3, 39.9};
    int steps = 3;
    int linksPerStep = 3;
    int pointsPerLink = 5;      // points per link, the first shared with the previous link
    double spacingMetres = 20;  // between neighbouring points
    int type = 6;               // link level plus 1
    int attr = 0;               // link type bits
    std::string roadName = "Road";
    bool crossAtStepEnd = true;  // the last link of each step ends at a junction
};

RouteAnswerSpec EastRoute(const MatchRouteOptions& options);
// The route's shape points in order, shared points once.
std::vector<ShapePoint> RoutePolyline(const RouteAnswerSpec& spec);
// Writes the answer and parses it into route (one leg per planned leg), then
// builds it. False when the parser refuses it.
bool ParseRoute(const RouteAnswerSpec& spec, navi::CRoute& route);

// p moved by metres east and north (flat approximation).
ShapePoint Offset(ShapePoint p, double eastMetres, double northMetres);
// The point metres along the polyline and the bearing of its segment.
ShapePoint PointAlong(const std::vector<ShapePoint>& path, double metres, double* bearing = nullptr);
// Polyline length in metres (flat approximation).
double PathLength(const std::vector<ShapePoint>& path);

struct FixOptions {
    double speed = 12;       // m/s
    double leftMetres = 5;   // lateral offset, left of the direction of travel
    double stepSeconds = 1;  // between fixes
    double startMetres = 0;  // along the path
    uint32_t firstTick = 100000;
    int count = 10;
    bool headingFromPath = true;  // else heading below
    float heading = -1;
};

// A location result at p, as geolocation makes them for a GPS fix.
navi::_NE_GPS_Result_t MakeFix(ShapePoint p, float speed, float angle, uint32_t tick);
std::vector<navi::_NE_GPS_Result_t> FixesAlong(const std::vector<ShapePoint>& path, const FixOptions& options);

}  // namespace vitest

#endif
