// The route layer's strips without GL: chunks of a plain route and their
// draw keys, the per-level caches, the textured halves, the car piece of
// the draw buffer, and what each callback answer does to the sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "NaviFixtures.h"
#include "com/gdi/bgl/BGLPolyLine.h"
#include "view/VNavigationLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPoint3;
using vitest::RouteAnswer;
using vitest::RouteElement;

// The indices the crop builder appends for points (geometry units), as the
// plain strips hand them to it.
int CropIndices(const std::vector<_VPoint>& points, float width) {
    // Each point is divided by 100 and given a z of 0 before it is built, so the index count
    // matches what a key of the layer holds for the same points and width.
    std::vector<_VPoint3> p;
    for (const _VPoint& q : points) p.push_back(_VPoint3{q.x / 100, q.y / 100, 0});
    _tamsu_vi::BGLVertexArray v;
    _tamsu_vi::BGLTexCoordArray t;
    _tamsu_vi::BGLIndexArray i;
    _tamsu_vi::BGLCreatePolyLineCropFixedList(v, t, i, p.data(), static_cast<int>(p.size()), 0, width, 1);
    return i.GetSize();
}

std::vector<_VPoint> Slice(const std::vector<_VPoint>& all, int from, int count) {
    // The range from `from` to `from` + `count` must lie inside `all`.
    return std::vector<_VPoint>(all.begin() + from, all.begin() + from + count);
}

// A 400 by 400 window at the given level, as the tests pass to Req and CalculateLine.
CMapStatus StatusAt(float level) {
    CMapStatus s;
    s.level = level;
    s.winRound = CVRect(0, 400, 400, 0);
    return s;
}

class NaviRouteLineTest : public ::testing::Test {
protected:
    // Each test starts with a cleared scripted callback and a style table holding the route
    // styles. The layer points at that style and callback; TearDown deletes the layer before
    // clearing the script.
    void SetUp() override {
        vitest::ScriptedLayerData::Reset();
        style_.AddRouteStyles();
        layer_ = new CBNavigationLayer;
        layer_->m_pStyle = &style_;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
    }
    void TearDown() override {
        delete layer_;
        vitest::ScriptedLayerData::Reset();
    }
    // One load with answer at level.
    int Load(const RouteAnswer& answer, float level) {
        vitest::ScriptedLayerData::Answer(answer.Build());
        // Marking the layer dirty gives Req a reason to load, since
        // ReqLoadsForEveryReasonButABoundChange shows that Req loads nothing without one.
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = StatusAt(level);
        return layer_->Req(s);
    }
    // Ready is the buffer that Req hands over through the data control, holding the chunks and the
    // car piece.
    CBNavigationData& Ready() { return *static_cast<CBNavigationData*>(layer_->m_dataControl.m_pReadyData); }

    // A carindex of -1 means no car, so Req leaves the ready buffer unleveled.
    static RouteAnswer Plain(const std::vector<std::vector<_VPoint>>& parts, int carindex = -1) {
        return vitest::OneElementRoute(parts, carindex);
    }

    vitest::TableStyle style_;
    CBNavigationLayer* layer_ = nullptr;
};

// 2^(18 - 17) x 8: the band's full width in map units at level 17.
constexpr float kWidth17 = 16.0f;

// Each chunk takes 500 points plus the first point of the next chunk, so neighbouring chunks share
// a point. For 1201 points the chunks are 0 to 500, 500 to 1000 and 1000 to 1200, that is 501, 501
// and 201 points. A key's first index is the sum of the counts of the keys before it.
TEST_F(NaviRouteLineTest, PlainRoutesAreCutIntoChunksOf500PointsPerPart) {
    struct Case {
        const char* name;
        std::vector<int> parts;  // point count of each part
        // (part, first point, point count) of each chunk, in key order
        std::vector<std::vector<int>> chunks;
    } cases[] = {
        {"1201 points", {1201}, {{0, 0, 501}, {0, 500, 501}, {0, 1000, 201}}},
        {"1000 points", {1000}, {{0, 0, 501}, {0, 500, 500}}},
        // A second part starts at its own first point, however long the
        // first part was.
        {"two parts", {700, 300}, {{0, 0, 501}, {0, 500, 200}, {1, 0, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<_VPoint>> parts;
        for (size_t k = 0; k < c.parts.size(); ++k)
            parts.push_back(vitest::ZigZagRoute(c.parts[k], 0, static_cast<int>(k) * 100000, 20000, 100000));
        ASSERT_EQ(1, Load(Plain(parts), 17));
        const tagNaviStrip& strip = layer_->m_strip;
        ASSERT_EQ(static_cast<int>(c.chunks.size()), strip.keys.GetSize());
        int first = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const std::vector<int>& ch = c.chunks[i];
            EXPECT_EQ(first, strip.keys[i].first) << "key " << i;
            EXPECT_EQ(CropIndices(Slice(parts[ch[0]], ch[1], ch[2]), kWidth17), strip.keys[i].count) << "key " << i;
            EXPECT_FLOAT_EQ(1.0f, strip.keys[i].g);
            EXPECT_FLOAT_EQ(0.0f, strip.keys[i].r);
            first += strip.keys[i].count;
        }
        EXPECT_EQ(first, strip.indices.GetSize());
        // The layer is cleared between cases so the next case's keys start from 0.
        layer_->ClearLayer();
    }
}

TEST_F(NaviRouteLineTest, EveryKeysIndicesStayWithinItsOwnVertices) {
    // Long enough for the shared vertex array to pass 65536 vertices.
    const std::vector<_VPoint> route = vitest::ZigZagRoute(20000, 0, 0, 20000, 100000);
    // At level 19 a 20000-point route yields more than 65536 vertices, so keys must get their own
    // base in words[0] for every index to stay in range.
    ASSERT_EQ(1, Load(Plain({route}), 19));
    const tagNaviStrip& strip = layer_->m_strip;
    ASSERT_GT(strip.vertices.GetSize(), 65536);
    for (int k = 0; k < strip.keys.GetSize(); ++k) {
        const tagDrawKey& key = strip.keys[k];
        const int base = static_cast<int>(key.words[0]);
        int highest = 0;
        for (int i = key.first; i < key.first + key.count; ++i) highest = std::max<int>(highest, strip.indices[i]);
        ASSERT_LT(base + highest, strip.vertices.GetSize()) << "key " << k;
        // The key's first vertex lies at its chunk's first point.
        if (key.count > 0) {
            const _tamsu_vi::_VPointF3& v = strip.vertices[base + strip.indices[key.first]];
            // Vertices are stored relative to vertex 0, so the absolute x is vertex 0's x plus the
            // vertex's. Key k begins at route point k × 500, divided by 100, within 40 units.
            const float x = strip.vertices[0].x + v.x;
            EXPECT_NEAR(route[static_cast<size_t>(k) * 500].x / 100.0f, x, 40.0f) << "key " << k;
        }
    }
}

TEST_F(NaviRouteLineTest, LevelCachesAreReusedWithoutBuilding) {
    // After the first visits the source is swapped behind the layer's back:
    // a level built again shows the new route, a cached one the old.
    struct Case {
        const char* name;
        int itsroute;
        std::vector<float> first;   // levels visited with the first route
        std::vector<float> second;  // then with the second route
        std::vector<bool> cached;   // per level of second: the old strip
    } cases[] = {
        {"per-level caches", 0, {15, 16, 17, 18, 19}, {17, 15, 19, 16}, {true, true, true, true}},
        {"route cache shared by other levels", 0, {12, 13}, {13, 12}, {true, false}},
        {"traffic keeps 19 and one more", 1, {19, 16, 17}, {19, 17, 16}, {true, true, false}},
    };
    // The 300-point and 120-point routes give different index counts, which is what tells a cached
    // strip from a rebuilt one.
    const std::vector<_VPoint> oldRoute = vitest::ZigZagRoute(300, 0, 0, 20000, 100000);
    const std::vector<_VPoint> newRoute = vitest::ZigZagRoute(120, 0, 0, 20000, 100000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteAnswer a = Plain({oldRoute});
        a.itsroute = c.itsroute;
        // The first route is loaded at the first level, then built at every level in the list,
        // recording each level's index count.
        ASSERT_EQ(1, Load(a, c.first[0]));
        std::vector<int> oldCounts;
        for (float level : c.first) {
            CMapStatus s = StatusAt(level);
            layer_->CalculateLine(s);
            oldCounts.push_back(layer_->m_strip.indices.GetSize());
        }
        a = Plain({newRoute});
        // The source is replaced in place with a single line element of the new route, styled 60
        // and 61, without going through Req, so a level that gets rebuilt picks up the new route.
        layer_->m_source.Clear();
        CGeoElement e;
        e.m_attr.m_iNst = 60;
        e.m_attr.m_iFst = 61;
        e.m_geo.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        _tamsu_vi::CVArray<_VPoint> pts;
        for (const _VPoint& p : newRoute) pts.Add(p);
        e.m_geo.AddPart(&pts);
        layer_->m_source.m_elements.Add(e);
        for (size_t i = 0; i < c.second.size(); ++i) {
            CMapStatus s = StatusAt(c.second[i]);
            layer_->m_iBuiltLevel = 0;
            layer_->CalculateLine(s);
            // A strip counts as old when it has one key and the index count recorded at that level
            // for the first route.
            const bool old = layer_->m_strip.keys.GetSize() == 1 &&
                             layer_->m_strip.indices.GetSize() ==
                                 oldCounts[std::find(c.first.begin(), c.first.end(), c.second[i]) - c.first.begin()];
            EXPECT_EQ(c.cached[i], old) << "level " << c.second[i];
        }
        // A new layer for each case keeps one case's caches from answering the next.
        delete layer_;
        layer_ = new CBNavigationLayer;
        layer_->m_pStyle = &style_;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
    }
}

// Elements a and b form one continuous half, since b starts at a's last point, and c and d form
// the second half. Their keys hold 42, 36, 18 and 72 indices, starting at 0, 42, 78 and 96, and
// b's shared first point adds no indices.
TEST_F(NaviRouteLineTest, TexturedRoutesBuildOneStripPerHalf) {
    const std::vector<_VPoint> a = vitest::ZigZagRoute(5, 0, 0, 20000, 100000);
    std::vector<_VPoint> b = vitest::ZigZagRoute(4, a.back().x, a.back().y, 20000, 100000);
    b[0] = a.back();  // continues at the list's last point
    const std::vector<_VPoint> c = vitest::ZigZagRoute(3, 0, 50000, 20000, 100000);
    const std::vector<_VPoint> d = vitest::ZigZagRoute(6, 0, 90000, 20000, 100000);  // does not continue
    RouteAnswer answer;
    for (const auto& part : {a, b, c, d}) {
        RouteElement e;
        e.parts = {part};
        e.nst = 100;
        e.fst = 101;
        answer.elements.push_back(e);
    }
    ASSERT_EQ(1, Load(answer, 17));
    const tagNaviStrip& strip = layer_->m_strip;
    ASSERT_EQ(4, strip.keys.GetSize());
    const int counts[] = {12 * 5 - 18, 12 * (4 - 1), 12 * 3 - 18, 12 * 6};
    const int firsts[] = {0, 42, 78, 96};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(counts[i], strip.keys[i].count) << i;
        EXPECT_EQ(firsts[i], strip.keys[i].first) << i;
        EXPECT_TRUE(strip.keys[i].texture == _tamsu_vi::CVString("RouteArrow")) << i;
        EXPECT_TRUE(strip.keys[i].texture2 == _tamsu_vi::CVString("RouteEdge")) << i;
    }
    // Two bands: 8 and 9 points, each 4 n - 4 vertices, plus the reference.
    EXPECT_EQ(1 + 28 + 32, strip.vertices.GetSize());
    EXPECT_EQ(168, strip.indices.GetSize());
    EXPECT_EQ(29u, strip.keys[2].words[0]) << "the second half's vertices start after the first's";
}

TEST_F(NaviRouteLineTest, LongTexturedRunsAreCutIntoBandsBetweenElements) {
    // Two 9000-point elements in the first half: one band would pass 65536
    // vertices, so the second element starts a band of its own. The long
    // elements come through the layer's 3D cache, as a level built before
    // leaves them, so no simplification is involved.
    RouteAnswer answer;
    for (int i = 0; i < 4; ++i) {
        RouteElement e;
        e.parts = {vitest::StraightRoute(3, 0, i * 1000000, 10000, 0)};
        e.nst = 100;
        e.fst = 101;
        answer.elements.push_back(e);
    }
    // The load at level 16 fills the layer with short lines, and its 3D cache is then replaced by
    // hand with 9000, 9000, 10 and 10 point lines, marked as built for level 17.
    ASSERT_EQ(1, Load(answer, 16));
    layer_->m_traffic3D.Clear();
    for (int i = 0; i < 4; ++i) {
        CGeoElement line;
        line.m_attr.m_iNst = 100;
        line.m_attr.m_iFst = 101;
        line.m_geo.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        _tamsu_vi::CVArray<_VPoint> pts;
        for (const _VPoint& p : vitest::StraightRoute(i < 2 ? 9000 : 10, 0, i * 1000000, 10000, 0)) pts.Add(p);
        line.m_geo.AddPart(&pts);
        CGeoElement3D e;
        e = line;
        layer_->m_traffic3D.m_elements.Add(e);
    }
    layer_->m_iTraffic3DLevel = 17;
    CMapStatus s = StatusAt(17);
    layer_->CalculateLine(s);
    const tagNaviStrip& strip = layer_->m_strip;
    ASSERT_EQ(4, strip.keys.GetSize());
    // Each 9000-point element gets 12 × 9000 - 18 = 107982 indices.
    EXPECT_EQ(12 * 9000 - 18, strip.keys[0].count);
    EXPECT_EQ(12 * 9000 - 18, strip.keys[1].count) << "the first part of a band";
    EXPECT_GT(strip.vertices.GetSize(), 65536);
    for (int k = 0; k < 2; ++k) {
        const tagDrawKey& key = strip.keys[k];
        const int base = static_cast<int>(key.words[0]);
        int highest = 0;
        for (int i = key.first; i < key.first + key.count; ++i) highest = std::max<int>(highest, strip.indices[i]);
        ASSERT_LT(base + highest, strip.vertices.GetSize()) << k;
        const float y = strip.vertices[0].y + strip.vertices[base + strip.indices[key.first]].y;
        // The elements start 1000000 map units apart, which is 10000 after the division by 100, so
        // key k's first vertex lies near y = k × 10000.
        EXPECT_NEAR(k * 10000.0f, y, 50.0f) << "key " << k << " starts at its element";
    }
}

TEST_F(NaviRouteLineTest, PlainCarPieceRunsFromTheCarToTheEndOfItsChunk) {
    const std::vector<_VPoint> route = vitest::ZigZagRoute(1201, 0, 0, 20000, 100000);
    struct Case {
        const char* name;
        int carindex;
        // A car position is given in units that are 100 times smaller than the route's, so the
        // expected piece starts at (carX × 100, carY × 100).
        int carX, carY;   // map units, 0 0: not given
        int from, count;  // route points of the piece
    } cases[] = {
        {"car at 499", 499, 0, 0, 500, 501},
        {"car at 499 with its position", 499, 9990, 300, 500, 501},
        {"car at 1100", 1100, 0, 0, 1101, 100},
        {"car past the last point", 5000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteAnswer a = Plain({route}, c.carindex);
        a.carpos_x = c.carX;
        a.carpos_y = c.carY;
        ASSERT_EQ(1, Load(a, 17));
        CBNavigationData& data = Ready();
        EXPECT_EQ(17, data.m_iLevel);
        ASSERT_EQ(4, data.m_strip.keys.GetSize()) << "three chunks and the piece";
        std::vector<_VPoint> piece;
        if (c.carX != 0 || c.carY != 0) piece.push_back(_VPoint{c.carX * 100, c.carY * 100});
        if (c.count > 0) {
            const std::vector<_VPoint> s = Slice(route, c.from, c.count);
            piece.insert(piece.end(), s.begin(), s.end());
        }
        EXPECT_EQ(CropIndices(piece, kWidth17), data.m_strip.keys[3].count);
        // The piece's indices come after the chunks' indices in the ready buffer, so its first
        // index equals the layer's own index count.
        EXPECT_EQ(layer_->m_strip.indices.GetSize(), data.m_strip.keys[3].first);
    }
}

TEST_F(NaviRouteLineTest, TexturedCarPieceSplitsTheRouteAtTheCar) {
    const std::vector<_VPoint> first = vitest::ZigZagRoute(30, 0, 0, 20000, 100000);
    // The second element starts 20000 units past the first one's end, so it does not continue it.
    // A carindex of 39 is the tenth point of the second element.
    std::vector<_VPoint> second = vitest::ZigZagRoute(40, first.back().x + 20000, 0, 20000, 100000);
    RouteAnswer a;
    for (const auto& part : {first, second}) {
        RouteElement e;
        e.parts = {part};
        e.nst = 100;
        e.fst = 101;
        a.elements.push_back(e);
    }
    struct Case {
        float level;
        int carindex, carpos_index;
        int passedPoints, aheadPoints;
    } cases[] = {
        {17, 30 + 9, 1, 4 + 10 + 1, 1 + 30},  // 21 - 17 points of the previous element
        {21, 30 + 9, 1, 0 + 10 + 1, 1 + 30},  // indoor levels: none, still simplified
        {17, 5, 0, 6 + 1, 1 + 24},            // the first element has no previous one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        a.carindex = c.carindex;
        a.carpos_index = c.carpos_index;
        a.carpos_x = 7;
        a.carpos_y = 3000;
        ASSERT_EQ(1, Load(a, c.level));
        CBNavigationData& data = Ready();
        ASSERT_EQ(2, data.m_elements.m_elements.GetSize());
        const CGeoElement3D& passed = data.m_elements.m_elements[0];
        EXPECT_EQ(kNaviPassedNst, passed.m_attr.m_iNst);
        EXPECT_EQ(kNaviPassedFst, passed.m_attr.m_iFst);
        EXPECT_EQ(c.passedPoints, passed.m_geo.GetPartContentSize(0));
        EXPECT_EQ(100, data.m_elements.m_elements[1].m_attr.m_iNst);
        EXPECT_EQ(c.aheadPoints, data.m_elements.m_elements[1].m_geo.GetPartContentSize(0));
        // The ready buffer holds the layer's strips plus the piece, so it has more keys and
        // indices than the layer.
        ASSERT_GT(data.m_strip.keys.GetSize(), layer_->m_strip.keys.GetSize()) << "the piece's keys follow";
        EXPECT_GT(data.m_strip.indices.GetSize(), layer_->m_strip.indices.GetSize());
    }
}

TEST_F(NaviRouteLineTest, BuffersWithoutCarOrStylesStayEmptyOrUnleveled) {
    const std::vector<_VPoint> route = vitest::ZigZagRoute(600, 0, 0, 20000, 100000);
    // No car: the copied strips, level 0 (not drawn).
    ASSERT_EQ(1, Load(Plain({route}, -1), 17));
    // With no car, the 600 points are still copied as two chunks, but level 0 keeps them from
    // being drawn.
    EXPECT_EQ(0, Ready().m_iLevel);
    EXPECT_EQ(2, Ready().m_strip.keys.GetSize());
    // A first element whose "fst" style is missing: no strips at all.
    RouteAnswer a = Plain({route}, 10);
    // A style id of 999 matches no style in the table, so nothing is built in the layer or the
    // ready buffer.
    a.elements[0].fst = 999;
    ASSERT_EQ(1, Load(a, 17));
    EXPECT_EQ(0, layer_->m_strip.keys.GetSize());
    EXPECT_EQ(0, Ready().m_strip.keys.GetSize());
    EXPECT_EQ(0, Ready().m_iLevel);
    // A traffic route whose car numbers lie past its points and elements:
    // held within the route, an empty piece.
    a = Plain({route}, 100000);
    a.itsroute = 1;
    a.carpos_index = 9;
    ASSERT_EQ(1, Load(a, 17));
    EXPECT_EQ(17, Ready().m_iLevel);
    ASSERT_EQ(3, Ready().m_strip.keys.GetSize()) << "two chunks and the piece";
    EXPECT_EQ(0, Ready().m_strip.keys[2].count);
}

TEST_F(NaviRouteLineTest, AnswersWithoutDatasetRebuildFromTheMatchingCopyOrDropAll) {
    const std::vector<_VPoint> plain = vitest::ZigZagRoute(100, 0, 0, 20000, 100000);
    const std::vector<_VPoint> traffic = vitest::ZigZagRoute(200, 0, 0, 20000, 100000);
    const std::vector<_VPoint> scan = vitest::ZigZagRoute(300, 0, 0, 20000, 100000);
    struct Case {
        const char* name;
        int itsroute, scanview;
        int points;
    } cases[] = {{"plain", 0, 0, 100}, {"traffic", 1, 0, 200}, {"scan view", 0, 1, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three loads fill the plain, traffic and scan-view copies with 100, 200 and 300 points,
        // and the update answer then picks the copy that matches its flags.
        RouteAnswer a = Plain({plain});
        ASSERT_EQ(1, Load(a, 17));
        a = Plain({traffic});
        a.itsroute = 1;
        ASSERT_EQ(1, Load(a, 17));
        a = Plain({scan});
        a.scanview = 1;
        ASSERT_EQ(1, Load(a, 17));
        RouteAnswer update;
        update.dataupdate = 1;
        update.itsroute = c.itsroute;
        update.scanview = c.scanview;
        // An answer marked only as a data update brings no points, so the source is rebuilt at
        // level 17 from the matching copy.
        ASSERT_EQ(1, Load(update, 17));
        ASSERT_EQ(1, layer_->m_source.m_elements.GetSize());
        EXPECT_EQ(c.points, layer_->m_source.m_elements[0].m_geo.GetPartContentSize(0));
        EXPECT_EQ(17, layer_->m_iBuiltLevel.load()) << "rebuilt at the current level";
        EXPECT_EQ(1, layer_->m_strip.keys.GetSize());
    }
    RouteAnswer clear;
    // An answer that clears the data empties the source and the three copies, level cache 2 and
    // the strip, and sets the route cache level to -1.
    clear.cleardata = 1;
    ASSERT_EQ(1, Load(clear, 17));
    EXPECT_EQ(0, layer_->m_source.m_elements.GetSize());
    EXPECT_EQ(0, layer_->m_plainCopy.m_elements.GetSize());
    EXPECT_EQ(0, layer_->m_trafficCopy.m_elements.GetSize());
    EXPECT_EQ(0, layer_->m_scanCopy.m_elements.GetSize());
    EXPECT_TRUE(layer_->m_levelCache[2].IsEmpty());
    EXPECT_EQ(-1, layer_->m_iRouteCacheLevel);
    EXPECT_EQ(0, layer_->m_strip.keys.GetSize());
}

TEST_F(NaviRouteLineTest, ReqLoadsForEveryReasonButABoundChange) {
    vitest::ScriptedLayerData::Answer(Plain({vitest::ZigZagRoute(50, 0, 0, 20000, 100000)}, 3).Build());
    CMapStatus s = StatusAt(17);
    // With no reload reason, Req answers 0 and the callback is never called.
    EXPECT_EQ(0, layer_->Req(s)) << "no reason";
    EXPECT_EQ(0, vitest::ScriptedLayerData::Calls());
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    EXPECT_EQ(1, layer_->Req(s));
    EXPECT_EQ(1, vitest::ScriptedLayerData::Calls());
    // The hand-over is still pending: load again.
    EXPECT_EQ(1, layer_->Req(s));
    EXPECT_EQ(2, vitest::ScriptedLayerData::Calls());
    EXPECT_EQ(1, layer_->m_dataControl.GetSwapStatus());
    // A changed bound wants a frame only.
    layer_->m_dataControl.CancelSwap();
    layer_->SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    s.centerptx = 500;
    // A changed centre under the bound update type makes Req answer 1, asking for a frame, while
    // the callback count stays at 2.
    EXPECT_EQ(1, layer_->Req(s));
    EXPECT_EQ(2, vitest::ScriptedLayerData::Calls());
    // Without a callback nothing loads.
    layer_->SetDataCallBackFunc(nullptr);
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    // With no callback, even a dirty layer loads nothing and Req answers 0.
    EXPECT_EQ(0, layer_->Req(s));
}

}  // namespace
