/*
 * Generates a fixed synthetic city and serves it as map data. The constructor lays out a grid of
 * named main and side streets, parks, buildings with seeded heights, 48 points of interest and one
 * indoor shopping centre. BuildTile cuts this city into tiles of three vector tiers through
 * TileLayout. RequestText and TileRecord both derive the 13-digit request text with Cells and
 * FormatRequest, which ties a text to exactly one tile. The stored, indoor, list, config and
 * offline-package functions all build on these tiles and on the same constructor state, which
 * comes only from constants and a fixed seed.
 */
#include "SyntheticCity.h"

#include "ConfigWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "GeoConv.h"

namespace mapdata {

namespace md = vitest::mapdata;

namespace {

// Vector map tiers the city is cut into: the 16-20 tier (data level 18,
// tiles of 1024 map units), the 13-15 tier (data level 15, 8192) and level
// 12 (16384); the divisions of each tier's four cell levels.
struct Tier {
    int minLevel;
    int maxLevel;
    int shift;  // map units per tile unit, as a power of two
    // Column and row splits for each of four cell levels, read in pairs by Cells.
    int divisions[8];
};
const Tier kTiers[3] = {
    {16, 20, 0, {128, 128, 8, 8, 8, 8, 8, 8}},
    {13, 15, 3, {16, 16, 8, 8, 8, 8, 8, 8}},
    {12, 12, 6, {8, 8, 8, 8, 8, 8, 8, 8}},
};
// The world spans 2^26 map units on each axis, with its origin at -2^25 for both x and y.
constexpr int64_t kWorld = int64_t{1} << 26;
constexpr int64_t kWorldLeft = -(int64_t{1} << 25);

// Returns -1 for levels outside 12 to 20, such as 11 or 21; callers treat that as an unknown
// level.
int TierOf(int level) {
    for (int i = 0; i < 3; ++i) {
        if (level >= kTiers[i].minLevel && level <= kTiers[i].maxLevel) return i;
    }
    return -1;
}

// The four cells of the tile whose left-bottom corner is (x, y) in map units.
void Cells(int tier, int64_t x, int64_t y, int cells[4]) {
    const int* d = kTiers[tier].divisions;
    int64_t dx = x - kWorldLeft;
    int64_t dy = y - kWorldLeft;
    int64_t w = kWorld, h = kWorld;
    int64_t pw = kWorld, ph = kWorld;
    // Each cell level splits the previous cell by its pair of divisions. For tier 0 the cell
    // widths are 2^19, then 65536, 8192 and 1024 units. So the last index picks the 1024-unit
    // tile: dx = 1024, dy = 0 gives cells {0, 0, 0, 1}.
    for (int k = 0; k < 4; ++k) {
        w = pw / d[2 * k];
        h = ph / d[2 * k + 1];
        // A row-major index: the row number (taken from y) times the column count, plus the column
        // number (taken from x).
        cells[k] = static_cast<int>(d[2 * k] * ((dy % ph) / h) + (dx % pw) / w);
        pw = w;
        ph = h;
    }
}

std::string FormatRequest(int level, const int cells[4]) {
    char text[64];
    // The field widths 1, 2, 4, 2, 2 and 2 make 13 characters, the length TileRecord checks. Level
    // 18 with cells {0, 0, 0, 1} prints "118   0 0 0 1", and the loop below turns that into
    // "1180000000001".
    std::snprintf(text, sizeof text, "%1d%2d%4d%2d%2d%2d", 1, level, cells[0], cells[1], cells[2], cells[3]);
    std::string s(text);
    for (char& c : s) {
        if (c == ' ') c = '0';
    }
    return s;
}

// The fixed generator of the city: a 31-bit linear congruential sequence.
class Seeded {
public:
    explicit Seeded(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        // The state keeps 31 bits. Next drops the low 8 of them, so it returns values below 2^23.
        state_ = (state_ * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return state_ >> 8;
    }
    // Both bounds are inclusive and lo must not exceed hi: Range(10, 150) yields 10 to 150.
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

private:
    uint32_t state_;
};

// Seven main names per direction and six side names, indexed by the constructor's loops over
// kMainCount and kMainCount - 1.
const char16_t* const kNorthSouthMain[] = {u"青松路", u"白杨路", u"红枫路", u"金桂路", u"银杏路", u"翠柳路", u"紫藤路"};
const char16_t* const kEastWestMain[] = {u"和平大街", u"光明大街", u"复兴大街", u"团结大街",
                                         u"长乐大街", u"安康大街", u"永兴大街"};
const char16_t* const kNorthSouthSide[] = {u"梅花胡同", u"兰花胡同", u"竹林胡同",
                                           u"菊香胡同", u"桃园胡同", u"荷塘胡同"};
const char16_t* const kEastWestSide[] = {u"春晓街", u"夏荫街", u"秋实街", u"冬暖街", u"晨曦街", u"暮云街"};
const char16_t* const kPoiPrefix[] = {u"福满", u"鑫源", u"华联", u"康宁", u"育才", u"墨香",
                                      u"仁和", u"悦来", u"百顺", u"嘉禾", u"瑞丰", u"同心"};
const char16_t* const kPoiKind[] = {u"饭店", u"银行", u"超市", u"医院", u"学校", u"书店", u"药店", u"茶馆"};
const char16_t* const kDistricts[] = {u"南湖", u"东坝", u"西山", u"北苑"};

// Main streets every 1174 map units (about 900 m on the ground at this
// latitude), side streets half-way between them.
constexpr int kMainCount = 7;
constexpr int32_t kFirstMain = 600;
// Main street i lies at 600 + 1174·i, so the last (i = 6) lies at 7644; the side streets lie 587
// units past each of the first six.
constexpr int32_t kMainStep = 1174;

// River centre-line, lake and styles.
constexpr int32_t kRiverY = 2500;
// The river's centre-line swings kRiverAmplitude either side of kRiverY, and the water reaches
// kRiverHalfWidth beyond it.
constexpr int32_t kRiverAmplitude = 250;
constexpr int32_t kRiverHalfWidth = 80;
constexpr int32_t kLakeX = 5632;
constexpr int32_t kLakeY = 5632;
constexpr int32_t kLakeRadius = 280;

// Set style numbers written into the tiles; TileLayout keeps one set per layer type and style.
enum Style : uint32_t {
    kStyleMain = 101,
    kStyleSide = 102,
    kStyleRiver = 201,
    kStyleLake = 202,
    kStylePark = 203,
    kStyleBuilding = 301,
    kStyleDistrict = 401,
    kStylePoi = 402,
    kStyleIndoor = 601,
    kStyleIndoorFloor = 602,
    kStyleIndoorRoom = 603,
    kStyleIndoorShop = 604,
};

int32_t RiverCentre(int32_t x) {
    // A sine with a period of 4096 map units: x = 0 gives 2500, and x = 1024 gives 2500 + 250 =
    // 2750.
    return kRiverY + static_cast<int32_t>(std::lround(kRiverAmplitude * std::sin(2.0 * M_PI * x / 4096.0)));
}

std::pair<double, double> ToGcj(int32_t x, int32_t y) {
    double lon = 0, lat = 0;
    // The (lon, lat) pair that C09202 writes for the map point.
    C09202(x, y, lon, lat, kGeoconvAccessNumber);
    return {lon, lat};
}

// Lays out one tile: layers and sets made as their first object arrives, in
// a fixed order of layer kinds.
class TileLayout {
public:
    // The layer and set are created on first use, so the order of layers in the tile follows the
    // order in which BuildTile first adds each type.
    md::ObjectRef Add(uint8_t type, uint32_t style, const md::Bytes& record) {
        return writer_.AddObject(Layer(type), Set(type, style), record);
    }
    void AddLabel(uint8_t type, uint32_t style, const md::RoadLabel& label) {
        writer_.AddRoadLabel(Layer(type), Set(type, style), label);
    }
    md::Bytes Build() const { return writer_.Build(); }

private:
    int Layer(uint8_t type) {
        auto it = layers_.find(type);
        if (it != layers_.end()) return it->second;
        // The assignment stores the new layer index and returns it.
        return layers_[type] = writer_.AddLayer(type);
    }
    int Set(uint8_t type, uint32_t style) {
        auto key = std::make_pair(type, style);
        auto it = sets_.find(key);
        if (it != sets_.end()) return it->second;
        // Calling Layer(type) first makes sure the set's layer exists; each (type, style) pair
        // gets exactly one set.
        return sets_[key] = writer_.AddSet(Layer(type), style);
    }
    md::TileWriter writer_;
    std::map<uint8_t, int> layers_;
    std::map<std::pair<uint8_t, uint32_t>, int> sets_;
};

}  // namespace

// Encodes each UTF-16 unit on its own into one, two or three bytes, by the thresholds 0x80 and
// 0x800. For example, 0x4E2D becomes E4 B8 AD.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

SyntheticCity::SyntheticCity() {
    // One indoor building: a shopping centre with a car park below ground
    // and three floors of shops, inside its indoor tile.
    {
        // The shopping centre starts 300 units into the indoor tile. It is 400 by 300 units, with
        // its key point at its middle.
        const int32_t l = kLeft + kIndoorColumn * 1024 + 300;
        const int32_t b = kBottom + kIndoorRow * 1024 + 300;
        indoor_.name = u"金街购物中心";
        indoor_.left = l;
        indoor_.bottom = b;
        indoor_.right = l + 400;
        indoor_.top = b + 300;
        indoor_.keyX = l + 200;
        indoor_.keyY = b + 150;
        indoor_.below = 1;
        indoor_.above = 3;
        // One shop list per floor, from the lowest upward. Slot 0 is the single floor below ground
        // and has no shops; FloorPlan uses the same slot numbers.
        indoor_.shops = {
            {}, {u"咖啡馆", u"书店", u"花店", u"银行"}, {u"服装店", u"鞋店", u"眼镜店"}, {u"餐厅", u"影院"}};
    }
    // The block edges on each axis: 0, then for each main street the side-street midpoint before
    // it and the street itself, then kSize. That gives 0, 600, 1187, 1774, …, 7644, kSize: 15
    // values, so 14 blocks per axis.
    std::vector<int32_t> cuts = {0};
    for (int i = 0; i < kMainCount; ++i) {
        int32_t main = kFirstMain + i * kMainStep;
        if (i > 0) cuts.push_back(main - kMainStep / 2);
        cuts.push_back(main);
    }
    cuts.push_back(kSize);
    // The north-south streets come first (ns = 0), seven main and six side per direction, 26
    // streets in all; streets_ keeps this order.
    for (int ns = 0; ns < 2; ++ns) {
        for (int i = 0; i < kMainCount; ++i) {
            geoms_.push_back(
                {ns == 0, kFirstMain + i * kMainStep, kMainStreet, ns == 0 ? kNorthSouthMain[i] : kEastWestMain[i]});
        }
        for (int i = 0; i + 1 < kMainCount; ++i) {
            geoms_.push_back({ns == 0, kFirstMain + i * kMainStep + kMainStep / 2, kSideStreet,
                              ns == 0 ? kNorthSouthSide[i] : kEastWestSide[i]});
        }
    }
    for (const StreetGeom& g : geoms_) {
        CityStreet s;
        s.name = g.name;
        s.roadClass = g.roadClass;
        // Points every 1024 units from 0 to kSize, stored both in map units and as converted (lon,
        // lat).
        for (int32_t v = 0; v <= kSize; v += 1024) {
            int32_t x = kLeft + (g.northSouth ? g.at : v);
            int32_t y = kBottom + (g.northSouth ? v : g.at);
            s.mapLine.emplace_back(x, y);
            s.gcjLine.push_back(ToGcj(x, y));
        }
        streets_.push_back(s);
    }
    // Parks in three blocks; buildings in the other blocks away from the
    // river and the lake.
    parks_ = {{1187 + 40, 3535 + 40, 1774 - 40, 4122 - 40},
              {6470 + 40, 1187 + 40, 7057 - 40, 1774 - 40},
              {2948 + 40, 6470 + 40, 3535 - 40, 7057 - 40}};
    // The seed is fixed, and building heights draw from it before the points of interest. Adding
    // or removing a building therefore moves every point of interest.
    Seeded seeded(20261210);
    for (size_t bi = 0; bi + 1 < cuts.size(); ++bi) {
        for (size_t bj = 0; bj + 1 < cuts.size(); ++bj) {
            // Each block is inset 40 units from its edges, which leaves room for the streets.
            Rect block = {cuts[bi] + 40, cuts[bj] + 40, cuts[bi + 1] - 40, cuts[bj + 1] - 40};
            // Skips blocks that reach into the river's band, 2150 to 2850: kRiverY ± (250 + 80 +
            // 20).
            bool skip = block.t > kRiverY - kRiverAmplitude - kRiverHalfWidth - 20 &&
                        block.b < kRiverY + kRiverAmplitude + kRiverHalfWidth + 20;
            // Skips blocks that overlap the lake's bounding square.
            skip = skip || (block.r > kLakeX - kLakeRadius && block.l < kLakeX + kLakeRadius &&
                            block.t > kLakeY - kLakeRadius && block.b < kLakeY + kLakeRadius);
            for (const Rect& p : parks_)
                skip = skip || (block.l < p.r && block.r > p.l && block.b < p.t && block.t > p.b);
            if (skip) continue;
            int32_t mx = (block.l + block.r) / 2;
            int32_t my = (block.b + block.t) / 2;
            // Each block is split into four parts, separated by a 30-unit gap in each direction.
            Rect parts[4] = {{block.l, block.b, mx - 15, my - 15},
                             {mx + 15, block.b, block.r, my - 15},
                             {block.l, my + 15, mx - 15, block.t},
                             {mx + 15, my + 15, block.r, block.t}};
            for (const Rect& r : parts) {
                // Parts narrower or shorter than 20 units get no building and use no random draw.
                if (r.r - r.l < 20 || r.t - r.b < 20) continue;
                buildings_.push_back({r, static_cast<int16_t>(seeded.Range(10, 150))});
            }
        }
    }
    // Points of interest inside blocks, each with a unique name.
    for (int i = 0; i < 48; ++i) {
        CityPoi p;
        // The kind index is (i / 12 + i) % 8, and the prefix index is i % 12. Two points that
        // share a prefix differ by 12·m in i, which shifts the kind by 13·m mod 8, that is 0, 5, 2
        // or 7. So all 48 prefix–kind names differ.
        p.kind = kPoiKind[(i / 12 + i) % 8];
        p.name = std::u16string(kPoiPrefix[i % 12]) + p.kind;
        p.rank = static_cast<uint16_t>(seeded.Range(10, 100));
        // Picks a block index per axis from 0 to 13. The point then lands at least 60 units inside
        // that block's edges, with no check against the river, the lake or the parks.
        int bi = seeded.Range(0, static_cast<int>(cuts.size()) - 2);
        int bj = seeded.Range(0, static_cast<int>(cuts.size()) - 2);
        p.x = kLeft + seeded.Range(cuts[bi] + 60, cuts[bi + 1] - 60);
        p.y = kBottom + seeded.Range(cuts[bj] + 60, cuts[bj + 1] - 60);
        auto gcj = ToGcj(p.x, p.y);
        p.lon = gcj.first;
        p.lat = gcj.second;
        pois_.push_back(p);
    }
}

Bytes SyntheticCity::BuildTile(int tier, int column, int row, int version) const {
    const int shift = kTiers[tier].shift;
    // A tier-0 tile is 1024 units wide, a tier-1 tile 8192 and a tier-2 tile 65536.
    const int32_t size = int32_t{1024} << shift;
    // The tile's left-bottom corner relative to the city.
    const int32_t tl = tier == 0 ? column * 1024 : tier == 1 ? 0 : -kSize;
    const int32_t tb = tier == 0 ? row * 1024 : tier == 1 ? 0 : -kSize;
    // City coordinates become tile units relative to the corner, divided by 2^shift. At tier 1,
    // 8192 map units become 1024 tile units.
    auto lx = [&](int32_t x) { return static_cast<int16_t>((x - tl) >> shift); };
    auto ly = [&](int32_t y) { return static_cast<int16_t>((y - tb) >> shift); };
    // One row of masks per tier. A zero leaves that kind out of the tier: buildings in tiers 1 and
    // 2, side streets and points of interest in tier 2.
    const uint8_t masks[3][6] = {
        // main, side, building, water and parks, district, point of interest
        {0xF8, 0x78, 0x38, 0xF8, 0xF8, 0x38},
        {0xE0, 0x20, 0x00, 0xE0, 0xE0, 0x20},
        {0x80, 0x00, 0x00, 0x80, 0x80, 0x00},
    };
    const uint8_t* mask = masks[tier];
    // Street lines get a point every 256 units in tier 0 and every 1024 units otherwise.
    const int32_t step = tier == 0 ? 256 : 1024;
    TileLayout t;

    // Clips a city rectangle to the tile; false when nothing is left.
    auto clip = [&](Rect r, Rect& out) {
        out = {std::max(r.l, tl), std::max(r.b, tb), std::min(r.r, tl + size), std::min(r.t, tb + size)};
        // The clipped rectangle must keep at least 4 tile units on each side: 4 map units at tier
        // 0, 32 at tier 1.
        return out.r - out.l >= (4 << shift) && out.t - out.b >= (4 << shift);
    };
    auto rectPoints = [&](const Rect& r) {
        return std::vector<md::Pt>{{lx(r.l), ly(r.b)}, {lx(r.r), ly(r.b)}, {lx(r.r), ly(r.t)}, {lx(r.l), ly(r.t)}};
    };

    // Water and parks.
    {
        int32_t from = std::max(tl, 0);
        int32_t to = std::min(tl + size, kSize);
        int32_t riverStep = tier == 0 ? 128 : 512;
        // The river is drawn only where the tile spans its whole band, 2170 to 2830. In tier 0
        // that is only row 2 (2048 to 3072).
        bool inRow = tb <= kRiverY - kRiverAmplitude - kRiverHalfWidth &&
                     tb + size >= kRiverY + kRiverAmplitude + kRiverHalfWidth;
        if (inRow && from < to) {
            std::vector<md::Pt> ring;
            // The ring runs along the north bank from west to east, then back along the south
            // bank.
            for (int32_t x = from; x <= to; x += riverStep)
                ring.push_back({lx(x), ly(RiverCentre(x) + kRiverHalfWidth)});
            for (int32_t x = to; x >= from; x -= riverStep)
                ring.push_back({lx(x), ly(RiverCentre(x) - kRiverHalfWidth)});
            t.Add(md::kArea, kStyleRiver, md::Area(mask[3], ring));
        }
        // The lake is drawn only when the whole circle (5352 to 5912 on each axis) lies in the
        // tile. In tier 0 that is column 5, row 5.
        bool lakeHere = kLakeX - kLakeRadius >= tl && kLakeX + kLakeRadius <= tl + size && kLakeY - kLakeRadius >= tb &&
                        kLakeY + kLakeRadius <= tb + size;
        if (lakeHere) {
            std::vector<md::Pt> ring;
            for (int k = 0; k < 24; ++k) {
                double a = 2.0 * M_PI * k / 24;
                ring.push_back({lx(kLakeX + static_cast<int32_t>(std::lround(kLakeRadius * std::cos(a)))),
                                ly(kLakeY + static_cast<int32_t>(std::lround(kLakeRadius * std::sin(a))))});
            }
            t.Add(md::kArea, kStyleLake, md::Area(mask[3], ring));
        }
        // Parks appear in tiers 0 and 1 only.
        if (tier < 2) {
            for (const Rect& p : parks_) {
                Rect c;
                if (clip(p, c)) t.Add(md::kArea, kStylePark, md::Area(mask[3], rectPoints(c)));
            }
        }
    }
    // Building blocks with their heights.
    if (mask[2] != 0) {
        for (const Building& b : buildings_) {
            Rect c;
            if (clip(b.rect, c)) t.Add(md::kArea3D, kStyleBuilding, md::Area3D(b.height, mask[2], rectPoints(c)));
        }
    }
    // Streets: one line piece per tile they cross, and a road-label head of
    // the street's name over it.
    std::vector<std::pair<md::ObjectRef, const StreetGeom*>> pieces;
    for (const StreetGeom& g : geoms_) {
        uint8_t m = g.roadClass == kMainStreet ? mask[0] : mask[1];
        int32_t across = g.northSouth ? tl : tb;
        // The span across the street is half-open, so a street lying exactly on a tile border goes
        // only to the tile above or to the right of it.
        if (m == 0 || g.at < across || g.at >= across + size) continue;
        // The street's run is clipped to the tile and to the city from 0 to kSize; a tile outside
        // the city gets no piece.
        int32_t from = std::max(g.northSouth ? tb : tl, 0);
        int32_t to = std::min((g.northSouth ? tb : tl) + size, kSize);
        if (from >= to) continue;
        std::vector<md::Pt> line;
        for (int32_t v = from; v <= to; v += step) {
            line.push_back(g.northSouth ? md::Pt{lx(g.at), ly(v)} : md::Pt{lx(v), ly(g.at)});
        }
        uint32_t style = g.roadClass == kMainStreet ? kStyleMain : kStyleSide;
        // Each line's reference is kept with its street, so that the labels added after all lines
        // can point at their piece.
        pieces.emplace_back(t.Add(md::kLine, style, md::Line(m, line)), &g);
    }
    for (auto& p : pieces) {
        md::RoadLabel label;
        label.mask = p.second->roadClass == kMainStreet ? mask[0] : mask[1];
        label.name = p.second->name;
        label.pieces = {p.first};
        t.AddLabel(md::kRoadLabel, p.second->roadClass == kMainStreet ? kStyleMain : kStyleSide, label);
    }
    // Ranked point labels: districts and points of interest.
    auto addLabel = [&](uint8_t m, uint32_t style, int32_t x, int32_t y, uint16_t rank, uint32_t uid,
                        const std::u16string& name) {
        // The x and y here are absolute, so kLeft and kBottom are taken off before comparing with
        // the city-relative tile span. The span is half-open, so a point on the tile's right or
        // top edge belongs to the next tile.
        if (x - kLeft < tl || x - kLeft >= tl + size || y - kBottom < tb || y - kBottom >= tb + size) return;
        uint8_t dir = static_cast<uint8_t>(uid % 8);
        if (version == 1000) {
            t.Add(md::kPointLabel, style,
                  md::PointLabel1000(m, x, y, uid, 0, rank, static_cast<uint8_t>((0x08 | dir) | ((0x08 | dir) << 4)),
                                     name));
        } else {
            // Version 2000 repeats dir in five 3-bit fields under the top bit: dir 1 gives 0x9249.
            uint16_t code = static_cast<uint16_t>(0x8000 | (dir << 12) | (dir << 9) | (dir << 6) | (dir << 3) | dir);
            t.Add(md::kPointLabel, style, md::PointLabel2000(m, x, y, uid, 0, rank, code, code, name));
        }
    };
    // District labels sit 200 units north-east of each quarter's centre, with uids 9000 to 9003
    // and rank 1000.
    const int32_t quarter[4][2] = {{2048, 2048}, {6144, 2048}, {2048, 6144}, {6144, 6144}};
    for (int i = 0; i < 4; ++i) {
        addLabel(mask[4], kStyleDistrict, kLeft + quarter[i][0] + 200, kBottom + quarter[i][1] + 200, 1000,
                 static_cast<uint32_t>(9000 + i), kDistricts[i]);
    }
    if (mask[5] != 0) {
        for (size_t i = 0; i < pois_.size(); ++i) {
            const CityPoi& p = pois_[i];
            // Tier 1 keeps only points ranked 80 or higher. Tier 2 skips them all, because its
            // mask[5] is zero.
            if (tier > 0 && p.rank < 80) continue;
            // In tier 0, points ranked 80 or higher take mask 0x78 instead of the tier's point
            // mask.
            addLabel(p.rank >= 80 && tier == 0 ? 0x78 : mask[5], kStylePoi, p.x, p.y, p.rank,
                     static_cast<uint32_t>(1000 + i), p.name);
        }
    }
    return t.Build();
}

bool SyntheticCity::TileRecord(const std::string& requestText, int version, Bytes& out) const {
    // Accepts only 13 characters beginning with '1', and only versions 1000 and 2000.
    if (requestText.size() != 13 || requestText[0] != '1' || (version != 1000 && version != 2000)) return false;
    for (char c : requestText) {
        if (c < '0' || c > '9') return false;
    }
    // Safe to convert, because the loop above allowed digits only. The level is digits 2 and 3.
    int level = std::stoi(requestText.substr(1, 2));
    int tier = TierOf(level);
    if (tier < 0) return false;
    int columns = tier == 0 ? 8 : 1;
    // Searches the tier's tiles, 64 in tier 0 and one otherwise, for the tile whose text matches.
    // A text that fits no tile returns false.
    for (int row = 0; row < columns; ++row) {
        for (int column = 0; column < columns; ++column) {
            int cells[4];
            int64_t x = kLeft + (tier == 0 ? column * 1024 : tier == 1 ? 0 : -kSize);
            int64_t y = kBottom + (tier == 0 ? row * 1024 : tier == 1 ? 0 : -kSize);
            Cells(tier, x, y, cells);
            if (FormatRequest(level, cells) == requestText) {
                out = BuildTile(tier, column, row, version);
                return true;
            }
        }
    }
    return false;
}

bool SyntheticCity::StoredTile(const std::string& requestText, int version, Bytes& out) const {
    Bytes tile;
    if (!TileRecord(requestText, version, tile)) return false;
    out = md::StoredRecord(version, 1, tile, true);
    return true;
}

bool SyntheticCity::IndoorTile(const std::string& requestText, Bytes& out) const {
    // Only the level-18 text of the indoor column and row has an indoor tile.
    if (requestText != RequestText(18, kIndoorColumn, kIndoorRow)) return false;
    std::vector<Bytes> plans;
    // Floors run from -below to above, skipping 0: -1, 1, 2 and 3, which gives four plans.
    for (int f = -indoor_.below; f <= indoor_.above; ++f) {
        if (f != 0) plans.push_back(FloorPlan(f));
    }
    // The map view reads a building's name as UTF-16 units (low byte first).
    Bytes name;
    for (char16_t c : indoor_.name) {
        name.push_back(static_cast<uint8_t>(c & 0xFF));
        name.push_back(static_cast<uint8_t>(c >> 8));
    }
    md::TileWriter w;
    const int buildings = w.AddLayer(md::kDescription);
    w.AddObject(buildings, w.AddSet(buildings, kStyleIndoor),
                md::BuildingObject(name, indoor_.keyX, indoor_.keyY, indoor_.left, indoor_.bottom, indoor_.right,
                                   indoor_.top, indoor_.below, indoor_.above, plans));
    const int labels = w.AddLayer(md::kPointLabel);
    w.AddObject(labels, w.AddSet(labels, kStyleIndoor),
                md::PointLabel1000(0xFF, indoor_.keyX, indoor_.keyY, 7000, 0, 900, 0x88, indoor_.name));
    out = w.Build();
    return true;
}

bool SyntheticCity::StoredIndoorTile(const std::string& requestText, int32_t dataVersion, Bytes& out) const {
    Bytes tile;
    if (!IndoorTile(requestText, tile)) return false;
    out = md::StoredRecord(1000, dataVersion, tile, true);
    return true;
}

Bytes SyntheticCity::FloorPlan(int floor) const {
    // Maps a floor to its shop slot with no gap for 0. With one floor below, floor -1 maps to 0
    // and floors 1 to 3 map to 1 to 3. Floor 0 and out-of-range floors get an empty plan.
    const int index = floor > 0 ? floor + indoor_.below - 1 : floor + indoor_.below;
    if (floor == 0 || index < 0 || index >= indoor_.below + indoor_.above) return Bytes();
    const int32_t l = indoor_.left, b = indoor_.bottom, r = indoor_.right, t = indoor_.top;
    // The map view places a floor plan at its building's left-bottom corner
    // and reads its areas in tenths of a unit of the tile's data level (a
    // map unit at level 18), so that a plan resolves finer than the map.
    auto pt = [&](int32_t x, int32_t y) {
        // The building's 400 by 300 units become 4000 by 3000 tenths, which fits in int16.
        return md::Pt{static_cast<int16_t>((x - l) * 10), static_cast<int16_t>((y - b) * 10)};
    };
    const int32_t midX = (l + r) / 2;
    md::TileWriter w;
    const int areas = w.AddLayer(md::kArea);
    const int outline = w.AddSet(areas, kStyleIndoorFloor);
    w.AddObject(areas, outline, md::Area(0xFF, {pt(l, b), pt(r, b), pt(r, t), pt(l, t)}));
    // Rooms: above ground the two halves of the floor, split by a corridor;
    // below ground one hall (the car park).
    const int rooms = w.AddSet(areas, kStyleIndoorRoom);
    // Below ground there is one room inset 4 units. Above ground there are two rooms, either side
    // of a 16-unit corridor at midX.
    if (floor < 0) {
        w.AddObject(areas, rooms,
                    md::Area(0xFF, {pt(l + 4, b + 4), pt(r - 4, b + 4), pt(r - 4, t - 4), pt(l + 4, t - 4)}));
    } else {
        w.AddObject(areas, rooms,
                    md::Area(0xFF, {pt(l + 4, b + 4), pt(midX - 8, b + 4), pt(midX - 8, t - 4), pt(l + 4, t - 4)}));
        w.AddObject(areas, rooms,
                    md::Area(0xFF, {pt(midX + 8, b + 4), pt(r - 4, b + 4), pt(r - 4, t - 4), pt(midX + 8, t - 4)}));
    }
    const std::vector<std::u16string>& shops = indoor_.shops[static_cast<size_t>(index)];
    if (!shops.empty()) {
        const int labels = w.AddLayer(md::kPointLabel);
        const int set = w.AddSet(labels, kStyleIndoorShop);
        for (size_t i = 0; i < shops.size(); ++i) {
            // Shops alternate between the left and right half, and the row rises every two shops.
            // With four shops the divisor is 4, so shops 0 and 1 sit at b + 75 and shops 2 and 3
            // at b + 150.
            const int32_t x = i % 2 == 0 ? (l + midX) / 2 : (midX + r) / 2;
            const int32_t y = b + static_cast<int32_t>((t - b) * (i / 2 + 1) / (shops.size() / 2 + 2));
            w.AddObject(labels, set,
                        md::PointLabel1000(0xFF, x, y, static_cast<uint32_t>(7100 + 10 * index + i), 0,
                                           static_cast<uint16_t>(500 - i), 0x88, shops[i]));
        }
    }
    return w.Build();
}

std::string SyntheticCity::RequestText(int level, int column, int row) {
    int tier = TierOf(level);
    // Levels outside 12 to 20 give an empty text. Column and row only matter at tier 0.
    if (tier < 0) return std::string();
    int cells[4];
    int64_t x = kLeft + (tier == 0 ? column * 1024 : tier == 1 ? 0 : -kSize);
    int64_t y = kBottom + (tier == 0 ? row * 1024 : tier == 1 ? 0 : -kSize);
    Cells(tier, x, y, cells);
    return FormatRequest(level, cells);
}

// The output order is left, top, right, bottom. For tier 0, column 2, row 1, that is kLeft + 2048,
// kBottom + 2048, kLeft + 3072, kBottom + 1024.
void SyntheticCity::TileBound(int level, int column, int row, int32_t out[4]) {
    int tier = TierOf(level);
    int32_t size = int32_t{1024} << kTiers[tier < 0 ? 0 : tier].shift;
    int32_t left = kLeft + (tier == 0 ? column * 1024 : tier == 1 ? 0 : -kSize);
    int32_t bottom = kBottom + (tier == 0 ? row * 1024 : tier == 1 ? 0 : -kSize);
    out[0] = left;
    out[1] = bottom + size;
    out[2] = left + size;
    out[3] = bottom;
}

std::vector<std::string> SyntheticCity::RequestTexts() const {
    std::vector<std::string> texts;
    // Gives 64 texts for each of levels 16 to 20 and one for each of levels 12 to 15, 324 in all.
    // Levels 13 to 15 name the same tier-1 tile under different level digits.
    for (int level = 12; level <= 20; ++level) {
        int n = level >= 16 ? 8 : 1;
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) texts.push_back(RequestText(level, column, row));
        }
    }
    return texts;
}

std::string SyntheticCity::StreetListText() const {
    std::string out;
    char number[64];
    for (const CityStreet& s : streets_) {
        // One line per street: the UTF-8 name, a tab, the road class, a tab, then lon,lat pairs
        // with seven decimals, separated by ';'.
        out += Utf8(s.name) + "\t" + std::to_string(s.roadClass) + "\t";
        for (size_t i = 0; i < s.gcjLine.size(); ++i) {
            std::snprintf(number, sizeof number, "%s%.7f,%.7f", i == 0 ? "" : ";", s.gcjLine[i].first,
                          s.gcjLine[i].second);
            out += number;
        }
        out += "\n";
    }
    return out;
}

std::string SyntheticCity::PoiListText() const {
    std::string out;
    char fields[128];
    for (const CityPoi& p : pois_) {
        // Each line holds, tab-separated: name, kind, rank, lon, lat, and the map x and y.
        std::snprintf(fields, sizeof fields, "\t%u\t%.7f\t%.7f\t%d\t%d\n", static_cast<unsigned>(p.rank), p.lon, p.lat,
                      static_cast<int>(p.x), static_cast<int>(p.y));
        out += Utf8(p.name) + "\t" + Utf8(p.kind) + fields;
    }
    return out;
}

namespace {

md::CityRecord CityConfigRecord() {
    md::CityRecord city;
    city.id = SyntheticCity::kCityId;
    city.name = "Synthetic";
    city.file = SyntheticCity::FileName();
    city.search = "synth";
    city.kind = 1;
    city.x = SyntheticCity::kLeft + SyntheticCity::kSize / 2;
    city.y = SyntheticCity::kBottom + SyntheticCity::kSize / 2;
    city.version = 1;
    city.size = 1 << 20;
    city.left = SyntheticCity::kLeft;
    city.top = SyntheticCity::kBottom + SyntheticCity::kSize;
    city.right = SyntheticCity::kLeft + SyntheticCity::kSize;
    city.bottom = SyntheticCity::kBottom;
    // Traffic (bit 0) and traffic events (bit 1).
    city.its = 3;
    city.dom = 1;
    city.treeLevel = 2;
    return city;
}

}  // namespace

std::string SyntheticCity::DirectoryFile(int32_t dver) {
    // Builds a three-level tree: the country holds the province, which holds the city. The
    // province widens the city's bounds by 4·kSize on every side. The country widens them by a
    // further 64·kSize, so 68·kSize in all.
    md::CityRecord province = CityConfigRecord();
    province.id = 2;
    province.name = "Province";
    province.file = "province";
    province.treeLevel = 1;
    province.left -= kSize * 4;
    province.top += kSize * 4;
    province.right += kSize * 4;
    province.bottom -= kSize * 4;
    province.children = {CityConfigRecord()};
    // The copy takes the province's fields, children included; the fields and children are then
    // overwritten below.
    md::CityRecord country = province;
    country.id = 1;
    country.name = "Country";
    country.file = SyntheticCity::CountryFileName();
    country.treeLevel = 0;
    country.left -= kSize * 64;
    country.top += kSize * 64;
    country.right += kSize * 64;
    country.bottom -= kSize * 64;
    country.children = {province};
    return md::CityFileJson(1, dver, {country});
}

std::string SyntheticCity::HotcityFile(int32_t dver) { return md::CityFileJson(1, dver, {CityConfigRecord()}); }

Bytes SyntheticCity::OfflinePackage(int version) const {
    const int32_t grid[4] = {kLeft, kBottom, kLeft + kSize, kBottom + kSize};
    // The grid and city bound are the city's own square.
    md::OfflineCityWriter w(version, kCityId, 1, grid, 11, 20);
    std::memcpy(w.cityBound, grid, sizeof grid);
    md::OfflineLayer detail;
    detail.dataLevel = 18;
    detail.levelCount = 5;
    const uint8_t detailDims[8] = {2, 2, 2, 2, 2, 2, 1, 1};
    std::memcpy(detail.dims, detailDims, 8);
    md::OfflineLayer overview;
    overview.dataLevel = 15;
    overview.levelCount = 5;
    w.AddLayer(detail);
    w.AddLayer(overview);
    // Layer 0 holds the 64 level-18 tiles, each placed at a point one unit inside its left-bottom
    // corner. Layer 1 holds the single tier-1 tile. Any tile that fails empties the whole package,
    // and CityGenMain reports an empty package as a failure.
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            Bytes rec;
            if (!StoredTile(RequestText(18, column, row), version, rec)) return Bytes();
            w.PutTile(0, kLeft + column * 1024 + 1, kBottom + row * 1024 + 1, rec);
        }
    }
    Bytes rec;
    if (!StoredTile(RequestText(15, 0, 0), version, rec)) return Bytes();
    w.PutTile(1, kLeft + 1, kBottom + 1, rec);
    return w.Build();
}

Bytes SyntheticCity::CountryPackage() const {
    // The grid spans from -kSize to +kSize around the city's corner, covering the tier-2 tile that
    // starts at -kSize.
    const int32_t grid[4] = {kLeft - kSize, kBottom - kSize, kLeft + kSize, kBottom + kSize};
    md::OfflineCityWriter w(1000, 1, 1, grid, 3, 10);
    std::memcpy(w.cityBound, grid, sizeof grid);
    md::OfflineLayer layer;
    layer.dataLevel = 12;
    layer.levelCount = 8;
    w.AddLayer(layer);
    Bytes rec;
    if (!StoredTile(RequestText(12, 0, 0), 1000, rec)) return Bytes();
    w.PutTile(0, grid[0] + 1, grid[1] + 1, rec);
    return w.Build();
}

}  // namespace mapdata
