// Congestion on the synthetic city's streets: the traffic package entry of
// one traffic tile, with one road element per street that crosses the tile
// (its centre-line as arcs, points relative to the tile's left-bottom) and
// states that follow a seed. Tiles the city does not reach get one element
// without arcs. Tests, fuzz seeds, benchmarks and the demo's loopback server
// answer traffic requests with it.
#ifndef VI_TOOLS_MAPDATA_CITYTRAFFIC_H
#define VI_TOOLS_MAPDATA_CITYTRAFFIC_H

#include <cstdint>
#include <vector>

#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"

namespace mapdata {

// The style number of a street's group: the street's class in the tens, so
// a section is drawn with this style plus its state (0 to 3 at 2 bits).
constexpr uint32_t CityTrafficStyle(int roadClass) { return 100u + 10u * static_cast<uint32_t>(roadClass); }

// The event styles: an accident and road works.
constexpr int kAccidentStyle = 701;
constexpr int kRoadWorksStyle = 702;

// The entry for the tile (left, bottom, right, top in map units), with the
// given timestamp, entry version and state bits (2 or 4).
vitest::mapdata::TrafficEntry CityTrafficEntry(const SyntheticCity& city, int32_t left, int32_t bottom, int32_t right,
                                               int32_t top, uint32_t timestamp, uint32_t seed, uint16_t bits = 2);

// The city's traffic events: an accident on the east-west main street
// through the centre, west of the central crossing, and road works on the
// north-south main street, north of it; both lie inside a 480 x 800 pixel
// view of the city's centre at level 18 (and so at 17).
std::vector<vitest::mapdata::TrafficEvent> CityTrafficEvents(const SyntheticCity& city);

}  // namespace mapdata

#endif  // VI_TOOLS_MAPDATA_CITYTRAFFIC_H
