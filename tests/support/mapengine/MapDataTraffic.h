// The traffic routes of the map data servers' stand-in (MapDataServer):
// congestion tiles of the synthetic city ("?qt=vtra", the tiles named in
// "idv") as one binary traffic package, and the city's traffic events
// ("?qt=etra", the city named by "c") as the events answer. The sections
// follow the city's streets (CityTrafficEntry); the events are the city's
// two (CityTrafficEvents). No engine code.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_MAPDATATRAFFIC_H
#define VI_TESTS_SUPPORT_MAPENGINE_MAPDATATRAFFIC_H

#include <cstdint>
#include <string>

namespace mapdata {
class SyntheticCity;
}

namespace vitest {

// The state timestamp every traffic entry carries: the same in every
// answer, so a stored state never turns older than the newest seen.
constexpr uint32_t kCityTrafficStamp = 1000;
// The data time and refresh minutes of the events answer.
constexpr int32_t kCityEventTime = 1;
constexpr int kCityEventMinutes = 3;

// The package for a traffic target: one entry per request text of "idv"
// ("col_row_level,version,stamp" separated by "|"), in their order; a text
// that names no traffic tile gets an entry without sections' arcs, so the
// entries still line up with the tiles asked for.
std::string CityTrafficPackage(const ::mapdata::SyntheticCity& city, const std::string& target);

// The events answer for an events target: result "0" with the city's
// events for the city's own code, result "-1" for any other "c".
std::string CityTrafficEventAnswer(const ::mapdata::SyntheticCity& city, const std::string& target);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_MAPDATATRAFFIC_H
