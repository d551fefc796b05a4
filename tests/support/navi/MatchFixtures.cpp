/*
 * Builds routes and GPS fixes for the map-matching tests. EastRoute lays out a spec of evenly
 * spaced points, RoutePolyline flattens that spec into one polyline, and ParseRoute writes the
 * spec as an answer text and runs the route-plan parser on it. PathLength, PointAlong and
 * FixesAlong walk the polyline with a flat-earth approximation: they take the point and segment
 * bearing at a given distance, then shift the point sideways to make each fix. Points are rounded
 * to 1e-5 degree so that the written answer carries them exactly.
 */
#include "MatchFixtures.h"

#include <cmath>
#include <cstring>

#include "route_plan/RoutePlan.h"
#include "util/GeoMath.h"
#include "util/NMem.h"

namespace vitest {

namespace {

const double kMetresPerDegree = 111319.49;
const double kPi = 3.14159265358979323846;

// The answer keeps 1e-5 degree integers.
ShapePoint Quantize(ShapePoint p) { return {std::round(p.x * 1e5) / 1e5, std::round(p.y * 1e5) / 1e5}; }

// Equirectangular distance, scaled at a's latitude. At latitude 39.9 a step of 0.001 degree east
// is about 111.32 × 0.767 ≈ 85.4 m, while 0.001 degree north is about 111.3 m.
double FlatDistance(ShapePoint a, ShapePoint b) {
    double dx = (b.x - a.x) * kMetresPerDegree * std::cos(a.y * kPi / 180.0);
    double dy = (b.y - a.y) * kMetresPerDegree;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Inverse of FlatDistance at p's latitude, so for short moves FlatDistance(p, Offset(p, e, n)) is
// close to hypot(e, n).
ShapePoint Offset(ShapePoint p, double eastMetres, double northMetres) {
    return {p.x + eastMetres / (kMetresPerDegree * std::cos(p.y * kPi / 180.0)), p.y + northMetres / kMetresPerDegree};
}

RouteAnswerSpec EastRoute(const MatchRouteOptions& o) {
    RouteAnswerSpec spec;
    LegAnswerSpec leg;
    int index = 0;
    ShapePoint last = Quantize(o.start);
    for (int s = 0; s < o.steps; ++s) {
        StepAnswerSpec step;
        step.type = o.type;
        step.attr = o.attr;
        step.roadName = o.roadName;
        for (int k = 0; k < o.linksPerStep; ++k) {
            LinkAnswerSpec link;
            // The link opens on the previous link's last point; RoutePolyline and the writer drop
            // that shared point.
            link.points.push_back(last);
            double length = 0;
            for (int p = 1; p < o.pointsPerLink; ++p) {
                ++index;
                // Each point is computed from start with a running index rather than from the
                // previous point, so rounding never accumulates. With the defaults, 3 steps × 3
                // links × 4 new points give 36 points, the last one 720 m east.
                ShapePoint next = Quantize(Offset(o.start, index * o.spacingMetres, 0));
                navi::_NE_Pos_t a{last.x, last.y}, b{next.x, next.y};
                // The length is the earth distance between the rounded points, so it follows the
                // written shape rather than spacingMetres exactly.
                length += navi::CGeoMath::Geo_EarthDistance(a, b);
                link.points.push_back(next);
                last = next;
            }
            link.length = length;
            // Only the last link of a step is marked as ending at a junction, and only when
            // crossAtStepEnd is set.
            link.out = (o.crossAtStepEnd && k == o.linksPerStep - 1) ? 1 : 0;
            step.links.push_back(link);
        }
        leg.steps.push_back(step);
    }
    spec.legs.push_back(leg);
    // The waypoints are the rounded start and the final point.
    spec.wps = {Quantize(o.start), last};
    return spec;
}

std::vector<ShapePoint> RoutePolyline(const RouteAnswerSpec& spec) {
    std::vector<ShapePoint> out;
    // The first point of every link except the very first is skipped, because it repeats the
    // previous link's end; a link with no points adds nothing.
    for (const LegAnswerSpec& leg : spec.legs)
        for (const StepAnswerSpec& step : leg.steps)
            for (const LinkAnswerSpec& link : step.links)
                for (size_t p = 0; p < link.points.size(); ++p)
                    if (out.empty() || p > 0) out.push_back(link.points[p]);
    return out;
}

bool ParseRoute(const RouteAnswerSpec& spec, navi::CRoute& route) {
    // The route is cleared and given one empty leg per spec leg before the parser runs. A leg that
    // AddLeg refuses is deleted here, since the route did not take it.
    route.Clear();
    route.SetPlanMode(navi::NE_RoutePlan_Mode_1);
    for (size_t l = 0; l < spec.legs.size(); ++l) {
        navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
        if (leg == nullptr) return false;
        if (!route.AddLeg(leg)) {
            NDelete(leg);
            return false;
        }
    }
    std::string text = RouteAnswerWriter::Write(spec);
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    navi::CRoutePlan plan;
    // The parser reads through a mutable pointer into text. Any return other than 1 is a failure,
    // and then Build is not run; result is not read afterwards.
    if (plan.ParserRoute(&text[0], result, &route, nullptr, nullptr) != 1) return false;
    route.Build();
    return true;
}

double PathLength(const std::vector<ShapePoint>& path) {
    double total = 0;
    for (size_t i = 1; i < path.size(); ++i) total += FlatDistance(path[i - 1], path[i]);
    return total;
}

ShapePoint PointAlong(const std::vector<ShapePoint>& path, double metres, double* bearing) {
    for (size_t i = 1; i < path.size(); ++i) {
        double d = FlatDistance(path[i - 1], path[i]);
        // The last segment takes any remaining distance, so a distance past the end extrapolates
        // along it with t > 1. A one-point path returns that point and leaves bearing untouched;
        // an empty path returns (0, 0).
        if (metres <= d || i + 1 == path.size()) {
            double t = d > 0 ? metres / d : 0;
            ShapePoint a = path[i - 1], b = path[i];
            if (bearing != nullptr) {
                double dx = (b.x - a.x) * std::cos(a.y * kPi / 180.0);
                double dy = b.y - a.y;
                // atan2(east, north) is measured clockwise from north: a segment due east gives
                // 90, and one due west gives -90, which is stored as 270.
                double angle = std::atan2(dx, dy) * 180.0 / kPi;
                *bearing = angle < 0 ? angle + 360.0 : angle;
            }
            return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
        metres -= d;
    }
    return path.empty() ? ShapePoint{0, 0} : path.back();
}

navi::_NE_GPS_Result_t MakeFix(ShapePoint p, float speed, float angle, uint32_t tick) {
    navi::_NE_GPS_Result_t r;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&r, 0, sizeof(r));
    r.unChangeKind = 4;
    r.nSource = 1;
    r.bFixed = 1;
    r.stFix.usYear = 2026;
    r.stFix.ucMonth = 12;
    r.stFix.ucDay = 11;
    r.stFix.unTickCount = tick;
    r.stFix.stPos = navi::_NE_Pos_t{p.x, p.y};
    r.stFix.fSpeed = speed;
    r.stFix.fAngle = angle;
    r.stFix.nDRType = 2;
    r.dConfidence = 1.0;
    return r;
}

std::vector<navi::_NE_GPS_Result_t> FixesAlong(const std::vector<ShapePoint>& path, const FixOptions& o) {
    std::vector<navi::_NE_GPS_Result_t> out;
    for (int i = 0; i < o.count; ++i) {
        double bearing = 0;
        // Fix i lies startMetres + i × speed × stepSeconds along the path; with the defaults that
        // is 0, 12, 24 … metres.
        ShapePoint p = PointAlong(path, o.startMetres + i * o.speed * o.stepSeconds, &bearing);
        // bearing − 90 points to the left of travel. For bearing 90 (east) it is 0, so the fix
        // moves leftMetres north.
        double left = (bearing - 90.0) * kPi / 180.0;
        p = Offset(p, o.leftMetres * std::sin(left), o.leftMetres * std::cos(left));
        float angle = o.headingFromPath ? static_cast<float>(bearing) : o.heading;
        // Ticks are in milliseconds; with the defaults they run 100000, 101000, 102000 …
        out.push_back(MakeFix(p, static_cast<float>(o.speed), angle,
                              o.firstTick + static_cast<uint32_t>(i * o.stepSeconds * 1000)));
    }
    return out;
}

}  // namespace vitest
