// Tile query caches (recency, eviction, ownership) and the road-name label
// merger (linking, chains, pool limit, map units).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AllocFaultSweep.h"
#include "MapDataWriter.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDTLableMerger.h"
#include "data/BVMDCache.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// An object that reports its destruction.
class Tracked : public CBVDBBase {
public:
    // A null counter means the object's deletion is not counted; the tests that do pass one read
    // it to learn when the cache deleted an object.
    explicit Tracked(int* deaths = nullptr) : m_deaths(deaths) {}
    ~Tracked() override {
        if (m_deaths != nullptr) ++*m_deaths;
    }
    int* m_deaths;
};

// Builds the object in a counted block from VAllocCountedBlock with placement new. The tests free
// objects no cache took through VDelete.
Tracked* NewTracked(int* deaths) {
    Tracked* t = static_cast<Tracked*>(_tamsu_vi::VAllocCountedBlock(sizeof(Tracked), 1, __FILE__, __LINE__));
    return new (t) Tracked(deaths);
}

// Only m_cell[0] is set, so the keys built here differ in that one field and share every other
// default.
CBVDBID Key(int cell) {
    CBVDBID id;
    id.m_cell[0] = cell;
    return id;
}

// Trace: the capacity is 2 and a and b are pushed. Querying key 1 makes a the most recent entry,
// so pushing c evicts b (deaths becomes 1). Release then deletes a and c, which brings the total
// to 3.
TEST(QueryCache, LeastRecentlyUsedIsEvicted) {
    int deaths = 0;
    CBVMDCache cache;
    cache.Init(2);
    Tracked* a = NewTracked(&deaths);
    Tracked* b = NewTracked(&deaths);
    Tracked* c = NewTracked(&deaths);
    EXPECT_EQ(1, cache.Push(Key(1), a));
    EXPECT_EQ(1, cache.Push(Key(2), b));
    EXPECT_EQ(a, cache.Query(Key(1)));
    EXPECT_EQ(1, cache.Push(Key(3), c));
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(nullptr, cache.Query(Key(2)));
    EXPECT_EQ(a, cache.Query(Key(1)));
    EXPECT_EQ(c, cache.Query(Key(3)));
    CBVDBID other = Key(3);
    // Changing m_level still finds c, so a lookup must ignore this field.
    other.m_level = 9;  // the display level is not part of the key
    EXPECT_EQ(c, cache.Query(other));
    cache.Release();
    EXPECT_EQ(3, deaths);
}

// Three refusals: a cache never given Init, a cache given a negative capacity, and a null object.
// Each answers 0 and takes no ownership of a, so nothing is deleted until the test frees a itself.
TEST(QueryCache, RefusedPushesChangeNothing) {
    int deaths = 0;
    Tracked* a = NewTracked(&deaths);
    CBVMDCache never;
    EXPECT_EQ(0, never.Push(Key(1), a));
    CBVMDCache negative;
    negative.Init(-1);
    EXPECT_EQ(0, negative.Push(Key(1), a));
    CBVMDCache cache;
    cache.Init(1);
    EXPECT_EQ(0, cache.Push(Key(1), nullptr));
    EXPECT_EQ(nullptr, cache.Query(Key(1)));
    EXPECT_EQ(0, deaths);
    _tamsu_vi::VDelete(static_cast<CBVDBBase*>(a));
    EXPECT_EQ(1, deaths);
}

// Trace: a is pushed twice under key 1 with capacity 2. Pushing b evicts both elements holding a
// but deletes a only once (deaths 1). Then c goes in under keys 3 and 4, which evicts b (deaths
// 2). Release deletes c once, so the total is 3.
TEST(QueryCache, AnObjectHeldTwiceIsDeletedOnce) {
    int deaths = 0;
    CBVMDCache cache;
    cache.Init(2);
    Tracked* a = NewTracked(&deaths);
    EXPECT_EQ(1, cache.Push(Key(1), a));
    EXPECT_EQ(1, cache.Push(Key(1), a)) << "same key and object: nothing evicted";
    EXPECT_EQ(0, deaths);
    Tracked* b = NewTracked(&deaths);
    EXPECT_EQ(1, cache.Push(Key(2), b));
    EXPECT_EQ(1, deaths) << "both elements holding a go with it";
    EXPECT_EQ(nullptr, cache.Query(Key(1)));
    EXPECT_EQ(b, cache.Query(Key(2)));
    Tracked* c = NewTracked(&deaths);
    cache.Push(Key(3), c);
    cache.Push(Key(4), c);
    cache.Release();
    EXPECT_EQ(3, deaths);
}

// In this cache an entry matches only when both the id and the text match. A copy of a cache
// holding one entry starts with size 0.
TEST(QueryCache, IndoorCacheMatchesIdAndText) {
    CBVIDMCache cache;
    cache.Init(4);
    Tracked* a = NewTracked(nullptr);
    EXPECT_EQ(1, cache.Push(Key(1), _tamsu_vi::CVString("F1"), a));
    EXPECT_EQ(a, cache.Query(Key(1), _tamsu_vi::CVString("F1")));
    EXPECT_EQ(nullptr, cache.Query(Key(1), _tamsu_vi::CVString("F2")));
    EXPECT_EQ(1, cache.GetCacheSize());
    EXPECT_EQ(a, cache.ElementAt(0).m_pObj);
    CBVIDMCache copy(cache);
    EXPECT_EQ(0, copy.GetCacheSize());
}

// ---- label merger ----

// One tile's road labels, built through the writer and read back.
class RoadTile {
public:
    // Labels with the same style share one set in the road layer. Each piece becomes its own line
    // object, and mask defaults to 0xFF.
    struct Label {
        uint32_t style;
        std::u16string name;
        std::vector<std::vector<md::Pt>> pieces;
        uint8_t mask = 0xFF;
    };

    // Data level 18 is given tier minimum 16; other levels use their own value. The bound is a
    // 1024-unit square built as CVRect(left, top, right, bottom) with top = bottom + 1024.
    RoadTile(int dataLevel, int left, int bottom, const std::vector<Label>& labels) {
        id.m_tierMinLevel = static_cast<uint8_t>(dataLevel == 18 ? 16 : dataLevel);
        id.m_dataLevel = static_cast<uint8_t>(dataLevel);
        id.m_reqLevel = static_cast<uint8_t>(dataLevel);
        id.m_bound = _tamsu_vi::CVRect(left, bottom + 1024, left + 1024, bottom);
        md::TileWriter w;
        // The line layer is added first and the road-label layer second, which is why Roads()
        // reads index 1.
        int lines = w.AddLayer(md::kLine);
        int lineSet = w.AddSet(lines, 0);
        int roads = w.AddLayer(md::kRoadLabel);
        std::vector<std::pair<uint32_t, int>> sets;
        for (const Label& l : labels) {
            int s = -1;
            // A linear scan over the sets made so far finds the set for this style. It stays -1
            // for a new style, and then a set is created and recorded.
            for (auto& p : sets) s = p.first == l.style ? p.second : s;
            if (s < 0) sets.emplace_back(l.style, s = w.AddSet(roads, l.style));
            md::RoadLabel head;
            head.mask = l.mask;
            head.name = l.name;
            // Each piece is written as a line object, and the head stores the index AddObject
            // returned for it.
            for (auto& piece : l.pieces) head.pieces.push_back(w.AddObject(lines, lineSet, md::Line(0xFF, piece)));
            w.AddRoadLabel(roads, s, head);
        }
        bytes = w.Build();
        // Read answers the number of bytes it consumed. Tests compare it with bytes.size() to
        // confirm the whole tile was parsed.
        read = entity.Read(reinterpret_cast<const char*>(bytes.data()), bytes.size(), 1000);
    }

    CBVDBGeoLayer* Roads() { return entity.GetData()[1]; }

    CBVDBID id;
    md::Bytes bytes;
    CBVDBEntiy entity;
    unsigned long read = 0;
};

// Collects every object from every set of each MARCLABLE layer, in layer, set and object order.
// Other layer types are skipped.
std::vector<const CBVDBGeoMArcLable*> Merged(CBVDBEntiy& out) {
    std::vector<const CBVDBGeoMArcLable*> labels;
    for (int i = 0; i < out.GetSize(); ++i) {
        CBVDBGeoLayer* layer = out.GetData()[i];
        if (layer->GetType() != BVDB_GEOOBJ_MARCLABLE) continue;
        for (int s = 0; s < layer->GetSize(); ++s) {
            auto& objs = layer->GetData()[s]->GetData();
            for (int k = 0; k < objs.GetSize(); ++k) labels.push_back(static_cast<CBVDBGeoMArcLable*>(objs[k]));
        }
    }
    return labels;
}

// An empty entity with data and request level 18 to receive the merged labels.
CBVDBEntiy Target() {
    CBVDBEntiy e;
    CBVDBID id;
    id.m_dataLevel = 18;
    id.m_reqLevel = 18;
    e.SetID(id);
    return e;
}

// a has 3 points and b has 2, and they share (20,0), so the merged label has 3 + 2 - 1 = 4 points.
// With three values per point, index 9 is the fourth point's x, 30. The loop repeats with b
// written first to show that input order does not matter.
TEST(LabelMerger, JoinsPiecesEndToStartInEitherOrder) {
    RoadTile::Label a{1, u"Long", {{{0, 0}, {10, 0}, {20, 0}}}};
    RoadTile::Label b{1, u"Long", {{{20, 0}, {30, 0}}}};
    for (bool reversed : {false, true}) {
        RoadTile tile(18, 0, 0, reversed ? std::vector<RoadTile::Label>{b, a} : std::vector<RoadTile::Label>{a, b});
        ASSERT_EQ(tile.bytes.size(), tile.read);
        CBVDTLableMerger merger;
        CBVDBBuffer buffer;
        EXPECT_EQ(1, merger.AddBArcLable(&tile.id, tile.Roads(), buffer));
        CBVDBEntiy out = Target();
        EXPECT_EQ(1, merger.GetMArcLable(&out, buffer));
        auto labels = Merged(out);
        ASSERT_EQ(1u, labels.size()) << reversed;
        EXPECT_EQ(3 + 2 - 1, labels[0]->GetCount());
        EXPECT_EQ(30, labels[0]->GetData()[3 * 3]);
        EXPECT_EQ(u'L', labels[0]->m_szName[0]);
    }
}

// The first label runs (0,0) to (10,0). A touching second label with the same style and name joins
// it. A different style or name keeps two labels. A one-point second label still gives one label
// in total, and mask 0x01 is expected to leave only the first label at level 18.
TEST(LabelMerger, OtherStyleOrNameStaysApart) {
    struct Case {
        const char* name;
        RoadTile::Label second;
        size_t labels;
    } cases[] = {
        {"same", {1, u"Road", {{{10, 0}, {20, 0}}}}, 1},
        {"other style", {2, u"Road", {{{10, 0}, {20, 0}}}}, 2},
        {"other name", {1, u"Lane", {{{10, 0}, {20, 0}}}}, 2},
        {"one point", {1, u"Road", {{{10, 0}}}}, 1},
        {"not shown at this level", {1, u"Road", {{{10, 0}, {20, 0}}}, 0x01}, 1},
    };
    for (const Case& c : cases) {
        RoadTile tile(18, 0, 0, {{1, u"Road", {{{0, 0}, {10, 0}}}}, c.second});
        CBVDTLableMerger merger;
        CBVDBBuffer buffer;
        merger.AddBArcLable(&tile.id, tile.Roads(), buffer);
        CBVDBEntiy out = Target();
        merger.GetMArcLable(&out, buffer);
        EXPECT_EQ(c.labels, Merged(out).size()) << c.name;
    }
}

// The three pieces close a loop back to (0,0). The merger accepts them, but GetMArcLable answers 0
// and adds no label.
TEST(LabelMerger, RingGivesNoLabel) {
    RoadTile tile(
        18, 0, 0,
        {{1, u"Ring", {{{0, 0}, {10, 0}}}}, {1, u"Ring", {{{10, 0}, {10, 10}}}}, {1, u"Ring", {{{10, 10}, {0, 0}}}}});
    CBVDTLableMerger merger;
    CBVDBBuffer buffer;
    EXPECT_EQ(1, merger.AddBArcLable(&tile.id, tile.Roads(), buffer));
    CBVDBEntiy out = Target();
    EXPECT_EQ(0, merger.GetMArcLable(&out, buffer));
    EXPECT_EQ(0u, Merged(out).size());
}

// 300 touching Chain pieces plus 600 separate Other pieces make 900, and the pool keeps 800. That
// leaves 500 Other pieces, each its own label, plus one Chain label capped at 258 pieces, which is
// 259 points.
TEST(LabelMerger, PoolHolds800PiecesAndChainsStopAt258) {
    std::vector<RoadTile::Label> labels;
    for (int i = 0; i < 300; ++i) {
        labels.push_back({1, u"Chain", {{{static_cast<int16_t>(i), 0}, {static_cast<int16_t>(i + 1), 0}}}});
    }
    for (int i = 0; i < 600; ++i) {
        labels.push_back({2, u"Other", {{{static_cast<int16_t>(i), 5}, {static_cast<int16_t>(i), 6}}}});
    }
    RoadTile tile(18, 0, 0, labels);
    ASSERT_EQ(tile.bytes.size(), tile.read);
    CBVDTLableMerger merger;
    CBVDBBuffer buffer;
    EXPECT_EQ(1, merger.AddBArcLable(&tile.id, tile.Roads(), buffer));
    EXPECT_EQ(800, merger.GetRecordCount());
    // Adding to a full pool still answers 1 while the record count stays at 800.
    EXPECT_EQ(1, merger.AddBArcLable(&tile.id, tile.Roads(), buffer)) << "a full pool still answers 1";
    EXPECT_EQ(800, merger.GetRecordCount());
    CBVDBEntiy out = Target();
    ASSERT_EQ(1, merger.GetMArcLable(&out, buffer));
    auto merged = Merged(out);
    ASSERT_EQ(1u + 500u, merged.size());
    EXPECT_EQ(258 + 1, merged[0]->GetCount()) << "258 two-point pieces";
    // Release empties the pool, so the record count returns to 0.
    merger.Release();
    EXPECT_EQ(0, merger.GetRecordCount());
}

// Trace: left 8192 plus an offset of 65535 times 8 gives 532472, and bottom 0 plus 1 times 8 gives
// 8.
TEST(LabelMerger, SerialMapsTilePointsToMapUnits) {
    CBVDBID id;
    id.m_dataLevel = 15;
    id.m_bound = _tamsu_vi::CVRect(8192, 65536, 73728, 0);
    _tamsu_vi::_VPointS3 p;
    p.x = -1;  // 65535 as an unsigned offset
    p.y = 1;
    int32_t x = 0, y = 0;
    BVDBTilePointToMap(id, p, x, y);
    EXPECT_EQ(532472, x);
    EXPECT_EQ(8, y);

    CBVDBGeoMArcLable label;
    CBVDBGeoBArc empty, line;
    md::Bytes rec = md::Line(0xFF, {{0, 0}, {-1, 1}});
    ASSERT_EQ(rec.size(), line.Read(reinterpret_cast<const char*>(rec.data()), rec.size(), 1000));
    // With no pieces Serial answers 0. Append refuses a null id, accepts an arc with no points,
    // and Serial still answers 0 while no piece has points.
    EXPECT_EQ(0, label.Serial()) << "no pieces";
    EXPECT_EQ(0, label.Append(nullptr, &line));
    ASSERT_EQ(1, label.Append(&id, &empty));
    EXPECT_EQ(0, label.Serial()) << "no piece with points";
    ASSERT_EQ(1, label.Append(&id, &empty));
    // After the two-point line, point 0 maps to x 8192 (the left edge) and point 1 to x 532472.
    // Index 5 is point 1's third value, 0.
    ASSERT_EQ(1, label.Append(&id, &line));
    ASSERT_EQ(1, label.Serial());
    ASSERT_EQ(2, label.GetCount());
    EXPECT_EQ(8192, label.GetData()[0]);
    EXPECT_EQ(532472, label.GetData()[3]);
    EXPECT_EQ(0, label.GetData()[5]);
}

// Out of memory, a push answers 0 and leaves the cache and the object as
// they were (the caller still owns it); a merge answers 0 or lists only
// whole labels.
TEST(DataStructuresAllocFault, QueryCachePush) {
    int deaths = 0;
    CBVMDCache cache;
    Tracked* kept = nullptr;
    Tracked* pushed = nullptr;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    // Setup runs before each sweep round. It resets the counter and re-initialises the cache with
    // capacity 3, leaving kept under key 1.
    sweep.setup = [&] {
        deaths = 0;
        cache.Init(3);
        kept = NewTracked(&deaths);
        pushed = NewTracked(&deaths);
        EXPECT_EQ(1, cache.Push(Key(1), kept));
    };
    sweep.run = [&] { return ok = cache.Push(Key(2), pushed) == 1; };
    // Either way nothing is deleted and kept is still found. On success the cache holds 2 entries
    // and finds pushed; on failure it holds 1 entry and key 2 misses.
    sweep.verify = [&](bool) {
        EXPECT_EQ(0, deaths);
        EXPECT_EQ(ok ? pushed : nullptr, cache.Query(Key(2)));
        EXPECT_EQ(kept, cache.Query(Key(1)));
        EXPECT_EQ(ok ? 2 : 1, cache.GetCacheSize());
    };
    sweep.teardown = [&] {
        cache.Release();
        // A failed push left pushed with the caller, so teardown frees it here. The cache's
        // Release does not.
        if (!ok) _tamsu_vi::VDelete(static_cast<CBVDBBase*>(pushed));
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

// a and b join into one 4-point label, and c with another style stays a 2-point label. A full
// success gives exactly those two labels, and any partial result may list only labels of 4 or 2
// points.
TEST(DataStructuresAllocFault, LabelMerge) {
    RoadTile::Label a{1, u"Long", {{{0, 0}, {10, 0}, {20, 0}}}};
    RoadTile::Label b{1, u"Long", {{{20, 0}, {30, 0}}}};
    RoadTile::Label c{2, u"Side", {{{0, 5}, {0, 9}}}};
    RoadTile tile(18, 0, 0, {a, b, c});
    ASSERT_EQ(tile.bytes.size(), tile.read);
    std::unique_ptr<CBVDTLableMerger> merger;
    std::unique_ptr<CBVDBEntiy> out;
    CBVDBBuffer buffer;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] {
        merger = std::make_unique<CBVDTLableMerger>();
        out = std::make_unique<CBVDBEntiy>(Target());
    };
    sweep.run = [&] {
        return ok = merger->AddBArcLable(&tile.id, tile.Roads(), buffer) == 1 &&
                    merger->GetMArcLable(out.get(), buffer) == 1;
    };
    sweep.verify = [&](bool) {
        auto labels = Merged(*out);
        if (ok) {
            EXPECT_EQ(2u, labels.size());
        }
        for (const CBVDBGeoMArcLable* l : labels) {
            EXPECT_TRUE(l->GetCount() == 4 || l->GetCount() == 2) << "a label of " << l->GetCount() << " points";
        }
        // The tile's road layer holds one set per style, 2 here, and merging must leave it as
        // built.
        EXPECT_EQ(2, tile.Roads()->GetSize()) << "the tile's road labels changed";
    };
    sweep.teardown = [&] {
        out.reset();
        merger.reset();
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
