/*
 * Sorts a target into one of four version checks, or none, and answers each check with a fixed
 * body. The three JSON answers are wrapped by Answer in an object whose result error is 0.
 */
#include "MapDataVersions.h"

#include "MapDataServer.h"

namespace vitest {

namespace {

enum class Check { kNone, kMap, kIndoor, kStreet, kMatchConfig };

Check CheckOf(const std::string& target) {
    if (target == "/version.txt") return Check::kMatchConfig;
    const std::string qt = MapDataServer::Param(target, "qt");
    // The street check needs both qt "ver" and the "/scape/?" prefix. Any target other than qt
    // "vVer" with p "map" is then no check.
    if (qt == "ver" && target.compare(0, 8, "/scape/?") == 0) return Check::kStreet;
    if (qt != "vVer" || MapDataServer::Param(target, "p") != "map") return Check::kNone;
    // An indoor check differs from the map check only by "/idmap/" in the path.
    return target.find("/idmap/") != std::string::npos ? Check::kIndoor : Check::kMap;
}

// content must be a JSON member list without its braces, because the braces come from the
// "content" object here.
std::string Answer(const std::string& content) { return R"({"result":{"error":0},"content":{)" + content + "}}"; }

}  // namespace

bool IsVersionCheck(const std::string& target) { return CheckOf(target) != Check::kNone; }

std::string VersionAnswer(const std::string& target) {
    switch (CheckOf(target)) {
        case Check::kMap:
            return Answer(R"("v_dat":)" + std::to_string(MapDataServer::kDataVersion) +
                          R"(,"v_bak":0,"v_lab":0,"v_note":0,"v_msty":0,"v_isty":0,"v_ssty":0,"v_cdx":0,)"
                          R"("v_rsc":0,"v_navdaymstyle":0,"v_navdayistyle":0,"v_navdaysstyle":0,)"
                          R"("v_navnightmstyle":0,"v_navnightistyle":0,"v_navnightsstyle":0,"v_hot":0)");
        case Check::kIndoor:
            return Answer(R"("v_dat":0,"v_idsty":0)");
        case Check::kStreet:
            return Answer(R"("cver":0,"rver":0,"ssd":0)");
        case Check::kMatchConfig:
            // The MD5 names no file: equal versions download none.
            return "1.0;d41d8cd98f00b204e9800998ecf8427e";
        case Check::kNone:
            break;
    }
    return std::string();
}

}  // namespace vitest
