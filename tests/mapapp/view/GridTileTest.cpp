// Base-map tiles without GL: the band builders against hand-computed
// vertices, the draw keys the builders make from styles, the tile managers
// and buffers, and the grid layer's loading and pool driven through its own
// Req with a scripted data engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GridTestSupport.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBGeoImage.h"
#include "view/GridLayer.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using vitest::grid::TableStyle;
using vitest::grid::TileEngine;
using vitest::grid::TileId;
using vitest::grid::TileSet;
namespace md = vitest::mapdata;

// Copies each character into a std::string by casting it to char, so the comparisons that use it
// only hold for ASCII text. A wider character would be cut to its low byte.
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// Builds a point array from integer pairs. Each coordinate is narrowed to int16_t, so a value
// outside -32768..32767 would wrap; every test here keeps its coordinates well inside that range.
std::vector<_VPointS3> Pts(std::initializer_list<std::pair<int, int>> list) {
    std::vector<_VPointS3> out;
    for (auto& p : list) {
        _VPointS3 v;
        v.x = static_cast<int16_t>(p.first);
        v.y = static_cast<int16_t>(p.second);
        out.push_back(v);
    }
    return out;
}

// Buffers off unless a test turns them on; restored afterwards.
class VboFlag {
public:
    // Saves the current value of the static VBO-support flag and overwrites it with on. Because
    // the flag is global to the process, the guard keeps one test's setting from reaching later
    // tests.
    explicit VboFlag(int on) : old_(_tamsu_vi::CVBGL::m_bIsSupportedVBO) { _tamsu_vi::CVBGL::m_bIsSupportedVBO = on; }
    // Writes the saved value back on scope exit, also when a failed ASSERT ends the test early.
    ~VboFlag() { _tamsu_vi::CVBGL::m_bIsSupportedVBO = old_; }

private:
    // The flag value seen at construction, which the destructor restores.
    int32_t old_;
};

// Runs the indexed band builder with half width 5 on each polyline and checks only the array
// sizes. Every case uses a fresh object, so the sizes are absolute and not appended to earlier
// output.
TEST(GridBandTest, CropListVertexAndIndexCountsByJoin) {
    struct Case {
        const char* name;
        std::vector<_VPointS3> pts;
        int cap;
        int vertices;
        int indices;
    };
    // The expected sizes follow from the vertex pairs written, with one quad of 6 indices between
    // neighbouring pairs. A plain segment has 2 pairs (4 vertices, 6 indices). Caps add a pair at
    // each end (4 pairs, 3 quads, 18 indices). A miter join adds one pair (6, 12), and a sharp
    // join such as the hairpin adds two (8, 18).
    const Case cases[] = {
        {"two points", Pts({{0, 0}, {100, 0}}), 0, 4, 6},
        {"two points with caps", Pts({{0, 0}, {100, 0}}), 1, 8, 18},
        {"45 degrees left", Pts({{0, 0}, {100, 0}, {200, 100}}), 0, 6, 12},
        {"45 degrees right", Pts({{0, 0}, {100, 0}, {200, -100}}), 0, 6, 12},
        // The single-precision constants make one right angle sharp and its
        // mirror a miter.
        {"right angle", Pts({{0, 0}, {100, 0}, {100, 100}}), 0, 8, 18},
        {"mirrored right angle", Pts({{0, 0}, {100, 0}, {100, -100}}), 0, 6, 12},
        {"hairpin", Pts({{0, 0}, {100, 0}, {0, 10}}), 0, 8, 18},
    };
    for (const Case& c : cases) {
        GridDrawObj obj;
        // The last argument picks the array set that receives the band; target B fills the
        // m_arrLine* arrays.
        obj.CreatePolyLineCropListS(c.pts.data(), static_cast<int>(c.pts.size()), 5.0, c.cap, GRIDLINE_TARGET_B);
        EXPECT_EQ(obj.m_arrLineVertex.GetSize(), c.vertices) << c.name;
        EXPECT_EQ(obj.m_arrLineIndex.GetSize(), c.indices) << c.name;
        // Texture coordinates are stored as two floats (u, v) per vertex, hence twice the vertex
        // count.
        EXPECT_EQ(obj.m_arrLineTexCoord.GetSize(), 2 * c.vertices) << c.name;
        // Every index must address a vertex of this band, that is, stay below the vertex count.
        for (int i = 0; i < obj.m_arrLineIndex.GetSize(); ++i)
            EXPECT_LT(obj.m_arrLineIndex[i], c.vertices) << c.name << " index " << i;
        // Target 1 writes the same band into set A's thick arrays.
        GridDrawObj other;
        other.CreatePolyLineCropListS(c.pts.data(), static_cast<int>(c.pts.size()), 5.0, c.cap, GRIDLINE_TARGET_A);
        EXPECT_EQ(other.m_arrThickVertex.GetSize(), c.vertices) << c.name;
        // The other target leaves the line arrays empty, so the two array sets never share a band.
        EXPECT_EQ(other.m_arrLineVertex.GetSize(), 0) << c.name;
    }
}

// Traces one horizontal segment from (10,20) to (110,20) with half width 5 and caps on: the side
// offset is (0,5) and each cap extends 5 along the line.
TEST(GridBandTest, CropListPlacesSidesCapsAndTextureCoordinates) {
    GridDrawObj obj;
    auto pts = Pts({{10, 20}, {110, 20}});
    obj.CreatePolyLineCropListS(pts.data(), 2, 5.0, 1, GRIDLINE_TARGET_B);
    ASSERT_EQ(obj.m_arrLineVertex.GetSize(), 8);
    // Cap start, body start, body end, cap end: p - o then p + o, o = (0, 5).
    const float xs[4] = {5, 10, 110, 115};
    // The v coordinate is 1.0 at the cap pairs and 0.5 at the body pairs. The u coordinate equals
    // the side, 0 for the lower vertex and 1 for the upper.
    const float vs[4] = {1.0f, 0.5f, 0.5f, 1.0f};
    for (int pair = 0; pair < 4; ++pair) {
        for (int side = 0; side < 2; ++side) {
            // Vertices come in pairs, lower side first at y = 20 - 5 = 15, then upper side at y =
            // 25.
            const int v = pair * 2 + side;
            EXPECT_FLOAT_EQ(obj.m_arrLineVertex[v].x, xs[pair]) << v;
            EXPECT_FLOAT_EQ(obj.m_arrLineVertex[v].y, side == 0 ? 15.0f : 25.0f) << v;
            EXPECT_FLOAT_EQ(obj.m_arrLineTexCoord[2 * v], static_cast<float>(side)) << v;
            EXPECT_FLOAT_EQ(obj.m_arrLineTexCoord[2 * v + 1], vs[pair]) << v;
        }
    }
    // The first quad is the triangles (1,0,2) and (1,2,3), which share the diagonal from vertex 1
    // to vertex 2 between the first two pairs.
    const unsigned short start[6] = {1, 0, 2, 1, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(obj.m_arrLineIndex[i], start[i]);

    // A miter joint lies on the bisector at half width / cos(half the turn).
    GridDrawObj miter;
    auto bend = Pts({{0, 0}, {100, 0}, {200, 100}});
    miter.CreatePolyLineCropListS(bend.data(), 3, 10.0, 0, GRIDLINE_TARGET_B);
    // The path turns 45 degrees at (100,0), and half of that is pi/8. Each joint vertex therefore
    // lies 10 / cos(22.5°) ≈ 10.824 from the corner.
    const double m = 10.0 / std::cos(M_PI / 8);
    // Vertices 2 and 3 are the joint pair, written after the start pair 0 and 1.
    const _VPointF3 a = miter.m_arrLineVertex[2];
    const _VPointF3 b = miter.m_arrLineVertex[3];
    EXPECT_NEAR(std::hypot(a.x - 100, a.y), m, 1e-3);
    EXPECT_NEAR(std::hypot(b.x - 100, b.y), m, 1e-3);
    // The two joint vertices sit on the bisector on opposite sides of the corner at x = 100, so
    // their x values sum to 200.
    EXPECT_NEAR(a.x + b.x, 200, 1e-3);
}

// The VBO form writes a triangle strip with no index array. Its first and last vertices are each
// written twice, giving 1 + 4 + 1 = 6 vertices for one segment; vertex 1 repeats vertex 0, and
// vertex 5 repeats vertex 4.
TEST(GridBandTest, StripFormsRepeatTheirEndsAndNothingForShortInput) {
    GridDrawObj obj;
    auto pts = Pts({{0, 0}, {100, 0}});
    obj.CreatePolyLineCropListSVBO(pts.data(), 2, 5.0, 0, GRIDLINE_TARGET_B);
    ASSERT_EQ(obj.m_arrLineVertex.GetSize(), 6);
    EXPECT_EQ(obj.m_arrLineIndex.GetSize(), 0);
    EXPECT_EQ(obj.m_arrLineVertex[0].y, obj.m_arrLineVertex[1].y);
    EXPECT_EQ(obj.m_arrLineVertex[0].x, obj.m_arrLineVertex[1].x);
    EXPECT_EQ(obj.m_arrLineVertex[4].y, obj.m_arrLineVertex[5].y);
    // Six vertices with two texture floats each give 12.
    EXPECT_EQ(obj.m_arrLineTexCoord.GetSize(), 12);

    // Each call here has input the builders turn away: a single point, a null array, target value
    // 2, and an arrow band of one point. The count stays at the 6 left by the strip above, so none
    // of them appends anything.
    obj.CreatePolyLineCropListS(pts.data(), 1, 5.0, 1, GRIDLINE_TARGET_B);
    obj.CreatePolyLineCropListS(nullptr, 2, 5.0, 1, GRIDLINE_TARGET_B);
    obj.CreatePolyLineCropListS(pts.data(), 2, 5.0, 1, 2);
    obj.CreatePolyLineCropArrowListS(pts.data(), 1, 10.0, 5.0);
    EXPECT_EQ(obj.m_arrLineVertex.GetSize(), 6);
}

// The arrow band's third argument is the length of one texture row along the line, and the fourth
// is the half width.
TEST(GridBandTest, ArrowBandRepeatCountAndTextureRows) {
    struct Case {
        int length;
        double repeat;
        float lastV;
    };
    // 100 / 30 = 3.33 drops to 3, so the end is clamped to 3; 108 / 30 = 3.6
    // stays.
    const Case cases[] = {{100, 30.0, 3.0f}, {108, 30.0, 3.6f}};
    for (const Case& c : cases) {
        GridDrawObj obj;
        // A horizontal two-point line of the case's length.
        auto pts = Pts({{0, 0}, {static_cast<int>(c.length), 0}});
        obj.CreatePolyLineCropArrowListS(pts.data(), 2, c.repeat, 4.0);
        // One segment gives 5 vertices (the start pair, the end pair and the last vertex once
        // more) and one quad of 6 indices.
        ASSERT_EQ(obj.m_arrLineVertex.GetSize(), 5) << c.length;
        EXPECT_EQ(obj.m_arrLineIndex.GetSize(), 6) << c.length;
        // The start pair begins at v = 0. Vertex 2, the first of the end pair, carries the row
        // count as v, and vertex 3 is on the u = 1 side.
        EXPECT_FLOAT_EQ(obj.m_arrLineTexCoord[1], 0.0f);
        EXPECT_NEAR(obj.m_arrLineTexCoord[2 * 2 + 1], c.lastV, 1e-5) << c.length;
        EXPECT_FLOAT_EQ(obj.m_arrLineTexCoord[2 * 3], 1.0f);
        // The last vertex is written once more.
        EXPECT_EQ(obj.m_arrLineVertex[4].y, obj.m_arrLineVertex[3].y);
    }
    // Inner points carry the incoming and the outgoing pair at the running
    // length of truncated segments.
    GridDrawObj bent;
    // The segments are 30 and 45 long with a repeat of 15, so they give 2 and 3 rows. The running
    // v is 2 at the bend and 5 at the end.
    auto pts = Pts({{0, 0}, {30, 0}, {30, 45}});
    bent.CreatePolyLineCropArrowListS(pts.data(), 3, 15.0, 2.0);
    // Start pair 2, the bend's incoming and outgoing pairs 4, end pair 2, and the repeated last
    // vertex 1: 9 in all.
    ASSERT_EQ(bent.m_arrLineVertex.GetSize(), 2 + 4 + 2 + 1);
    // Vertex 2 (incoming pair) and vertex 4 (outgoing pair) both carry v = 2 at the bend; vertex 6
    // (end pair) carries 2 + 3 = 5.
    EXPECT_FLOAT_EQ(bent.m_arrLineTexCoord[2 * 2 + 1], 2.0f);
    EXPECT_FLOAT_EQ(bent.m_arrLineTexCoord[2 * 4 + 1], 2.0f);
    EXPECT_FLOAT_EQ(bent.m_arrLineTexCoord[2 * 6 + 1], 5.0f);
    // The outgoing segment runs along +y, so with half width 2 its side offset lies on x, giving
    // 30 + 2 = 32.
    EXPECT_FLOAT_EQ(bent.m_arrLineVertex[4].x, 32.0f);  // outgoing pair: p - (-2, 0)
    GridDrawObj strip;
    // In strip form the same line writes its 8 pair vertices plus one repeat at each end, with no
    // indices.
    strip.CreatePolyLineCropArrowListSVBO(pts.data(), 3, 15.0, 2.0);
    EXPECT_EQ(strip.m_arrLineVertex.GetSize(), 1 + 8 + 1);
    EXPECT_EQ(strip.m_arrLineIndex.GetSize(), 0);
}

// All three keys share a prefix made of request level, data level, the layer argument (2),
// m_describe, and the bound's left, right, top and bottom. Only the suffix naming the array kind
// differs.
TEST(GridBandTest, BufferKeysNameRequestTileLayerKindAndRectangle) {
    CBVDBID id;
    id.m_reqLevel = 15;
    id.m_dataLevel = 15;
    id.m_describe = 1;
    id.m_bound.left = 100;
    id.m_bound.right = 200;
    id.m_bound.top = 300;
    id.m_bound.bottom = 50;
    GridDrawObj obj;
    obj.FormatVBOKey(&id, 2);
    EXPECT_EQ(Text(obj.m_strVBOKeyF3), "15_15_2_1_100_200_300_50_F3");
    EXPECT_EQ(Text(obj.m_strVBOKeyTex), "15_15_2_1_100_200_300_50_Tex");
    EXPECT_EQ(Text(obj.m_strVBOKeyS3), "15_15_2_1_100_200_300_50_S3");
}

// ------------------------------------------------------------- builders

// A grid layer with a table style, and one tile of geometry layers built by
// the tile writer and read by the real reader.
class GridBuildTest : public ::testing::Test {
protected:
    // The layer looks up styles through m_pStyle. The table is a fixture member, so it lives as
    // long as the layer that points to it.
    void SetUp() override { layer_.m_pStyle = &style_; }
    // Runs before member destruction. Members are destroyed in reverse order, so sets_, declared
    // last, goes first.
    void TearDown() override { layer_.ClearLayer(); }

    // Reads the writer's tile for id; its geometry layers in order.
    std::vector<CBVDBGeoLayer*> Read(const md::TileWriter& writer, const CBVDBID& id) {
        // The tile set is kept in sets_ because the layer pointers returned below point into it
        // and must stay valid for the whole test.
        sets_.push_back(TileSet(id, writer.Build()));
        EXPECT_NE(sets_.back(), nullptr);
        CVArray<CBVDBGeoLayer*> layers;
        // Takes the geometry layers of the set's first entity in the order the reader produced
        // them.
        sets_.back()->GetData()[0]->GetBacks(layers);
        std::vector<CBVDBGeoLayer*> out;
        for (int i = 0; i < layers.GetSize(); ++i) out.push_back(layers[i]);
        return out;
    }
    // Writes a tile of one layer of the given type, with one style set holding every object, and
    // returns that tile's first geometry layer.
    CBVDBGeoLayer* OneSet(uint8_t type, uint32_t styleId, const std::vector<md::Bytes>& objects, const CBVDBID& id) {
        md::TileWriter w;
        int l = w.AddLayer(type);
        int s = w.AddSet(l, styleId);
        for (const md::Bytes& o : objects) w.AddObject(l, s, o);
        return Read(w, id)[0];
    }

    // Style table the layer reads through m_pStyle; tests fill it with Put and icons.
    TableStyle style_;
    CGridLayer layer_;
    // Owns every tile set read during a test, keeping its layers alive until teardown.
    std::vector<std::unique_ptr<CBVDBEntiySet>> sets_;
};

// Four style sets carry the same three-point arc: style 1 thin, style 2 bordered, style 3 textured
// with a listed icon, and style 4 textured with a name the icon table lacks.
TEST_F(GridBuildTest, LineStylesMakeThinRoadHaloTexturedAndArrowKeys) {
    const CBVDBID id = TileId(16, 0, 0);
    tagMapDisLineStyle thin;
    thin.kind = MAPDISSTYLE_LINE;
    thin.width = 1;
    // Colours are read with red in the lowest byte, so 0xFF0000FF is opaque red and 0xFF00FF00
    // opaque green.
    thin.fillColour = 0xFF0000FFu;
    style_.Put(1, &thin);
    tagMapDisLineStyle bordered;
    bordered.kind = MAPDISSTYLE_LINE;
    bordered.flags = 0x11;
    bordered.width = 6;
    bordered.borderWidth = 10;
    bordered.fillColour = 0xFF00FF00u;
    bordered.borderColour = 0x80FF0000u;
    style_.Put(2, &bordered);
    tagMapDisLineStyle textured;
    textured.kind = MAPDISSTYLE_LINE;
    textured.width = 8;
    textured.textureName = "rail.png";
    style_.Put(3, &textured);
    tagMapDisLineStyle missing = textured;
    missing.textureName = "nothing.png";
    style_.Put(4, &missing);
    // An icon entry gives width, height and colour. Style 4's nothing.png has no entry, which is
    // why its set is skipped below.
    style_.icons["rail.png"] = {16, 32, 0xFFFFFFFFu};

    md::TileWriter w;
    int l = w.AddLayer(md::kLine);
    for (uint32_t styleId : {1u, 2u, 3u, 4u}) {
        int s = w.AddSet(l, styleId);
        w.AddObject(l, s, md::Line(0xFF, {{0, 0}, {100, 0}, {100, 50}}));
    }
    CBVDBGeoLayer* geo = Read(w, id)[0];
    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    // Both builders append to the same object. Only the thin style yields a simple GL_LINES key;
    // the bordered and textured styles yield the road and halo keys.
    obj.CalculateGridSimpleLine(&id, geo, 16, 0);
    obj.CalculateGridLine(&id, geo, 16, 0, 0);

    ASSERT_EQ(obj.m_arrSimpleKey.GetSize(), 1);
    EXPECT_EQ(obj.m_arrSimpleKey[0].count, 4);  // a three-point arc: two GL_LINES pairs
    EXPECT_FLOAT_EQ(obj.m_arrSimpleKey[0].r, 1.0f);
    // The simple key records style id 1 in words[0].
    EXPECT_EQ(obj.m_arrSimpleKey[0].words[0], 1u);

    // Bordered: one range twice; textured: one more road key; the texture
    // that cannot be added skips its set.
    ASSERT_EQ(obj.m_arrHaloKey.GetSize(), 1);
    ASSERT_EQ(obj.m_arrRoadKey.GetSize(), 2);
    const tagDrawKey& road = obj.m_arrRoadKey[0];
    const tagDrawKey& halo = obj.m_arrHaloKey[0];
    // The halo reuses the road's vertex range, with the same first and count, drawn with the
    // border colour instead of the fill.
    EXPECT_EQ(road.first, halo.first);
    EXPECT_EQ(road.count, halo.count);
    EXPECT_FLOAT_EQ(road.g, 1.0f);
    EXPECT_FLOAT_EQ(halo.b, 1.0f);  // red in the lowest byte
    EXPECT_FLOAT_EQ(halo.r, 0.0f);
    EXPECT_NEAR(halo.a, 128 / 255.0f, 1e-6);
    // The textured road key records style id 3 in words[1] and names its texture.
    EXPECT_EQ(obj.m_arrRoadKey[1].words[1], 3u);
    EXPECT_EQ(Text(obj.m_arrRoadKey[1].texture), "rail.png");
    CVString rail("rail.png");
    // Building the textured key added rail.png to the layer's image group, where it is found by
    // name.
    ASSERT_NE(layer_.GetImageFromGroup(rail), nullptr);
    // Bordered half width is border width / 2 (s = 1): the first vertex
    // sits 5 below the line.
    EXPECT_FLOAT_EQ(obj.m_arrLineVertex[road.first == 0 ? 0 : 0].y, -5.0f);

    // Releasing gives the texture reference back.
    obj.ReleaseData();
    // The lookup returns null once the object has released its data.
    EXPECT_EQ(layer_.GetImageFromGroup(rail), nullptr);
}

// The tile level 17 comes from the id and the style level 16 from the argument, so s = 2. Width 6
// becomes 12, a half width of 6, and the band spans y 94..106 around the line at y = 100.
TEST_F(GridBuildTest, StyleScaleFollowsTileAndStyleLevels) {
    // A tile of level 17 under a style of level 16 doubles every width.
    CBVDBID id = TileId(17, 0, 0);
    tagMapDisLineStyle plain;
    plain.kind = MAPDISSTYLE_LINE;
    plain.flags = 0x10;
    plain.width = 6;
    plain.caps[0] = 1;
    style_.Put(7, &plain);
    CBVDBGeoLayer* geo = OneSet(md::kLine, 7, {md::Line(0xFF, {{0, 100}, {100, 100}})}, id);
    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    obj.CalculateGridLine(&id, geo, 16, 0, 0);
    // One segment, two pairs: no cap vertices are added for this style.
    ASSERT_EQ(obj.m_arrLineVertex.GetSize(), 4);
    EXPECT_FLOAT_EQ(obj.m_arrLineVertex[0].y, 94.0f);
    EXPECT_FLOAT_EQ(obj.m_arrLineVertex[1].y, 106.0f);
}

// Style id 5 holds both a line style and an arrow icon style. The arrow icon is 8 wide and 20
// high.
TEST_F(GridBuildTest, ArrowKeysTakeTheArrowTextureAndGiveItBackWhenEmpty) {
    const CBVDBID id = TileId(16, 0, 0);
    tagMapDisLineStyle line;
    line.kind = MAPDISSTYLE_LINE;
    line.flags = 0x10;
    line.width = 6;
    style_.Put(5, &line);
    tagMapDisIconStyle arrow;
    arrow.kind = MAPDISSTYLE_ARROW;
    arrow.fileName = "arrow.png";
    arrow.colour = 0xFFFFFFFFu;
    style_.Put(5, &arrow);
    style_.icons["arrow.png"] = {8, 20, 0xFFFFFFFFu};
    CBVDBGeoLayer* geo = OneSet(md::kLine, 5, {md::Line(0xFF, {{0, 0}, {200, 0}})}, id);
    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    // The VBO builder makes strip keys, whose first and count count vertices rather than indices.
    obj.CalculateGridLineVBO(&id, geo, 16, 0, 0);
    ASSERT_EQ(obj.m_arrArrowKey.GetSize(), 1);
    EXPECT_EQ(Text(obj.m_arrArrowKey[0].texture), "arrow.png");
    // Strip keys count vertices: the arrow band (2 + 2 + 2 repeated ends)
    // comes first.
    EXPECT_EQ(obj.m_arrArrowKey[0].first, 0);
    EXPECT_EQ(obj.m_arrArrowKey[0].count, 6);
    EXPECT_EQ(obj.m_arrRoadKey[0].first, 6);
    // Half width is texture width / 2, the repeat the texture height: 200 /
    // 20 = 10 rows.
    EXPECT_FLOAT_EQ(obj.m_arrLineVertex[0].y, -4.0f);
    // Vertex 4 belongs to the end pair, which carries the full row count as its v.
    EXPECT_FLOAT_EQ(obj.m_arrLineTexCoord[2 * 4 + 1], 10.0f);

    // A line of one point leaves the key empty: its reference goes back.
    tagMapDisIconStyle arrow2;
    arrow2.kind = MAPDISSTYLE_ARROW;
    arrow2.fileName = "arrow2.png";
    style_.icons["arrow2.png"] = {8, 20, 0xFFFFFFFFu};
    style_.Put(6, &line);
    style_.Put(6, &arrow2);
    // A one-point line gives the builders nothing to write. Its arrow key would be empty and is
    // dropped, and no road key is made either.
    CBVDBGeoLayer* single = OneSet(md::kLine, 6, {md::Line(0xFF, {{5, 5}})}, id);
    GridDrawObj empty;
    empty.m_pLayer = &layer_;
    empty.CalculateGridLine(&id, single, 16, 0, 0);
    EXPECT_EQ(empty.m_arrArrowKey.GetSize(), 0);
    EXPECT_EQ(empty.m_arrRoadKey.GetSize(), 0);
    CVString name("arrow2.png");
    // The reference taken on arrow2.png is given back when its key ends up empty, so the group has
    // no entry for it.
    EXPECT_EQ(layer_.GetImageFromGroup(name), nullptr);
}

// The geometry is a square ring and a two-point ring. Draw style 0 widens the border by 1.5. Draw
// style 3 does not, and also writes each short vertex divided by 10 as a float point.
TEST_F(GridBuildTest, SurfacesAndBordersScaleUnlessIndoor) {
    const CBVDBID id = TileId(16, 0, 0);
    tagMapDisSurfaceStyle surface;
    surface.kind = MAPDISSTYLE_SURFACE;
    surface.colour = 0xFF336699u;
    surface.borderWidth = 4;
    surface.borderColour = 0xFF000000u;
    style_.Put(9, &surface);
    CBVDBGeoLayer* geo =
        OneSet(md::kArea, 9,
               {md::Area(0xFF, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}), md::Area(0xFF, {{0, 0}, {10, 10}})}, id);
    struct Case {
        int drawStyle;
        float firstY;  // the border's first vertex, below its first edge
        int floatPoints;
    };
    // Half width 4 x s x 1.5 = 6; indoor: 4, then every vertex / 10.
    const Case cases[] = {{0, 0.0f, 0}, {3, 0.0f, 4}};
    for (const Case& c : cases) {
        GridDrawObj obj;
        obj.m_pLayer = &layer_;
        // The surface builder and the border builder run on the same geometry into one object. The
        // border supplies the single halo key.
        obj.CalculateGridSurface(&id, geo, 16, c.drawStyle);
        obj.CalculateGridSurfaceBorder(&id, geo, 16, c.drawStyle);
        ASSERT_EQ(obj.m_arrSurfaceKey.GetSize(), 1) << c.drawStyle;
        EXPECT_EQ(obj.m_arrSurfaceKey[0].count, 6) << c.drawStyle;  // the square; the two-point ring adds nothing
        ASSERT_EQ(obj.m_arrHaloKey.GetSize(), 1) << c.drawStyle;
        // Draw style 3 writes one float point for each of the square's 4 short vertices; style 0
        // writes none.
        EXPECT_EQ(obj.m_arrFloatPoint.GetSize(), c.floatPoints) << c.drawStyle;
        // First edge (0,0) -> (0,100): side offset along -x.
        const float half = c.drawStyle == 3 ? 0.4f : 6.0f;
        EXPECT_FLOAT_EQ(obj.m_arrLineVertex[0].x, half) << c.drawStyle;
        EXPECT_FLOAT_EQ(obj.m_arrLineVertex[1].x, -half) << c.drawStyle;
        // Each float point must equal its short vertex divided by 10, pointwise.
        for (int v = 0; v < c.floatPoints; ++v) {
            EXPECT_FLOAT_EQ(obj.m_arrFloatPoint[v].x, obj.m_arrShortVertex[v].x / 10.0f);
            EXPECT_FLOAT_EQ(obj.m_arrFloatPoint[v].y, obj.m_arrShortVertex[v].y / 10.0f);
        }
    }
}

// A level-18 tile with one building style. The block of height 30 gets outline pairs; the block of
// height 5 stays below outlineHeight 10 and gets none.
TEST_F(GridBuildTest, BuildingsMakeWallsRoofsAndOutlinesInThirds) {
    const CBVDBID id = TileId(18, 0, 0);
    tagMapDisBuildingStyle house;
    house.kind = MAPDISSTYLE_BUILDING;
    house.outlineHeight = 10;
    house.heightScale = 1.0f;
    house.wallColour = 0xFF808080u;
    house.roofColour = 0xFF0000FFu;
    house.outlineColour = 0xFF000000u;
    style_.Put(11, &house);
    // A block against the right tile border (x = 1024), and one too low for
    // an outline.
    CBVDBGeoLayer* geo = OneSet(md::kArea3D, 11,
                                {md::Area3D(30, 0xFF, {{1000, 0}, {1000, 20}, {1024, 20}, {1024, 0}}),
                                 md::Area3D(5, 0xFF, {{100, 100}, {100, 120}, {120, 120}, {120, 100}})},
                                id);
    // Called with level 17 for this level-18 tile, the builder makes nothing at all: no keys and
    // no wall vertices.
    GridDrawObj low;
    low.m_pLayer = &layer_;
    low.CalculateGridHouse(geo, 17, 0);
    EXPECT_EQ(low.m_arrHouseKey.GetSize(), 0);
    EXPECT_EQ(low.m_arrWallVertex.GetSize(), 0);

    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    obj.CalculateGridHouse(geo, 18, 0);
    // The three keys come in order: walls in 0xFF808080 (r = 128/255), roofs in 0xFF0000FF (r =
    // 1), then outlines.
    ASSERT_EQ(obj.m_arrHouseKey.GetSize(), 3);
    EXPECT_GT(obj.m_arrHouseKey[0].count, 0);
    EXPECT_NEAR(obj.m_arrHouseKey[0].r, 128 / 255.0f, 1e-6);
    EXPECT_GT(obj.m_arrHouseKey[1].count, 0);
    EXPECT_FLOAT_EQ(obj.m_arrHouseKey[1].r, 1.0f);
    // Outlines: only the high ring (5 points, closed by the reader), one
    // pair per edge, the closing edge included.
    const tagDrawKey& outline = obj.m_arrHouseKey[2];
    ASSERT_EQ(outline.count, 10);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < outline.count; i += 2)
        pairs.push_back({obj.m_arrShortIndex[outline.first + i], obj.m_arrShortIndex[outline.first + i + 1]});
    // Edge 2: (1024, 20) -> (1024, 0) lies on the tile border.
    EXPECT_EQ(pairs[2], std::make_pair(0, 0));
    EXPECT_NE(pairs[0], std::make_pair(0, 0));
    // Edge 1 joins two neighbouring ring vertices, so its indices are consecutive.
    EXPECT_EQ(pairs[1].second, pairs[1].first + 1);
    // Outline vertices carry the block height, 30, as z.
    EXPECT_EQ(obj.m_arrShortVertex[pairs[0].first].z, 30);

    // A tall block under a large scale keeps the highest outline height a
    // vertex holds.
    house.heightScale = 3.0f;
    CBVDBGeoLayer* tall =
        OneSet(md::kArea3D, 11, {md::Area3D(20000, 0xFF, {{10, 10}, {10, 20}, {20, 20}, {20, 10}})}, id);
    GridDrawObj high;
    high.m_pLayer = &layer_;
    high.CalculateGridHouse(tall, 18, 0);
    ASSERT_EQ(high.m_arrHouseKey.GetSize(), 3);
    const tagDrawKey& ring = high.m_arrHouseKey[2];
    ASSERT_GT(ring.count, 0);
    EXPECT_EQ(high.m_arrShortVertex[high.m_arrShortIndex[ring.first]].z, 32767);
}

// One image layer holds a 100×60 image of 32 bits per pixel and a 4×4 image of 16 bits per pixel.
TEST_F(GridBuildTest, ImagesArePaddedToPowersOfTwoAndNamedByKind) {
    CBVDBGeoLayer geo;
    geo.SetType(BVDB_GEOOBJ_IMAGE);
    CBVDBGeoImage rgba;
    rgba.SetObjType(BVDB_GEOOBJ_IMAGE);
    const int w = 100;
    const int h = 60;
    char* pixels = static_cast<char*>(_tamsu_vi::CVMem::Allocate(w * h * 4, __FILE__, __LINE__));
    std::memset(pixels, 0x7F, w * h * 4);
    rgba.SetData(pixels, w * h * 4, w, h, 32);
    // These two values reappear as the built image's x and y.
    rgba.m_nValue1 = 12;
    rgba.m_nValue2 = 34;
    CBVDBGeoImage deep;
    deep.SetObjType(BVDB_GEOOBJ_IMAGE);
    char* shorts = static_cast<char*>(_tamsu_vi::CVMem::Allocate(4 * 4 * 2, __FILE__, __LINE__));
    deep.SetData(shorts, 32, 4, 4, 16);
    ASSERT_EQ(geo.Attach(BVDB_GEOOBJ_IMAGE, 0, &rgba), 1);
    ASSERT_EQ(geo.Attach(BVDB_GEOOBJ_IMAGE, 0, &deep), 1);

    CBVDBID id = TileId(15, 3, 4, 256);
    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    obj.CalculateGridImage(&id, &geo, 15);
    ASSERT_EQ(obj.m_arrImage.GetSize(), 1);  // the 16-bit image is skipped
    const tagGridImage* image = obj.m_arrImage[0];
    // 100 rounds up to 128 and 60 to 64, the next powers of two.
    EXPECT_EQ(image->textureWidth, 128u);
    EXPECT_EQ(image->textureHeight, 64u);
    EXPECT_EQ(image->x, 12);
    EXPECT_EQ(image->y, 34);
    // The row stride is 128 texels of 4 bytes. Texel (99,59), the source's last, keeps 0x7F;
    // column 100 and row 60 lie in the padding and read 0.
    EXPECT_EQ(image->pixels[(59 * 128 + 99) * 4], 0x7F);
    EXPECT_EQ(image->pixels[(59 * 128 + 100) * 4], 0);
    EXPECT_EQ(image->pixels[(60 * 128 + 5) * 4], 0);
    // Expected key: level, the fourth TileId value, then the bound's left, right, top and bottom.
    char key[100];
    std::snprintf(key, sizeof(key), "15_256_%d_%d_%d_%d", id.m_bound.left, id.m_bound.right, id.m_bound.top,
                  id.m_bound.bottom);
    EXPECT_EQ(Text(image->key), key);
    EXPECT_NE(layer_.GetImageFromGroup(obj.m_arrImage[0]->key), nullptr);

    // With m_name set, the key takes another form: level, the fourth value, the two tile
    // coordinates, then the name.
    CBVDBID street = TileId(18, 7, 9, 65537);
    std::strcpy(street.m_name, "pano01");
    GridDrawObj named;
    named.m_pLayer = &layer_;
    named.CalculateGridImage(&street, &geo, 18);
    ASSERT_EQ(named.m_arrImage.GetSize(), 1);
    EXPECT_EQ(Text(named.m_arrImage[0]->key), "18_65537_7_9_pano01");
}

// Names of up to 12 characters pass unchanged. At 13, a backslash is put after the first 8. At 20,
// only 6 more follow the backslash, then "...".
TEST(GridStreetTest, NamesSplitAndCompassSectors) {
    struct NameCase {
        std::u16string in;
        std::u16string out;
    };
    const NameCase names[] = {
        {u"abcdefghijkl", u"abcdefghijkl"},
        {u"abcdefghijklm", u"abcdefgh\\ijklm"},
        {u"abcdefghijklmnopqrst", u"abcdefgh\\ijklmn..."},
    };
    for (const NameCase& c : names) {
        CVString in(reinterpret_cast<const unsigned short*>(c.in.c_str()));
        CVString out = GridDrawObj::StreetName(in);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.GetBuffer()), out.GetLength()), c.out);
    }
    struct Heading {
        double dx;
        double dy;
        double heading;
        std::u16string label;
    };
    // Headings are measured clockwise from +y: (0,10) is 0 and (10,0) is 90. Diagonal sectors join
    // two labels with a backslash.
    const Heading headings[] = {
        {0, 10, 0, u"北"},
        {10, 10, 45, u"东\\北"},
        {10, 0, 90, u"东"},
        {-10, -10, 225, u"西\\南"},
        {0, -10, 180, u"南"},
        {-10, 0, 270, u"西"},
        // No direction at all: north, not a NaN in no sector.
        {0, 0, 0, u"北"},
    };
    for (const Heading& c : headings) {
        // Zero input maps to heading 0, so the label lookup still lands in a sector.
        const double h = GridDrawObj::StreetHeading(c.dx, c.dy);
        EXPECT_NEAR(h, c.heading, 1e-9) << c.dx << "," << c.dy;
        CVString label = GridDrawObj::CompassLabel(h);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(label.GetBuffer()), label.GetLength()), c.label);
    }
}

// Style 21 has a line style and an icon style. Two street vectors are read from raw arc bytes;
// Read returns the count consumed, and the assertions require each buffer to be read whole.
TEST_F(GridBuildTest, StreetLineOfOnePointGetsNoAnchorOrKeys) {
    tagMapDisLineStyle line;
    line.kind = MAPDISSTYLE_LINE;
    line.width = 4;
    style_.Put(21, &line);
    tagMapDisIconStyle icon;
    icon.kind = MAPDISSTYLE_ICON;
    icon.fileName = "go.png";
    style_.Put(21, &icon);
    style_.icons["go.png"] = {4, 4, 0xFFFFFFFFu};
    CBVDBGeoLayer geo;
    geo.SetType(BVDB_GEOOBJ_STREETVECTOR);
    CBVDBStreetVector one;
    one.SetObjType(BVDB_GEOOBJ_STREETVECTOR);
    ASSERT_EQ(one.m_arc.Read("\xFF\x05\x00\x05\x00", 5, 0), 5u);
    CBVDBStreetVector two;
    two.SetObjType(BVDB_GEOOBJ_STREETVECTOR);
    ASSERT_EQ(two.m_arc.Read("\xFF\x00\x00\x00\x00\x0A\x00\x14\x00", 9, 0), 9u);
    ASSERT_EQ(geo.Attach(BVDB_GEOOBJ_STREETVECTOR, 21, &one), 1);
    ASSERT_EQ(geo.Attach(BVDB_GEOOBJ_STREETVECTOR, 21, &two), 1);
    const CBVDBID id = TileId(18, 0, 0, 65537);
    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    obj.CalculateStreetLine(&id, &geo, 18, 0, 10);
    // Only the two-point vector yields an anchor, at (10,20), and an arrow key; the one-point
    // vector adds neither.
    ASSERT_EQ(obj.m_arrFloatPoint.GetSize(), 1);
    EXPECT_FLOAT_EQ(obj.m_arrFloatPoint[0].x, 10.0f);
    EXPECT_FLOAT_EQ(obj.m_arrFloatPoint[0].y, 20.0f);
    EXPECT_EQ(obj.m_arrArrowKey.GetSize(), 1);
}

// Each StreetVectors entry gives a direction, a line style id, an arrow style id, a pressed style
// id and a data bearing, with -1 for none. Ids 98 and 99 have no styles in the table.
TEST_F(GridBuildTest, StreetRoadsKeepParallelListsBearingsPressedArrowsAndStrips) {
    tagMapDisLineStyle line;
    line.kind = MAPDISSTYLE_LINE;
    line.width = 40;
    line.fillColour = 0xFF0000FFu;
    style_.Put(31, &line);
    tagMapDisIconStyle arrow;
    arrow.kind = MAPDISSTYLE_ICON;
    arrow.fileName = "go.png";
    style_.Put(32, &arrow);
    tagMapDisIconStyle pressed;
    pressed.kind = MAPDISSTYLE_ICON;
    pressed.fileName = "pressed.png";
    style_.Put(33, &pressed);
    style_.icons["go.png"] = {4, 4, 0xFFFFFFFFu};
    style_.icons["pressed.png"] = {4, 4, 0xFF00FF00u};

    // North with a data bearing and a pressed image; east without either;
    // then one without an arrow image and one without a line style, each
    // left out whole so the lists stay parallel.
    CBVDBGeoLayer geo;
    std::vector<std::unique_ptr<CBVDBStreetVector>> vectors;
    ASSERT_TRUE(vitest::grid::StreetVectors(
        {{0, 10, 31, 32, 33, 12.5f}, {10, 0, 31, 32, 0, -1.0f}, {-5, -5, 31, 99, 0, -1.0f}, {5, 5, 98, 32, 0, -1.0f}},
        geo, vectors));
    const CBVDBID id = TileId(18, 0, 0, 65537);
    GridDrawObj obj;
    obj.m_pLayer = &layer_;
    obj.m_iType = BVDB_GEOOBJ_STREETVECTOR;
    // IsConsistent must hold even though two of the four vectors were dropped.
    obj.CalculateStreetLine(&id, &geo, 18, 0, 10);
    ASSERT_TRUE(obj.IsConsistent());
    // Only the two complete vectors remain, and every parallel list has one entry for each of
    // them.
    ASSERT_EQ(obj.m_arrFloatPoint.GetSize(), 2);
    ASSERT_EQ(obj.m_arrArrowKey.GetSize(), 2);
    EXPECT_EQ(obj.m_arrHouseKey.GetSize(), 2);
    EXPECT_EQ(obj.m_arrSurfaceKey.GetSize(), 2);
    EXPECT_FLOAT_EQ(obj.m_arrFloatPoint[1].x, 10.0f);

    const tagDrawKey& north = obj.m_arrArrowKey[0];
    // r carries the data bearing when there is one; g carries the computed heading, 0 for north.
    EXPECT_FLOAT_EQ(north.r, 12.5f);
    EXPECT_FLOAT_EQ(north.g, 0.0f);
    EXPECT_EQ(north.words[1], 32u);
    EXPECT_EQ(north.words[4], 33u);
    EXPECT_EQ(Text(north.texture), "go.png");
    EXPECT_EQ(Text(north.texture2), "pressed.png");
    const tagDrawKey& east = obj.m_arrArrowKey[1];
    // East has no bearing, so r stays negative and g holds StreetHeading's 90.
    EXPECT_LT(east.r, 0.0f);
    EXPECT_FLOAT_EQ(east.g, 90.0f);
    EXPECT_TRUE(east.texture2.IsEmpty());

    // One strip per road in the line's colour, 40 units wide and running
    // far out along the road.
    ASSERT_EQ(obj.m_arrRoadKey.GetSize(), 2);
    // The road strips lie back to back in m_arrLineVertex: the second starts where the first ends,
    // and together they fill the array.
    EXPECT_EQ(obj.m_arrRoadKey[0].first, 0);
    EXPECT_EQ(obj.m_arrRoadKey[1].first, obj.m_arrRoadKey[0].count);
    EXPECT_EQ(obj.m_arrRoadKey[1].first + obj.m_arrRoadKey[1].count, obj.m_arrLineVertex.GetSize());
    EXPECT_FLOAT_EQ(obj.m_arrRoadKey[0].r, 1.0f);
    EXPECT_FLOAT_EQ(obj.m_arrRoadKey[0].g, 0.0f);
    // Strip form: the roads write no indices.
    EXPECT_TRUE(obj.m_arrLineIndex.GetSize() == 0);
    // For each road, collects the bounding box of its strip vertices.
    for (int k = 0; k < 2; ++k) {
        float lo[2] = {1e9f, 1e9f};
        float hi[2] = {-1e9f, -1e9f};
        const tagDrawKey& key = obj.m_arrRoadKey[k];
        for (int i = key.first; i < key.first + key.count; ++i) {
            const _VPointF3 v = obj.m_arrLineVertex[i];
            lo[0] = std::min(lo[0], v.x), hi[0] = std::max(hi[0], v.x);
            lo[1] = std::min(lo[1], v.y), hi[1] = std::max(hi[1], v.y);
        }
        const int along = k == 0 ? 1 : 0;  // north, then east
        // Along the road the strip runs from 0 to kStreetRoadLength; across it, half of width 40
        // lies on each side.
        EXPECT_FLOAT_EQ(lo[along], 0.0f) << k;
        EXPECT_FLOAT_EQ(hi[along], static_cast<float>(kStreetRoadLength)) << k;
        EXPECT_FLOAT_EQ(lo[1 - along], -20.0f) << k;
        EXPECT_FLOAT_EQ(hi[1 - along], 20.0f) << k;
    }
    // ReleaseData empties the street keys as well.
    obj.ReleaseData();
    EXPECT_EQ(obj.m_arrArrowKey.GetSize(), 0);
}

// ------------------------------------------------------------- tile data

TEST_F(GridBuildTest, AddDataBuildsManagersPerEntityWithLayerIndexKeys) {
    // Buffers on, so the draw objects build their VBO keys.
    VboFlag vbo(1);
    tagMapDisSurfaceStyle surface;
    surface.kind = MAPDISSTYLE_SURFACE;
    surface.colour = 0xFFFFFFFFu;
    style_.Put(1, &surface);
    // Three area layers, each with one set of style 1.
    const CBVDBID id = TileId(16, 1, 1);
    md::TileWriter w;
    for (int i = 0; i < 3; ++i) {
        int l = w.AddLayer(md::kArea);
        int s = w.AddSet(l, 1);
        w.AddObject(l, s, md::Area(0xFF, {{0, 0}, {0, 10}, {10, 10}}));
    }
    auto set = TileSet(id, w.Build());
    ASSERT_NE(set, nullptr);
    // A label layer between them is not a geometry layer: the draw objects
    // come from the geometry layers and their keys carry those indices.
    CBVDBEntiy* entity = set->GetData()[0];
    // The middle layer is retyped as a point label after reading. The manager below then holds two
    // draw objects, not three.
    entity->GetData()[1]->SetType(BVDB_GEOOBJ_POINTLABLE);

    // One of the layer's data slots, filled directly without Req.
    CGridData& data = layer_.m_data[2];
    data.AddData(set.get(), MAPSTYLE_MAP, GRIDLIST_MAIN);
    ASSERT_EQ(data.m_arrMan.GetSize(), 1);
    GridDrawLayerMan* man = data.m_arrMan[0];
    ASSERT_EQ(man->GetSize(), 2);
    // The pass count is 2, one per draw object.
    EXPECT_EQ(data.m_iPassCount, 2);
    EXPECT_EQ(Text((*man)[1]->m_strVBOKeyS3).find("16_16_1_1_"), 0u);
    EXPECT_EQ(Text((*man)[0]->m_strVBOKeyS3).find("16_16_0_1_"), 0u);
    // A new manager starts with one reference and is also placed in the layer's pool.
    EXPECT_EQ(man->m_iRef, 1);
    EXPECT_EQ(layer_.m_arrPool.GetSize(), 1);
    EXPECT_FLOAT_EQ(man->m_fFade, 1.0f);

    // Entities without layers: kept only when marked empty.
    auto empty = TileSet(TileId(16, 2, 1), {}, true);
    auto nothing = TileSet(TileId(16, 3, 1), {}, false);
    data.AddData(empty.get(), MAPSTYLE_MAP, GRIDLIST_FALLBACK);
    data.AddData(nothing.get(), MAPSTYLE_MAP, GRIDLIST_FALLBACK);
    data.AddData(nullptr, MAPSTYLE_MAP, GRIDLIST_MAIN);
    ASSERT_EQ(data.m_arrFallbackMan.GetSize(), 1);
    EXPECT_EQ(data.m_arrFallbackMan[0]->IsEmpty(), 1);

    // Attaching: the pass count follows the object count, the id leaves its
    // list, null changes nothing.
    CGridData& other = layer_.m_data[1];
    // The other slot waits for this manager's id and one more. Attaching removes the matching id,
    // leaving column 9.
    other.m_arrID.Add(man->m_id);
    other.m_arrID.Add(TileId(16, 9, 9));
    // The test takes this extra reference itself. The count reads 2 after the attach, so
    // AttachData added none of its own.
    man->IncreaseRef();
    other.AttachData(man, 0, GRIDLIST_MAIN);
    other.AttachData(nullptr, 0, GRIDLIST_MAIN);
    EXPECT_EQ(other.m_iPassCount, 2);
    EXPECT_EQ(other.m_arrMan.GetSize(), 1);
    ASSERT_EQ(other.m_arrID.GetSize(), 1);
    EXPECT_EQ(other.m_arrID[0].m_col, 9);
    // Releasing one buffer leaves the other's reference.
    EXPECT_EQ(man->m_iRef, 2);
    // Release drops this slot's reference (2 to 1) and its pass count, while the other slot keeps
    // the manager.
    data.Release();
    EXPECT_EQ(man->m_iRef, 1);
    EXPECT_EQ(data.m_iPassCount, 0);
    EXPECT_EQ(other.m_arrMan.GetSize(), 1);
}

// ------------------------------------------------------------- layer

TEST(GridLayerTest, StyleModesFollowDataKindAndSatelliteClearsTheLayer) {
    CGridLayer layer;
    struct Case {
        int mode;
        int vector;
        int satellite;
    };
    // Each row pairs a style mode with the draw style expected without satellite and the one
    // expected with it.
    const Case cases[] = {{1, 0, 2}, {2, 4, 6}, {3, 7, 9}};
    for (const Case& c : cases) {
        // Satellite is switched off first, so SetStyleMode shows the vector draw style.
        layer.ShowSatelliteMap(0, 0);
        layer.SetStyleMode(static_cast<EMAPSTYLEMODE>(c.mode));
        EXPECT_EQ(layer.m_eDrawStyle, c.vector) << c.mode;
        layer.ShowSatelliteMap(1, 0);
        EXPECT_EQ(layer.m_eDrawStyle, c.satellite) << c.mode;
        // With satellite shown, the data type is 257 and vector-on-satellite is 0 in every mode.
        EXPECT_EQ(layer.m_eDataType, 257);
        EXPECT_EQ(layer.m_bVectorOnSatellite, 0);
    }
    // After mode 0 the draw style reads 9, the same value the mode-3 satellite case gave.
    layer.SetStyleMode(static_cast<EMAPSTYLEMODE>(0));
    EXPECT_EQ(layer.m_eDrawStyle, 9);
    // The reload reason is cleared so the next call's write can be seen: turning satellite off
    // sets it to 1, along with data type 1 and vector-on-satellite 1.
    layer.m_iReloadReason.store(0);
    layer.ShowSatelliteMap(0, 0);
    EXPECT_EQ(layer.m_eDataType, 1);
    EXPECT_EQ(layer.m_bVectorOnSatellite, 1);
    EXPECT_EQ(layer.m_iReloadReason.load(), 1);

    // The basemap id yields an instance whose Release returns 0. Any other id yields V_E_NOTIMPL
    // and sets out to null.
    void* out = nullptr;
    EXPECT_EQ(IVBasemapFactory::CreateInstance(CVString(VI_BASEMAP_IID), &out), V_S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<IVBasemaplayerInterface*>(out)->Release(), 0);
    EXPECT_EQ(IVBasemapFactory::CreateInstance(CVString("tamsu_map_other"), &out), V_E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

// Req through the scripted engine; the hand-over is taken as the GL thread
// would, between calls.
class GridReqTest : public ::testing::Test {
protected:
    // The layer reads the fixture's style table and the scripted engine, with its move pause set
    // to 0.
    void SetUp() override {
        layer_.m_pStyle = &style_;
        layer_.m_pDataEngine = &engine_;
        layer_.m_uiMovePauseMs = 0;
        posts_.clear();
        // The lambda has no captures so it converts to a plain function pointer. That is why it
        // records into the static posts_ rather than a member, and it answers 1.
        CGridLayer::m_pfnPost = [](unsigned int id, unsigned int w, int l) {
            posts_.push_back({static_cast<int>(id), static_cast<int>(w), l});
            return 1;
        };
        // Status level 16 matches the level of the scripted tiles.
        status_.level = 16;
    }
    void TearDown() override {
        // Puts the real posting function back so later code does not call this fixture's recorder.
        CGridLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;
        layer_.ClearLayer();
    }
    // Wanted ids 0..n-1 of level 16, every one available with one surface.
    void Script(int n) {
        engine_.wanted.clear();
        for (int i = 0; i < n; ++i) {
            CBVDBID id = TileId(16, i, 0);
            engine_.wanted.push_back(id);
            md::TileWriter w;
            int l = w.AddLayer(md::kArea);
            w.AddObject(l, w.AddSet(l, 1), md::Area(0xFF, {{0, 0}, {0, 10}, {10, 10}}));
            engine_.Put(id, TileSet(id, w.Build()));
        }
    }
    // Sets the reload reason, calls Req, then does the GL-thread hand-over with GetShowData, whose
    // pending count is ignored. Returns Req's answer.
    int Req(int reason) {
        layer_.m_iReloadReason.store(reason);
        const int answer = layer_.Req(status_);
        int pending = 0;
        layer_.m_dataControl.GetShowData(status_, pending);
        return answer;
    }
    // The data the control currently shows, read after the hand-over.
    CGridData& Shown() { return *static_cast<CGridData*>(layer_.m_dataControl.m_pShowData); }

    static std::vector<std::vector<int>> posts_;
    TableStyle style_;
    TileEngine engine_;
    CGridLayer layer_;
    CMapStatus status_;
};
std::vector<std::vector<int>> GridReqTest::posts_;

TEST_F(GridReqTest, ReasonsDecideQueriesAndLoading) {
    Script(3);
    CBVDBID fallback = TileId(15, 0, 0);
    engine_.fallbacks = {fallback};
    engine_.Put(fallback, TileSet(fallback, {}, true));

    // A pending hand-over answers 1 and asks nothing.
    layer_.m_dataControl.m_iSwapStatus.store(1);
    EXPECT_EQ(layer_.Req(status_), 1);
    EXPECT_TRUE(engine_.calls.empty());
    layer_.m_dataControl.m_iSwapStatus.store(0);

    // Moving: request 0, only the fallback tile is loaded.
    EXPECT_EQ(Req(2), 1);
    // The engine records each call as a string. The first call is the id-set query with argument
    // 0.
    EXPECT_EQ(engine_.calls[0], "IDSet:0");
    EXPECT_EQ(engine_.Count("Backs:"), 1);
    EXPECT_EQ(engine_.Count("Backs:0_0_15"), 1);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 0);
    EXPECT_EQ(Shown().m_arrFallbackMan.GetSize(), 1);
    // All three wanted ids stay in the shown list, since only the fallback manager exists.
    EXPECT_EQ(Shown().m_arrID.GetSize(), 3);

    // Settled and marked: one new tile each, asking for downloads.
    engine_.calls.clear();
    // Reasons 4 and 1 each load one new tile, and the id-set query now carries 1.
    EXPECT_EQ(Req(4), 1);
    EXPECT_EQ(engine_.calls[0], "IDSet:1");
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 1);
    EXPECT_EQ(Req(1), 1);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 2);
    // After two loads one id is still wanted, and nothing has been posted while ids remain.
    EXPECT_EQ(Shown().m_arrID.GetSize(), 1);
    EXPECT_TRUE(posts_.empty());

    // Nothing asked: the last tile arrives and the control hears it once.
    EXPECT_EQ(Req(0), 1);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 3);
    ASSERT_EQ(posts_.size(), 1u);
    // Exactly one post, with these id, w and l arguments.
    EXPECT_EQ(posts_[0], (std::vector<int>{65289, 11, 0}));
    engine_.calls.clear();
    // With everything loaded and reason 0, Req answers 0, makes no engine call and posts nothing
    // more.
    EXPECT_EQ(Req(0), 0);
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_EQ(posts_.size(), 1u);
}

TEST_F(GridReqTest, PooledViewLoadsNothingAndPutsTheLastIdFirst) {
    Script(3);
    // Each Req(4) loads one tile. The newest manager goes to the pool front, so column 2 leads.
    for (int i = 0; i < 3; ++i) Req(4);
    ASSERT_EQ(layer_.m_arrPool.GetSize(), 3);
    EXPECT_EQ(layer_.m_arrPool[0]->m_id.m_col, 2);
    // Reverse the wanted order: the pool is used front to back per id.
    std::swap(engine_.wanted[0], engine_.wanted[2]);
    engine_.calls.clear();
    // Moving with every wanted tile pooled: no Backs call, all three are shown, none stay
    // outstanding, and the last wanted id (column 0) moves to the pool front.
    EXPECT_EQ(Req(2), 1);
    EXPECT_EQ(engine_.Count("Backs:"), 0);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 3);
    EXPECT_EQ(Shown().m_arrID.GetSize(), 0);
    EXPECT_EQ(layer_.m_arrPool[0]->m_id.m_col, 0);
    // The limit is 40 here, as it is for 25 wanted tiles below; 30 wanted ids give 60, twice the
    // count.
    EXPECT_EQ(layer_.m_iPoolLimit, 40);
}

TEST_F(GridReqTest, PoolKeepsTwiceTheViewAndStopsAtAReferencedTile) {
    Script(25);
    // Twenty-five Req(4) calls load one tile each and fill the pool to 25.
    for (int i = 0; i < 25; ++i) Req(4);
    ASSERT_EQ(layer_.m_arrPool.GetSize(), 25);
    EXPECT_EQ(layer_.m_iPoolLimit, 40);
    // Moving to 30 other tiles: limit 60, all 55 kept.
    std::vector<CBVDBID> old = engine_.wanted;
    // Script(0) empties the wanted list, and the 30 new ids are added by hand the same way Script
    // does.
    Script(0);
    for (int i = 0; i < 30; ++i) {
        CBVDBID id = TileId(16, 100 + i, 0);
        engine_.wanted.push_back(id);
        md::TileWriter w;
        int l = w.AddLayer(md::kArea);
        w.AddObject(l, w.AddSet(l, 1), md::Area(0xFF, {{0, 0}, {0, 10}, {10, 10}}));
        engine_.Put(id, TileSet(id, w.Build()));
    }
    // The moving request recomputes the limit for the 30-tile view.
    Req(2);
    EXPECT_EQ(layer_.m_iPoolLimit, 60);
    for (int i = 0; i < 30; ++i) Req(4);
    // 25 old plus 30 new is 55, under the limit of 60, so nothing is trimmed.
    EXPECT_EQ(layer_.m_arrPool.GetSize(), 55);
    // A small view again: limit 40; trimming frees the unreferenced old end
    // and stops at a tile a buffer still holds.
    engine_.wanted = {old[0]};
    // Back to one old tile: its pooled manager moves to the front and is shown, so a buffer holds
    // a reference to it.
    Req(2);
    GridDrawLayerMan* held = layer_.m_arrPool[0];
    EXPECT_EQ(held->m_id.m_col, 0);
    engine_.wanted = {TileId(16, 500, 0)};
    md::TileWriter w;
    int l = w.AddLayer(md::kArea);
    w.AddObject(l, w.AddSet(l, 1), md::Area(0xFF, {{0, 0}, {0, 10}, {10, 10}}));
    engine_.Put(engine_.wanted[0], TileSet(engine_.wanted[0], w.Build()));
    // Loading the new tile under limit 40 trims the 56 pooled managers to 40 from the old end, and
    // every slot left holds a manager.
    Req(4);
    EXPECT_EQ(layer_.m_iPoolLimit, 40);
    EXPECT_EQ(layer_.m_arrPool.GetSize(), 40);
    for (int i = 0; i < layer_.m_arrPool.GetSize(); ++i) EXPECT_NE(layer_.m_arrPool[i], nullptr);
}

}  // namespace
