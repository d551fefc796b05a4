// Map status comparisons, identifier text forms and comparisons, and the
// vector map tile enumeration checked against a model that numbers tiles by
// their global column and row.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "DataTestSupport.h"
#include "data/BVDBID.h"
#include "data/MapStatus.h"

using namespace _tamsu_framework;
using datatest::Narrow;

namespace {

// ------------------------------------------------------------- map status

CMapStatus SampleStatus() {
    // Each field that IsEqualMapBound looks at gets its own non-zero value, so the one-field
    // changes below start from a known baseline rather than from defaults.
    CMapStatus s;
    s.xoffset = 3;
    s.yoffset = -4;
    s.bfpp = 7;
    s.level = 15.5f;
    s.rotation = 30;
    s.overlooking = -20;
    s.centerptx = 12958000.25;
    s.centerpty = 4825000.75;
    s.mapRound.lb = CVPoint(1, 2);
    s.mapRound.lt = CVPoint(1, 9);
    s.mapRound.rt = CVPoint(8, 9);
    s.mapRound.rb = CVPoint(8, 2);
    s.winRound = CVRect(0, 0, 480, 800);
    return s;
}

// Centre moves of 5e-8 must still compare equal and moves of 2e-7 must not, on either axis and in
// both argument orders, so the tolerance lies between those sizes. Near 12958000 a double still
// resolves steps of about 2e-9, so both sizes really change the stored centre.
TEST(MapStatusTest, EqualBoundToleratesTinyCentreDifferencesOnly) {
    struct Case {
        double dx, dy;
        bool equal;
    } cases[] = {{5e-8, 0, true},   {-5e-8, 5e-8, true}, {2e-7, 0, false},
                 {-2e-7, 0, false}, {0, 2e-7, false},    {0, -2e-7, false}};
    for (const Case& c : cases) {
        CMapStatus a = SampleStatus(), b = SampleStatus();
        b.centerptx += c.dx;
        b.centerpty += c.dy;
        EXPECT_EQ(c.equal, CMapStatus::IsEqualMapBound(a, b)) << c.dx << "," << c.dy;
        EXPECT_EQ(c.equal, CMapStatus::IsEqualMapBound(b, a)) << c.dx << "," << c.dy;
    }
}

// Each lambda changes one compared field by a small step, and every one must break equality, while
// a change to centerptz, the third centre value, must leave the two statuses equal.
TEST(MapStatusTest, EveryComparedFieldMattersButTheThirdCentreValue) {
    void (*changes[])(CMapStatus&) = {
        [](CMapStatus& s) { s.xoffset++; },        [](CMapStatus& s) { s.yoffset++; },
        [](CMapStatus& s) { s.bfpp++; },           [](CMapStatus& s) { s.level += 0.25f; },
        [](CMapStatus& s) { s.rotation += 1; },    [](CMapStatus& s) { s.overlooking += 1; },
        [](CMapStatus& s) { s.mapRound.lb.x++; },  [](CMapStatus& s) { s.mapRound.lt.y++; },
        [](CMapStatus& s) { s.mapRound.rt.x--; },  [](CMapStatus& s) { s.mapRound.rb.y--; },
        [](CMapStatus& s) { s.winRound.right++; }, [](CMapStatus& s) { s.winRound.top++; },
    };
    for (auto change : changes) {
        CMapStatus a = SampleStatus(), b = SampleStatus();
        change(b);
        EXPECT_FALSE(CMapStatus::IsEqualMapBound(a, b));
    }
    CMapStatus a = SampleStatus(), b = SampleStatus();
    b.centerptz = 99;
    EXPECT_TRUE(CMapStatus::IsEqualMapBound(a, b));
    CMapStatus zero;
    EXPECT_EQ(0, zero.level);
    EXPECT_EQ(0, zero.winRound.right);
    EXPECT_EQ(0, zero.mapRound.rt.y);
}

// GetBoundRect takes the extremes of all four corners with y growing upwards: left -10 comes from
// lt, right 40 and top 60 from rt, and bottom -5 from rb, so a corner's name need not match the
// extreme it supplies.
TEST(MapStatusTest, BoundRectAndZoomUnits) {
    tagQuadrangle q;
    q.lb = CVPoint(0, 0);
    q.lt = CVPoint(-10, 50);
    q.rt = CVPoint(40, 60);
    q.rb = CVPoint(30, -5);
    CVRect r = q.GetBoundRect();
    EXPECT_EQ(-10, r.left);
    EXPECT_EQ(60, r.top);
    EXPECT_EQ(40, r.right);
    EXPECT_EQ(-5, r.bottom);

    // The expected zoom units are 2 to the power (18 - level): 17 gives 2, 18.5 gives 2^-0.5 =
    // 0.70710678, 3 gives 2^15 = 32768 and 20 gives 0.25.
    struct Case {
        float level;
        double units;
    } cases[] = {{18, 1}, {17, 2}, {18.5f, 0.70710678}, {3, 32768}, {20, 0.25}};
    for (const Case& c : cases) {
        CMapStatus s;
        s.level = c.level;
        EXPECT_NEAR(c.units, s.GetZoomUnits(), 1e-7) << c.level;
    }
}

// ------------------------------------------------------------- text forms

TEST(IdentifierTest, TextFormsOfEveryKind) {
    // Every field used by some text form gets a distinct value, so the expected strings show where
    // each lands: 21 is the column, 34 the row, 15 the data level, 16 the tier's minimum level,
    // and 6 and 5005 the two aux values.
    CBVDBID id;
    id.m_reqLevel = 18;
    id.m_tier = 0;
    id.m_dataLevel = 15;
    id.m_tierMinLevel = 16;
    id.m_cell[0] = 12;
    id.m_cell[1] = 3;
    id.m_cell[2] = 7;
    id.m_cell[3] = 0;
    id.m_col = 21;
    id.m_row = 34;
    id.m_aux1 = 5005;
    id.m_aux2 = 6;
    id.m_version = 77;
    std::strcpy(id.m_name, "pano a");

    // The map texts fit a layout of 1, the level in two digits, the tier, cell 0 in three
    // characters and cells 1 to 3 in two each; the map cid writes 00 for the level and the indoor
    // rid writes the data level. The other forms join fields with underscores, and the street view
    // rid and cid put the row before the column.
    struct Case {
        const char* what;
        int (CBVDBID::*form)(_tamsu_vi::CVString&) const;
        const char* text;
    } cases[] = {
        {"map rid", &CBVDBID::GetMapRID, "1180012030700"},
        {"map cid", &CBVDBID::GetMapCID, "1000012030700"},
        {"indoor rid", &CBVDBID::GetIDMRID, "1150012030700"},
        {"indoor cid", &CBVDBID::GetIDMCID, "1000012030700"},
        {"traffic rid", &CBVDBID::GetITSRID, "21_34_16,6,5005"},
        {"traffic cid", &CBVDBID::GetITSCID, "16_21_34"},
        {"satellite rid", &CBVDBID::GetDOMRID, "21_34"},
        {"satellite cid", &CBVDBID::GetDOMCID, "18_21_34"},
        {"street grid rid", &CBVDBID::GetSSGRID, "21_34"},
        {"street grid cid", &CBVDBID::GetSSGCID, "18_21_34"},
        {"street view rid (row first)", &CBVDBID::GetSSDRID, "34_21"},
        {"street view cid (zero-filled)", &CBVDBID::GetSSDCID, "pano0a_15_34_21"},
        {"street view mid", &CBVDBID::GetSSDMID, "pano a"},
        {"version", &CBVDBID::GetVer, "77"},
    };
    for (const Case& c : cases) {
        _tamsu_vi::CVString text;
        EXPECT_EQ(1, (id.*c.form)(text)) << c.what;
        EXPECT_EQ(c.text, Narrow(text)) << c.what;
    }
}

TEST(IdentifierTest, ZeroFillingCoversSignsAndTheIndoorIndex) {
    CBVDBID id;
    id.m_reqLevel = 5;
    id.m_cell[0] = -5;
    _tamsu_vi::CVString text;
    id.GetMapRID(text);
    EXPECT_EQ("10500-5000000", Narrow(text));

    // A default index starts at floor 1 and index level 18. Its text pads x and y to eight
    // characters and the floor to five, sign inside the padding, then appends the index level:
    // 1234, -56, -2 and 18 give 00001234, 00000-56, 000-2 and 18, just as cell 0 of -5 became 0-5
    // above.
    CBVDBIDMIndex index;
    EXPECT_EQ(1, index.m_floor);
    EXPECT_EQ(18, index.m_idxLevel);
    index.m_x = 1234;
    index.m_y = -56;
    index.m_floor = -2;
    index.GetIDMIndex(text);
    EXPECT_EQ("0000123400000-56000-218", Narrow(text));
}

// Each IsE comparison follows the fields its text form prints: the map rid sees cell 2 but not the
// bound, the satellite rid sees neither cell 2 nor the name, the street view rid sees the name,
// and the traffic rid sees aux1 while the street grid rid does not.
TEST(IdentifierTest, ComparisonsLookAtTheirOwnFields) {
    CBVDBID a;
    a.m_reqLevel = 18;
    a.m_cell[2] = 4;
    a.m_version = 3;
    a.m_col = 9;
    a.m_bound = CVRect(0, 1024, 1024, 0);
    CBVDBID b = a;
    b.m_level = 17;
    EXPECT_EQ(1, a == b) << "the display level is not compared";
    EXPECT_EQ(0, a != b);
    EXPECT_EQ(1, a == a);

    b = a;
    b.m_bound.right++;
    EXPECT_EQ(0, a == b);
    EXPECT_EQ(1, a.IsEMapRID(b)) << "the request text ignores the bound";
    b = a;
    b.m_name[63] = 'x';
    EXPECT_EQ(0, a == b) << "all 64 name bytes count";
    EXPECT_EQ(1, a.IsEDOMRID(b));
    EXPECT_EQ(0, a.IsESSDRID(b));
    b = a;
    b.m_cell[2] = 5;
    EXPECT_EQ(0, a.IsEMapRID(b));
    EXPECT_EQ(1, a.IsEDOMRID(b));
    b = a;
    b.m_aux1 = 1;
    EXPECT_EQ(0, a.IsEITSRID(b));
    EXPECT_EQ(1, a.IsESSGRID(b));

    CBVDBIDMIndex x, y;
    y.m_id.m_level = 3;
    EXPECT_EQ(1, x == y);
    y.m_aux2 = 1;
    EXPECT_EQ(0, x == y);
    EXPECT_EQ(0, x.IsEIDMIndex(y));
}

// ------------------------------------------------------------ enumeration

const int64_t kWorld = 33554432;

// Model: a tile is named by its global column and row counted from the
// world's left-bottom; each tier cell index is one base-N digit pair of them.
struct ModelTile {
    int64_t col, row;
};

// The rectangle is clamped to the world square [-kWorld, kWorld] first; rows then run outer and
// columns inner, each from the tile holding the bottom or left edge to the last tile starting
// below top or right, so those two edges are exclusive. For (0, 1024, 1024, 0) and 1024-unit
// tiles, 33554432 / 1024 = 32768 is the only column, since column 32769 starts at 1024.
std::vector<ModelTile> ModelTiles(int64_t tile, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    left = std::max(left, -kWorld);
    right = std::min(right, kWorld);
    bottom = std::max(bottom, -kWorld);
    top = std::min(top, kWorld);
    std::vector<ModelTile> out;
    for (int64_t row = (bottom + kWorld) / tile; row * tile - kWorld < top; ++row) {
        for (int64_t col = (left + kWorld) / tile; col * tile - kWorld < right; ++col) out.push_back({col, row});
    }
    return out;
}

// Both tiers used here hold 512 x 512 tiles in a tier-1 cell, 64 x 64 in a
// tier-2 cell, 8 x 8 in a tier-3 cell and one in a tier-4 cell (1024-unit
// tiles at levels 16 to 20, 8192-unit tiles at 13 to 15).
void ExpectCells(const CBVDBID& id, const ModelTile& t, int cols1) {
    // cols1 is the tier-1 grid width in cells: the 2^26-unit world holds 65536 tiles of 1024
    // units, 128 cells of 512 tiles, or 8192 tiles of 8192 units, 16 cells. The level-18 tile at
    // the origin, (32768, 32768), gets cell 0 = 128 * 64 + 64 = 8256 and 0 in the three lower
    // cells.
    const int64_t t1 = 8 * 8 * 8;
    EXPECT_EQ(cols1 * (t.row / t1) + t.col / t1, id.m_cell[0]);
    EXPECT_EQ(8 * ((t.row / 64) % 8) + (t.col / 64) % 8, id.m_cell[1]);
    EXPECT_EQ(8 * ((t.row / 8) % 8) + (t.col / 8) % 8, id.m_cell[2]);
    EXPECT_EQ(8 * (t.row % 8) + t.col % 8, id.m_cell[3]);
}

// The last case asks for level 18 with offset 1 and expects the coarse 8192-unit tier at request
// level 15, while m_level keeps the asked level 18.
TEST(TileEnumerationTest, TilesMatchTheModelAtFineAndCoarseTiers) {
    struct Case {
        uint16_t level, offset;
        int64_t tile;
        int cols1;
        uint8_t tier, reqLevel;
        CVRect rect;
    } cases[] = {
        {18, 0, 1024, 128, 0, 18, CVRect(0, 1024, 1024, 0)},
        {16, 0, 1024, 128, 0, 16, CVRect(12958000, 4826500, 12961000, 4824100)},
        {20, 0, 1024, 128, 0, 20, CVRect(-5000, -100, -10, -3000)},
        {14, 0, 8192, 16, 1, 14, CVRect(12958000, 4846500, 12991000, 4824100)},
        {18, 1, 8192, 16, 1, 15, CVRect(12958000, 4826500, 12961000, 4824100)},
    };
    for (const Case& c : cases) {
        CVArray<CBVDBID> ids;
        ASSERT_EQ(1, CBVMDID_Query(c.level, &c.rect, ids, c.offset)) << c.level;
        std::vector<ModelTile> model = ModelTiles(c.tile, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        ASSERT_EQ(static_cast<int>(model.size()), ids.GetSize()) << c.level;
        // Identifiers are compared with the model index by index, so they must come in the model's
        // order: rows from the bottom, columns from the left within a row.
        for (int i = 0; i < ids.GetSize(); ++i) {
            const CBVDBID& id = ids[i];
            const ModelTile& t = model[static_cast<size_t>(i)];
            SCOPED_TRACE(testing::Message() << "level " << c.level << " tile " << i);
            EXPECT_EQ(c.tile, id.m_bound.right - id.m_bound.left);
            EXPECT_EQ(t.col * c.tile - kWorld, id.m_bound.left);
            EXPECT_EQ(t.row * c.tile - kWorld, id.m_bound.bottom);
            EXPECT_EQ(c.tile, id.m_bound.top - id.m_bound.bottom);
            ExpectCells(id, t, c.cols1);
            EXPECT_EQ(4, id.m_tierDepth);
            EXPECT_EQ(1, id.m_describe);
            EXPECT_EQ(c.tier, id.m_tier);
            EXPECT_EQ(c.reqLevel, id.m_reqLevel);
            EXPECT_EQ(c.level, id.m_level);
        }
    }
}

// Every query here must return 0 and leave the array empty, including level 20 with offset 1,
// while level 19 with offset 1 succeeds. A left edge at kWorld or a top at -kWorld covers no tile
// because those edges are exclusive, and a rectangle whose left equals its right is empty.
TEST(TileEnumerationTest, LevelsTiersAndRectanglesThatGiveNothing) {
    const CVRect inside(0, 5000, 5000, 0);
    struct Case {
        const char* what;
        uint16_t level, offset;
        CVRect rect;
    } cases[] = {
        {"level 2", 2, 0, inside},
        {"level 21", 21, 0, inside},
        {"level 20, substitutes five levels up", 20, 1, inside},
        {"level 3, beyond the last tier", 3, 1, inside},
        {"wholly outside the world", 18, 0, CVRect(kWorld + 10, 500, kWorld + 5000, 0)},
        {"touching the right edge", 18, 0, CVRect(kWorld, 500, kWorld + 5000, 0)},
        {"touching the bottom edge", 18, 0, CVRect(0, -kWorld, 5000, -kWorld - 5000)},
        {"empty", 18, 0, CVRect(10, 10, 10, 0)},
    };
    for (const Case& c : cases) {
        CVArray<CBVDBID> ids;
        // The array starts with one entry, so a size of 0 afterwards shows that a failed query
        // clears it.
        ids.Add(CBVDBID());
        EXPECT_EQ(0, CBVMDID_Query(c.level, &c.rect, ids, c.offset)) << c.what;
        EXPECT_EQ(0, ids.GetSize()) << c.what;
    }
    CVArray<CBVDBID> ids;
    EXPECT_EQ(0, CBVMDID_Query(18, nullptr, ids, 0));
    EXPECT_EQ(1, CBVMDID_Query(19, &inside, ids, 1)) << "four levels above the coarser tier";
}

TEST(TileEnumerationTest, PartlyOutsideKeepsTheInsideAndLargeViewsStopAt500InRowOrder) {
    // Clamped to the world, this spans columns 65533 to 65535, since (2^26 - 3000) / 1024 =
    // 65533.07 rounds down and column 65536 would start at kWorld, and rows 0 and 1, since row 2
    // starts at -kWorld + 2048, above the top at -kWorld + 2000: 3 x 2 = 6 tiles.
    const CVRect edge(kWorld - 3000, -kWorld + 2000, kWorld + 9000, -kWorld - 9000);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, CBVMDID_Query(18, &edge, ids, 0));
    ASSERT_EQ(6, ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) {
        EXPECT_LE(ids[i].m_bound.right, kWorld);
        EXPECT_GE(ids[i].m_bound.bottom, -kWorld);
    }

    // 30 columns by 40 rows make 1200 tiles; only the first kBVMDMaxIds come back in row order,
    // and 500 of them are 16 whole rows of 30 plus 20 tiles of the 17th.
    const CVRect big(0, 40 * 1024, 30 * 1024, 0);  // 1200 tiles
    ASSERT_EQ(1, CBVMDID_Query(18, &big, ids, 0));
    ASSERT_EQ(kBVMDMaxIds, ids.GetSize());
    std::vector<ModelTile> model = ModelTiles(1024, big.left, big.top, big.right, big.bottom);
    for (int i = 0; i < kBVMDMaxIds; ++i) {
        EXPECT_EQ(model[static_cast<size_t>(i)].col * 1024 - kWorld, ids[i].m_bound.left) << i;
        EXPECT_EQ(model[static_cast<size_t>(i)].row * 1024 - kWorld, ids[i].m_bound.bottom) << i;
    }
}

// CBVMDID_GetID takes its own world rectangle and eight divisions; a division of 0 or below, or
// divisions too fine for the 2000-unit world, must give no identifier and return 0.
TEST(TileEnumerationTest, OfflineGridsWithoutCellsGiveNothingAndHugeWorldsDoNotOverflow) {
    const CVRect world(-1000, 1000, 1000, -1000);
    const CVRect view(-10, 10, 10, -10);
    struct Case {
        const char* what;
        int divisions[8];
    } cases[] = {
        {"a division of 0", {2, 2, 0, 2, 2, 2, 2, 2}},
        {"a negative division", {2, 2, 2, 2, -1, 2, 2, 2}},
        {"cells that come out 0 wide", {128, 128, 8, 8, 8, 8, 8, 8}},
    };
    for (const Case& c : cases) {
        CVArray<CBVDBID> ids;
        const int* d = c.divisions;
        EXPECT_EQ(0,
                  CBVMDID_GetID(10, &view, 3, 10, 10, 10, &world, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], ids))
            << c.what;
        EXPECT_EQ(0, ids.GetSize());
    }
    // The huge world is 2^32 - 1 units wide, more than an int holds. With every division 2, the
    // top-right corner view falls in the upper, right half at every step, so cells 0 and 3 are 2 *
    // 1 + 1 = 3 and the bound reaches INT_MAX.
    const CVRect huge(INT_MIN, INT_MAX, INT_MAX, INT_MIN);
    const CVRect corner(INT_MAX - 10, INT_MAX, INT_MAX, INT_MAX - 10);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, CBVMDID_GetID(10, &corner, 3, 10, 10, 10, &huge, 2, 2, 2, 2, 2, 2, 2, 2, ids));
    ASSERT_EQ(1, ids.GetSize());
    EXPECT_EQ(3, ids[0].m_cell[0]);
    EXPECT_EQ(3, ids[0].m_cell[3]);
    EXPECT_EQ(INT_MAX, ids[0].m_bound.right);
}

}  // namespace
