// Writes the street-view services' JSON answers for the data engine's tests,
// fuzz seeds and benchmarks: panorama descriptions with their links, the
// answers of the three description questions ("?qt=qsdata" with action 1 or
// 0, "?qt=sdata") and of the street-in-area question ("?qt=qmdata"). No
// engine code.
#ifndef VI_TESTS_SUPPORT_MAPDATA_STREETVIEWWRITER_H
#define VI_TESTS_SUPPORT_MAPDATA_STREETVIEWWRITER_H

#include <string>
#include <vector>

namespace vitest {
namespace mapdata {

// One link of a panorama; a TopoDir below -1000 is left out of the JSON.
struct StreetLink {
    std::string id;
    std::string type = "1";
    std::string rname;
    int x = 0;  // server units (map units x 100)
    int y = 0;
    int z = 0;
    double dir = 90.0;
};

struct Panorama {
    std::string id;
    int x = 0;  // server units (map units x 100)
    int y = 0;
    int z = 0;
    double north = 0.0;
    double move = 0.0;
    std::string rname;
    std::vector<StreetLink> links;
};

// A description object.
std::string DescriptionJson(const Panorama& p);
// The answer of "?qt=qsdata" with action 1: {"result": {"error", "action"},
// "content": [descriptions]} (content left out for error 404).
std::string XYDesAnswer(int error, int action, const std::vector<Panorama>& content);
// The answer of "?qt=qsdata" with action 0: "content" {"id"}.
std::string XYMatchAnswer(int error, int action, const std::string& id);
// The answer of "?qt=sdata": the descriptions by id.
std::string IdDesAnswer(int error, const std::vector<Panorama>& content);
// The answer of "?qt=qmdata": "content" {"ptcnt"}.
std::string AreaAnswer(int error, int ptcnt);

}  // namespace mapdata
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPDATA_STREETVIEWWRITER_H
