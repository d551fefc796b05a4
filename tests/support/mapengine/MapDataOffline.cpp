#include "MapDataOffline.h"

#include <cstdlib>

#include "MapDataServer.h"
#include "SyntheticCity.h"

namespace vitest {

namespace {

using Package = std::shared_ptr<const std::string>;

Package Of(const ::mapdata::Bytes& bytes) {
    // An empty build means the city could not be written: no package.
    return bytes.empty() ? nullptr : std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

// The packages are a few hundred kilobytes each and the same for every
// request: built on first use.
struct Packages {
    Package city1000, city2000, country;
    Packages() {
        const ::mapdata::SyntheticCity city;
        city1000 = Of(city.OfflinePackage(1000));
        city2000 = Of(city.OfflinePackage(2000));
        country = Of(city.CountryPackage());
    }
};

const Packages& Built() {
    static const Packages packages;
    return packages;
}

}  // namespace

bool IsOfflinePackageRequest(const std::string& target) { return MapDataServer::Param(target, "qt") == "vCity"; }

Package OfflinePackageFor(const std::string& target) {
    if (!IsOfflinePackageRequest(target)) return nullptr;
    const std::string c = MapDataServer::Param(target, "c");
    const std::string part = MapDataServer::Param(target, "t");
    const std::string format = MapDataServer::Param(target, "fv");
    if (c.empty() || c.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    const long id = std::strtol(c.c_str(), nullptr, 10);
    const bool split = part == "bak" || part == "lab";
    // The ".dat" file is asked without a part and in format 1000; the two
    // parts of format 2000 hold the same tiles.
    if (split ? format != "2000" : (!part.empty() || format != "1000")) return nullptr;
    if (id == ::mapdata::SyntheticCity::kCityId) return split ? Built().city2000 : Built().city1000;
    if (id == 1 && !split) return Built().country;
    return nullptr;
}

}  // namespace vitest
