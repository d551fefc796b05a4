// Small offline city files for the frame and package manager tests: a 2 x 2
// grid of tiles of 1024 map units at the synthetic city's corner, tiles made
// of one line, and where a tile's parcel entry lies in a written file.
#ifndef VI_TESTS_MAPAPP_DATA_OFFLINEFRAMESUPPORT_H
#define VI_TESTS_MAPAPP_DATA_OFFLINEFRAMESUPPORT_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "MapDataWriter.h"
#include "vos/VGeometry.h"

namespace offlinetest {

namespace md = vitest::mapdata;

constexpr int32_t kLeft = 12951552;
constexpr int32_t kBottom = 4825088;
constexpr int32_t kTile = 1024;
constexpr int32_t kGrid[4] = {kLeft, kBottom, kLeft + 2 * kTile, kBottom + 2 * kTile};

// The rectangle of tile i (row-major from the south-west) of the 2 x 2 grid.
inline _tamsu_vi::CVRect TileRect(int i) {
    const long l = kLeft + (i % 2) * kTile, b = kBottom + (i / 2) * kTile;
    return _tamsu_vi::CVRect(l, b + kTile, l + kTile, b);
}

// A tile record of one line layer holding points points, in lines of at
// most 8,000 points (an object record's size is 16 bits).
inline md::Bytes TinyTile(int points) {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kLine);
    const int set = w.AddSet(layer, 4);
    for (int start = 0; start < points; start += 8000) {
        std::vector<md::Pt> line;
        for (int i = start; i < points && i < start + 8000; ++i) {
            line.push_back(md::Pt{static_cast<int16_t>(i % 1000), static_cast<int16_t>(i / 1000)});
        }
        w.AddObject(layer, set, md::Line(0xFF, line));
    }
    return w.Build();
}

// The offset of tile i's parcel entry in a file of one layer whose lower
// tiers are 1 x 1, followed through the file's own offsets.
inline size_t ParcelEntry(const md::Bytes& file, int i) {
    auto at = [&](size_t offset) {
        int32_t v;
        std::memcpy(&v, file.data() + offset, 4);
        return static_cast<size_t>(v);
    };
    const size_t b = at(56) == 2000 ? 76 : 64;
    const size_t head = at(b + 72);
    const size_t blockSet = at(at(head + 16) + 4 * static_cast<size_t>(i));
    return at(at(blockSet));
}

}  // namespace offlinetest

#endif  // VI_TESTS_MAPAPP_DATA_OFFLINEFRAMESUPPORT_H
