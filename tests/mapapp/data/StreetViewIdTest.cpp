// Street-view panorama ids in angle space, descriptions read from the
// description answer, the key texts, the link arrows, the street-grid tile
// enumeration and the street-in-area answer: pure functions, no server.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DataTestSupport.h"
#include "StreetViewWriter.h"
#include "com/util/VBundle.h"
#include "data/BVDEDataSSG.h"
#include "data/BVSDDescription.h"
#include "data/BVSGDataTMP.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using datatest::Narrow;
namespace md = vitest::mapdata;

// Collects each id's (m_col, m_row) pair into a set, so order stops mattering and a tile listed
// twice collapses to one entry; comparing the set's size with the array's size therefore detects
// duplicates.
std::set<std::pair<int, int>> Cells(const CVArray<CBVDBID>& ids) {
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < ids.GetSize(); ++i) out.insert({ids.GetData()[i].m_col, ids.GetData()[i].m_row});
    return out;
}

// InitWithString must return 1 for the text to count as parsed; a failure is only a non-fatal
// expectation tagged with the text, and the bundle is still returned to the caller.
CVBundle Bundle(const std::string& json) {
    CVBundle b;
    EXPECT_EQ(1, b.InitWithString(CVString(json.c_str()))) << json;
    return b;
}

TEST(StreetViewIds, GridRowOfEachLevel) {
    // Rects here read (left, top, right, bottom) in degrees: one full turn across, 180 degrees
    // from bottom to top.
    const CVRect sphere(0, 180, 360, 0);
    struct Case {
        uint16_t level;
        int count;
        int dataLevel;
        int cellWidth;
    } cases[] = {{3, 8, 3, 90}, {7, 8, 3, 90}, {2, 2, 2, 180}, {1, 1, 1, 360}, {0, 1, 0, 360}};
    for (const Case& c : cases) {
        CVArray<CBVDBID> ids;
        // The fifth argument counts rows coarser than the asked level; the sixth is the north
        // heading in hundredths of a degree, as the 3000 for 30 degrees below shows.
        ASSERT_EQ(1, CBVSDID_Query("pano", c.level, &sphere, ids, 0, 0)) << c.level;
        ASSERT_EQ(c.count, ids.GetSize()) << c.level;
        EXPECT_EQ(c.dataLevel, ids[0].m_dataLevel);
        EXPECT_EQ(c.cellWidth, ids[0].m_bound.right - ids[0].m_bound.left);
        EXPECT_EQ(kBVSDDescribe, ids[0].m_describe);
        EXPECT_EQ(c.count, static_cast<int>(Cells(ids).size())) << "no tile twice";
    }
    // Two rows coarser than level 3 is the one-tile level-1 image.
    CVArray<CBVDBID> coarse;
    // A single 90-degree cell: columns 90 to 180 and rows 0 to 90 of the level-3 grid.
    CVRect cell(90, 90, 180, 0);
    ASSERT_EQ(1, CBVSDID_Query("pano", 3, &cell, coarse, 2, 0));
    ASSERT_EQ(1, coarse.GetSize());
    EXPECT_EQ(1, coarse[0].m_dataLevel);
    // Level 1 minus two rows would be below level 0, so the query refuses.
    EXPECT_EQ(0, CBVSDID_Query("pano", 1, &cell, coarse, 2, 0)) << "no row below level 0";
    CVString key;
    coarse.RemoveAll();
    ASSERT_EQ(1, CBVSDID_Query("pano", 3, &cell, coarse, 0, 0));
    // The content key carries the id and the level before the two grid numbers; the row key below
    // carries only the grid numbers.
    coarse[0].GetSSDCID(key);
    EXPECT_EQ("pano_3_0_1", Narrow(key));
    coarse[0].GetSSDRID(key);
    EXPECT_EQ("0_1", Narrow(key));
}

TEST(StreetViewIds, ViewsAcrossNorthBeyondTheSphereAndRefusals) {
    CVArray<CBVDBID> ids;
    // 350 to 370 degrees: cells on both sides of north.
    CVRect north(350, 100, 370, 80);
    // 350 to 370 wraps past 360, so it touches column 3 (270 to 360) and column 0 (0 to 90 after
    // the wrap); 80 to 100 straddles 90, so both rows appear.
    ASSERT_EQ(1, CBVSDID_Query("pano", 3, &north, ids, 0, 0));
    EXPECT_EQ((std::set<std::pair<int, int>>{{3, 0}, {3, 1}, {0, 0}, {0, 1}}), Cells(ids));
    // The north heading shifts the view: 300 to 340 with a heading of 30
    // degrees is 330 to 370.
    CVRect shifted(300, 100, 340, 80);
    ASSERT_EQ(1, CBVSDID_Query("pano", 3, &shifted, ids, 0, 3000));
    EXPECT_EQ((std::set<std::pair<int, int>>{{3, 0}, {3, 1}, {0, 0}, {0, 1}}), Cells(ids));
    // The heading is stored on each id in m_cell[0].
    EXPECT_EQ(3000, ids[0].m_cell[0]);
    // A view wider than a turn lists every cell once.
    CVRect wide(-400, 500, 800, -400);
    ASSERT_EQ(1, CBVSDID_Query("pano", 3, &wide, ids, 0, 0));
    EXPECT_EQ(8, ids.GetSize());

    CVRect far(0, 180, 360001, 0);
    // Refusal also leaves the output empty, even though it still held tiles from the previous
    // query.
    EXPECT_EQ(0, CBVSDID_Query("pano", 3, &far, ids, 0, 0));
    EXPECT_EQ(0, ids.GetSize());
    // A rect with zero width is refused.
    CVRect empty(10, 10, 10, 0);
    EXPECT_EQ(0, CBVSDID_Query("pano", 3, &empty, ids, 0, 0));
    CVRect sphere(0, 180, 360, 0);
    EXPECT_EQ(0, CBVSDID_Query(nullptr, 3, &sphere, ids, 0, 0));
    EXPECT_EQ(0, CBVSDID_Query("pano", 3, nullptr, ids, 0, 0));
    // A 64-byte id does not fit the tile id's name field.
    EXPECT_EQ(0, CBVSDID_Query(std::string(64, 'p').c_str(), 3, &sphere, ids, 0, 0));
    // 63 bytes is the longest id accepted.
    EXPECT_EQ(1, CBVSDID_Query(std::string(63, 'p').c_str(), 3, &sphere, ids, 0, 0));
}

TEST(StreetViewDescriptions, ParseBundleKeysThumbAndWholeIds) {
    md::Panorama p;
    p.id = "pano_a";
    // Coordinates arrive in units 100 times finer than the description keeps: 1234567 becomes
    // 12345, -765432 becomes -7654 and 899 becomes 8, so division truncates toward zero rather
    // than rounding.
    p.x = 1234567;
    p.y = -765432;
    p.z = 899;
    p.north = 12.5;
    p.rname = "Main";
    // The link's x, 1235067, becomes 12350 by the same division; a negative direction such as
    // -2000 is stored as -1.
    md::StreetLink withDir{"pano_b", "1", "Side", 1234567 + 500, -765432, 0, 45.0};
    md::StreetLink noDir{"pano_c", "2", "", 0, 0, 0, -2000.0};
    p.links = {withDir, noDir};
    CBVSDescription d;
    ASSERT_EQ(1, d.ParseBundle(Bundle(md::DescriptionJson(p))));
    EXPECT_EQ("pano_a", Narrow(d.m_strID));
    EXPECT_EQ(12345, d.m_nX);
    EXPECT_EQ(-7654, d.m_nY);
    EXPECT_EQ(8, d.m_nZ);
    EXPECT_FLOAT_EQ(12.5f, d.m_fNorthDir);
    ASSERT_EQ(2, d.m_arrTopo.GetSize());
    EXPECT_FLOAT_EQ(45.0f, d.m_arrTopo[0].TopoDir);
    EXPECT_EQ(12350, d.m_arrTopo[0].X);
    EXPECT_FLOAT_EQ(-1.0f, d.m_arrTopo[1].TopoDir);

    CBVSDescription missing;
    // An error answer returns 0 and keeps the server's code in m_nError.
    EXPECT_EQ(0, missing.ParseBundle(Bundle("{\"error\":404}")));
    EXPECT_EQ(404, missing.m_nError);

    CBVDBID thumb;
    // The thumbnail is the one-tile level-1 image spanning 0 to 360, and it carries the
    // 12.5-degree north heading as 1250.
    ASSERT_EQ(1, CBVSDID_GetThumbID(d, thumb));
    EXPECT_EQ(1, thumb.m_dataLevel);
    EXPECT_EQ(0, thumb.m_col);
    EXPECT_EQ(0, thumb.m_row);
    EXPECT_EQ(1250, thumb.m_cell[0]);
    EXPECT_EQ(360, thumb.m_bound.right);
    CBVDBID whole;
    ASSERT_EQ(1, CBVSDID_GetWholeID(d.m_strID, 3, 1250, whole));
    // Column and row -1 mark the whole-panorama id rather than a grid cell.
    EXPECT_EQ(-1, whole.m_col);
    EXPECT_EQ(-1, whole.m_row);
    // Ids from the server longer than 63 bytes make no tile id.
    d.m_strID = CVString(std::string(64, 'x').c_str());
    EXPECT_EQ(0, CBVSDID_GetThumbID(d, thumb));
    EXPECT_EQ(0, CBVSDID_GetWholeID(d.m_strID, 3, 0, whole));
    d.m_strID.Empty();
    EXPECT_EQ(0, CBVSDID_GetThumbID(d, thumb));

    // Position keys drop z; the three street-id numbers are divided by 100.
    CVString key;
    // The key takes x and y and writes 0 in place of z, yet a bundle without z is refused and
    // leaves the key empty.
    EXPECT_EQ(1, GetDesKey(Bundle("{\"x\":5,\"y\":-6,\"z\":7}"), key));
    EXPECT_EQ("5_-6_0", Narrow(key));
    EXPECT_EQ(0, GetDesKey(Bundle("{\"x\":5,\"y\":6}"), key));
    EXPECT_TRUE(key.IsEmpty());
    // Valid ids carry three underscore-separated numbers, each divided by 100 with truncation (99
    // gives 0, -1200 gives -12); an empty text, a missing or empty third number, or letters are
    // refused.
    struct StreetId {
        const char* text;
        int ok;
        int32_t x, y, z;
    } ids[] = {
        {"street_1200_3400_500", 1, 12, 34, 5}, {"street_-1200_3400_99", 1, -12, 34, 0}, {"", 0, 0, 0, 0},
        {"street_1200_3400", 0, 0, 0, 0},       {"street_1200_3400_", 0, 0, 0, 0},       {"street_a_b_c", 0, 0, 0, 0}};
    for (const StreetId& c : ids) {
        int32_t x = 0, y = 0, z = 0;
        EXPECT_EQ(c.ok, ParseStreetId(CVString(c.text), x, y, z)) << c.text;
        if (c.ok) {
            EXPECT_EQ((std::vector<int32_t>{c.x, c.y, c.z}), (std::vector<int32_t>{x, y, z})) << c.text;
        }
    }
}

TEST(StreetViewDescriptions, ArrowsForTheFirst32Links) {
    md::Panorama p;
    p.id = "centre";
    p.x = 100000;
    p.y = 200000;
    // Forty links, each offset by 100*(i+1) east and 100*i south of the centre, with direction i
    // and a name long enough to need truncation.
    for (int i = 0; i < 40; ++i) {
        p.links.push_back({"link" + std::to_string(i), "1", "A very long road name indeed here", p.x + 100 * (i + 1),
                           p.y - 100 * i, 0, static_cast<double>(i)});
    }
    CBVSDescription d;
    ASSERT_EQ(1, d.ParseBundle(Bundle(md::DescriptionJson(p))));
    CBVSDDataVectorEntity entity;
    int error = 0;
    // Read returns 0 on success and -1 when the description has no links, leaving no element.
    ASSERT_EQ(0, entity.Read(d, error));
    ASSERT_NE(nullptr, entity.GetElement());
    CVArray<CBVDBStreetVector*>& arrows = entity.GetElement()->GetData();
    // Only the first 32 of the 40 links become arrows.
    ASSERT_EQ(32, arrows.GetSize());
    for (int i = 0; i < 32; ++i) {
        const CBVDBStreetVector& v = *arrows[i];
        EXPECT_EQ(10604, v.m_nValue);
        EXPECT_EQ((std::vector<int32_t>{10602, 10605, 10606}),
                  (std::vector<int32_t>{v.m_nValues[0], v.m_nValues[1], v.m_nValues[2]}));
        EXPECT_EQ(10501, v.m_arc.m_nStyle);
        ASSERT_EQ(2, v.m_arc.GetCount());
        EXPECT_EQ(0, v.m_arc.GetData()[0].x);
        // The arc runs from the panorama at 0 to the link's offset in the description's reduced
        // units: 100*(i+1) divided by 100 is i+1, and -100*i becomes -i.
        EXPECT_EQ(i + 1, v.m_arc.GetData()[1].x);
        EXPECT_EQ(-i, v.m_arc.GetData()[1].y);
        EXPECT_FLOAT_EQ(static_cast<float>(i), v.m_fValue);
        // The long road name is cut so the last unit of the name field is always the terminator.
        EXPECT_EQ(0, v.m_szName[kBVDBNameUnits - 1]) << "the name stays terminated";
    }
    CBVSDDataVectorEntity copy(entity);
    ASSERT_NE(nullptr, copy.GetElement());
    EXPECT_EQ(32, copy.GetElement()->GetData().GetSize());
    // Distinct pointers show the copy owns new arrows rather than sharing the original's.
    EXPECT_NE(copy.GetElement()->GetData()[0], arrows[0]) << "copies are deep";

    CBVSDescription lonely;
    lonely.m_strID = CVString("alone");
    EXPECT_EQ(-1, entity.Read(lonely, error));
    EXPECT_EQ(nullptr, entity.GetElement());
}

TEST(StreetGridIds, LevelsCellsAndCoarserRows) {
    CVRect bound(1000, 2000, 1500, 1000);
    CVArray<CBVDBID> ids;
    // Levels below 3 and above 19 are refused.
    EXPECT_EQ(0, CBVSGID_Query(2, &bound, ids, 0));
    EXPECT_EQ(0, CBVSGID_Query(20, &bound, ids, 0));
    ASSERT_EQ(1, CBVSGID_Query(19, &bound, ids, 0));
    // At level 19 a cell is 128 units wide, and it doubles for each level coarser: 1024 at 16 and
    // 128 times 2^16, 8388608, at level 3.
    EXPECT_EQ(128, ids[0].m_bound.right - ids[0].m_bound.left);
    EXPECT_EQ(kBVSGDescribe, ids[0].m_describe);
    EXPECT_EQ(19, ids[0].m_reqLevel);
    CVString key;
    ids[0].GetSSGCID(key);
    // 1000 divided by 128 is 7.8, so the first cell is column 7, row 7.
    EXPECT_EQ("19_7_7", Narrow(key));
    ASSERT_EQ(1, CBVSGID_Query(19, &bound, ids, 3));
    EXPECT_EQ(1024, ids[0].m_bound.right - ids[0].m_bound.left);
    EXPECT_EQ(16, ids[0].m_reqLevel) << "a coarser row asks at its own level";
    EXPECT_EQ(19, ids[0].m_level);
    ASSERT_EQ(1, CBVSGID_Query(3, &bound, ids, 0));
    EXPECT_EQ(8388608, ids[0].m_bound.right - ids[0].m_bound.left);
    // Level 3 minus one row would be level 2, which is refused.
    EXPECT_EQ(0, CBVSGID_Query(3, &bound, ids, 1));
    CVRect huge(-30000000, 30000000, 30000000, -30000000);
    ASSERT_EQ(1, CBVSGID_Query(19, &huge, ids, 0));
    // Sixty million units at 128 per cell would be hundreds of thousands of columns; the list
    // stops at 500 ids.
    EXPECT_EQ(500, ids.GetSize());
    // Cells left of and below the origin keep their own numbers.
    CVRect origin(-128, 128, 128, -128);
    ASSERT_EQ(1, CBVSGID_Query(19, &origin, ids, 0));
    // -128 to 128 covers cells -1 and 0 on each axis, so negative coordinates round down rather
    // than toward zero.
    EXPECT_EQ((std::set<std::pair<int, int>>{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}), Cells(ids));
}

TEST(StreetGridIds, AreaAnswer) {
    struct Case {
        std::string body;
        int yes;
    } cases[] = {{md::AreaAnswer(0, 3), 1},
                 {md::AreaAnswer(0, 0), 0},
                 {md::AreaAnswer(5, 3), 0},
                 {"{\"result\":{\"error\":\"0\"},\"content\":{\"ptcnt\":3}}", 0},
                 {"{\"result\":{\"error\":0},\"content\":[3]}", 0},
                 {"not json", 0},
                 {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.yes, BVSGParseAreaAnswer(c.body.data(), c.body.size())) << c.body;
    }
}

}  // namespace
