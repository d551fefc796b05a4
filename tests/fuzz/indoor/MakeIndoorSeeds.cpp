// Writes the seeds of the indoor floor look-up fuzz target: the synthetic
// city's building tile and small tiles of several buildings, behind a floor
// byte and a key byte.
#include <cstdio>
#include <string>

#include "MapDataWriter.h"
#include "SyntheticCity.h"

namespace md = vitest::mapdata;

static bool Write(const std::string& path, const md::Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

static md::Bytes Plan(int n) {
    md::TileWriter w;
    const int lines = w.AddLayer(md::kLine);
    w.AddObject(lines, w.AddSet(lines, 1), md::Line(0xFF, {{0, 0}, {static_cast<int16_t>(n), 3}}));
    return w.Build();
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = std::string(argv[1]) + "/";
    md::TileWriter w;
    const int layer = w.AddLayer(md::kDescription);
    const int set = w.AddSet(layer, 7);
    w.AddObject(layer, set, md::BuildingObject(md::Bytes{'A'}, 7, 7, 0, 0, 9, 9, 0, 2, {Plan(1), Plan(2)}));
    w.AddObject(layer, set,
                md::BuildingObject(md::Bytes{'B', 'C'}, 40, 50, 0, 0, 9, 9, 2, 5,
                                   {Plan(3), Plan(4), Plan(5), Plan(6), Plan(7), Plan(8), Plan(9)}));
    const md::Bytes small = w.Build();
    mapdata::SyntheticCity city;
    md::Bytes building;
    if (!city.IndoorTile(mapdata::SyntheticCity::RequestText(18, mapdata::SyntheticCity::kIndoorColumn,
                                                             mapdata::SyntheticCity::kIndoorRow),
                         building)) {
        return 1;
    }
    // The city's building key follows the record, for the key byte's choice.
    for (int32_t v : {city.Indoor().keyX, city.Indoor().keyY}) md::PutU32(building, static_cast<uint32_t>(v));
    int n = 0;
    for (int floor : {1, -2, 5, 6}) {
        for (const md::Bytes* tile : {&small, static_cast<const md::Bytes*>(&building)}) {
            md::Bytes seed{static_cast<uint8_t>(static_cast<int8_t>(floor)), static_cast<uint8_t>(tile == &building)};
            seed.insert(seed.end(), tile->begin(), tile->end());
            if (!Write(dir + "tile" + std::to_string(n++), seed)) return 1;
        }
    }
    return 0;
}
