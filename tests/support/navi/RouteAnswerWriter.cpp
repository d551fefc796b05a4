/*
 * Writes route-plan answers as JSON text by string concatenation, with keys in the order the code
 * fixes. Write walks legs, steps and links once, appending each link's points to one route-wide
 * shape. As it goes it derives every index, bounding box and summed distance and duration from
 * that shape. Step and leg texts are built first, then wrapped into the route and result objects
 * at the end. The other writers produce candidate lists, bare errors and list elements with fixed
 * filler fields, and Quote, Num, Ints and Mbr format values for all of them.
 */
#include "RouteAnswerWriter.h"

#include <algorithm>
#include <cstdio>

namespace vitest {

namespace {

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Only quotes and backslashes are escaped; other characters, control characters included,
        // pass through unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Num(double v) {
    char buf[64];
    // %.10g keeps ten significant digits and drops trailing zeros: 100 becomes "100" and 85.43210
    // becomes "85.4321".
    std::snprintf(buf, sizeof(buf), "%.10g", v);
    return buf;
}

std::string Ints(const std::vector<int>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

std::string Mbr(const std::vector<ShapePoint>& pts) {
    // An empty point list gives a box of (0,0)-(0,0).
    ShapePoint lo{0, 0}, hi{0, 0};
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == 0) {
            lo = hi = pts[0];
            continue;
        }
        lo.x = std::min(lo.x, pts[i].x);
        lo.y = std::min(lo.y, pts[i].y);
        hi.x = std::max(hi.x, pts[i].x);
        hi.y = std::max(hi.y, pts[i].y);
    }
    // The box is written as one shape text of two points, lower corner first, then upper corner.
    return Quote(EncodeShapeText('-', {{lo, hi}}));
}

std::string Guide(const GuideAnswerSpec& g) {
    std::string s = "{\"type\":" + std::to_string(g.type) + ",\"link_idx\":" + Quote(g.linkIdx) +
                    ",\"geo_idx\":" + std::to_string(g.geoIdx) + ",\"subtype\":" + std::to_string(g.subtype) +
                    ",\"point\":" + Quote(EncodeShapeText('-', {{g.point}})) + ",\"side\":" + std::to_string(g.side) +
                    ",\"special_attr\":" + std::to_string(g.specialAttr) + ",\"name\":" + Quote(g.name) +
                    ",\"lane_num\":" + std::to_string(g.laneNum) + ",\"laneo_high\":" + std::to_string(g.laneoHigh) +
                    ",\"laneo_low\":" + std::to_string(g.laneoLow) + ",\"lanea\":" + std::to_string(g.lanea) +
                    ",\"lane_turn\":" + std::to_string(g.laneTurn) + ",\"lane_numL\":" + std::to_string(g.laneNumL) +
                    ",\"lane_numR\":" + std::to_string(g.laneNumR);
    // "speed" is written only when hasSpeed is set, so answers can leave it out.
    if (g.hasSpeed) s += ",\"speed\":" + std::to_string(g.speed);
    return s + "}";
}

}  // namespace

std::string RouteAnswerWriter::Write(const RouteAnswerSpec& spec) {
    std::vector<ShapePoint> shape;
    std::string legsText = "[";
    double routeDist = 0;
    int routeDuration = 0;
    // Route distance and duration sum the leg sums, which in turn sum the step values.
    for (size_t l = 0; l < spec.legs.size(); ++l) {
        const LegAnswerSpec& leg = spec.legs[l];
        std::vector<ShapePoint> legPts;
        double legDist = 0;
        int legDuration = 0;
        std::string stepsText = "[";
        for (size_t s = 0; s < leg.steps.size(); ++s) {
            const StepAnswerSpec& st = leg.steps[s];
            // A step starts at the shape index of the previous step's last point, which its first
            // link shares; the first step starts at 0.
            int startLoc = shape.empty() ? 0 : static_cast<int>(shape.size()) - 1;
            std::vector<ShapePoint> stepPts;
            std::vector<int> lengths, outs, biases, idx;
            std::string lenText = "[";
            double stepDist = 0;
            for (size_t k = 0; k < st.links.size(); ++k) {
                const LinkAnswerSpec& link = st.links[k];
                for (size_t p = 0; p < link.points.size(); ++p) {
                    // With EastRoute's defaults the first link adds indices 0 to 4 and each later
                    // link adds four more. Link ends therefore fall at 4, 8 and 12, and step 1
                    // starts at 12.
                    if (p == 0 && !shape.empty()) continue;  // shared with the previous link's end
                    shape.push_back(link.points[p]);
                }
                // stepPts keeps every point, shared ones included, and is used only for the step's
                // and leg's mbr.
                stepPts.insert(stepPts.end(), link.points.begin(), link.points.end());
                lenText += (k ? "," : "") + Num(link.length);
                // The step dist is the sum of the given link lengths, not a distance measured from
                // the points.
                stepDist += link.length;
                outs.push_back(link.out);
                biases.push_back(link.bias);
                // Each link's index is the shape index of its last point.
                idx.push_back(static_cast<int>(shape.size()) - 1);
            }
            lenText += "]";
            // Overrides replace the derived values after these are computed; end_location always
            // stays derived.
            if (st.startLocation >= 0) startLoc = st.startLocation;
            if (!st.linkShapeIdx.empty()) idx = st.linkShapeIdx;
            std::string graphs = "[";
            for (size_t g = 0; g < st.graphs.size(); ++g) {
                graphs += std::string(g ? "," : "") + "{\"type\":" + std::to_string(st.graphs[g].type) +
                          ",\"patten\":" + Quote(st.graphs[g].patten) + ",\"arrow\":" + Quote(st.graphs[g].arrow) +
                          ",\"admin\":" + Quote(st.graphs[g].admin) + "}";
            }
            graphs += "]";
            std::string guides = "[";
            for (size_t g = 0; g < st.guides.size(); ++g) guides += (g ? "," : "") + Guide(st.guides[g]);
            guides += "]";
            stepsText +=
                std::string(s ? "," : "") + "{\"mbr\":" + Mbr(stepPts) + ",\"type\":" + std::to_string(st.type) +
                ",\"attr\":" + std::to_string(st.attr) + ",\"start_location\":" + std::to_string(startLoc) +
                ",\"end_location\":" + std::to_string(static_cast<int>(shape.size()) - 1) +
                ",\"road_name\":" + Quote(st.roadName) + ",\"road_width\":" + std::to_string(st.roadWidth) +
                ",\"end_width\":" + std::to_string(st.endWidth) + ",\"dist\":" + Num(stepDist) +
                ",\"duration\":" + std::to_string(st.duration) + ",\"link_length\":" + lenText +
                ",\"link_out\":" + Ints(outs) + ",\"link_bias\":" + Ints(biases) + ",\"link_shape_idx\":" + Ints(idx) +
                ",\"vlink_num\":" + std::to_string(st.vlinkNum) + ",\"turn\":" + std::to_string(st.turn) +
                ",\"ring\":" + std::to_string(st.ring) + ",\"out_dist\":" + std::to_string(st.outDist) +
                ",\"main_side_flag\":" + std::to_string(st.mainSide) + ",\"b_dir\":" + std::to_string(st.bDir) +
                ",\"ic\":" + Quote(st.ic) + ",\"dw\":" + Quote(st.dw) + ",\"graphs\":" + graphs +
                ",\"guides\":" + guides + "}";
            legPts.insert(legPts.end(), stepPts.begin(), stepPts.end());
            legDist += stepDist;
            legDuration += st.duration;
        }
        stepsText += "]";
        legsText += std::string(l ? "," : "") + "{\"mbr\":" + Mbr(legPts) + ",\"dist\":" + Num(legDist) +
                    ",\"duration\":" + std::to_string(legDuration) +
                    (leg.hasEndDirection ? ",\"end_direction\":" + std::to_string(leg.endDirection) : "") +
                    ",\"steps\":" + stepsText + "}";
        routeDist += legDist;
        routeDuration += legDuration;
    }
    legsText += "]";
    std::string traffic = "{\"digest\":" + Quote(spec.traffic.digest) + ",\"boundary\":" + Ints(spec.traffic.boundary) +
                          ",\"status\":" + Ints(spec.traffic.status) + "}";
    std::string route = "{";
    // Without shape the route object carries only traffic, as a road-condition answer. With shape,
    // traffic is added only when withTraffic is set.
    if (spec.withShape) {
        route += "\"shape\":" + Quote(EncodeShapeText('-', {shape})) + ",\"mbr\":" + Mbr(shape) +
                 ",\"dist\":" + Num(routeDist) + ",\"duration\":" + std::to_string(routeDuration) +
                 ",\"legs\":" + legsText;
        if (spec.withTraffic) route += ",\"traffic\":" + traffic;
    } else {
        route += "\"traffic\":" + traffic;
    }
    route += "}";
    std::string wps = Quote(EncodeShapeText('-', {spec.wps}));
    std::string result = "{\"error\":" + std::to_string(spec.error) + ",\"type\":" + std::to_string(spec.type);
    // wps sits inside the result object unless wpsTopLevel moves it beside result.
    if (!spec.wpsTopLevel) result += ",\"wps\":" + wps;
    result += "}";
    std::string out = "{\"result\":" + result;
    if (spec.wpsTopLevel) out += ",\"wps\":" + wps;
    return out + ",\"routes\":[" + route + "]}";
}

std::string RouteAnswerWriter::WriteCandidates(const CandidateAnswerSpec& spec) {
    auto list = [](const std::vector<std::string>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
        return s + "]";
    };
    std::string content = "{";
    // sep holds a comma once any list has been written, so absent lists leave no stray commas.
    std::string sep;
    if (spec.hasStart) {
        content += "\"start\":" + list(spec.start);
        sep = ",";
    }
    if (spec.hasEnd) {
        content += sep + "\"end\":" + list(spec.end);
        sep = ",";
    }
    if (spec.hasWaypoints) {
        content += sep + "\"waypoints\":[";
        for (size_t i = 0; i < spec.waypoints.size(); ++i) content += (i ? "," : "") + list(spec.waypoints[i]);
        content += "]";
    }
    content += "}";
    // The type here is always 105, while WriteError always writes 110.
    return "{\"result\":{\"error\":" + std::to_string(spec.error) + ",\"type\":105},\"content\":" + content + "}";
}

std::string RouteAnswerWriter::WriteError(int error) {
    return "{\"result\":{\"error\":" + std::to_string(error) + ",\"type\":110}}";
}

std::string RouteAnswerWriter::Place(const std::string& uid, const std::string& name, double lat, double lon,
                                     bool withLocation) {
    std::string s = "{\"uid\":" + Quote(uid) + ",\"name\":" + Quote(name) + ",\"address\":\"a\"";
    if (withLocation) s += ",\"location\":{\"lat\":" + Num(lat) + ",\"lon\":" + Num(lon) + "}";
    // address, telephone, flag, types and area_id are fixed; only the location is optional.
    return s + ",\"telephone\":null,\"flag\":1,\"types\":[3,4],\"area_id\":131}";
}

std::string RouteAnswerWriter::City(int areaId, const std::string& name, int poiNum) {
    return "{\"area_id\":" + std::to_string(areaId) + ",\"area_name\":" + Quote(name) +
           ",\"poi_num\":" + std::to_string(poiNum) + "}";
}

LinkAnswerSpec RouteAnswerWriter::Link(ShapePoint p, int count, double length) {
    LinkAnswerSpec link;
    link.length = length;
    // Each point lies 0.001 degree further east and north than the last. length is taken as given,
    // not measured.
    for (int i = 0; i < count; ++i) link.points.push_back({p.x + i * 0.001, p.y + i * 0.001});
    return link;
}

}  // namespace vitest
