// The satellite and indoor tile formats without a server: the satellite
// grid and answer parser, the indoor tile window and the floor look-up in a
// building object. Run on the 32-bit build too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MapDataWriter.h"
#include "SyntheticCity.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVDDBinaryPackage.h"
#include "data/BVDEDataDOM.h"
#include "data/BVDEDataIDM.h"
#include "data/BVIDMDataTMP.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;
using City = ::mapdata::SyntheticCity;

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

// ------------------------------------------------------------- grid and parser

TEST(SatelliteGrid, TilesOfAViewAtEachLevel) {
    CVArray<CBVDBID> ids;
    const CVRect view(700, 1150, 1300, 850);
    ASSERT_EQ(1, CBVDDID_Query(18, &view, ids, 0));
    ASSERT_EQ(8, ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) {
        const CBVDBID& id = ids[i];
        EXPECT_EQ(256, id.m_describe);
        EXPECT_EQ(256, id.m_bound.right - id.m_bound.left);
        EXPECT_EQ(256, id.m_bound.top - id.m_bound.bottom);
        EXPECT_EQ(id.m_col * 256, id.m_bound.left);
        EXPECT_EQ(id.m_row * 256, id.m_bound.bottom);
        EXPECT_EQ(18, id.m_reqLevel);
    }
    // Two rows upwards from the bottom-left, each left to right.
    EXPECT_EQ(2, ids[0].m_col);
    EXPECT_EQ(3, ids[0].m_row);
    EXPECT_EQ(5, ids[7].m_col);
    EXPECT_EQ(4, ids[7].m_row);
    // Three rows coarser: level 15, tiles of 2048 units, request level 15.
    ASSERT_EQ(1, CBVDDID_Query(18, &view, ids, 3));
    ASSERT_EQ(1, ids.GetSize());
    EXPECT_EQ(15, ids[0].m_reqLevel);
    EXPECT_EQ(18, ids[0].m_level);
    EXPECT_EQ(2048, ids[0].m_bound.right - ids[0].m_bound.left);
    CVString key;
    ids[0].GetDOMCID(key);
    EXPECT_EQ("15_0_0", Text(key));
    // Negative positions, levels outside the grid, beyond the coarsest row.
    const CVRect west(-300, 10, -10, -10);
    ASSERT_EQ(1, CBVDDID_Query(19, &west, ids, 0));
    EXPECT_EQ(-3, ids[0].m_col);
    EXPECT_EQ(-1, ids[0].m_row);
    EXPECT_EQ(0, CBVDDID_Query(20, &view, ids, 0));
    EXPECT_EQ(0, CBVDDID_Query(4, &view, ids, 2));
    const CVRect outside(40000000, 40000100, 40000100, 40000000);
    EXPECT_EQ(0, CBVDDID_Query(18, &outside, ids, 0));
    // A huge view lists 500.
    const CVRect huge(-1000000, 1000000, 1000000, -1000000);
    ASSERT_EQ(1, CBVDDID_Query(18, &huge, ids, 0));
    EXPECT_EQ(kBVDDMaxTiles, ids.GetSize());
}

// Runs the parser over every prefix of answer; the complete count after each.
std::vector<int> CompleteByPrefix(const md::Bytes& answer, int expected) {
    CBVDDBinaryPackage p;
    p.m_nExpected = expected;
    std::vector<int> out;
    for (size_t n = 0; n <= answer.size(); ++n) {
        p.Read(reinterpret_cast<const char*>(answer.data()), static_cast<unsigned long>(n));
        out.push_back(p.m_nComplete);
    }
    return out;
}

md::Bytes HeadAt(md::Bytes answer, uint32_t h) {
    md::SetU32At(answer, 0, h);
    return answer;
}

TEST(SatellitePackage, EntriesCompleteOnlyWhenTheirPayloadHasArrived) {
    const md::Bytes a = md::MakeJpeg(8, 8, 1);
    const md::Bytes b = md::MakeJpeg(8, 8, 2);
    const md::Bytes answer = md::SatelliteAnswer({md::SatelliteImage(a), md::SatelliteNone(), md::SatelliteImage(b)});
    std::vector<int> complete = CompleteByPrefix(answer, 3);
    const size_t table = 8 + 3 * 8;
    EXPECT_EQ(0, complete[table]);
    EXPECT_EQ(0, complete[table + a.size() - 1]);
    EXPECT_EQ(2, complete[table + a.size()]);  // the size-0 entry follows at once
    EXPECT_EQ(2, complete[answer.size() - 1]);
    EXPECT_EQ(3, complete[answer.size()]);

    struct Case {
        const char* name;
        md::Bytes answer;
        int expected;
        int complete;  // once everything has arrived
        bool payload;  // entry 0 has a payload pointer
    };
    md::SatelliteEntry negative = md::SatelliteImage(a);
    negative.hasOffset = true;
    negative.offset = -5;
    md::SatelliteEntry beyond = md::SatelliteImage(a);
    beyond.hasOffset = true;
    beyond.offset = 0x7FFFFFF0;
    md::SatelliteEntry huge = md::SatelliteImage(a);
    huge.hasSize = true;
    huge.size = 0x7FFFFFFF;
    const Case cases[] = {
        {"plain", md::SatelliteAnswer({md::SatelliteImage(a)}), 1, 1, true},
        {"more entries than asked", md::SatelliteAnswer({md::SatelliteImage(a), md::SatelliteImage(b)}), 1, 0, false},
        {"head below 8", md::SatelliteAnswer({md::SatelliteImage(a)}, 4), 1, 0, false},
        {"head beyond the answer", HeadAt(md::SatelliteAnswer({md::SatelliteImage(a)}), 1 << 30), 1, 0, false},
        // A negative offset has no payload: complete, nothing to store.
        {"negative offset", md::SatelliteAnswer({negative}), 1, 1, false},
        // A payload that lies past what can arrive never completes.
        {"offset past the end", md::SatelliteAnswer({beyond}), 1, 0, false},
        {"size past the end", md::SatelliteAnswer({huge}), 1, 0, false},
        {"no request", md::SatelliteAnswer({md::SatelliteImage(a)}), 0, 0, false},
    };
    for (const Case& c : cases) {
        CBVDDBinaryPackage p;
        p.m_nExpected = c.expected;
        p.Read(reinterpret_cast<const char*>(c.answer.data()), static_cast<unsigned long>(c.answer.size()));
        EXPECT_EQ(c.complete, p.m_nComplete) << c.name;
        if (c.complete > 0) {
            EXPECT_EQ(c.payload, p.GetEntryData(0) != nullptr) << c.name;
        }
        if (c.payload) {
            EXPECT_EQ(0, std::memcmp(p.GetEntryData(0), a.data(), a.size())) << c.name;
        }
    }
}

// A floor plan told apart by its one line's length.
md::Bytes Plan(int n) {
    md::TileWriter w;
    const int lines = w.AddLayer(md::kLine);
    w.AddObject(lines, w.AddSet(lines, 1), md::Line(0xFF, {{0, 0}, {static_cast<int16_t>(10 + n), 0}}));
    return w.Build();
}

md::Bytes Building(int32_t x, int32_t y, int16_t below, int16_t above, int first) {
    std::vector<md::Bytes> plans;
    for (int i = 0; i < below + above; ++i) plans.push_back(Plan(first + i));
    return md::BuildingObject(md::Bytes{'B'}, x, y, 0, 0, 100, 100, below, above, plans);
}

md::Bytes IndoorTile(const std::vector<md::Bytes>& buildings) {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kDescription);
    const int set = w.AddSet(layer, 7);
    for (const md::Bytes& b : buildings) w.AddObject(layer, set, b);
    return w.Build();
}

// Which plan (its n) the look-up found, -1 for none.
int FoundPlan(const md::Bytes& tile, int32_t x, int32_t y, int floor) {
    const char* plan = nullptr;
    unsigned long length = 0;
    if (!BVIDMFindFloorPlan(reinterpret_cast<const char*>(tile.data()), static_cast<unsigned long>(tile.size()), x, y,
                            floor, plan, length)) {
        return -1;
    }
    CBVDBEntiy e;
    if (e.Read(plan, length, 1000) != length || e.GetSize() != 1) return -2;
    // The line's second point: 10 + n, 0 as int16 after the mask and count.
    const md::Bytes expected = Plan(0);
    return static_cast<int>(length == expected.size() ? BVReadI16(plan + length - 4) - 10 : -3);
}

TEST(IndoorGrid, OnlyTilesNearTheCentreAreEnumerated) {
    // A long strip: its centre lies far from most of it.
    const CVRect strip(-400000, 600, 400000, -600);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, CBVIDMID_Query(18, &strip, ids, 0));
    ASSERT_GT(ids.GetSize(), 0);
    EXPECT_LE(ids.GetSize(), 26 * 3);
    for (int i = 0; i < ids.GetSize(); ++i) {
        EXPECT_EQ(kBVIDMDescribe, ids[i].m_describe);
        EXPECT_LE(std::abs(ids[i].m_bound.left), 13 * 1024) << i;
        EXPECT_EQ(1024, ids[i].m_bound.right - ids[i].m_bound.left);
        EXPECT_EQ(18, ids[i].m_dataLevel);
    }
    // Levels outside 13 to 22 and rows beyond the last have none.
    EXPECT_EQ(0, CBVIDMID_Query(12, &strip, ids, 0));
    EXPECT_EQ(1, CBVIDMID_Query(22, &strip, ids, 0));
    EXPECT_EQ(0, CBVIDMID_Query(18, &strip, ids, 5));
    EXPECT_EQ(0, CBVIDMID_Query(18, &strip, ids, 1));  // the coarser rows are empty
    // The request text of a city tile is the vector one of level 18.
    const CVRect inTile(City::kLeft + City::kIndoorColumn * 1024 + 10, City::kBottom + City::kIndoorRow * 1024 + 20,
                        City::kLeft + City::kIndoorColumn * 1024 + 20, City::kBottom + City::kIndoorRow * 1024 + 10);
    ASSERT_EQ(1, CBVIDMID_Query(16, &inTile, ids, 0));
    ASSERT_EQ(1, ids.GetSize());
    CVString text;
    ids[0].GetIDMRID(text);
    EXPECT_EQ(City::RequestText(18, City::kIndoorColumn, City::kIndoorRow), Text(text));
}

TEST(IndoorFloors, FloorsAreFoundThroughTheSizeTableAndMustLieInTheirBuilding) {
    struct Index {
        int floor, below, above, index;
    };
    for (const Index& c : {Index{1, 2, 5, 2}, Index{-2, 2, 5, 0}, Index{-1, 2, 5, 1}, Index{5, 2, 5, 6},
                           Index{6, 2, 5, -1}, Index{-3, 2, 5, -1}, Index{0, 2, 5, -1}, Index{1, 0, 1, 0}}) {
        EXPECT_EQ(c.index, BVIDMFloorIndex(c.floor, c.below, c.above)) << c.floor;
    }
    // A building of 2 floors below and 5 above, after another building.
    const md::Bytes tile = IndoorTile({Building(7, 7, 0, 2, 100), Building(40, 50, 2, 5, 0)});
    EXPECT_EQ(2, FoundPlan(tile, 40, 50, 1));
    EXPECT_EQ(0, FoundPlan(tile, 40, 50, -2));
    EXPECT_EQ(6, FoundPlan(tile, 40, 50, 5));
    EXPECT_EQ(-1, FoundPlan(tile, 40, 50, 6));
    EXPECT_EQ(-1, FoundPlan(tile, 40, 50, 0));
    EXPECT_EQ(101, FoundPlan(tile, 7, 7, 2));
    EXPECT_EQ(-1, FoundPlan(tile, 40, 51, 1));
    // A later building with the same key decides.
    const md::Bytes twice = IndoorTile({Building(40, 50, 2, 5, 0), Building(40, 50, 0, 1, 200)});
    EXPECT_EQ(200, FoundPlan(twice, 40, 50, 1));
    EXPECT_EQ(-1, FoundPlan(twice, 40, 50, 2));
    // A floor table pointing past its building, an empty plan, a table cut off.
    md::TileLayout layout;
    md::TileWriter w;
    const int layer = w.AddLayer(md::kDescription);
    w.AddObject(layer, w.AddSet(layer, 7), Building(40, 50, 2, 5, 0));
    md::Bytes spoilt = w.Build(&layout);
    const size_t object = layout.objectRecords[0][0];
    const size_t table = object + 1 + 1 + 28;
    md::SetU16At(spoilt, table + 2 * 3, 0xFFF0);  // floor 2 begins past the object
    EXPECT_EQ(-1, FoundPlan(spoilt, 40, 50, 2));
    EXPECT_EQ(-1, FoundPlan(spoilt, 40, 50, 1));  // ends where floor 2 says it begins
    md::Bytes empty = w.Build();
    md::SetU16At(empty, table + 2 * 3, static_cast<uint32_t>(Plan(0).size() * 4));  // floor 2 begins where floor 3 does
    EXPECT_EQ(-1, FoundPlan(empty, 40, 50, 2));
    md::Bytes shortSizes = w.Build();
    md::SetU16At(shortSizes, layout.objectSizes[0][0], 31);  // the object ends inside its floor table
    EXPECT_EQ(-1, FoundPlan(shortSizes, 40, 50, 1));
    for (size_t cut : {size_t(1), size_t(5), table, spoilt.size() - 1}) {
        md::Bytes part(w.Build());
        part.resize(cut);
        EXPECT_EQ(-1, FoundPlan(part, 40, 50, -2)) << cut;
    }
}

}  // namespace
