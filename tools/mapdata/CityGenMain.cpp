// Writes the synthetic city into a folder: every tile as a packed stored
// entity record of version 1000 named by its request text, and the street
// and point-of-interest lists ("streets.txt", "pois.txt", UTF-8), and the
// city directory and hot-city files that name the city ("DVDirectory.cfg",
// "DVHotcity.cfg"), and the city's offline packages ("synthetic_131.dat" of
// format 1000, "synthetic_131.b" and ".p" of format 2000) with the country
// package ("country.dat") beside them.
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
    const std::string name = mapdata::SyntheticCity::FileName();
    const mapdata::Bytes dat = city.OfflinePackage(1000), v2000 = city.OfflinePackage(2000);
    const mapdata::Bytes country = city.CountryPackage();
    if (dat.empty() || v2000.empty() || country.empty() || !WriteFile(dir + name + ".dat", dat.data(), dat.size()) ||
        !WriteFile(dir + name + ".b", v2000.data(), v2000.size()) ||
        !WriteFile(dir + name + ".p", v2000.data(), v2000.size()) ||
        !WriteFile(dir + mapdata::SyntheticCity::CountryFileName() + std::string(".dat"), country.data(),
                   country.size())) {
        std::fprintf(stderr, "mapdata_citygen: cannot write the offline packages in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
