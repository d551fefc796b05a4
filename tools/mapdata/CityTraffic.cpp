#include "CityTraffic.h"

#include <algorithm>

namespace mapdata {

namespace md = vitest::mapdata;

md::TrafficEntry CityTrafficEntry(const SyntheticCity& city, int32_t left, int32_t bottom, int32_t right, int32_t top,
                                  uint32_t timestamp, uint32_t seed, uint16_t bits) {
    md::TrafficEntry entry;
    entry.bits = bits == 4 ? 4 : 2;
    entry.timestamp = timestamp;
    entry.entryVersion = 1 + seed % 7;
    entry.left = left;
    entry.bottom = bottom;
    entry.right = right;
    entry.top = top;
    // Points are int16 offsets: wide cells are scaled down to fit.
    int shift = 0;
    while ((static_cast<int64_t>(right) - left) >> shift > 16384) ++shift;
    const int maxState = entry.bits == 4 ? 15 : 3;
    uint32_t k = seed;
    for (const CityStreet& street : city.Streets()) {
        md::TrafficElement element;
        md::TrafficGroup group;
        group.style = static_cast<uint32_t>(100 + 10 * street.roadClass);
        for (size_t i = 0; i + 1 < street.mapLine.size(); ++i) {
            auto a = street.mapLine[i];
            auto b = street.mapLine[i + 1];
            if (std::max(a.first, b.first) < left || std::min(a.first, b.first) > right ||
                std::max(a.second, b.second) < bottom || std::min(a.second, b.second) > top) {
                continue;
            }
            auto clampX = [&](int32_t x) { return std::min(std::max(x, left), right); };
            auto clampY = [&](int32_t y) { return std::min(std::max(y, bottom), top); };
            md::Pt p{static_cast<int16_t>((clampX(a.first) - left) >> shift),
                     static_cast<int16_t>((clampY(a.second) - bottom) >> shift)};
            md::Pt q{static_cast<int16_t>((clampX(b.first) - left) >> shift),
                     static_cast<int16_t>((clampY(b.second) - bottom) >> shift)};
            group.arcs.push_back(md::Line(0xFF, {p, q}));
            element.states.push_back(static_cast<uint8_t>(k++ % (maxState + 1)));
        }
        if (group.arcs.empty()) continue;
        element.groups.push_back(group);
        entry.elements.push_back(element);
    }
    if (entry.elements.empty()) entry.elements.push_back(md::TrafficElement());
    return entry;
}

}  // namespace mapdata
