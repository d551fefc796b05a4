// Writes the seeds of the offline file fuzz targets: small city files of
// both formats, packed and plain, with an empty tile, from the tests'
// offline writer.
#include <cstdio>
#include <string>
#include <vector>

#include "MapDataWriter.h"
#include "OfflineCityWriter.h"

namespace md = vitest::mapdata;

static bool Write(const std::string& path, const md::Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

static md::Bytes Tile(int points) {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kLine);
    std::vector<md::Pt> line;
    for (int i = 0; i < points; ++i) line.push_back(md::Pt{static_cast<int16_t>(i), static_cast<int16_t>(i % 7)});
    w.AddObject(layer, w.AddSet(layer, 4), md::Line(0xFF, line));
    return w.Build();
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = std::string(argv[1]) + "/";
    int n = 0;
    for (int version : {1000, 2000}) {
        for (bool packed : {false, true}) {
            std::vector<md::Bytes> records = {md::StoredRecord(version, 1, Tile(40), packed),
                                              md::StoredRecord(version, 2, Tile(50), packed), md::Bytes()};
            md::Bytes file = md::OfflineCityFile(version, 131, 3, 0, 0, 1024, 2, 2, 11, 20, 18, records);
            if (!Write(dir + "city" + std::to_string(n++), file)) return 1;
        }
    }
    return 0;
}
