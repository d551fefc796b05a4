// Writes the synthetic city into a folder: every tile as a packed stored
// entity record of version 1000 named by its request text, and the street
// and point-of-interest lists ("streets.txt", "pois.txt", UTF-8), and the
// city directory and hot-city files that name the city ("DVDirectory.cfg",
// "DVHotcity.cfg").
#include <cstdio>
#include <string>

#include "SyntheticCity.h"

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mapdata_citygen <dir>\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != '/') dir += '/';
    mapdata::SyntheticCity city;
    for (const std::string& text : city.RequestTexts()) {
        mapdata::Bytes record;
        if (!city.StoredTile(text, 1000, record) || !WriteFile(dir + text, record.data(), record.size())) {
            std::fprintf(stderr, "mapdata_citygen: cannot write %s%s\n", dir.c_str(), text.c_str());
            return 1;
        }
    }
    std::string streets = city.StreetListText();
    std::string pois = city.PoiListText();
    const std::string directory = mapdata::SyntheticCity::DirectoryFile(1);
    const std::string hotcity = mapdata::SyntheticCity::HotcityFile(1);
    if (!WriteFile(dir + "DVDirectory.cfg", directory.data(), directory.size()) ||
        !WriteFile(dir + "DVHotcity.cfg", hotcity.data(), hotcity.size()) ||
        !WriteFile(dir + "streets.txt", streets.data(), streets.size()) ||
        !WriteFile(dir + "pois.txt", pois.data(), pois.size())) {
        std::fprintf(stderr, "mapdata_citygen: cannot write the lists in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
