// Writes the seeds of the satellite answer fuzz target: answers of JPEG
// tiles, tiles without an image and entries without a payload, behind a
// leading piece byte.
#include <cstdio>
#include <string>

#include "MapDataWriter.h"

namespace md = vitest::mapdata;

static bool Write(const std::string& path, const md::Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = std::string(argv[1]) + "/";
    md::SatelliteEntry none = md::SatelliteImage(md::MakeJpeg(8, 8, 3));
    none.hasOffset = true;
    none.offset = -1;
    const md::Bytes answers[] = {
        md::SatelliteAnswer({md::SatelliteImage(md::MakeJpeg(8, 8, 1))}),
        md::SatelliteAnswer({md::SatelliteImage(md::MakeJpeg(8, 8, 2)), md::SatelliteNone(), none,
                             md::SatelliteImage(md::MakeJpeg(8, 8, 4))}),
        md::SatelliteAnswer({md::SatelliteNone(), md::SatelliteNone()}, 40),
    };
    int n = 0;
    for (const md::Bytes& a : answers) {
        for (uint8_t piece : {0, 2, 9}) {
            md::Bytes seed;
            seed.reserve(a.size() + 1);
            seed.push_back(piece);
            seed.insert(seed.end(), a.begin(), a.end());
            if (!Write(dir + "answer" + std::to_string(n++), seed)) return 1;
        }
    }
    return 0;
}
