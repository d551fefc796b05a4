// The base POI layer's frames on a GL ES 1.1 surface with the Java text
// renderer (every character a cell of font size / 2 by font size filled
// with the text colour): a POI's icon with its name below, a shield, a road
// name turned to read left to right, a stretchable icon around its text,
// and the texture budget of a screen of new names. Level 18, one map unit a
// pixel; y up on the map, down on the screen.
#include <gtest/gtest.h>
#include <jni.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <GLES/gl.h>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "JavaTextRenderer.h"
#include "JvmEnvironment.h"
#include "LabelFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/PoiMarkLayer.h"
#include "vos/JVMContainer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVRect;
using vitest::Rgba;
using vitest::labels::Poi;
using vitest::labels::Road;

constexpr int32_t kCx = 1000000;
constexpr int32_t kCy = 2000000;
constexpr int kPoiStyle = 7;
constexpr int kRoadStyle = 9;
constexpr int kShieldStyle = 10;
constexpr int kSignStyle = 11;
constexpr int kNameStyle = 12;

const Rgba kBackground{0, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kYellow{255, 255, 0, 255};

class PoiRenderJvmTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        renderer_ = vitest::labels::StartJavaTextRenderer(kWidth, kHeight);
        ASSERT_NE(nullptr, renderer_);
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
        Icon(poi_, "poi", 16, 16, 0xFFFF0000u);        // blue
        Icon(shield_, "shield", 20, 14, 0xFF00FF00u);  // green
        Icon(sign_, "sign", 12, 12, 0xFF00FFFFu);      // yellow, stretchable
        sign_.flag = 1;
        const uint8_t centre[4] = {4, 8, 4, 8};
        for (int i = 0; i < 4; ++i) sign_.bytes[i] = centre[i];
        font_.kind = MAPDISSTYLE_TEXT;
        font_.fontSize = 10;
        font_.colours[0] = 0xFF0000FFu;  // red, bytes r g b a in memory
        style_.Put(kPoiStyle, &poi_);
        style_.Put(kShieldStyle, &shield_);
        style_.Put(kSignStyle, &sign_);
        for (int id : {kPoiStyle, kRoadStyle, kShieldStyle, kSignStyle, kNameStyle}) style_.Put(id, &font_);
        layer_ = vitest::labels::MakePoiLayer(&style_, &engine_);
        ASSERT_NE(nullptr, layer_);
        status_ = vitest::labels::Level18Status(kWidth, kHeight, kCx, kCy);
        glClearColor(0, 0, 0, 1);
    }
    void TearDown() override {
        if (layer_ != nullptr) {
            EXPECT_EQ(0, layer_->Release());
        }
        if (renderer_ != nullptr) vitest::env()->DeleteLocalRef(renderer_);
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    void Icon(tagMapDisIconStyle& icon, const char* name, uint32_t w, uint32_t h, uint32_t rgba) {
        icon.kind = MAPDISSTYLE_ICON;
        icon.fileName = CVString(name);
        style_.icons[name] = {w, h, rgba};
    }
    // The layout made and put on show; the layout measures a text as font
    // size by font size per character, the renderer draws half as wide.
    void Load(const std::vector<Poi>& pois, const std::vector<Road>& roads) {
        engine_.set = vitest::labels::Labels(pois, roads, kCx, kCy);
        layer_->m_iReloadReason.store(1);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
    }
    // Enough frames for every texture and a full fade, then one frame of
    // pass type on a cleared surface, written as a PNG.
    void Frame(int type, const std::string& png) {
        for (int i = 0; i < 8; ++i) vitest::DrawLayerFrame(*layer_, status_, kWidth, kHeight, type);
        glClear(GL_COLOR_BUFFER_BIT);
        vitest::DrawLayerFrame(*layer_, status_, kWidth, kHeight, type);
        EXPECT_NE("", gl_.writePng(png));
    }
    // The surface at screen point (x, y), y from the top.
    Rgba At(int x, int y) { return gl_.pixel(x, kHeight - 1 - y); }
    CPOIData* Shown() { return static_cast<CPOIData*>(layer_->m_dataControl.m_pShowData); }
    sArcMark* OnlyArc() {
        if (Shown()->m_mapArc.GetCount() != 1) return nullptr;
        _tamsu_vi::VPOSITION p = Shown()->m_mapArc.GetStartPosition();
        CVString key;
        void* v = nullptr;
        Shown()->m_mapArc.GetNextAssoc(p, key, v);
        return static_cast<sArcMark*>(v);
    }
    // Screen point of a map point (level 18, untilted: one unit a pixel).
    static void Screen(double x, double y, int& sx, int& sy) {
        sx = static_cast<int>(std::lround(kWidth / 2 + (x - kCx)));
        sy = static_cast<int>(std::lround(kHeight / 2 - (y - kCy)));
    }
    int DrawCalls() {
        JNIEnv* env = vitest::env();
        return env->GetStaticIntField(renderer_, env->GetStaticFieldID(renderer_, "drawCalls", "I"));
    }

    jclass renderer_ = nullptr;
    vitest::grid::TableStyle style_;
    tagMapDisIconStyle poi_;
    tagMapDisIconStyle shield_;
    tagMapDisIconStyle sign_;
    tagMapDisTextStyle font_;
    vitest::labels::LabelEngine engine_;
    CPoiMarkLayer* layer_ = nullptr;
    CMapStatus status_;
};

bool Near(const Rgba& a, const Rgba& b) { return vitest::closeTo(a, b, 8); }

TEST_F(PoiRenderJvmTest, IconWithItsNameBelowPastTheGap) {
    // 16 x 16 icon at the centre; "AB" is 10 x 10 at position 0, its top
    // g = 8 pixels below the anchor.
    Load({{0, 0, "AB", kPoiStyle, 0}}, {});
    Frame(1, "poi-icon-and-name");
    EXPECT_TRUE(Near(kBlue, At(100, 100))) << At(100, 100);
    EXPECT_TRUE(Near(kBlue, At(93, 93))) << At(93, 93);
    for (int y : {109, 113, 117}) EXPECT_TRUE(Near(kRed, At(97, y))) << y << " " << At(97, y);
    for (auto p :
         {std::make_pair(100, 120), std::make_pair(110, 100), std::make_pair(100, 90), std::make_pair(106, 113)})
        EXPECT_TRUE(Near(kBackground, At(p.first, p.second))) << p.first << "," << p.second;
    // Pass 2 draws no point labels.
    glClear(GL_COLOR_BUFFER_BIT);
    layer_->Draw(status_, static_cast<DRAW_TYPE>(2));
    EXPECT_TRUE(Near(kBackground, At(100, 100)));
}

TEST_F(PoiRenderJvmTest, ShieldShowsIconAndTextCentredOnItsAnchor) {
    Load({}, {{{{-80, 0}, {80, 0}}, "12", kShieldStyle}});
    sArcMark* mark = OnlyArc();
    ASSERT_NE(nullptr, mark);
    ASSERT_FALSE(mark->iconKey.IsEmpty());
    Frame(2, "poi-shield");
    int sx = 0, sy = 0;
    Screen(mark->x, mark->y, sx, sy);
    // "12" is 10 x 10 over the 20 x 14 shield.
    EXPECT_TRUE(Near(kRed, At(sx - 3, sy))) << At(sx - 3, sy);
    EXPECT_TRUE(Near(kRed, At(sx + 3, sy + 3))) << At(sx + 3, sy + 3);
    EXPECT_TRUE(Near(kGreen, At(sx - 8, sy))) << At(sx - 8, sy);
    EXPECT_TRUE(Near(kGreen, At(sx + 8, sy - 6))) << At(sx + 8, sy - 6);
    EXPECT_TRUE(Near(kBackground, At(sx + 12, sy))) << At(sx + 12, sy);
    EXPECT_TRUE(Near(kBackground, At(sx, sy + 9))) << At(sx, sy + 9);
    glClear(GL_COLOR_BUFFER_BIT);
    layer_->Draw(status_, static_cast<DRAW_TYPE>(1));
    EXPECT_TRUE(Near(kBackground, At(sx, sy))) << "pass 1 draws no road names";
}

TEST_F(PoiRenderJvmTest, CurvedNamesReadLeftToRightOrTopToBottomUpright) {
    // "X " has one filled cell: it must stand on the leftmost glyph of a
    // mostly horizontal road and on the topmost of a mostly vertical one,
    // whichever way the road runs; the layout starts at the road's first
    // point, so glyph 0 lies at that end.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> road;
    } cases[] = {
        {"lower right to upper left", {{60, -12}, {-60, 12}}},
        {"upper left to lower right", {{-60, 12}, {60, -12}}},
        {"up the screen", {{12, -60}, {-12, 60}}},
        {"down the screen", {{-12, 60}, {12, -60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer_->ClearLayer();  // no carry-over of the name from the case before
        Load({}, {{c.road, "X ", kRoadStyle}});
        sArcMark* mark = OnlyArc();
        ASSERT_NE(nullptr, mark);
        ASSERT_TRUE(mark->iconKey.IsEmpty());
        ASSERT_EQ(2, mark->glyphPos.GetSize());
        int x[2], y[2];
        for (int i = 0; i < 2; ++i) Screen(mark->x + mark->glyphPos[i].x, mark->y + mark->glyphPos[i].y, x[i], y[i]);
        const bool horizontal =
            std::abs(c.road[1].first - c.road[0].first) > std::abs(c.road[1].second - c.road[0].second);
        const int first = horizontal ? (x[0] < x[1] ? 0 : 1) : (y[0] < y[1] ? 0 : 1);
        Frame(2, std::string("poi-curved-name-") + std::to_string(&c - cases));
        EXPECT_TRUE(Near(kRed, At(x[first], y[first]))) << At(x[first], y[first]);
        EXPECT_TRUE(Near(kBackground, At(x[1 - first], y[1 - first]))) << "the blank cell stays empty";
        // The cell is upright: 5 wide, 10 high about its glyph (the road's
        // slope turns it by about 11 degrees).
        EXPECT_TRUE(Near(kRed, At(x[first], y[first] - 3))) << At(x[first], y[first] - 3);
        EXPECT_TRUE(Near(kBackground, At(x[first] + 4, y[first]))) << At(x[first] + 4, y[first]);
    }
}

TEST_F(PoiRenderJvmTest, StretchableIconKeepsItsCornersAroundAWiderText) {
    // "ABCD" (20 x 10) on a 12 x 12 sign whose centre [4, 8] x [4, 8]
    // stretches: the sign covers 28 x 18 around the text, corners 4 x 4.
    Load({{0, 0, "ABCD", kSignStyle, 4}}, {});
    Frame(1, "poi-stretched-sign");
    // Text over the middle of the sign, rows 95 to 104, columns 90 to 109.
    EXPECT_TRUE(Near(kRed, At(91, 96))) << At(91, 96);
    EXPECT_TRUE(Near(kRed, At(108, 103))) << At(108, 103);
    // The sign's edges and corners beyond the text's box.
    for (auto p : {std::make_pair(87, 100), std::make_pair(112, 100), std::make_pair(100, 92), std::make_pair(100, 107),
                   std::make_pair(86, 91), std::make_pair(113, 108)})
        EXPECT_TRUE(Near(kYellow, At(p.first, p.second))) << p.first << "," << p.second << " " << At(p.first, p.second);
    // Nothing past the corners.
    for (auto p :
         {std::make_pair(84, 100), std::make_pair(115, 100), std::make_pair(100, 89), std::make_pair(100, 110)})
        EXPECT_TRUE(Near(kBackground, At(p.first, p.second))) << p.first << "," << p.second;
}

TEST_F(PoiRenderJvmTest, StretchCentreOutsideTheImageDrawsThePlainIcon) {
    // A style file's centre reaching past the 12-pixel image would cut
    // pieces out of nothing: the sign is drawn as it is, 12 x 12.
    sign_.bytes[1] = 20;
    Load({{0, 0, "ABCD", kSignStyle, 4}}, {});
    Frame(1, "poi-stretch-outside");
    EXPECT_TRUE(Near(kRed, At(91, 96))) << At(91, 96);
    EXPECT_TRUE(Near(kYellow, At(100, 94))) << At(100, 94);
    for (auto p : {std::make_pair(87, 100), std::make_pair(100, 92), std::make_pair(100, 107)})
        EXPECT_TRUE(Near(kBackground, At(p.first, p.second))) << p.first << "," << p.second;
}

TEST_F(PoiRenderJvmTest, ThirtyNewNamesTakeSixTexturesAFrame) {
    std::vector<Poi> pois;
    for (int i = 0; i < 30; ++i) {
        std::string name = "N";
        name += static_cast<char>('A' + i % 26);
        name += static_cast<char>('a' + i / 26);
        pois.push_back({-80 + 38 * (i % 5), -85 + 30 * (i / 5), name, kNameStyle, 0});
    }
    Load(pois, {});
    ASSERT_EQ(30, Shown()->m_mapPOI.GetCount());
    int before = DrawCalls();
    for (int frame = 1; frame <= 5; ++frame) {
        layer_->Draw(status_, static_cast<DRAW_TYPE>(1));
        const int made = DrawCalls() - before;
        EXPECT_EQ(6, made) << frame;
        before += made;
    }
    layer_->Draw(status_, static_cast<DRAW_TYPE>(1));
    EXPECT_EQ(0, DrawCalls() - before) << "all thirty made in five frames";
    _tamsu_vi::VPOSITION p = Shown()->m_mapPOI.GetStartPosition();
    while (p != nullptr) {
        CVString key;
        void* v = nullptr;
        Shown()->m_mapPOI.GetNextAssoc(p, key, v);
        EXPECT_GT(static_cast<sPOIMark*>(v)->alpha, 0.0f);
    }
}

}  // namespace
