// Congestion on the synthetic city's streets: the traffic package entry of
// one traffic tile, with one road element per street that crosses the tile
// (its centre-line as arcs, points relative to the tile's left-bottom) and
// states that follow a seed. Tiles the city does not reach get one element
// without arcs. Tests, fuzz seeds, benchmarks and the demo's loopback server
// answer traffic requests with it.
#ifndef VI_TOOLS_MAPDATA_CITYTRAFFIC_H
#define VI_TOOLS_MAPDATA_CITYTRAFFIC_H

#include <cstdint>

#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"

namespace mapdata {

// The entry for the tile (left, bottom, right, top in map units), with the
// given timestamp, entry version and state bits (2 or 4).
vitest::mapdata::TrafficEntry CityTrafficEntry(const SyntheticCity& city, int32_t left, int32_t bottom, int32_t right,
                                               int32_t top, uint32_t timestamp, uint32_t seed, uint16_t bits = 2);

}  // namespace mapdata

#endif  // VI_TOOLS_MAPDATA_CITYTRAFFIC_H
