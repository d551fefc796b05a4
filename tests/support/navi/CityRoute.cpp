/*
 * Builds a three-step route answer through a synthetic city from its main streets. The constructor
 * sorts the streets into east-west and north-south ones and finds where the chosen streets cross.
 * It then fills the answer spec with straight four-point links between those crossings, turn
 * codes, a lane guide, a speed camera and traffic data. The geometry uses only each street's
 * end-to-end segment, in longitude-latitude degrees, with distances from a flat-earth
 * approximation. Points reads the links back in order.
 */
#include "CityRoute.h"

#include <cmath>
#include <algorithm>
#include <stdexcept>

namespace vitest {

namespace {

using Line = std::vector<std::pair<double, double>>;

// A street counts as east-west when its longitude span exceeds its latitude span, judged from its
// end points only.
bool EastWest(const Line& line) {
    return std::fabs(line.back().first - line.front().first) > std::fabs(line.back().second - line.front().second);
}

// Where the end-to-end segments of two streets cross.
ShapePoint Crossing(const Line& a, const Line& b) {
    // Intersects the infinite lines through each street's end points, so the crossing may lie
    // beyond either segment. t is the position along a: 0 at its front and 1 at its back.
    double x1 = a.front().first, y1 = a.front().second, x2 = a.back().first, y2 = a.back().second;
    double x3 = b.front().first, y3 = b.front().second, x4 = b.back().first, y4 = b.back().second;
    double d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (d == 0) throw std::runtime_error("parallel streets");
    double t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / d;
    return {x1 + t * (x2 - x1), y1 + t * (y2 - y1)};
}

double Metres(ShapePoint a, ShapePoint b) {
    const double kRad = 3.14159265358979323846 / 180.0;
    // This is an equirectangular approximation on a 6378137 m sphere: longitude degrees shrink by
    // the cosine of the mean latitude. For example, 0.001 degrees east at latitude 60 is about
    // 55.7 m.
    double dx = (b.x - a.x) * kRad * std::cos((a.y + b.y) / 2 * kRad) * 6378137.0;
    double dy = (b.y - a.y) * kRad * 6378137.0;
    return std::sqrt(dx * dx + dy * dy);
}

// One link of four points from a to b.
LinkAnswerSpec Straight(ShapePoint a, ShapePoint b) {
    LinkAnswerSpec link;
    // The length is floored to whole metres. The points sit at 0, 1/3, 2/3 and the whole of the
    // way from a to b.
    link.length = std::floor(Metres(a, b));
    for (int i = 0; i < 4; ++i) link.points.push_back({a.x + (b.x - a.x) * i / 3.0, a.y + (b.y - a.y) * i / 3.0});
    return link;
}

// 3 for a right turn, 7 for a left one, from the directions in and out.
int Turn(ShapePoint from, ShapePoint at, ShapePoint to) {
    // Takes the cross product of the incoming and outgoing directions, with x east and y north. A
    // negative value means clockwise, a right turn, and gives 3; anything else, including straight
    // on, gives 7.
    double cross = (at.x - from.x) * (to.y - at.y) - (at.y - from.y) * (to.x - at.x);
    return cross < 0 ? 3 : 7;
}

}  // namespace

CityRoute::CityRoute(const ::mapdata::SyntheticCity& city) {
    std::vector<const ::mapdata::CityStreet*> eastWest, northSouth;
    for (const ::mapdata::CityStreet& s : city.Streets()) {
        if (s.roadClass != ::mapdata::SyntheticCity::kMainStreet || s.gcjLine.size() < 2) continue;
        (EastWest(s.gcjLine) ? eastWest : northSouth).push_back(&s);
    }
    // Two streets of each kind are needed, because the route uses the first east-west street, the
    // second north-south one and the second east-west one, in the city's street order.
    if (eastWest.size() < 2 || northSouth.size() < 2) throw std::runtime_error("the city has too few main streets");
    const ::mapdata::CityStreet& first = *eastWest[0];
    const ::mapdata::CityStreet& second = *northSouth[1];
    const ::mapdata::CityStreet& third = *eastWest[1];
    Line west = first.gcjLine;
    // Orients the first street west to east, so the route starts at its western end.
    if (west.front().first > west.back().first) std::reverse(west.begin(), west.end());
    ShapePoint start{west.front().first, west.front().second};
    ShapePoint turn1 = Crossing(west, second.gcjLine);
    ShapePoint turn2 = Crossing(second.gcjLine, third.gcjLine);
    Line east = third.gcjLine;
    if (east.front().first > east.back().first) std::reverse(east.begin(), east.end());
    // The destination lies halfway from the second turn to the third street's eastern end.
    ShapePoint end{(turn2.x + east.back().first) / 2, (turn2.y + east.back().second) / 2};

    m_spec.wps = {start, end};
    m_spec.withTraffic = true;
    m_spec.traffic.digest = "city";
    m_spec.traffic.boundary = {3, 7};
    m_spec.traffic.status = {1, 3};
    StepAnswerSpec s0, s1, s2;
    s0.roadName = ::mapdata::Utf8(first.name);
    s0.links = {Straight(start, turn1)};
    s0.duration = 60;
    // A step's turn is the manoeuvre at its end.
    s0.turn = Turn(start, turn1, turn2);
    // The lane guide sits at point 2 of the first step's only link, which is before the first
    // turn.
    GuideAnswerSpec lanes;
    lanes.type = 2;
    lanes.linkIdx = "0";
    lanes.geoIdx = 2;
    lanes.laneNum = 3;
    lanes.laneTurn = 3;
    s0.guides = {lanes};
    s1.roadName = ::mapdata::Utf8(second.name);
    s1.links = {Straight(turn1, turn2)};
    s1.duration = 60;
    s1.turn = Turn(turn1, turn2, end);
    GuideAnswerSpec camera;
    camera.type = 1;
    camera.linkIdx = "0";
    camera.geoIdx = 1;
    camera.subtype = 4;
    camera.hasSpeed = true;
    camera.speed = 60;
    // The camera's position is the link point that its geoIdx 1 names.
    camera.point = s1.links[0].points[1];
    s1.guides = {camera};
    s2.roadName = ::mapdata::Utf8(third.name);
    s2.links = {Straight(turn2, end)};
    s2.duration = 40;
    LegAnswerSpec leg;
    leg.steps = {s0, s1, s2};
    m_spec.legs = {leg};
    // The names are kept as the city's UTF-16 strings for the accessors, while the steps carry
    // UTF-8 copies.
    m_names = {first.name, second.name, third.name};
}

std::vector<ShapePoint> CityRoute::Points() const {
    std::vector<ShapePoint> out;
    for (const LegAnswerSpec& leg : m_spec.legs)
        for (const StepAnswerSpec& step : leg.steps)
            for (const LinkAnswerSpec& link : step.links) out.insert(out.end(), link.points.begin(), link.points.end());
    return out;
}

}  // namespace vitest
