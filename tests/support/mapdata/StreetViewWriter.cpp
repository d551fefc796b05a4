/*
 * Builds the street-view answers as JSON text by joining strings. DescriptionJson writes one
 * panorama object, List joins such objects into an array, and Result writes the shared "result"
 * object. The four answer functions wrap these pieces in their outer braces. Integers are written
 * with std::to_string and angles go through Number.
 */
#include "StreetViewWriter.h"

#include <cstdio>

namespace vitest {
namespace mapdata {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Formats with %.6g, which gives six significant digits and no trailing zeros: 90.0 becomes "90"
// and 123.4567 becomes "123.457".
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The action number is written only when withAction is true; callers passing false get {"error":n}
// alone, whatever action they pass.
std::string Result(int error, int action, bool withAction) {
    std::string r = "\"result\":{\"error\":" + std::to_string(error);
    if (withAction) r += ",\"action\":" + std::to_string(action);
    return r + "}";
}

std::string List(const std::vector<Panorama>& content) {
    std::string s = "[";
    // A comma goes before every description but the first, so empty content gives "[]".
    for (size_t i = 0; i < content.size(); ++i) s += (i ? "," : "") + DescriptionJson(content[i]);
    return s + "]";
}

}  // namespace

std::string DescriptionJson(const Panorama& p) {
    std::string s = "{\"ID\":" + Quoted(p.id) + ",\"X\":" + std::to_string(p.x) + ",\"Y\":" + std::to_string(p.y) +
                    ",\"Z\":" + std::to_string(p.z) + ",\"NorthDir\":" + Number(p.north) +
                    ",\"MoveDir\":" + Number(p.move) +
                    ",\"Type\":\"street\",\"Version\":\"1\",\"rname\":" + Quoted(p.rname);
    // With no links, Topo is left out entirely rather than written as an empty array.
    if (!p.links.empty()) {
        s += ",\"Topo\":[";
        for (size_t i = 0; i < p.links.size(); ++i) {
            const StreetLink& l = p.links[i];
            s += (i ? "," : "") + std::string("{\"TopoID\":") + Quoted(l.id) + ",\"TopoType\":" + Quoted(l.type) +
                 ",\"rname\":" + Quoted(l.rname) + ",\"X\":" + std::to_string(l.x) + ",\"Y\":" + std::to_string(l.y) +
                 ",\"Z\":" + std::to_string(l.z);
            // A direction of -1000 or less drops TopoDir from that link only.
            if (l.dir > -1000.0) s += ",\"TopoDir\":" + Number(l.dir);
            s += "}";
        }
        s += "]";
    }
    return s + "}";
}

std::string XYDesAnswer(int error, int action, const std::vector<Panorama>& content) {
    std::string s = "{" + Result(error, action, true);
    // An answer with error 404 carries the result object alone.
    if (error != 404) s += ",\"content\":" + List(content);
    return s + "}";
}

std::string XYMatchAnswer(int error, int action, const std::string& id) {
    return "{" + Result(error, action, true) + ",\"content\":{\"id\":" + Quoted(id) + "}}";
}

std::string IdDesAnswer(int error, const std::vector<Panorama>& content) {
    return "{" + Result(error, 0, false) + ",\"content\":" + List(content) + "}";
}

std::string AreaAnswer(int error, int ptcnt) {
    return "{" + Result(error, 2, false) + ",\"content\":{\"ptcnt\":" + std::to_string(ptcnt) + "}}";
}

}  // namespace mapdata
}  // namespace vitest
