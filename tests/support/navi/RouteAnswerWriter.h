// Route-plan answers written from a description in the answer's own terms:
// legs, steps, links with their points, guides by "type", road conditions and
// candidate lists. The writer keeps what the server keeps consistent: one
// route-wide "shape" in which neighbouring links share their end point,
// "start_location" and "link_shape_idx" into it, "mbr" texts and summed
// "dist" and "duration".
#ifndef VI_TESTS_SUPPORT_NAVI_ROUTEANSWERWRITER_H
#define VI_TESTS_SUPPORT_NAVI_ROUTEANSWERWRITER_H

#include <string>
#include <vector>

#include "ShapeText.h"

namespace vitest {

struct GuideAnswerSpec {
    int type = 0;
    std::string linkIdx = "0";  // "a" or "a,b"
    int geoIdx = 0;
    int subtype = 0;
    bool hasSpeed = false;
    int speed = 0;
    ShapePoint point{0, 0};
    int side = 0;
    int specialAttr = 0;
    std::string name;
    int laneNum = 0, laneoHigh = 0, laneoLow = 0, lanea = 0, laneTurn = 0, laneNumL = 0, laneNumR = 0;
};

struct LinkAnswerSpec {
    double length = 100;
    int out = 0;
    int bias = 0;
    // Every point of the link; the first is the previous link's last.
    std::vector<ShapePoint> points;
};

struct GraphAnswerSpec {
    int type = 1;
    std::string patten, arrow, admin;
};

struct StepAnswerSpec {
    int type = 6;  // link level plus 1
    int attr = 0;
    std::string roadName;
    int roadWidth = 0, endWidth = 0;
    int vlinkNum = 0, turn = 0;
    int ring = 0, outDist = 0, mainSide = 0, bDir = 0;
    std::string ic, dw;
    int duration = 10;
    std::vector<LinkAnswerSpec> links;
    std::vector<GraphAnswerSpec> graphs;
    std::vector<GuideAnswerSpec> guides;
    // Overrides: -1 keeps the consistent value.
    int startLocation = -1;
    std::vector<int> linkShapeIdx;
};

struct LegAnswerSpec {
    bool hasEndDirection = false;
    int endDirection = 0;
    std::vector<StepAnswerSpec> steps;
};

struct TrafficAnswerSpec {
    std::string digest = "d1";
    std::vector<int> boundary;
    std::vector<int> status;
};

struct RouteAnswerSpec {
    int error = 0;
    int type = 110;
    std::vector<ShapePoint> wps;  // start, then each leg's destination
    bool wpsTopLevel = false;
    bool withShape = true;  // false: a road-condition answer
    bool withTraffic = false;
    TrafficAnswerSpec traffic;
    std::vector<LegAnswerSpec> legs;
};

// Candidate places and cities, each element a JSON object text.
struct CandidateAnswerSpec {
    int error = 0;
    bool hasStart = true, hasEnd = true;
    std::vector<std::string> start, end;
    std::vector<std::vector<std::string>> waypoints;
    bool hasWaypoints = false;
};

class RouteAnswerWriter {
public:
    // The UTF-8 JSON answer of a route (or of road conditions only).
    static std::string Write(const RouteAnswerSpec& spec);
    // An answer of type 105 with candidate lists.
    static std::string WriteCandidates(const CandidateAnswerSpec& spec);
    // An answer that carries only the server's error code.
    static std::string WriteError(int error);
    // A place and a city as candidate list elements.
    static std::string Place(const std::string& uid, const std::string& name, double lat, double lon,
                             bool withLocation = true);
    static std::string City(int areaId, const std::string& name, int poiNum);
    // A straight link of count points going north-east from p.
    static LinkAnswerSpec Link(ShapePoint p, int count, double length = 100);
};

}  // namespace vitest

#endif
