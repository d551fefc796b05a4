// Writes the seeds of the traffic fuzz targets: packages of the synthetic
// city's congestion (2- and 4-bit states, entries with one section only)
// behind a leading piece byte, and event answers of every result.
#include <cstdio>
#include <string>

#include "CityTraffic.h"
#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"

namespace md = vitest::mapdata;

// Returns false if the file cannot be opened, if fewer bytes than the seed holds are written, or
// if closing fails; fclose runs even after a short write, so the handle is always closed.
static bool Write(const std::string& path, const std::string& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Takes the package seed directory, then the event seed directory; any other argument count exits
// with 2, and any failed write exits with 1.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string packages = std::string(argv[1]) + "/";
    const std::string events = std::string(argv[2]) + "/";
    mapdata::SyntheticCity city;
    const int32_t l = mapdata::SyntheticCity::kLeft;
    const int32_t b = mapdata::SyntheticCity::kBottom;
    int n = 0;
    // Two state widths times three piece bytes give six package seeds, package0 to package5.
    for (uint16_t bits : {2, 4}) {
        std::vector<md::TrafficEntry> entries;
        // A full entry on the city's lower-left 8192 square, one without shape, one without state
        // over the 16384 square, and a full one on the square east of the first.
        entries.push_back(mapdata::CityTrafficEntry(city, l, b, l + 8192, b + 8192, 7, 1, bits));
        md::TrafficEntry stateOnly = mapdata::CityTrafficEntry(city, l, b, l + 8192, b + 8192, 8, 2, bits);
        stateOnly.hasShape = false;
        entries.push_back(stateOnly);
        md::TrafficEntry shapeOnly = mapdata::CityTrafficEntry(city, l, b, l + 16384, b + 16384, 9, 3, bits);
        shapeOnly.hasState = false;
        entries.push_back(shapeOnly);
        entries.push_back(mapdata::CityTrafficEntry(city, l + 8192, b, l + 16384, b + 8192, 9, 4, bits));
        md::Bytes package = md::TrafficPackageWriter::Package(entries);
        // The traffic package target reads this byte as piece size and requested count: 0 gives
        // 1-byte pieces and 1 id, 3 gives 40-byte pieces and 172 ids, 200 gives 2601-byte pieces
        // and 1 id.
        for (uint8_t piece : {0, 3, 200}) {
            std::string seed(1, static_cast<char>(piece));
            seed.append(package.begin(), package.end());
            if (!Write(packages + "package" + std::to_string(n++), seed)) return 1;
        }
    }
    std::vector<md::TrafficEvent> list(3);
    for (int i = 0; i < 3; ++i) {
        list[i].title = "event " + std::to_string(i);
        list[i].des = "works";
        list[i].x = l + 100 * i;
        list[i].y = b + 40 * i;
    }
    // Two answers of result 0 with the three events, then results 1 and -1 with empty lists.
    const std::string answers[] = {md::TrafficEventAnswer("0", 500, 131, list, "5"),
                                   md::TrafficEventAnswer("0", 501, 131, list), md::TrafficEventAnswer("1", 0, 0, {}),
                                   md::TrafficEventAnswer("-1", 0, 0, {})};
    // Numbering restarts, so the event seeds are answer0 to answer3 in their own directory.
    n = 0;
    for (const std::string& a : answers) {
        if (!Write(events + "answer" + std::to_string(n++), a)) return 1;
    }
    return 0;
}
