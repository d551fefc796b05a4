// Writes the seeds of the tile fuzz targets from the synthetic city: tile
// records (with the leading version byte), stored records of both versions,
// and packages of stored records, empty and unchanged entries.
#include <cstdio>
#include <string>

#include "MapDataWriter.h"
#include "SyntheticCity.h"

namespace md = vitest::mapdata;

// Returns true only when every byte is written and the file then closes cleanly; a short write
// still closes the file before reporting failure.
static bool Write(const std::string& path, const md::Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    // Exactly three directories are needed (tile records, packages, stored records); anything else
    // exits with 2, apart from the 1 of a failed write.
    if (argc != 4) return 2;
    const std::string records = std::string(argv[1]) + "/";
    const std::string packages = std::string(argv[2]) + "/";
    const std::string stored = std::string(argv[3]) + "/";
    mapdata::SyntheticCity city;
    const std::string texts[] = {
        mapdata::SyntheticCity::RequestText(18, 2, 2), mapdata::SyntheticCity::RequestText(18, 5, 5),
        mapdata::SyntheticCity::RequestText(16, 0, 7), mapdata::SyntheticCity::RequestText(15, 0, 0),
        mapdata::SyntheticCity::RequestText(12, 0, 0)};
    // n runs across both versions, so the five texts give names 0 to 4 under version 1000 and 5 to
    // 9 under 2000, and no seed overwrites another.
    int n = 0;
    for (int version : {1000, 2000}) {
        std::vector<md::PackageEntry> entries;
        for (const std::string& text : texts) {
            md::Bytes tile, rec;
            if (!city.TileRecord(text, version, tile) || !city.StoredTile(text, version, rec)) return 1;
            // The leading byte is 1 for version 2000 and 0 for 1000, ahead of the tile record.
            md::Bytes seed = {static_cast<uint8_t>(version == 2000 ? 1 : 0)};
            seed.insert(seed.end(), tile.begin(), tile.end());
            md::Bytes plain = md::StoredRecord(version, 3, tile, false);
            if (!Write(records + "tile" + std::to_string(n), seed) ||
                !Write(stored + "packed" + std::to_string(n), rec) ||
                !Write(stored + "plain" + std::to_string(n), plain)) {
                return 1;
            }
            // Entries is rebuilt for each version, so each package holds only the packed stored
            // records of its own version.
            entries.push_back(md::Entry(rec));
            ++n;
        }
        // Each package ends with one empty and one unchanged entry after the five records.
        entries.push_back(md::EmptyEntry());
        entries.push_back(md::UnchangedEntry());
        md::Bytes package = {static_cast<uint8_t>(version == 2000 ? 3 : 40)};
        md::Bytes body = md::ResponsePackage(entries);
        package.insert(package.end(), body.begin(), body.end());
        if (!Write(packages + "package" + std::to_string(version), package)) return 1;
    }
    // A single zero byte becomes one more stored seed; the exit code is 0 only if it is written.
    return Write(stored + "marker", md::Bytes{0}) ? 0 : 1;
}
