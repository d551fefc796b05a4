// A fixed, seeded city for tests, benchmarks and the demo: 8 x 8 vector map
// tiles of the 16-20 tier (data level 18), which together form one tile of
// the 13-15 tier and lie in one tile of level 12, inside the GCJ-02 offset
// area near 116.40 E, 39.91 N. Named streets cross tile edges (lines and
// road-label heads), building blocks stand between them, a river, a lake
// and parks lie among them, and ranked point labels name districts and
// points of interest. The same bytes come out on every run. Built on the
// tests' map data writer; no engine code.
#ifndef VI_TOOLS_MAPDATA_SYNTHETICCITY_H
#define VI_TOOLS_MAPDATA_SYNTHETICCITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "MapDataWriter.h"
#include "OfflineCityWriter.h"

namespace mapdata {

using vitest::mapdata::Bytes;

// A street of the city: its name (Chinese characters only), its class
// (kMainStreet or kSideStreet) and its centre-line in map units and in
// GCJ-02 degrees (longitude, latitude), from one end to the other.
struct CityStreet {
    std::u16string name;
    int roadClass;
    std::vector<std::pair<int32_t, int32_t>> mapLine;
    std::vector<std::pair<double, double>> gcjLine;
};

// A point of interest: name, kind, rank and position.
struct CityPoi {
    std::u16string name;
    std::u16string kind;
    uint16_t rank;
    int32_t x;
    int32_t y;
    double lon;
    double lat;
};

// The city's indoor building: its name, key (the position the map view
// names it by), bound in map units, floors below and above ground, and per
// floor (lowest first) the shops whose labels the floor plan carries (none
// in the basement, whose plan has rooms only).
struct IndoorBuilding {
    std::u16string name;
    int32_t keyX;
    int32_t keyY;
    int32_t left, bottom, right, top;
    int16_t below;
    int16_t above;
    std::vector<std::vector<std::u16string>> shops;
};

class SyntheticCity {
public:
    // Main streets cross the whole city about 900 m apart on the ground;
    // side streets run half-way between them.
    static constexpr int kMainStreet = 1;
    static constexpr int kSideStreet = 2;
    // The city's square in map units.
    static constexpr int32_t kLeft = 12951552;
    static constexpr int32_t kBottom = 4825088;
    static constexpr int32_t kSize = 8192;

    SyntheticCity();

    // The tile record (version 1000 or 2000) of the vector map tile named
    // by its request text ("%1d%2d%4d%2d%2d%2d" of 1, request level and the
    // four cells, blanks as zeros); false for a tile outside the city, an
    // unknown level or version.
    bool TileRecord(const std::string& requestText, int version, Bytes& out) const;
    // The same wrapped in a packed stored entity record.
    bool StoredTile(const std::string& requestText, int version, Bytes& out) const;
    // Every request text of the city: 64 tiles at each of the levels 16 to
    // 20, the one tile at 13 to 15 and the one at 12.
    std::vector<std::string> RequestTexts() const;
    // Request text of a tile of the 16-20 tier at level, by column and row
    // within the city (0 to 7 from the left-bottom).
    static std::string RequestText(int level, int column, int row);
    // The map-unit rectangle of a city tile: left, top, right, bottom.
    static void TileBound(int level, int column, int row, int32_t out[4]);

    // The indoor tile (data level 18, the grid of the 16-20 tier) holding
    // the building lies under the city tile (kIndoorColumn, kIndoorRow);
    // its request text is RequestText(18, kIndoorColumn, kIndoorRow). The
    // record has a description layer (the building object: head, floor
    // table, one floor plan of areas and shop labels per floor) and a
    // point-label layer naming the building. False for any other text.
    static constexpr int kIndoorColumn = 3;
    static constexpr int kIndoorRow = 4;
    bool IndoorTile(const std::string& requestText, Bytes& out) const;
    // The same in a stored record of version 1000 carrying dataVersion.
    bool StoredIndoorTile(const std::string& requestText, int32_t dataVersion, Bytes& out) const;
    const IndoorBuilding& Indoor() const { return indoor_; }
    // A floor plan of the building (floor: negative below ground, no 0): its
    // areas in tenths of a map unit from the building's left-bottom corner,
    // its shop labels at map positions.
    Bytes FloorPlan(int floor) const;

    const std::vector<CityStreet>& Streets() const { return streets_; }
    const std::vector<CityPoi>& Pois() const { return pois_; }

    // The two lists as UTF-8 text, one entry a line, fields separated by
    // tabs: streets "name, class, lon,lat;lon,lat;..."; POIs "name, kind,
    // rank, lon, lat, x, y".
    std::string StreetListText() const;
    std::string PoiListText() const;

    // The configuration files that name the city: "DVDirectory.cfg" (the
    // country, one province and the city with its bounds) and
    // "DVHotcity.cfg" (the city), data version dver.
    static std::string DirectoryFile(int32_t dver);
    static std::string HotcityFile(int32_t dver);
    static constexpr int32_t kCityId = 131;
    // The city's file name in the directory ("synthetic_131") and the
    // country's ("country", city id 1).
    static const char* FileName() { return "synthetic_131"; }
    static const char* CountryFileName() { return "country"; }

    // The city as an offline package of format version 1000 (".dat") or
    // 2000 (".b" and ".p" hold the same tiles): one index layer for levels
    // 16 to 20 whose tiles are the online ones of that tier, one for 11 to
    // 15 holding the 13-15 tile, over a grid of the city's square; its
    // check code is right. The country package (city id 1) holds the level
    // 12 tile for levels 3 to 10 over that tile's square.
    Bytes OfflinePackage(int version) const;
    Bytes CountryPackage() const;

private:
    struct Rect {
        int32_t l, b, r, t;  // city-relative map units
    };
    struct Building {
        Rect rect;
        int16_t height;
    };
    struct StreetGeom {
        bool northSouth;
        int32_t at;  // city-relative x (north-south) or y
        int roadClass;
        std::u16string name;
    };
    Bytes BuildTile(int tier, int column, int row, int version) const;

    std::vector<StreetGeom> geoms_;
    std::vector<CityStreet> streets_;
    std::vector<Building> buildings_;
    std::vector<Rect> parks_;
    std::vector<CityPoi> pois_;
    IndoorBuilding indoor_;
};

// UTF-16 to UTF-8.
std::string Utf8(const std::u16string& s);

}  // namespace mapdata

#endif  // VI_TOOLS_MAPDATA_SYNTHETICCITY_H
