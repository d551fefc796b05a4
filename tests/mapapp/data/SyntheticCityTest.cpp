// The synthetic city: every tile unpacks and reads whole at both record
// versions, road names join across tile edges, the streets are where the
// navigation tests expect them, and the generator writes the same files on
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "DataTestSupport.h"
#include "SyntheticCity.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCPhone.h"
#include "data/BVDTLableMerger.h"
#include "data/BVMDBinaryPackage.h"
#include "data/BVMDFrame.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;

// A function-local static, so the city is built once on the first call and every test in this file
// reads the same instance.
const mapdata::SyntheticCity& City() {
    static const mapdata::SyntheticCity city;
    return city;
}

// Builds the tile id the label merger is given. Levels 16 and up map to tier 0 with data level 18,
// levels 13 to 15 to tier 1 with data level 15, and lower levels to tier 2 with data level 12. For
// example, level 18 gives tier 0, min level 16, data level 18 and request level 18, with the bound
// taken from TileBound.
CBVDBID IdOf(int level, int column, int row) {
    CBVDBID id;
    int tier = level >= 16 ? 0 : level >= 13 ? 1 : 2;
    id.m_tierDepth = 4;
    id.m_describe = 1;
    id.m_tier = static_cast<uint8_t>(tier);
    id.m_tierMinLevel = static_cast<uint8_t>(level >= 16 ? 16 : level >= 13 ? 13 : 12);
    id.m_dataLevel = static_cast<uint8_t>(level >= 16 ? 18 : level >= 13 ? 15 : 12);
    id.m_reqLevel = static_cast<uint8_t>(level);
    int32_t b[4];
    mapdata::SyntheticCity::TileBound(level, column, row, b);
    id.m_bound = _tamsu_vi::CVRect(b[0], b[1], b[2], b[3]);
    return id;
}

// Every request text is unique, and each stored tile unpacks at both versions 1000 and 2000 into
// an entity of at least three layers.
TEST(SyntheticCity, EveryTileUnpacksAndReadsWholeAtBothVersions) {
    // Every reading test sets screen type 1 before it reads a tile.
    CBVDCPhone::SetScreenType(1);
    CBVDBBuffer buffer;
    std::vector<std::string> texts = City().RequestTexts();
    // The count of request texts must match exactly; the next check uses a set to prove there are
    // no duplicates among them.
    ASSERT_EQ(64u * 5 + 3 + 1, texts.size());
    EXPECT_EQ(texts.size(), std::set<std::string>(texts.begin(), texts.end()).size());
    for (int version : {1000, 2000}) {
        for (const std::string& text : texts) {
            mapdata::Bytes rec;
            ASSERT_TRUE(City().StoredTile(text, version, rec)) << text;
            // The unpacked entity is allocated by the call, so each one is freed with VDelete
            // before the next record.
            CBVDBEntiy* e = UnpackStoredEntity(reinterpret_cast<const char*>(rec.data()), rec.size(), nullptr, &buffer);
            ASSERT_NE(nullptr, e) << text << " " << version;
            EXPECT_GE(e->GetSize(), 3) << text;
            _tamsu_vi::VDelete(e);
        }
    }
    // Both an unknown request text and an unknown version (1500) make TileRecord return false.
    mapdata::Bytes none;
    EXPECT_FALSE(City().TileRecord("1180000000000", 1000, none));
    EXPECT_FALSE(City().TileRecord(texts[0], 1500, none));
}

TEST(SyntheticCity, RequestTextsFollowTheTierCells) {
    // The 8 x 8 tiles share their first three cells; the last numbers
    // columns and rows from the left-bottom.
    std::string a = mapdata::SyntheticCity::RequestText(18, 0, 0);
    // Column 3, row 2 at level 18: the same first eleven characters as column 0, row 0, with only
    // the trailing number differing.
    std::string b = mapdata::SyntheticCity::RequestText(18, 3, 2);
    ASSERT_EQ(13u, a.size());
    EXPECT_EQ("118", a.substr(0, 3));
    EXPECT_EQ(a.substr(0, 11), b.substr(0, 11));
    // The trailing number counts row * 8 + column, so (3, 2) is 2 * 8 + 3 = 19 above (0, 0).
    EXPECT_EQ(std::stoi(a.substr(11)) + 2 * 8 + 3, std::stoi(b.substr(11)));
    // The three-character prefix changes with the level: "118" at level 18 and "115" at level 15.
    EXPECT_EQ("115", mapdata::SyntheticCity::RequestText(15, 0, 0).substr(0, 3));
}

// All 64 level-18 tiles are read at version 1000 and their road-label layers are fed to one
// merger. The merged output must hold one label per street, and the longest label must be the full
// run across the eight tiles.
TEST(SyntheticCity, RoadNamesMergeAcrossTileEdges) {
    CBVDCPhone::SetScreenType(1);
    CBVDBBuffer buffer;
    std::vector<CBVDBEntiy*> tiles;
    std::vector<CBVDBID> ids;
    // The merger is handed &ids.back() on each pass. Reserving 64 up front stops any reallocation,
    // which would leave the earlier pointers dangling.
    ids.reserve(64);
    CBVDTLableMerger merger;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            ids.push_back(IdOf(18, column, row));
            mapdata::Bytes tile;
            ASSERT_TRUE(City().TileRecord(mapdata::SyntheticCity::RequestText(18, column, row), 1000, tile));
            // The entities stay alive in tiles until the end of the test and are freed only after
            // merger.Release().
            CBVDBEntiy* e = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
            e->SetID(ids.back());
            // Read returns the number of bytes it consumed, so matching tile.size() means the
            // record was read whole.
            ASSERT_EQ(tile.size(), e->Read(reinterpret_cast<const char*>(tile.data()), tile.size(), 1000));
            tiles.push_back(e);
            CBVDBGeoLayer* roads = nullptr;
            // GetLabel returns 1 and sets roads when the tile has a road-label layer.
            ASSERT_EQ(1, e->GetLabel(BVDB_GEOOBJ_BARCLABLE, roads));
            merger.AddBArcLable(&ids.back(), roads, buffer);
        }
    }
    CBVDBEntiy out;
    out.SetID(ids[0]);
    ASSERT_EQ(1, merger.GetMArcLable(&out, buffer));
    int labels = 0;
    int longest = 0;
    // Walks every set of the output's first layer and counts each merged label, keeping the
    // largest point count.
    for (int s = 0; s < out.GetData()[0]->GetSize(); ++s) {
        auto& objs = out.GetData()[0]->GetData()[s]->GetData();
        for (int k = 0; k < objs.GetSize(); ++k, ++labels) {
            auto* l = static_cast<CBVDBGeoMArcLable*>(objs[k]);
            longest = std::max(longest, static_cast<int>(l->GetCount()));
        }
    }
    EXPECT_EQ(static_cast<int>(City().Streets().size()), labels) << "one label per street";
    // Eight pieces of five points give 40 points; the seven shared joints are counted once, so 40
    // - 7 = 33 = 8 * 4 + 1.
    EXPECT_EQ(8 * 4 + 1, longest) << "8 pieces of 5 points, joints once";
    merger.Release();
    for (CBVDBEntiy* e : tiles) _tamsu_vi::VDelete(e);
}

// Haversine distance in metres on a sphere of radius 6371000 m. Each pair is (longitude, latitude)
// in degrees; for example, a latitude step of 0.0081 degrees is about 900 m.
double GroundMetres(std::pair<double, double> a, std::pair<double, double> b) {
    const double r = 6371000.0;
    double la1 = a.second * M_PI / 180, la2 = b.second * M_PI / 180;
    double dla = la2 - la1, dlo = (b.first - a.first) * M_PI / 180;
    double h =
        std::sin(dla / 2) * std::sin(dla / 2) + std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
    return 2 * r * std::asin(std::sqrt(h));
}

// Checks the street names and the spacing of the east-west main streets. It also checks where the
// city centre lies and that every POI name is unique.
TEST(SyntheticCity, StreetsForTheNavigationTests) {
    const auto& streets = City().Streets();
    std::vector<const mapdata::CityStreet*> mains;
    for (const auto& s : streets) {
        ASSERT_FALSE(s.name.empty());
        // Every character of a name must be at or above U+4E00.
        for (char16_t c : s.name) EXPECT_GE(c, 0x4E00) << "Chinese characters only";
        ASSERT_GE(s.gcjLine.size(), 2u);
        // A main street whose first two map points share the same y runs east-west.
        if (s.roadClass == mapdata::SyntheticCity::kMainStreet && s.mapLine[0].second == s.mapLine[1].second) {
            mains.push_back(&s);  // east-west main streets
        }
    }
    ASSERT_EQ(7u, mains.size());
    for (size_t i = 0; i + 1 < mains.size(); ++i) {
        // Compares the fifth GCJ point of each neighbouring pair of east-west main streets;
        // consecutive streets must lie between 880 m and 940 m apart.
        double d = GroundMetres(mains[i]->gcjLine[4], mains[i + 1]->gcjLine[4]);
        EXPECT_GT(d, 880) << i;
        EXPECT_LT(d, 940) << i;
    }
    // The fifth point of the fourth street must lie within 0.05 degrees of (116.40, 39.91).
    const auto& centre = streets[3].gcjLine[4];
    EXPECT_NEAR(116.40, centre.first, 0.05);
    EXPECT_NEAR(39.91, centre.second, 0.05);
    std::set<std::u16string> names;
    // Collecting the names into a set and comparing sizes proves that no two POIs share a name.
    for (const auto& p : City().Pois()) names.insert(p.name);
    EXPECT_EQ(City().Pois().size(), names.size());
}

// Reads the whole file in binary mode. A missing file yields an empty string, which the callers
// reject.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The generator's command line; a cross build runs it through its emulator.
std::string CitygenCommand(const std::string& dir) {
    // When VI_TEST_EMULATOR is set and non-empty, it is put in front of the generator path,
    // separated by a space. For example, an emulator value E gives "E <generator> <dir>".
    const char* emulator = std::getenv("VI_TEST_EMULATOR");
    std::string command = emulator != nullptr && emulator[0] != 0 ? std::string(emulator) + " " : std::string();
    return command + MAPDATA_CITYGEN + " " + dir;
}

// Runs the generator twice into fresh directories and compares every tile file, streets.txt and
// pois.txt byte for byte. It then checks the first tile file against StoredTile at version 1000.
TEST(SyntheticCity, GeneratorWritesTheSameFilesEveryRun) {
    std::string first = datatest::FreshDir("citygen_a");
    std::string second = datatest::FreshDir("citygen_b");
    ASSERT_EQ(0, std::system(CitygenCommand(first).c_str()));
    ASSERT_EQ(0, std::system(CitygenCommand(second).c_str()));
    std::vector<std::string> names = City().RequestTexts();
    names.push_back("streets.txt");
    names.push_back("pois.txt");
    for (const std::string& n : names) {
        // The file path is built by plain concatenation, so FreshDir's result has to end in a path
        // separator.
        std::string a = Slurp(first + n);
        ASSERT_FALSE(a.empty()) << n;
        EXPECT_EQ(a, Slurp(second + n)) << n;
    }
    mapdata::Bytes rec;
    ASSERT_TRUE(City().StoredTile(names[0], 1000, rec));
    EXPECT_EQ(std::string(rec.begin(), rec.end()), Slurp(first + names[0]));
}

TEST(SyntheticCity, GeneratorWritesOfflinePackagesOfTheOnlineTiles) {
    // The city's packages answer each level-18 tile with the online tile's
    // contents, level 11 with the 13-15 tile; the country package answers
    // level 10 with the level 12 tile.
    std::string dir = datatest::FreshDir("citygen_offline");
    ASSERT_EQ(0, std::system(CitygenCommand(dir).c_str()));
    CBVDBBuffer buffer;
    struct {
        int32_t kind;
        int version;
    } const kinds[] = {{1, 1000}, {16, 2000}, {256, 2000}};
    for (const auto& k : kinds) {
        CBVMDFrame frame;
        frame.SetKind(k.kind);
        ASSERT_EQ(1, frame.Init(datatest::S(dir.c_str()), 16, &buffer, nullptr));
        // Steps of 3 sample columns and rows 0, 3 and 6, so nine of the 64 tiles are checked per
        // kind.
        for (int row = 0; row < 8; row += 3) {
            for (int column = 0; column < 8; column += 3) {
                int32_t b[4];
                mapdata::SyntheticCity::TileBound(18, column, row, b);
                CVRect r(b[0], b[1], b[2], b[3]);
                // Query returns an entity that the caller owns; it is freed with VDelete after the
                // layer counts are compared.
                CBVDBEntiy* e = frame.Query(datatest::S(mapdata::SyntheticCity::FileName()), 0, 18, &r);
                ASSERT_NE(nullptr, e) << k.kind << " " << column << "," << row;
                mapdata::Bytes tile;
                ASSERT_TRUE(City().TileRecord(mapdata::SyntheticCity::RequestText(18, column, row), k.version, tile));
                CBVDBEntiy online;
                ASSERT_EQ(tile.size(), online.Read(reinterpret_cast<const char*>(tile.data()), tile.size(),
                                                   static_cast<unsigned long>(k.version)));
                // The offline answer must have as many layers as the online tile read at the
                // paired version.
                EXPECT_EQ(online.GetSize(), e->GetSize());
                _tamsu_vi::VDelete(e);
            }
        }
        int32_t b[4];
        mapdata::SyntheticCity::TileBound(15, 0, 0, b);
        CVRect r(b[0], b[1], b[2], b[3]);
        // A level-11 query over the bound of level-15 tile (0, 0) must answer.
        CBVDBEntiy* e = frame.Query(datatest::S(mapdata::SyntheticCity::FileName()), 0, 11, &r);
        ASSERT_NE(nullptr, e) << k.kind;
        _tamsu_vi::VDelete(e);
    }
    // The country package is opened as kind 1 and queried at level 10 over the bound of level-12
    // tile (0, 0). The answer must hold at least one layer.
    CBVMDFrame country;
    country.SetKind(1);
    ASSERT_EQ(1, country.Init(datatest::S(dir.c_str()), 16, &buffer, nullptr));
    int32_t b[4];
    mapdata::SyntheticCity::TileBound(12, 0, 0, b);
    CVRect r(b[0], b[1], b[2], b[3]);
    CBVDBEntiy* e = country.Query(datatest::S(mapdata::SyntheticCity::CountryFileName()), 1, 10, &r);
    ASSERT_NE(nullptr, e);
    EXPECT_GT(e->GetSize(), 0);
    _tamsu_vi::VDelete(e);
}

}  // namespace
