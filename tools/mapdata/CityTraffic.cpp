/*
 * Builds traffic data for the synthetic city from its street list. CityTrafficEntry walks every
 * street's map line and keeps the segments that touch one tile. It clamps them into the tile and
 * stores them as int16 offsets from the tile's left-bottom corner, each with a state drawn from a
 * counter started at the seed. CityTrafficEvents puts one event on each of the main streets that
 * CentralMain finds nearest the city's centre. Both functions only read the city, so the same city
 * and arguments give the same result.
 */
#include "CityTraffic.h"

#include <algorithm>
#include <cstdlib>

namespace mapdata {

namespace md = vitest::mapdata;

md::TrafficEntry CityTrafficEntry(const SyntheticCity& city, int32_t left, int32_t bottom, int32_t right, int32_t top,
                                  uint32_t timestamp, uint32_t seed, uint16_t bits) {
    md::TrafficEntry entry;
    // Any bits value other than 4 falls back to 2, so a caller's 3 or 8 yields a 2-bit entry.
    entry.bits = bits == 4 ? 4 : 2;
    entry.timestamp = timestamp;
    // The entry version runs from 1 to 7: seed 10 gives 1 + 3 = 4.
    entry.entryVersion = 1 + seed % 7;
    entry.left = left;
    entry.bottom = bottom;
    entry.right = right;
    entry.top = top;
    // Points are int16 offsets: wide cells are scaled down to fit.
    int shift = 0;
    while ((static_cast<int64_t>(right) - left) >> shift > 16384) ++shift;
    // States wrap at maxState + 1 values: 4 at 2 bits, 16 at 4 bits.
    const int maxState = entry.bits == 4 ? 15 : 3;
    uint32_t k = seed;
    for (const CityStreet& street : city.Streets()) {
        md::TrafficElement element;
        md::TrafficGroup group;
        group.style = CityTrafficStyle(street.roadClass);
        for (size_t i = 0; i + 1 < street.mapLine.size(); ++i) {
            auto a = street.mapLine[i];
            auto b = street.mapLine[i + 1];
            // Drops a segment whose bounding box misses the tile. A segment that only touches the
            // tile's edge is kept.
            if (std::max(a.first, b.first) < left || std::min(a.first, b.first) > right ||
                std::max(a.second, b.second) < bottom || std::min(a.second, b.second) > top) {
                continue;
            }
            // Each coordinate is clamped on its own, so a segment running past the tile's edge is
            // cut back to the border.
            auto clampX = [&](int32_t x) { return std::min(std::max(x, left), right); };
            auto clampY = [&](int32_t y) { return std::min(std::max(y, bottom), top); };
            // With the shift found above, a tile 65536 units wide gives shift 2, since 65536 >> 1
            // = 32768 is still over 16384. An x offset of 40000 then becomes 10000.
            md::Pt p{static_cast<int16_t>((clampX(a.first) - left) >> shift),
                     static_cast<int16_t>((clampY(a.second) - bottom) >> shift)};
            md::Pt q{static_cast<int16_t>((clampX(b.first) - left) >> shift),
                     static_cast<int16_t>((clampY(b.second) - bottom) >> shift)};
            // Each segment becomes its own two-point arc, and exactly one state is pushed for it.
            // This keeps arcs and states index-aligned in the element's single group.
            group.arcs.push_back(md::Line(0xFF, {p, q}));
            element.states.push_back(static_cast<uint8_t>(k++ % (maxState + 1)));
        }
        // A street with no segment in the tile adds no element.
        if (group.arcs.empty()) continue;
        element.groups.push_back(group);
        entry.elements.push_back(element);
    }
    // A tile the city does not reach still gets one empty element, so entry.elements is never
    // empty.
    if (entry.elements.empty()) entry.elements.push_back(md::TrafficElement());
    return entry;
}

namespace {

// The main street of one direction whose centre-line passes nearest the
// city's centre; null when the city has none.
const CityStreet* CentralMain(const SyntheticCity& city, bool northSouth) {
    // The centre in map units, as x and y, indexed by ns below.
    const int32_t centre[2] = {SyntheticCity::kLeft + SyntheticCity::kSize / 2,
                               SyntheticCity::kBottom + SyntheticCity::kSize / 2};
    const CityStreet* best = nullptr;
    int32_t bestGap = 0;
    for (const CityStreet& street : city.Streets()) {
        if (street.roadClass != SyntheticCity::kMainStreet || street.mapLine.size() < 2) continue;
        // A street counts as north-south when its first and last points share x; otherwise it is
        // taken as east-west.
        const bool ns = street.mapLine.front().first == street.mapLine.back().first;
        if (ns != northSouth) continue;
        // A north-south street is measured by its x against the centre's x, an east-west one by
        // its y against the centre's y.
        const int32_t at = ns ? street.mapLine.front().first : street.mapLine.front().second;
        const int32_t gap = std::abs(at - centre[ns ? 0 : 1]);
        // The strict < keeps the earlier street in Streets() order when two gaps are equal.
        if (best == nullptr || gap < bestGap) {
            best = &street;
            bestGap = gap;
        }
    }
    return best;
}

}  // namespace

std::vector<md::TrafficEvent> CityTrafficEvents(const SyntheticCity& city) {
    std::vector<md::TrafficEvent> events;
    const int32_t cx = SyntheticCity::kLeft + SyntheticCity::kSize / 2;
    const int32_t cy = SyntheticCity::kBottom + SyntheticCity::kSize / 2;
    // A direction without a main street drops its event, so the result holds zero, one or two
    // events.
    if (const CityStreet* eastWest = CentralMain(city, false)) {
        md::TrafficEvent e;
        e.title = "Accident";
        e.des = "Two lanes closed after a collision";
        // The accident sits 180 units west of the centre's x, on the chosen east-west street's y.
        e.x = cx - 180;
        e.y = eastWest->mapLine.front().second;
        e.type = 1;
        e.style = kAccidentStyle;
        e.start = 1765440000;
        e.end = 1765447200;
        events.push_back(e);
    }
    if (const CityStreet* northSouth = CentralMain(city, true)) {
        md::TrafficEvent e;
        e.title = "Road works";
        e.des = "One lane closed for resurfacing";
        e.x = northSouth->mapLine.front().first;
        // The road works sit on the north-south street's x, 300 units north of the centre's y.
        e.y = cy + 300;
        e.type = 2;
        e.style = kRoadWorksStyle;
        e.start = 1765382400;
        e.end = 1765987200;
        events.push_back(e);
    }
    return events;
}

}  // namespace mapdata
