/*
 * Builds the two traffic answers. For congestion tiles, each "|"-separated text of the decoded
 * "idv" parameter is parsed into a tile rectangle and becomes one city traffic entry, and the
 * entries are written as one package. The events answer depends only on whether "c" equals the
 * city's id.
 */
#include "MapDataTraffic.h"

#include <cstdlib>
#include <vector>

#include "CityTraffic.h"
#include "MapDataServer.h"
#include "RelayedUrl.h"
#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"

namespace vitest {

namespace md = vitest::mapdata;

namespace {

// The traffic grid's cell width by the traffic level a request text names
// (the lowest level of its grid row).
int32_t CellWidth(int level) {
    // Levels outside 6 to 17 give 0, which TileOf treats as a text of another form.
    if (level == 16 || level == 17) return 8192;
    if (level >= 10 && level <= 15) return 16384;
    switch (level) {
        case 9:
            return 131072;
        case 8:
            return 262144;
        case 7:
            return 524288;
        case 6:
            return 1048576;
        default:
            return 0;
    }
}

std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> out;
    size_t from = 0;
    // Unlike a getline split, an empty string or a trailing separator yields an empty last item:
    // Split(",", ',') gives two empty items. So Split(text, ',')[0] always exists.
    while (from <= s.size()) {
        const size_t end = s.find(by, from);
        out.push_back(s.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}

// The tile a request text names: left and bottom in map units and the
// cell width; false for a text of another form.
bool TileOf(const std::string& text, int32_t& left, int32_t& bottom, int32_t& width) {
    // Only the part before the first comma is read, so version and stamp are ignored: "3_5_16,1,2"
    // gives column 3, row 5 and width 8192.
    const std::vector<std::string> parts = Split(Split(text, ',')[0], '_');
    if (parts.size() != 3) return false;
    char* end = nullptr;
    const long col = std::strtol(parts[0].c_str(), &end, 10);
    if (parts[0].empty() || *end != 0) return false;
    const long row = std::strtol(parts[1].c_str(), &end, 10);
    if (parts[1].empty() || *end != 0) return false;
    width = CellWidth(std::atoi(parts[2].c_str()));
    if (width == 0) return false;
    const long long l = static_cast<long long>(col) * width, b = static_cast<long long>(row) * width;
    // The tile must lie within plus or minus 2^25 map units. The products are formed in 64 bits,
    // so a large column is rejected instead of overflowing int32.
    if (l < -(1LL << 25) || l + width > (1LL << 25) || b < -(1LL << 25) || b + width > (1LL << 25)) return false;
    left = static_cast<int32_t>(l);
    bottom = static_cast<int32_t>(b);
    return true;
}

}  // namespace

std::string CityTrafficPackage(const ::mapdata::SyntheticCity& city, const std::string& target) {
    std::vector<md::TrafficEntry> entries;
    const std::string list = PercentDecode(MapDataServer::Param(target, "idv"));
    for (const std::string& text : Split(list, '|')) {
        // Empty texts, from "||" or a trailing "|", get no entry.
        if (text.empty()) continue;
        int32_t left = 0, bottom = 0, width = 0;
        if (!TileOf(text, left, bottom, width)) {
            entries.push_back(::mapdata::CityTrafficEntry(city, 0, 0, 0, 0, kCityTrafficStamp, 0));
            continue;
        }
        // The seed is the tile's column plus row: left 24576, bottom 40960 and width 8192 give 3 +
        // 5 = 8.
        const uint32_t seed = static_cast<uint32_t>(left / width + bottom / width);
        entries.push_back(
            ::mapdata::CityTrafficEntry(city, left, bottom, left + width, bottom + width, kCityTrafficStamp, seed));
    }
    const md::Bytes package = md::TrafficPackageWriter::Package(entries);
    return std::string(package.begin(), package.end());
}

std::string CityTrafficEventAnswer(const ::mapdata::SyntheticCity& city, const std::string& target) {
    const std::string code = MapDataServer::Param(target, "c");
    // The code is compared as text against to_string of the id, so a form with leading zeros gets
    // result "-1".
    if (code != std::to_string(::mapdata::SyntheticCity::kCityId)) return md::TrafficEventAnswer("-1", 0, 0, {});
    return md::TrafficEventAnswer("0", kCityEventTime, ::mapdata::SyntheticCity::kCityId,
                                  ::mapdata::CityTrafficEvents(city), std::to_string(kCityEventMinutes));
}

}  // namespace vitest
