#include "CityStyle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <exception>
#include <string>
#include <vector>

#include "CityTraffic.h"
#include "StyleWriter.h"

namespace mapapp {

namespace {

using vitest::mapview::PackEntry;
using vitest::mapview::StyleBytes;
namespace sw = vitest::mapview;

// Colours as the style files hold them: r in the lowest byte, alpha on top.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

// The city's style ids (those its tiles carry) and the records they use.
enum : uint16_t {
    kMainStreet = 101,
    kSideStreet = 102,
    kRiver = 201,
    kLake = 202,
    kPark = 203,
    kBuilding = 301,
    kDistrict = 401,
    kPoi = 402,
    // The indoor building (its marker and name), a floor's outline, its
    // rooms and its shops, read with the indoor draw style.
    kIndoor = 601,
    kIndoorFloor = 602,
    kIndoorRoom = 603,
    kIndoorShop = 604,
};
enum : uint16_t { kMainRecord = 1, kSideRecord, kWaterRecord, kParkRecord, kBuildingRecord };
// The labels' records: curved names on main streets, shields on side
// streets, POI icons with their names, district names.
enum : uint16_t { kPoiIconRecord = 20, kShieldRecord, kRoadTextRecord, kPoiTextRecord, kDistrictTextRecord };
// The indoor records: the building's marker and name, the floor (bordered)
// and its rooms, the shops' icons and names.
enum : uint16_t {
    kIndoorIconRecord = 40,
    kIndoorTextRecord,
    kFloorRecord,
    kRoomRecord,
    kShopIconRecord,
    kShopTextRecord
};

// The traffic records: per street class one line per state (free, slow,
// jammed, standing), and the event icons.
constexpr int kTrafficStates = 4;
enum : uint16_t {
    kMainTrafficRecord = 60,
    kSideTrafficRecord = kMainTrafficRecord + kTrafficStates,
    kAccidentRecord = kSideTrafficRecord + kTrafficStates,
    kRoadWorksRecord
};

// Line flags: bit 0 draws a border (halo), bit 4 plain colour (no texture).
constexpr uint8_t kBorderedPlain = 0x11;

// The shield stretches around its name: flag set, its centre columns 6 to
// 26 and rows 6 to 14 of the 32 x 20 image.
sw::StyleBytes ShieldRecord(uint16_t id) {
    sw::StyleBytes r = sw::IconRecord(id, 0, "shield", 1);
    const uint8_t centre[4] = {6, 26, 6, 14};
    for (int i = 0; i < 4; ++i) r[28 + i] = centre[i];
    return r;
}

// Congestion colours by state, body and halo.
constexpr uint32_t TrafficBody(int state) {
    return Rgb(kTrafficRgb[state][0], kTrafficRgb[state][1], kTrafficRgb[state][2]);
}
constexpr uint32_t kTrafficHalo[kTrafficStates] = {Rgb(0x1F, 0x6E, 0x2A), Rgb(0xA8, 0x78, 0x00), Rgb(0x8E, 0x14, 0x14),
                                                   Rgb(0x5A, 0x08, 0x18)};

// The traffic style files add the sections' lines (the street's style
// plus the state) and the events' icons to the city's look.
void AddTraffic(sw::StyleSet& set) {
    using ::mapdata::SyntheticCity;
    const uint16_t main = static_cast<uint16_t>(::mapdata::CityTrafficStyle(SyntheticCity::kMainStreet));
    const uint16_t side = static_cast<uint16_t>(::mapdata::CityTrafficStyle(SyntheticCity::kSideStreet));
    for (sw::StyleLevel& level : set.levels) {
        for (uint16_t state = 0; state < kTrafficStates; ++state) {
            level.entries.push_back({static_cast<uint16_t>(main + state), uint16_t(kMainTrafficRecord + state)});
            level.entries.push_back({static_cast<uint16_t>(side + state), uint16_t(kSideTrafficRecord + state)});
        }
        level.entries.push_back({::mapdata::kAccidentStyle, kAccidentRecord});
        level.entries.push_back({::mapdata::kRoadWorksStyle, kRoadWorksRecord});
    }
    set.sections[0].records.push_back(sw::IconRecord(kAccidentRecord, 0, "accident"));
    set.sections[0].records.push_back(sw::IconRecord(kRoadWorksRecord, 0, "roadworks"));
    for (int state = 0; state < kTrafficStates; ++state) {
        const uint32_t body = TrafficBody(state), halo = kTrafficHalo[state];
        set.sections[1].records.push_back(
            sw::LineRecord(uint16_t(kMainTrafficRecord + state), halo, body, kBorderedPlain, 6, 8));
        set.sections[1].records.push_back(
            sw::LineRecord(uint16_t(kSideTrafficRecord + state), halo, body, kBorderedPlain, 4, 5));
    }
}

// The street-view records (the street draw style): the road on the
// panorama's ground, the arrows normal and pressed, the road's name and the
// compass label beside its arrow, the popup's font and its bubble frame.
enum : uint16_t {
    kStreetLine = 10501,
    kStreetArrow = 10602,
    kStreetName = 10604,
    kStreetArrowPressed = 10605,
    kStreetLabel = 10606,
    kStreetFont = 10701,
    kStreetFrame = 10800,
};
enum : uint16_t {
    kStreetLineRecord = 80,
    kStreetArrowRecord,
    kStreetArrowPressedRecord,
    kStreetNameRecord,
    kStreetLabelRecord,
    kStreetFontRecord,
    kStreetFrameRecord
};

// The bubble frame stretches around its text: flag set, its centre columns
// 12 to 28 of the 40 x 32 image, the text 4 px below its top and 10 px
// above its bottom (the tip).
sw::StyleBytes StreetFrameRecord() {
    sw::StyleBytes r = sw::IconRecord(kStreetFrameRecord, 0, "streetbubble", 1);
    const uint8_t centre[4] = {12, 28, 4, 10};
    for (int i = 0; i < 4; ++i) r[28 + i] = centre[i];
    return r;
}

// The street style file adds the street-view records at every level.
void AddStreet(sw::StyleSet& set) {
    for (sw::StyleLevel& level : set.levels) {
        level.entries.push_back({kStreetLine, kStreetLineRecord});
        level.entries.push_back({kStreetArrow, kStreetArrowRecord});
        level.entries.push_back({kStreetName, kStreetNameRecord});
        level.entries.push_back({kStreetArrowPressed, kStreetArrowPressedRecord});
        level.entries.push_back({kStreetLabel, kStreetLabelRecord});
        level.entries.push_back({kStreetFont, kStreetFontRecord});
        level.entries.push_back({kStreetFrame, kStreetFrameRecord});
    }
    set.sections[0].records.push_back(sw::IconRecord(kStreetArrowRecord, 0, "streetarrow"));
    set.sections[0].records.push_back(sw::IconRecord(kStreetArrowPressedRecord, 0, "streetarrowdown"));
    set.sections[0].records.push_back(StreetFrameRecord());
    set.sections[1].records.push_back(sw::LineRecord(kStreetLineRecord, Rgb(0x40, 0x40, 0x40),
                                                     Rgb(kStreetRoadRgb[0], kStreetRoadRgb[1], kStreetRoadRgb[2]),
                                                     kBorderedPlain, 12, 14));
    set.sections[4].records.push_back(sw::TextRecord(kStreetNameRecord, Rgb(0xFF, 0xFF, 0xFF), 0, 0, 18));
    set.sections[4].records.push_back(sw::TextRecord(kStreetLabelRecord, Rgb(0xFF, 0xFF, 0xFF), 0, 0, 14));
    set.sections[4].records.push_back(sw::TextRecord(kStreetFontRecord, Rgb(0x20, 0x20, 0x20), 0, 0, 16));
}

sw::StyleSet CitySet(bool night) {
    sw::StyleSet set;
    set.background = night ? Rgb(0x20, 0x24, 0x30) : Rgb(0xF2, 0xEF, 0xE6);
    sw::StyleLevel level;
    level.entries = {{kMainStreet, kMainRecord}, {kSideStreet, kSideRecord}, {kRiver, kWaterRecord},
                     {kLake, kWaterRecord},      {kPark, kParkRecord},       {kBuilding, kBuildingRecord}};
    // A later entry of an id replaces an earlier one: the streets with their names.
    level.entries.push_back({kMainStreet, kMainRecord, kRoadTextRecord});
    level.entries.push_back({kSideStreet, kSideRecord, kShieldRecord, kRoadTextRecord});
    level.entries.push_back({kDistrict, kDistrictTextRecord});
    level.entries.push_back({kPoi, kPoiIconRecord, kPoiTextRecord});
    level.entries.push_back({kIndoor, kIndoorIconRecord, kIndoorTextRecord});
    level.entries.push_back({kIndoorFloor, kFloorRecord});
    level.entries.push_back({kIndoorRoom, kRoomRecord});
    level.entries.push_back({kIndoorShop, kShopIconRecord, kShopTextRecord});
    // One block per level 1 to 20; the grid scales widths to the tile's level.
    set.levels.assign(20, level);
    set.sections = {
        {sw::kStyleRecordSizes[0],
         {sw::IconRecord(kPoiIconRecord, 0, "poi"), ShieldRecord(kShieldRecord),
          sw::IconRecord(kIndoorIconRecord, 0, "indoor"), sw::IconRecord(kShopIconRecord, 0, "shop")}},
        {sw::kStyleRecordSizes[1],
         {sw::LineRecord(kMainRecord, Rgb(0xC8, 0x98, 0x40), Rgb(0xFF, 0xD8, 0x70), kBorderedPlain, 9, 12),
          sw::LineRecord(kSideRecord, Rgb(0xB0, 0xA8, 0x98), Rgb(0xFF, 0xFF, 0xFF), kBorderedPlain, 6, 8)}},
        {sw::kStyleRecordSizes[2],
         {sw::SurfaceRecord(kWaterRecord, Rgb(0x90, 0xC0, 0xEA)), sw::SurfaceRecord(kParkRecord, Rgb(0xB8, 0xDE, 0xA0)),
          // Indoor borders are in tenths of a unit, as the plans' areas: the
          // floor's 1.5 and the rooms' 0.8 map units wide at level 18.
          sw::SurfaceRecord(kFloorRecord, Rgb(0xE8, 0xE4, 0xF4), 15, Rgb(0x70, 0x60, 0xA0)),
          sw::SurfaceRecord(kRoomRecord, Rgb(0xFF, 0xF4, 0xD8), 8, Rgb(0xB0, 0x98, 0x70))}},
        {sw::kStyleRecordSizes[3],
         {sw::BuildingRecord(kBuildingRecord, 10, 100, Rgb(0x90, 0x88, 0x80), Rgb(0xE0, 0xD8, 0xD0),
                             Rgb(0xB8, 0xAC, 0xA0))}},
        {sw::kStyleRecordSizes[4],
         {sw::TextRecord(kRoadTextRecord,
                         night ? Rgb(0xE0, 0xE0, 0xE0) : Rgb(kRoadNameRgb[0], kRoadNameRgb[1], kRoadNameRgb[2]), 0, 0,
                         16),
          sw::TextRecord(kPoiTextRecord, night ? Rgb(0xF0, 0xC0, 0x80) : Rgb(0x80, 0x30, 0x10), 0, 0, 16),
          sw::TextRecord(kDistrictTextRecord, night ? Rgb(0xC0, 0xC0, 0xF0) : Rgb(0x30, 0x30, 0x80), 0, 0, 20),
          sw::TextRecord(kIndoorTextRecord, Rgb(0x50, 0x20, 0x70), 0, 0, 18),
          sw::TextRecord(kShopTextRecord, Rgb(0x60, 0x40, 0x20), 0, 0, 14)}},
        {sw::kStyleRecordSizes[5], {}},
    };
    return set;
}

// A width x height RGBA image, each pixel from paint(x, y, rgba).
template <class Paint>
StyleBytes Image(uint32_t width, uint32_t height, Paint paint) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) paint(x, y, &rgba[(static_cast<size_t>(y) * width + x) * 4]);
    return sw::RgbaPng(width, height, rgba);
}

// The shared textures come as mip atlases: a size x size image above its
// halved levels down to 1 x 1, each level starting at the left, so the
// atlas is size wide and 2 x size high. paint is asked in level-0 pixels.
template <class Paint>
StyleBytes MipAtlas(uint32_t size, Paint paint) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 2 * 4, 0);
    uint32_t row = 0;
    for (uint32_t level = 0; (size >> level) > 0; ++level) {
        const uint32_t side = size >> level;
        for (uint32_t y = 0; y < side; ++y, ++row)
            for (uint32_t x = 0; x < side; ++x) paint(x << level, y << level, &rgba[(row * size + x) * 4]);
    }
    return sw::RgbaPng(size, size * 2, rgba);
}

void Set(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// Line styles are found by position from 60, so every id up to the last
// holds a place. The routes' lines: the own location's circle fill (69)
// and ring (71), result lines (60, 61), a car route's path and its focus
// (63, 68), traffic-route pieces (73 to 78), the navigation route (80),
// its special and full views (83 to 90, coloured as the road conditions),
// the guide line (110), road conditions (114 to 121: none, smooth, slow,
// congested, each with its focus) and the
// junction's cross line (122). Ids without an entry of their own draw
// a neutral grey.
struct LineColour {
    int id;
    int r, g, b, weight;
    double opacity;
};
const LineColour kLines[] = {
    {60, 40, 110, 230, 10, 1}, {61, 40, 110, 230, 10, 1},   {62, 120, 120, 200, 6, 1},  {63, 30, 160, 60, 10, 1},
    {68, 20, 110, 40, 10, 1},  {69, 40, 110, 230, 1, 0.25}, {71, 40, 110, 230, 2, 1},   {73, 30, 160, 60, 10, 1},
    {74, 90, 90, 220, 10, 1},  {77, 20, 110, 40, 10, 1},    {78, 60, 60, 160, 10, 1},   {80, 60, 70, 240, 12, 1},
    {83, 70, 150, 230, 12, 1}, {84, 40, 190, 70, 12, 1},    {85, 240, 200, 30, 12, 1},  {86, 230, 40, 40, 12, 1},
    {87, 40, 100, 180, 12, 1}, {88, 20, 120, 40, 12, 1},    {89, 170, 140, 20, 12, 1},  {90, 150, 20, 20, 12, 1},
    {110, 150, 60, 200, 3, 1}, {114, 70, 150, 230, 12, 1},  {115, 40, 100, 180, 12, 1}, {116, 40, 190, 70, 12, 1},
    {117, 20, 120, 40, 12, 1}, {118, 240, 200, 30, 12, 1},  {119, 170, 140, 20, 12, 1}, {120, 230, 40, 40, 12, 1},
    {121, 150, 20, 20, 12, 1}, {122, 250, 250, 250, 8, 1},
};
// The entry of id: its own, or the neutral grey.
LineColour LineOf(int id) {
    for (const LineColour& l : kLines)
        if (l.id == id) return l;
    return {id, 160, 160, 160, 8, 1};
}

std::vector<PackEntry> PackEntries() {
    std::vector<PackEntry> entries;
    // The road textures are white and coloured by each key; the body's cap
    // is opaque only in the middle half across, so the halo shows beside it.
    const StyleBytes white = MipAtlas(8, [](uint32_t, uint32_t, uint8_t* p) { Set(p, 255, 255, 255, 255); });
    entries.push_back({"road.png", white});
    entries.push_back({"roadhalo.png", white});
    entries.push_back({"roadhalohat.png", white});
    entries.push_back({"roadhat.png", MipAtlas(8, [](uint32_t x, uint32_t, uint8_t* p) {
                           Set(p, 255, 255, 255, x >= 2 && x < 6 ? 255 : 0);
                       })});
    // Missing tiles show a light grid.
    entries.push_back({"background_grid.png", MipAtlas(16, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const bool line = x == 0 || y == 0;
                           Set(p, line ? 200 : 236, line ? 200 : 236, line ? 200 : 236, 255);
                       })});
    // The compass: a white disc ringed in grey, and a needle red to the
    // north, white to the south.
    entries.push_back({"MapRes/compass_bg.png", Image(64, 64, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int dx = static_cast<int>(x) - 32;
                           const int dy = static_cast<int>(y) - 32;
                           const int d2 = dx * dx + dy * dy;
                           if (d2 > 31 * 31) {
                               Set(p, 0, 0, 0, 0);
                           } else if (d2 > 27 * 27) {
                               Set(p, 110, 110, 110, 255);
                           } else {
                               Set(p, 250, 250, 250, 230);
                           }
                       })});
    entries.push_back({"MapRes/compass_needle.png", Image(16, 64, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int half = 8 - static_cast<int>(y < 32 ? y : 63 - y) / 4;
                           const bool in = static_cast<int>(x) >= half && static_cast<int>(x) < 16 - half;
                           if (!in) {
                               Set(p, 0, 0, 0, 0);
                           } else if (y < 32) {
                               Set(p, 220, 40, 40, 255);
                           } else {
                               Set(p, 120, 120, 120, 255);
                           }
                       })});
    // The label icons: a round POI marker and a framed street shield.
    entries.push_back({"MapRes/poi.png", Image(16, 16, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int dx = static_cast<int>(x) * 2 - 15, dy = static_cast<int>(y) * 2 - 15;
                           const int r2 = dx * dx + dy * dy;
                           if (r2 > 225) {
                               Set(p, 0, 0, 0, 0);
                           } else if (r2 > 140) {
                               Set(p, 255, 255, 255, 255);
                           } else {
                               Set(p, 40, 110, 230, 255);
                           }
                       })});
    entries.push_back({"MapRes/shield.png", Image(32, 20, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const bool frame = x < 2 || x >= 30 || y < 2 || y >= 18;
                           Set(p, frame ? 30 : 250, frame ? 120 : 250, frame ? 60 : 240, 255);
                       })});
    // The traffic events' icons (the traffic draw style's folder): a
    // crimson disc with a white ring and mark for an accident, an orange
    // square with a white frame and a dark bar for road works.
    entries.push_back({"TrafficRes/accident.png", Image(24, 24, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int dx = static_cast<int>(x) * 2 - 23, dy = static_cast<int>(y) * 2 - 23;
                           const int r2 = dx * dx + dy * dy;
                           const bool mark = x >= 11 && x <= 12 && ((y >= 5 && y <= 14) || (y >= 17 && y <= 18));
                           if (r2 > 23 * 23) {
                               Set(p, 0, 0, 0, 0);
                           } else if (r2 > 19 * 19 || mark) {
                               Set(p, 255, 255, 255, 255);
                           } else {
                               Set(p, kAccidentRgb[0], kAccidentRgb[1], kAccidentRgb[2], 255);
                           }
                       })});
    entries.push_back({"TrafficRes/roadworks.png", Image(24, 24, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const bool frame = x < 2 || x >= 22 || y < 2 || y >= 22;
                           const bool bar = y >= 10 && y <= 13 && x >= 5 && x <= 18;
                           if (frame) {
                               Set(p, 255, 255, 255, 255);
                           } else if (bar) {
                               Set(p, 10, 10, 10, 255);
                           } else {
                               Set(p, kRoadWorksRgb[0], kRoadWorksRgb[1], kRoadWorksRgb[2], 255);
                           }
                       })});
    // The indoor icons (the indoor draw style's folder): a violet building
    // marker and an orange shop dot.
    entries.push_back({"IndoorMapRes/indoor.png", Image(20, 20, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const bool frame = x < 2 || x >= 18 || y < 2 || y >= 18;
                           Set(p, frame ? 255 : 120, frame ? 255 : 60, frame ? 255 : 170, 255);
                       })});
    entries.push_back({"IndoorMapRes/shop.png", Image(12, 12, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int dx = static_cast<int>(x) * 2 - 11, dy = static_cast<int>(y) * 2 - 11;
                           if (dx * dx + dy * dy > 121) {
                               Set(p, 0, 0, 0, 0);
                           } else {
                               Set(p, 240, 140, 30, 255);
                           }
                       })});
    // The street view's arrows: a triangle, tip up, rimmed in white.
    for (const auto& arrow : {std::make_pair("MapRes/streetarrow.png", kStreetArrowRgb),
                              std::make_pair("MapRes/streetarrowdown.png", kStreetArrowPressedRgb)}) {
        const unsigned char* fill = arrow.second;
        entries.push_back({arrow.first, Image(48, 48, [fill](uint32_t x, uint32_t y, uint8_t* p) {
                               const int dx = std::abs(static_cast<int>(x) * 2 - 47);
                               const int half = static_cast<int>(y) - 2;  // half width x 2 at row y
                               if (y < 2 || y >= 46 || dx > half) {
                                   Set(p, 0, 0, 0, 0);
                               } else if (y >= 42 || dx > half - 6) {
                                   Set(p, 255, 255, 255, 255);
                               } else {
                                   Set(p, fill[0], fill[1], fill[2], 255);
                               }
                           })});
    }
    // The popup's bubble: a white box framed in the frame colour over a tip
    // in the middle of its bottom rows.
    entries.push_back({"MapRes/streetbubble.png", Image(40, 32, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int dx = std::abs(static_cast<int>(x) * 2 - 39);
                           if (y >= 24) {
                               const bool tip = dx <= 2 * (31 - static_cast<int>(y));
                               Set(p, kStreetFrameRgb[0], kStreetFrameRgb[1], kStreetFrameRgb[2], tip ? 255 : 0);
                           } else if (x < 3 || x >= 37 || y < 3 || y >= 21) {
                               Set(p, kStreetFrameRgb[0], kStreetFrameRgb[1], kStreetFrameRgb[2], 255);
                           } else {
                               Set(p, 255, 255, 255, 255);
                           }
                       })});
    // The popup's marks: the centre cross, the indicator (a head on a
    // stem, standing on the cross) and the bubble's size.
    entries.push_back({"MapRes/streetcross.png", Image(24, 24, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const bool arm = (x >= 10 && x < 14) || (y >= 10 && y < 14);
                           Set(p, kStreetCrossRgb[0], kStreetCrossRgb[1], kStreetCrossRgb[2], arm ? 255 : 0);
                       })});
    entries.push_back({"MapRes/streetindicator.png", Image(20, 32, [](uint32_t x, uint32_t y, uint8_t* p) {
                           const int dx = static_cast<int>(x) * 2 - 19, dy = static_cast<int>(y) * 2 - 19;
                           const bool head = dx * dx + dy * dy <= 19 * 19;
                           const bool stem = y >= 18 && x >= 9 && x < 11;
                           if (head || stem) {
                               Set(p, kStreetIndicatorRgb[0], kStreetIndicatorRgb[1], kStreetIndicatorRgb[2], 255);
                           } else {
                               Set(p, 0, 0, 0, 0);
                           }
                       })});
    // Point styles are found by position: ids 1 to 60, the compass's 30
    // (needle) and 60 (background) with their own images, every other id
    // (results, route ends and turns) the round marker; the street-view
    // popup's indicator (57), bubble (58) and cross (59) their own.
    std::string point = "[";
    for (int id = 1; id <= 60; ++id) {
        int src = id == 60 ? 1 : id == 30 ? 2 : 3;
        int w = id == 60 ? 64 : 16;
        int h = id == 60 || id == 30 ? 64 : 16;
        if (id >= 57 && id <= 59) {
            const int kMarks[3][3] = {{4, 20, 32}, {5, 40, 32}, {6, 24, 24}};
            src = kMarks[id - 57][0];
            w = kMarks[id - 57][1];
            h = kMarks[id - 57][2];
        }
        point += (id > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(id) +
                 ",\"srcID\":" + std::to_string(src) + ",\"width\":" + std::to_string(w) +
                 ",\"height\":" + std::to_string(h) + "}";
    }
    point += "]";
    std::string line = "[";
    for (int id = 60; id <= 122; ++id) {
        const LineColour c = LineOf(id);
        char entry[200];
        std::snprintf(entry, sizeof entry,
                      "%s{\"id\":%d,\"r\":%d,\"g\":%d,\"b\":%d,\"weight\":%d,\"endcap\":1,\"opacity\":%g,"
                      "\"startArrow\":0,\"endArrow\":0,\"dashstyle\":0}",
                      id > 60 ? "," : "", c.id, c.r, c.g, c.b, c.weight, c.opacity);
        line += entry;
    }
    line += "]";
    const std::string images =
        R"([{"id":1,"src":"/MapRes/compass_bg.png"},{"id":2,"src":"/MapRes/compass_needle.png"},)"
        R"({"id":3,"src":"/MapRes/poi.png"},{"id":4,"src":"/MapRes/streetindicator.png"},)"
        R"({"id":5,"src":"/MapRes/streetbubble.png"},{"id":6,"src":"/MapRes/streetcross.png"}])";
    entries.push_back({"point.sty", StyleBytes(point.begin(), point.end())});
    entries.push_back({"line.sty", StyleBytes(line.begin(), line.end())});
    entries.push_back({"imgres.cfg", StyleBytes(images.begin(), images.end())});
    return entries;
}

}  // namespace

uint32_t LineStyleRgb(int id) {
    const LineColour c = LineOf(id);
    return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
}

bool WriteCityStyle(const std::string& dir) {
    try {
        for (int s = 0; s < 11; ++s) {
            const bool night = s >= 7 && s <= 9;
            sw::StyleSet set = CitySet(night);
            if (s == 1 || s == 5 || s == 8) AddTraffic(set);
            if (s == 10) AddStreet(set);
            // The traffic style file carries its own format word.
            sw::WriteBytes(dir + sw::kStyleFileNames[s], sw::StyleFile({set}, s == 1 ? 103 : 102));
        }
        sw::WriteBytes(dir + "ResPack.rs", sw::ResPack(10, 1, 0, PackEntries(), true));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace mapapp
