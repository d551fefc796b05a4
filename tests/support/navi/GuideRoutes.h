// Routes for the route-guidance tests, written as route-plan answers and read
// by the real parser: route R1 (three roads, two turns, a via point, a
// camera, lanes, a junction picture and a tunnel), a builder of straight
// steps measured in metres for the small routes of single checks, and the
// map-match result of a position along a route.
#ifndef VI_TESTS_SUPPORT_NAVI_GUIDEROUTES_H
#define VI_TESTS_SUPPORT_NAVI_GUIDEROUTES_H

#include <string>
#include <vector>

#include "RouteAnswerWriter.h"
#include "navi_control/NaviEngineComponents.h"
#include "route_plan/Route.h"

namespace vitest {

// Road names of R1 (UTF-8).
extern const char* const kR1RoadA;
extern const char* const kR1RoadB;
extern const char* const kR1RoadC;

// Route R1, ordinary roads near 116.3 E, 39.9 N: road A east for 900 m, a
// right turn (turn 3) into B south for 900 m with a speed camera (sub-type
// 1, speed 60) at 1300 m and a lane guide at 1800 m (4 lanes, low word
// 0x8222, lane turn 0); a left turn (turn 7) into C at 1800 m whose step has
// one junction picture (type 1, "bg_t2", "ar_t2", admin "testcity"); the via
// point at 2090 m (end direction 2); a tunnel range (attribute 0x8000) over
// 2400 to 2700 m; the destination at 3800 m (end direction 2).
RouteAnswerSpec RouteR1();

// Steps of straight links laid end to end from a moving point.
class GuideStepWriter {
public:
    explicit GuideStepWriter(ShapePoint start = {116.3, 39.9}) : m_cur(start) {}
    // A step named name heading east (0), south (1), west (2) or north (3),
    // one link of each length in metres, with the maneuver turn at its
    // end; level is the link level (type = level + 1).
    StepAnswerSpec Step(const std::string& name, int heading, const std::vector<double>& lengths, int turn,
                        int level = 5);
    ShapePoint Current() const { return m_cur; }

private:
    ShapePoint m_cur;
};

// A point metres along a heading (as GuideStepWriter uses).
ShapePoint MoveBy(ShapePoint p, int heading, double metres);

// Parses an answer into route (legs made to match) and builds it; false
// when the parser does not accept it.
bool ParseGuideRoute(const RouteAnswerSpec& spec, navi::CRoute& route);

// A result matched on the route (state 3) at addDist metres: the link and
// shape point under it, its projected position and the road name.
navi::_Match_Result_t MatchAt(const navi::CRoute& route, int addDist, float speed = 10);

}  // namespace vitest

#endif
