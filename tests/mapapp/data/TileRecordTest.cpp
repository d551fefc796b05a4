// The tile record read into an entity (layers, sets, objects, road-label
// pieces), its failures, the per-level filtering, sorting and layer picks,
// copying, and the entity set.
#include <gtest/gtest.h>

#include "MapDataWriter.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDCPhone.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Views the byte vector as the char pointer that Read takes.
const char* C(const md::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

// A tile of every kind a record holds: labels, lines, road labels over them,
// areas, areas with height, an image, descriptions, 3D lines and labels.
md::Bytes FullTile(md::TileLayout* layout = nullptr) {
    // AddLayer returns a layer index, and AddSet(layer, n) returns a set index within it. The
    // second argument of AddSet shows up as the objects' m_nStyle, as the check against 77 below
    // shows.
    md::TileWriter w;
    int labels = w.AddLayer(md::kPointLabel);
    int ls = w.AddSet(labels, 77);
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 10, 10, 1, 0, 5, 0x08, u"low"));
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 20, 20, 2, 0, 9, 0x09, u"high"));
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 30, 30, 3, 0, 7, 0x00, u"hidden"));
    int lines = w.AddLayer(md::kLine);
    int lineSet = w.AddSet(lines, 4);
    // The returned references let the road label name these two lines as its pieces.
    md::ObjectRef a = w.AddObject(lines, lineSet, md::Line(0xFF, {{0, 0}, {100, 1}, {200, 0}}));
    md::ObjectRef b = w.AddObject(lines, lineSet, md::Line(0x80, {{200, 0}, {300, 0}}));
    int roads = w.AddLayer(md::kRoadLabel);
    int rs = w.AddSet(roads, 9);
    md::RoadLabel road;
    road.name = u"Main";
    // The pieces are listed in order: the first has three points, and the second ends at x = 300.
    road.pieces = {a, b};
    w.AddRoadLabel(roads, rs, road);
    int areas = w.AddLayer(md::kArea);
    w.AddObject(areas, w.AddSet(areas, 1), md::Area(0xFF, {{0, 0}, {9, 0}, {9, 9}}));
    int blocks = w.AddLayer(md::kArea3D);
    w.AddObject(blocks, w.AddSet(blocks, 2), md::Area3D(20, 0xFF, {{0, 0}, {9, 0}, {9, 9}}));
    int images = w.AddLayer(md::kImage);
    w.AddObject(images, w.AddSet(images, 3), md::Image(0x08, 0, 0, 1, md::MakePng(2, 2, 4)));
    int descriptions = w.AddLayer(md::kDescription);
    w.AddObject(descriptions, w.AddSet(descriptions, 55), md::Description({'d'}, 1, 2, 0, 0, 5, 5, 0, 3, {}));
    int lines3 = w.AddLayer(md::kLine3D);
    // A 3D line whose second point has z = 2; the 3D road label takes it as its only piece.
    md::ObjectRef c = w.AddObject(lines3, w.AddSet(lines3, 6), md::Line3D(0xFF, {{0, 0, 1}, {5, 5, 2}}));
    int roads3 = w.AddLayer(md::kRoadLabel3D);
    md::RoadLabel road3;
    road3.name = u"Up";
    road3.pieces = {c};
    w.AddRoadLabel(roads3, w.AddSet(roads3, 8), road3);
    // The layers come out in the order added, so later tests index them: 0 point labels, 1 lines,
    // 2 road labels, 3 areas, 4 3D areas, 5 image, 6 description, 7 3D lines, 8 3D road labels.
    // When layout is non-null, it receives the offsets the spoiling tests overwrite.
    return w.Build(layout);
}

// Only the request level varies between calls; it alone decides the mask and tolerance that Rare
// applies. The bound is a square 1024 units wide.
CBVDBID TileId(int reqLevel) {
    CBVDBID id;
    id.m_tierMinLevel = 16;
    id.m_dataLevel = 18;
    id.m_reqLevel = static_cast<uint8_t>(reqLevel);
    id.m_bound = _tamsu_vi::CVRect(0, 1024, 1024, 0);
    return id;
}

// Every test in this fixture reads with screen type 1.
class TileRecord : public ::testing::Test {
protected:
    void SetUp() override { CBVDCPhone::SetScreenType(1); }
};

TEST_F(TileRecord, ReadsEveryKindAndAttachesRoadPieces) {
    md::Bytes tile = FullTile();
    CBVDBEntiy e;
    ASSERT_EQ(tile.size(), e.Read(C(tile), tile.size(), 1000));
    // One layer for each of the nine added by FullTile.
    ASSERT_EQ(9, e.GetSize());
    CBVDBGeoObjSet** sets = nullptr;
    ASSERT_EQ(1, e.GetLabel(BVDB_GEOOBJ_POINTLABLE, sets));
    EXPECT_EQ(2, sets[0]->GetData().GetSize()) << "the label with direction 255 is not listed";
    EXPECT_EQ(77u, static_cast<CBVDBGeoMPointLable*>(sets[0]->GetData()[0])->m_nStyle);
    CBVDBGeoLayer* roads = nullptr;
    ASSERT_EQ(1, e.GetLabel(BVDB_GEOOBJ_BARCLABLE, roads));
    CBVDBGeoBArcLable* road = static_cast<CBVDBGeoBArcLable*>(roads->GetData()[0]->GetData()[0]);
    ASSERT_EQ(2, road->GetSize());
    EXPECT_EQ(3, road->GetAt(0)->GetCount());
    EXPECT_EQ(300, road->GetAt(1)->GetData()[1].x);
    CBVDBGeoLayer* roads3 = nullptr;
    ASSERT_EQ(1, e.GetLabel(BVDB_GEOOBJ_BARC3DLABLE, roads3));
    EXPECT_EQ(2, static_cast<CBVDBGeoBArc3DLable*>(roads3->GetData()[0]->GetData()[0])->GetAt(0)->GetData()[1].z);

    _tamsu_vi::CVArray<CBVDBGeoLayer*> backs, roadLayers, labelLayers;
    EXPECT_EQ(5, e.GetBacks(backs));  // 4, 7, 8, 9, 12
    EXPECT_EQ(2, e.GetRoads(roadLayers));
    EXPECT_EQ(3, e.GetLabel(labelLayers));  // 3, 5, 13
    _tamsu_vi::CVArray<CBVDBGeoObjSet*> descriptions;
    EXPECT_EQ(1, e.GetDescription(BVDB_GEOOBJ_DESCRIPTION, descriptions));
    EXPECT_EQ(0, e.GetDescription(BVDB_GEOOBJ_POINTLABLE, descriptions));

    // Copies are deep and read again alike.
    CBVDBEntiy copy(e);
    ASSERT_EQ(9, copy.GetSize());
    // Different layer pointers show that the copy built its own layers.
    EXPECT_NE(copy.GetData()[0], e.GetData()[0]);
    CBVDBGeoLayer* copiedRoads = nullptr;
    ASSERT_EQ(1, copy.GetLabel(BVDB_GEOOBJ_BARCLABLE, copiedRoads));
    EXPECT_EQ(2, static_cast<CBVDBGeoBArcLable*>(copiedRoads->GetData()[0]->GetData()[0])->GetSize());
}

TEST_F(TileRecord, EdgeRecordsWithoutSets) {
    md::Bytes zero = {0};
    CBVDBEntiy e;
    // A single zero byte is a record of zero layers: one byte consumed and nothing listed.
    EXPECT_EQ(1u, e.Read(C(zero), 1, 1000));
    EXPECT_EQ(0, e.GetSize());
    for (uint32_t count : {0u, 0x8001u}) {
        // One layer whose 16-bit set count sits at offset 1, followed by the kLine type byte. Both
        // a count of 0 and 0x8001 read as a line layer with no sets.
        md::Bytes rec = {1, 0, 0, md::kLine};
        md::SetU16At(rec, 1, count);
        EXPECT_EQ(4u, e.Read(C(rec), 4, 1000)) << count;
        ASSERT_EQ(1, e.GetSize());
        EXPECT_EQ(0, e.GetData()[0]->GetSize());
    }
    // A length of zero consumes nothing and returns 0.
    EXPECT_EQ(0u, e.Read(C(zero), 0, 1000));
}

TEST_F(TileRecord, LayerTypesOutsideTheRecordKindsFail) {
    // Only types 3, 4, 5, 7, 8, 9, 11, 12 and 13 read. Any other type makes Read return 0, even
    // with an otherwise well-formed set.
    for (int type = 0; type < 20; ++type) {
        md::TileWriter w;
        int l = w.AddLayer(static_cast<uint8_t>(type));
        w.AddSet(l, 0);
        md::Bytes tile = w.Build();
        CBVDBEntiy e;
        bool known = type == 3 || type == 4 || type == 5 || type == 7 || type == 8 || type == 9 || type == 11 ||
                     type == 12 || type == 13;
        EXPECT_EQ(known ? tile.size() : 0u, e.Read(C(tile), tile.size(), 1000)) << type;
    }
}

// Each case overwrites one field of the full tile. Every case must make Read return 0 and leave
// the entity with no layers, so no part of a bad tile is kept.
TEST_F(TileRecord, SpoiledCountsOffsetsAndSizesFailTheWholeTile) {
    md::TileLayout layout;
    const md::Bytes tile = FullTile(&layout);
    struct Case {
        const char* name;
        size_t at;
        int width;
        uint32_t value;
    } cases[] = {
        {"layer count past the heads", layout.layerCount, 1, 200},
        {"set count makes the table run past the record", layout.layerHeads[0], 2, 0x7FFF},
        {"offset decreasing", layout.setEntries[2] + 4, 4, static_cast<uint32_t>(layout.setPayloads[1] - 1)},
        {"offset negative", layout.setEntries[1] + 4, 4, 0xFFFFFFF0u},
        {"offset past the record", layout.setEntries[8] + 4, 4, static_cast<uint32_t>(tile.size() + 1)},
        {"set one byte short of the next offset", layout.setEntries[1] + 4, 4,
         static_cast<uint32_t>(layout.setPayloads[1] - 1)},
        {"object past its set", layout.objectSizes[1][1], 2, 200},
        {"object size 0", layout.objectSizes[3][0], 2, 0},
        {"object count too large", layout.setPayloads[0], 2, 40},
        {"road-label count of pieces too large", layout.objectRecords[2][0] + 3, 1, 200},
    };
    for (const Case& c : cases) {
        md::Bytes spoiled = tile;
        // The width chooses the write: one raw byte, a 16-bit value or a 32-bit value at the same
        // offset.
        if (c.width == 1) spoiled.at(c.at) = static_cast<uint8_t>(c.value);
        if (c.width == 2) md::SetU16At(spoiled, c.at, c.value);
        if (c.width == 4) md::SetU32At(spoiled, c.at, c.value);
        CBVDBEntiy e;
        EXPECT_EQ(0u, e.Read(C(spoiled), spoiled.size(), 1000)) << c.name;
        EXPECT_EQ(0, e.GetSize()) << c.name;
    }
    CBVDBEntiy e;
    // One byte short of the full length fails, and so does version 3000 even with all bytes
    // present.
    EXPECT_EQ(0u, e.Read(C(tile), tile.size() - 1, 1000)) << "a record cut short";
    EXPECT_EQ(0u, e.Read(C(tile), tile.size(), 3000)) << "labels of an unknown version";
}

TEST_F(TileRecord, RoadLabelWithBadPiecesIsReleasedButTheTileStays) {
    md::TileLayout layout;
    md::Bytes tile = FullTile(&layout);
    size_t head = layout.objectRecords[2][0];
    // The road label's size is taken from the byte at its size field.
    size_t size = tile[layout.objectSizes[2][0]];
    // Writes the tile's own length into the 4-byte field 12 bytes before the end of the road
    // label's record. The tile still reads whole, but the label is left with zero pieces.
    md::SetU32At(tile, head + size - 12, static_cast<uint32_t>(tile.size()));
    CBVDBEntiy e;
    ASSERT_EQ(tile.size(), e.Read(C(tile), tile.size(), 1000));
    CBVDBGeoLayer* roads = nullptr;
    ASSERT_EQ(1, e.GetLabel(BVDB_GEOOBJ_BARCLABLE, roads));
    EXPECT_EQ(0, static_cast<CBVDBGeoBArcLable*>(roads->GetData()[0]->GetData()[0])->GetSize());
}

TEST_F(TileRecord, RareFiltersByLevelMaskAndSimplifies) {
    struct Case {
        int level;
        uint8_t mask;
        int tolerance;
    } cases[] = {{16, 0x80, 16}, {17, 0x40, 4}, {18, 0x20, 1}, {19, 0x10, 0}, {20, 0x08, 0}, {15, 0, 64}, {24, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.mask, BVDBLevelMask(TileId(c.level))) << c.level;
        EXPECT_EQ(c.tolerance, BVDBLevelTolerance(TileId(c.level))) << c.level;
    }
    md::Bytes tile = FullTile();
    CBVDBBuffer buffer;
    struct Visible {
        int level;
        int labels;  // mask 0x20
        int lines;   // 0xFF and 0x80
        int images;  // 0x08
        int firstLinePoints;
    } rows[] = {{16, 0, 2, 0, 2}, {18, 2, 1, 0, 3}, {19, 0, 1, 0, 3}, {20, 0, 1, 1, 3}};
    for (const Visible& r : rows) {
        CBVDBEntiy e;
        e.SetID(TileId(r.level));
        ASSERT_EQ(tile.size(), e.Read(C(tile), tile.size(), 1000));
        // Without a buffer Rare does nothing and returns 0.
        EXPECT_EQ(0, e.Rare(nullptr));
        ASSERT_EQ(1, e.Rare(&buffer));
        // Rare leaves filtered objects as null slots, so only non-null entries are counted.
        auto listed = [](CBVDBGeoObjSet* s) {
            int n = 0;
            for (int i = 0; i < s->GetData().GetSize(); ++i) n += s->GetData()[i] != nullptr;
            return n;
        };
        EXPECT_EQ(r.labels, listed(e.GetData()[0]->GetData()[0])) << r.level;
        CBVDBGeoObjSet* lines = e.GetData()[1]->GetData()[0];
        EXPECT_EQ(r.lines, listed(lines)) << r.level;
        EXPECT_EQ(r.images, listed(e.GetData()[5]->GetData()[0])) << r.level;
        EXPECT_EQ(r.firstLinePoints, static_cast<CBVDBGeoBArc*>(lines->GetData()[0])->GetCount()) << r.level;
        // Hidden slots stop a copy: it ends empty.
        if (r.lines < 2) {
            CBVDBEntiy copy(e);
            EXPECT_EQ(0, copy.GetSize()) << r.level;
        }
    }
}

TEST_F(TileRecord, SortByRankDropsHiddenSlots) {
    md::TileWriter w;
    int l = w.AddLayer(md::kPointLabel);
    int s = w.AddSet(l, 0);
    // Eleven ranks: the odd ones get mask 0x20, which level 18 keeps, and the even ones get 0x40.
    // After Rare only ranks 1, 3, 5, 7 and 9 remain.
    const uint16_t ranks[] = {3, 9, 1, 7, 5, 8, 2, 6, 4, 10, 0};
    for (uint16_t rank : ranks) {
        w.AddObject(l, s, md::PointLabel1000(rank % 2 ? 0x20 : 0x40, 0, 0, rank, 0, rank, 0x08, u"p"));
    }
    md::Bytes tile = w.Build();
    CBVDBEntiy e;
    e.SetID(TileId(18));
    ASSERT_EQ(tile.size(), e.Read(C(tile), tile.size(), 1000));
    CBVDBBuffer buffer;
    ASSERT_EQ(1, e.Rare(&buffer));
    // Sort orders the remaining labels by descending rank and removes the null slots, leaving a
    // list of five.
    ASSERT_EQ(1, e.Sort());
    auto& list = e.GetData()[0]->GetData()[0]->GetData();
    ASSERT_EQ(5, list.GetSize());
    const int expected[] = {9, 7, 5, 3, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], static_cast<CBVDBGeoMPointLable*>(list[i])->m_nRank);
}

TEST_F(TileRecord, LayersAddCopiesAttachAndMergeLabels) {
    CBVDBGeoLayer layer;
    layer.SetType(BVDB_GEOOBJ_POINTLABLE);
    CBVDBGeoMPointLable a, b;
    a.m_nRank = 1;
    b.m_nRank = 2;
    // Adding a null object fails and creates no set.
    EXPECT_EQ(0, layer.Add(BVDB_GEOOBJ_POINTLABLE, 5, nullptr));
    EXPECT_EQ(1, layer.Add(BVDB_GEOOBJ_POINTLABLE, 5, &a));
    EXPECT_EQ(1, layer.Attach(BVDB_GEOOBJ_POINTLABLE, 5, &b));
    // A different set value (6) opens a second set, so the layer ends with two sets.
    EXPECT_EQ(1, layer.Add(BVDB_GEOOBJ_POINTLABLE, 6, &a));
    ASSERT_EQ(2, layer.GetSize());
    auto& first = layer.GetData()[0]->GetData();
    ASSERT_EQ(2, first.GetSize());
    EXPECT_NE(&a, first[0]) << "Add keeps a copy";
    EXPECT_EQ(&b, first[1]) << "Attach lists the object itself";

    CBVDBGeoObjSet other;
    other.Init(BVDB_GEOOBJ_POINTLABLE);
    ASSERT_EQ(1, other.Attach(&a));
    // AML merges the other set's objects into the layer's matching set, growing the first set from
    // two to three.
    EXPECT_EQ(1, layer.AML(other));
    EXPECT_EQ(3, layer.GetData()[0]->GetData().GetSize());
    CBVDBGeoLayer lines;
    lines.SetType(BVDB_GEOOBJ_BARC);
    // A line layer rejects a set of point labels.
    EXPECT_EQ(0, lines.AML(other));

    CBVDBGeoObjSet set;
    set.Init(BVDB_GEOOBJ_BARC);
    CBVDBGeoObj base;
    // A plain CBVDBGeoObj is not a known kind, so the set refuses it.
    EXPECT_EQ(0, set.Add(&base)) << "unknown type";
    EXPECT_EQ(0, set.Add(nullptr));
    // A set never given a type through Init reads nothing, even when offered a length of 2.
    EXPECT_EQ(0u, CBVDBGeoObjSet().Read(nullptr, 2, 1000)) << "a set without a type reads nothing";
}

TEST_F(TileRecord, EntitySetTakesOnlyEntitiesWithABound) {
    CBVDBEntiySet set;
    CBVDBEntiy* empty = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    // An entity without an id bound is refused, as is a null pointer, and the set stays invalid.
    EXPECT_EQ(0, set.Add(empty));
    EXPECT_EQ(0, set.Add(static_cast<CBVDBEntiy*>(nullptr)));
    EXPECT_EQ(0, set.IsValid());
    CBVDBID id = TileId(18);
    empty->SetID(id);
    EXPECT_EQ(1, set.Add(empty));
    CBVDBEntiy second;
    id.m_bound = _tamsu_vi::CVRect(1024, 2048, 2048, 1024);
    second.SetID(id);
    EXPECT_EQ(1, set.Add(second));
    CBVDBEntiy attached;
    id.m_bound = _tamsu_vi::CVRect(-50, 10, 0, -20);
    attached.SetID(id);
    EXPECT_EQ(1, set.Attach(&attached));
    // Index 5 is past the end of a set of three, so InsertAt fails and the count stays 3.
    EXPECT_EQ(0, set.InsertAt(5, &attached));
    EXPECT_EQ(3, set.GetData().GetSize());
    EXPECT_EQ(1, set.IsValid());
    // The bound is the union of the three entities' bounds (CVRect takes left, top, right,
    // bottom): left -50 and bottom -20 come from the attached entity, right and top 2048 from the
    // second.
    _tamsu_vi::CVRect bound = set.GetBound();
    EXPECT_EQ(-50, bound.left);
    EXPECT_EQ(-20, bound.bottom);
    EXPECT_EQ(2048, bound.right);
    EXPECT_EQ(2048, bound.top);
    CBVDBEntiySet copy(set);
    EXPECT_EQ(3, copy.GetData().GetSize());
    // Release empties the set and makes it invalid again.
    set.Release();
    EXPECT_EQ(0, set.GetData().GetSize());
    EXPECT_EQ(0, set.IsValid());
}

}  // namespace
