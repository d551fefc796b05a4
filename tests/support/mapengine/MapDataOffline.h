// The offline city packages as the map data servers' stand-in serves them
// to the package manager: "?qt=vCity&c=<city>&v=<held>&fv=1000" answers the
// whole ".dat" file of the city, "&t=bak" and "&t=lab" (format 2000) its
// background and label files; the synthetic city (SyntheticCity::kCityId)
// and the country (city 1) have packages, any other city none. Each answer
// is the same bytes whatever version is held, so a download broken off and
// resumed with ranges ends with the file whole (the server sends ranges
// with 206 and "Content-Range", see ServeResource).
#ifndef VI_TESTS_SUPPORT_MAPENGINE_MAPDATAOFFLINE_H
#define VI_TESTS_SUPPORT_MAPENGINE_MAPDATAOFFLINE_H

#include <memory>
#include <string>

namespace vitest {

// Whether target asks for an offline package.
bool IsOfflinePackageRequest(const std::string& target);
// The package target asks for; null for a city without one or another
// target. Built once per process and shared.
std::shared_ptr<const std::string> OfflinePackageFor(const std::string& target);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_MAPDATAOFFLINE_H
