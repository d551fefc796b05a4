// The positions layer on GL ES 1.1: what each bundle type reads, the
// accuracy circle's geometry and colours, the blinking and turned icons on
// the manual clock, when a load asks for a frame, the visibility box and the
// hit test.
#include <GLES/gl.h>

#include <vector>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "MapViewFakes.h"
#include "NaviFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VLocationLayer.h"

namespace {

using namespace _tamsu_framework;
using vitest::ExtElement;
using vitest::LocPosition;

// At level 17 two map units make one pixel, so the map centre (kCx, kCy) lands at screen pixel
// (100, 100).
constexpr int kCx = 100000;  // map units
constexpr int kCy = 50000;
// Colours are packed with alpha in the top byte, then blue and green, with red in the lowest byte;
// kHalfBlue has alpha 0x80.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kHalfBlue = 0x80FF0000u;

LocPosition Pos(int x, int y, int radius) {
    LocPosition p;
    p.ptx = x;
    p.pty = y;
    p.radius = radius;
    return p;
}

class LocationLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        // The fill and border line styles give the circle its colours; point styles 26 and 27 are
        // 8 x 8 normal and focus icons, and 40 and 41 are 8 x 24 arrows, red for normal and green
        // for focus.
        style_.AddLine(kLocationFillStyle, kHalfBlue, 1);
        style_.AddLine(kLocationBorderStyle, kGreen, 1);
        style_.AddPoint(26, "OwnNormal", 8, 8, kRed);
        style_.AddPoint(27, "OwnFocus", 8, 8, kGreen);
        style_.AddPoint(40, "OwnArrow", 8, 24, kRed);
        style_.AddPoint(41, "OwnArrowFocus", 8, 24, kGreen);
        // The scripted answer is cleared before the layer is made and given the callback, so no
        // answer from an earlier test is read.
        vitest::ScriptedLayerData::Reset();
        layer_ = new CLocationLayer;
        layer_->m_pStyle = &style_;
        layer_->m_bClickable = 1;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
        Camera();
    }
    void TearDown() override {
        delete layer_;
        vitest::ScriptedLayerData::Reset();
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    static CMapStatus Status() {
        CMapStatus s;
        s.level = 17;  // two map units a pixel
        s.centerptx = kCx;
        s.centerpty = kCy;
        s.winRound = CVRect(0, kHeight, kWidth, 0);
        return s;
    }
    void Camera() {
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 0.5f, 0);
    }
    // Scripts what the data callback answers, then reloads; the result is what Req returns, 1 when
    // the load asks for a frame.
    int Load(const CVBundle& answer) {
        vitest::ScriptedLayerData::Answer(answer);
        return Reload();
    }
    int Reload() {
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = Status();
        return layer_->Req(s);
    }
    void Frame() { vitest::DrawLayerFrame(*layer_, Status(), kWidth, kHeight); }
    // Flips y so tests can count rows from the top, while gl_.pixel counts from the bottom.
    vitest::Rgba At(int x, int y) { return gl_.pixel(x, kHeight - 1 - y); }
    // The thresholds leave room for edges blended with the background.
    bool Red(int x, int y) { return At(x, y).r > 200 && At(x, y).g < 40; }
    bool Green(int x, int y) { return At(x, y).g > 200 && At(x, y).r < 40; }
    CVArray<tagLocationDrawParam>& Shown() {
        // The positions the data control holds for showing.
        return static_cast<CLocationData*>(layer_->m_dataControl.m_pShowData)->m_positions;
    }

    vitest::ViewClock clock_;
    vitest::TableStyle style_;
    CLocationLayer* layer_ = nullptr;
};

TEST_F(LocationLayerTest, EachTypeReadsItsFixedValues) {
    LocPosition own;
    own.ptx = 5;
    own.direction = 45;
    LocPosition named = own;
    named.name = "Me";
    named.arrowNormal = "A";
    named.arrowNormalId = 40;
    named.arrowFocus = "B";
    named.arrowFocusId = 41;
    LocPosition other;
    other.direction = 45;  // ignored for other positions
    other.name = "Friend";
    // Own positions (type 0) take the default name Location, default icon names, style ids 26 and
    // 27 with arrow ids 0 unless the bundle gives them, a 500 ms blink and the given direction.
    // Other positions (type 1) take fixed names, id 20 for all four icons, no blink and direction
    // -1. Type 2, and an answer built with false, yield nothing.
    const struct {
        CVBundle bundle;
        int count;
        const char* name;
        const char* icons[4];
        int ids[4];
        uint32_t blink;
        float direction;
    } cases[] = {
        {vitest::LocAnswer(0, {own}),
         1,
         "Location",
         {"NormalLoc", "FocusLoc", "NormalLocArrow", "FocusLocArrow"},
         {26, 27, 0, 0},
         500,
         45},
        {vitest::LocAnswer(0, {named}), 1, "Me", {"NormalLoc", "FocusLoc", "A", "B"}, {26, 27, 40, 41}, 500, 45},
        {vitest::LocAnswer(1, {other}),
         1,
         "Friend",
         {"Normal", "Focus", "NormalArrow", "FocusArrow"},
         {20, 20, 20, 20},
         0,
         -1},
        {vitest::LocAnswer(2, {own}), 0, "", {}, {}, 0, 0},
        {vitest::LocAnswer(0, {own}, false), 0, "", {}, {}, 0, 0},
    };
    for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
        CVBundle b = cases[c].bundle;
        int type = 0;
        CVArray<tagLocationDrawParam> out;
        // ReadPositions is static, so the bundle is read without a layer or GL state.
        CLocationLayer::ReadPositions(b, type, out);
        ASSERT_EQ(cases[c].count, out.GetSize()) << c;
        // Cases that yield no position have nothing more to check.
        if (out.GetSize() == 0) continue;
        EXPECT_EQ(CVString(cases[c].name), out[0].name) << c;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(CVString(cases[c].icons[i]), out[0].icons[i].name) << c << "/" << i;
            EXPECT_EQ(cases[c].ids[i], out[0].icons[i].styleId) << c << "/" << i;
        }
        EXPECT_EQ(cases[c].blink, out[0].blinkPeriod) << c;
        EXPECT_FLOAT_EQ(cases[c].direction, out[0].direction) << c;
    }
}

TEST_F(LocationLayerTest, TheCircleIsFilledAndBordered) {
    // A radius of 60 map units is 30 pixels at this level; the second position has radius 0.
    LocPosition p = Pos(kCx, kCy, 60);  // 30 px
    LocPosition none = Pos(kCx + 1000, kCy, 0);
    Load(vitest::LocAnswer(1, {p, none}));
    Frame();
    gl_.writePng("location_circle");
    ASSERT_EQ(2, Shown().GetSize());
    const tagLocationDrawParam& c = Shown()[0];
    // The ring holds 51 points and closes back on its first point, which starts at x = 60, the
    // radius measured from the centre in map units; the filled disc has 147 vertices.
    ASSERT_EQ(51, c.ring.GetSize());
    EXPECT_EQ(147, c.disc.GetSize());
    EXPECT_FLOAT_EQ(c.ring[0].x, c.ring[50].x);
    EXPECT_FLOAT_EQ(60.0f, c.ring[0].x);
    EXPECT_EQ(kHalfBlue, c.fillColour);
    EXPECT_EQ(kGreen, c.borderColour);
    EXPECT_EQ(0, Shown()[1].ring.GetSize()) << "radius 0: no circle";
    // For the radius-0 position, the colour fields hold the style ids themselves and not resolved
    // colours.
    EXPECT_EQ(static_cast<uint32_t>(kLocationFillStyle), Shown()[1].fillColour);
    EXPECT_EQ(static_cast<uint32_t>(kLocationBorderStyle), Shown()[1].borderColour);

    // Inside: blue at half opacity over black; on the rim: the border.
    const vitest::Rgba inside = At(100 + 18, 100);
    // Half-opaque blue over black gives a blue channel near 128, sampled 18 px right of centre,
    // inside the 30 px radius.
    EXPECT_NEAR(128, inside.b, 8);
    EXPECT_LT(inside.r, 16);
    bool rim = false;
    // The border is searched for within 3 pixels on either side of the 30 px rim.
    for (int x = 100 + 27; x <= 100 + 33; ++x) rim = rim || Green(x, 100);
    EXPECT_TRUE(rim);
    EXPECT_LT(At(100 + 40, 100).b, 16) << "nothing outside the circle";
}

TEST_F(LocationLayerTest, OwnLocationBlinksAndItsArrowTurns) {
    LocPosition p = Pos(kCx, kCy, 0);
    p.direction = -1;
    Load(vitest::LocAnswer(0, {p}));
    // Elapsed time after the hand-over and the icon shown.
    const struct {
        int advance;
        bool focus;
    } steps[] = {{0, false}, {499, false}, {101, true}, {400, true}, {101, true}, {100, false}};
    // The cumulative times are 0, 499, 600, 1000, 1101 and 1201 ms: the normal icon shows at 0 and
    // 499, the focus icon at 600, 1000 and 1101, and the normal icon again at 1201.
    for (const auto& s : steps) {
        // The manual clock moves only when advanced, so each frame sees exactly these sums.
        vitest::ViewClock::Advance(static_cast<uint64_t>(s.advance));
        Frame();
        EXPECT_EQ(s.focus, Green(100, 100)) << "after " << s.advance;
        EXPECT_EQ(!s.focus, Red(100, 100)) << "after " << s.advance;
    }

    // A heading of 90 turns the tall arrow by 270 degrees: it lies across.
    p.direction = 90;
    p.arrowNormalId = 40;
    p.arrowFocusId = 41;
    Load(vitest::LocAnswer(0, {p}));
    Frame();
    gl_.writePng("location_arrow");
    // Red 10 px right of centre, and none 10 px above it, shows that the 8 x 24 arrow lies
    // horizontal.
    EXPECT_TRUE(Red(100 + 10, 100));
    EXPECT_FALSE(Red(100, 100 - 10));
}

TEST_F(LocationLayerTest, OtherPositionsNeitherBlinkNorTurn) {
    // Style 20 is made a tall red icon, so any turn would show the same way it does for own
    // arrows.
    style_.AddPoint(20, "OtherIcon", 8, 24, kRed);
    LocPosition p = Pos(kCx, kCy, 0);
    p.direction = 90;
    Load(vitest::LocAnswer(1, {p}));
    // At cumulative times 0, 600 and 1200 ms the same upright icon shows.
    for (int advance : {0, 600, 600}) {
        vitest::ViewClock::Advance(static_cast<uint64_t>(advance));
        Frame();
        EXPECT_TRUE(Red(100, 100 - 10)) << "upright after " << advance;
        EXPECT_FALSE(Red(100 + 10, 100));
    }
}

TEST_F(LocationLayerTest, ALoadAsksForAFrameOnlyForARealMove) {
    LocPosition p = Pos(kCx, kCy, 20);
    p.direction = 10;
    // The first load of a position asks for a frame.
    EXPECT_EQ(1, Load(vitest::LocAnswer(0, {p})));
    LocPosition small = p;
    small.direction = 15;  // 5 degrees
    // A 5 degree turn returns 0, while a 6 degree turn and a radius 1 unit wider each return 1.
    EXPECT_EQ(0, Load(vitest::LocAnswer(0, {small})));
    EXPECT_EQ(1, layer_->m_dataControl.GetSwapStatus()) << "handed over all the same";
    LocPosition turned = p;
    turned.direction = 16;
    EXPECT_EQ(1, Load(vitest::LocAnswer(0, {turned})));
    LocPosition wider = turned;
    wider.radius = 21;
    EXPECT_EQ(1, Load(vitest::LocAnswer(0, {wider})));
    // Off the screen: handed over, but no frame.
    LocPosition away = wider;
    // 5000 map units is 2500 px right of centre, far past the 100 px half-width.
    away.ptx = kCx + 5000;
    EXPECT_EQ(0, Load(vitest::LocAnswer(0, {away})));
    // An empty list is accepted without reading a first position.
    EXPECT_EQ(0, Load(vitest::LocAnswer(0, {})));
    CVArray<tagLocationDrawParam> empty;
    EXPECT_EQ(1, layer_->HasLocationChanged(0, empty));
    // A callback answering nothing keeps the shown positions.
    EXPECT_EQ(1, Load(vitest::LocAnswer(1, {p})));
    Frame();
    // With the callback answering nothing, Reload returns 0 and the list from the last load stays
    // shown.
    vitest::ScriptedLayerData::AnswerNothing();
    EXPECT_EQ(0, Reload());
    Frame();
    ASSERT_EQ(1, Shown().GetSize());
}

TEST_F(LocationLayerTest, SmallPositionsCountFifteenPixelsEachSide) {
    CMapStatus s = Status();
    const struct {
        int pixelsOutside;  // the position's distance past the right edge
        int visible;
    } cases[] = {{-5, 1}, {10, 1}, {15, 1}, {20, 0}};
    for (const auto& c : cases) {
        CVArray<tagLocationDrawParam> list;
        tagLocationDrawParam p;
        // The centre sits 100 px from the right edge, so at 2 units a pixel, 2 x (100 + d) puts
        // the position d px past that edge.
        p.x = kCx + 2 * (100 + c.pixelsOutside);
        p.y = kCy;
        p.radius = 10;            // 5 px
        p.icons[0].styleId = 26;  // 8 x 8
        // At 10 px out, neither the 5 px radius nor the 4 px half-icon reaches the edge, yet the
        // position counts; at 15 px it counts and at 20 px it does not.
        list.Add(p);
        EXPECT_EQ(c.visible, layer_->IsValidLocationInfo(list, s)) << c.pixelsOutside;
    }
}

TEST_F(LocationLayerTest, HitTestAnswersTheFirstPositionWithinReach) {
    LocPosition a = Pos(kCx, kCy, 0);
    a.name = "A";
    LocPosition b = Pos(kCx + 10, kCy, 0);
    b.name = "B";
    // A is 8 units from the query point and B only 2, and both lie within reach 10, yet A, listed
    // first, is the one answered.
    Load(vitest::LocAnswer(1, {a, b}));
    Frame();
    CVBundle out;
    CVPoint at(kCx + 8, kCy);
    ASSERT_EQ(1, layer_->GetNearlyObjID(out, at, 10));
    CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, hits);
    ASSERT_EQ(1, hits->GetSize());
    // The hit carries type 18, the name as tx, and geo as point JSON of the coordinates times 100.
    EXPECT_EQ(18, (*hits)[0].GetInt(CVString("ty")));
    EXPECT_EQ(CVString("A"), *(*hits)[0].GetString(CVString("tx")));
    EXPECT_EQ(vitest::PointJson(kCx * 100, kCy * 100), *(*hits)[0].GetString(CVString("geo")));
    CVBundle none;
    // With reach 1, neither position, at 8 and 2 units away, is hit, so the call returns 0.
    EXPECT_EQ(0, layer_->GetNearlyObjID(none, at, 1));
}

}  // namespace
