// The version checks the map engine makes at start, as the map data
// servers' stand-in answers them: the map data check ("?qt=vVer" with
// "&p=map", outside "/idmap/"), the indoor check ("/idmap/...?qt=vVer") and
// the street-view check ("/scape/?qt=ver"), each with "result" error 0 and
// the versions the synthetic city's installation holds (data version
// MapDataServer::kDataVersion, every style, directory and street version 0),
// and the map-match configuration's "/version.txt" ("1.0;<md5>", the version
// the engine ships with). Equal versions start no download, so a run over
// the installed city asks nothing beyond the checks.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_MAPDATAVERSIONS_H
#define VI_TESTS_SUPPORT_MAPENGINE_MAPDATAVERSIONS_H

#include <string>

namespace vitest {

// Whether target is one of the four version checks.
bool IsVersionCheck(const std::string& target);
// The answer body of a version check; empty for another target.
std::string VersionAnswer(const std::string& target);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_MAPDATAVERSIONS_H
