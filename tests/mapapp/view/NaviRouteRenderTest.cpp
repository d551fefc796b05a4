// The route layer drawing on GL ES 1.1: the band from the car onwards at the
// style's width, plain and textured, a long route whose vertices pass the
// 16-bit range, which keys each kind of route draws, and the frames that
// reload or skip.
#include <GLES/gl.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "MapViewFakes.h"
#include "NaviFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VNavigationLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using vitest::RouteAnswer;
using vitest::RouteElement;

// Route geometry is handed over in hundredths of these units, so kCx * 100 is the centre's x in
// the route's points.
constexpr double kCx = 100000;  // map units
constexpr double kCy = 50000;

// A 400 x 200 GL ES 1.1 surface. Each test gets one navigation layer that reads its route from the
// scripted data callback and draws with the white road texture.
class NaviRouteRenderTest : public vitest::Gles1SizedTest<400, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<400, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        // The shared road texture: white.
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        glGenTextures(1, &road_);
        glBindTexture(GL_TEXTURE_2D, road_);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        // These members are static and shared by every layer, so they are set here before the
        // layer is built. Resetting the miss count keeps frames from an earlier test from counting
        // towards the reload mark that FiveFramesAtAnotherLevelWithoutLoadingMarkAReload checks.
        CBNavigationLayer::m_uiRoadTexture.store(road_);
        CBNavigationLayer::m_iMissCount.store(0);
        style_.AddRouteStyles();
        vitest::ScriptedLayerData::Reset();
        layer_ = new CBNavigationLayer;
        layer_->m_pStyle = &style_;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
    }
    // The layer is deleted before the shared texture name is cleared and the GL texture is freed.
    void TearDown() override {
        delete layer_;
        CBNavigationLayer::m_uiRoadTexture.store(0);
        glDeleteTextures(1, &road_);
        vitest::ScriptedLayerData::Reset();
        vitest::Gles1SizedTest<400, 200>::TearDown();
    }
    // Every request and frame uses the same centre and window; only the level changes.
    CMapStatus Status(float level) const {
        CMapStatus s;
        s.level = level;
        s.centerptx = kCx;
        s.centerpty = kCy;
        s.winRound = CVRect(0, kHeight, kWidth, 0);
        return s;
    }
    // Loads answer at level and takes the hand-over in a first frame.
    void Load(const RouteAnswer& answer, float level) {
        vitest::ScriptedLayerData::Answer(answer.Build());
        // Without the dirty mark, Req has no reason to load, and the assertion that it returns 1
        // would fail.
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = Status(level);
        ASSERT_EQ(1, layer_->Req(s));
        Frame(level);
        // A swap status of 0 after the frame shows that the frame took the data Req prepared.
        ASSERT_EQ(0, layer_->m_dataControl.GetSwapStatus());
    }
    // The render callback must be a capture-less lambda, so it reaches the capturing f through the
    // static pointer. The callback is cleared afterwards so no later render calls f once it has
    // gone out of scope. glFinish lets the pixels be read back at once.
    int Frame(float level, DRAW_TYPE type = 0) {
        static std::function<void()>* draw = nullptr;
        int answer = 0;
        CMapStatus s = Status(level);
        std::function<void()> f = [&] { answer = layer_->Draw(s, type); };
        draw = &f;
        _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
        _tamsu_vi::CVBGL::RenderThread(this);
        glFinish();
        _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
        return answer;
    }
    // The clear colour is black; any channel at 16 or above counts as drawn.
    bool Background(int x, int y) {
        const vitest::Rgba p = gl_.pixel(x, y);
        return p.r < 16 && p.g < 16 && p.b < 16;
    }
    // Rows of column x that are not background.
    int BandHeight(int x) {
        int rows = 0;
        for (int y = 0; y < kHeight; ++y) rows += Background(x, y) ? 0 : 1;
        return rows;
    }
    // The DrawElements counts of the last frame.
    static std::vector<int> DrawnCounts() {
        std::vector<int> counts;
        for (const vitest::Gles1Call& c : vitest::gles1Calls().log)
            if (c.name == "DrawElements") counts.push_back(static_cast<int>(c.args[1]));
        return counts;
    }
    // A straight route across the screen: count points from 200 px left of
    // the centre to 200 px right of it at level 17 (2 map units a pixel).
    static std::vector<_VPoint> Across(int count) {
        const int from = static_cast<int>((kCx - 400) * 100);
        return vitest::StraightRoute(count, from, static_cast<int>(kCy * 100), 80000 / count, 0);
    }

    vitest::TableStyle style_;
    CBNavigationLayer* layer_ = nullptr;
    GLuint road_ = 0;
};

TEST_F(NaviRouteRenderTest, PlainRouteIsDrawnFromTheCarAtTheStyleWidth) {
    // Point 600 of 1200 lies at the screen centre, x = 200, so everything right of x = 200 is
    // ahead of the car and everything left of it is behind.
    RouteAnswer a = vitest::OneElementRoute({Across(1200)}, 600);  // at the screen centre
    Load(a, 17);
    Frame(17);
    gl_.writePng("navi_route_plain");
    const int mid = kHeight / 2;
    for (int x : {230, 300, 380}) {
        const vitest::Rgba p = gl_.pixel(x, mid);
        // The plain route style colours the band green: high green, low red and blue.
        EXPECT_TRUE(p.g > 200 && p.r < 40 && p.b < 40) << "ahead of the car at " << x;
        EXPECT_NEAR(8, BandHeight(x), 1) << x;
    }
    for (int x : {20, 100, 180}) EXPECT_TRUE(Background(x, mid)) << "behind the car at " << x;
}

TEST_F(NaviRouteRenderTest, TexturedRouteIsAsWide) {
    RouteAnswer a;
    const std::vector<_VPoint> all = Across(400);
    for (int i = 0; i < 4; ++i) {
        RouteElement e;
        // Four elements of 100 points each, styled 100/101. With Across(400) each point is 200
        // units, or 1 px, apart, so element i covers pixels 100 * i to 100 * i + 99.
        e.parts = {std::vector<_VPoint>(all.begin() + i * 100, all.begin() + i * 100 + 100)};
        e.nst = 100;
        e.fst = 101;
        a.elements.push_back(e);
    }
    a.carindex = 150;  // element 1
    a.carpos_index = 1;
    Load(a, 17);
    Frame(17);
    gl_.writePng("navi_route_textured");
    // Element 2 lies in the third quarter of the screen.
    const int x = 250;
    // Element 2 runs from pixel 200 to 299 and lies ahead of the car's element 1.
    EXPECT_FALSE(Background(x, kHeight / 2));
    EXPECT_NEAR(8, BandHeight(x), 1);
}

TEST_F(NaviRouteRenderTest, LongRouteShowsItsEndAndNothingOffTheRoute) {
    // 20,000 zig-zag points ending at the centre, at level 19 (half a map
    // unit a pixel): the shared vertex array passes 65536 vertices.
    const int n = 20000;
    // At level 19, a step of 100 is 1 map unit, or 2 px, so the last points near the centre stay
    // on screen. The start x is chosen so that point n - 1 lands exactly on endX.
    const int step = 100, amplitude = 300;  // geometry units
    const int endX = static_cast<int>(kCx * 100);
    RouteAnswer a = vitest::OneElementRoute(
        {vitest::ZigZagRoute(n, endX - (n - 1) * step, static_cast<int>(kCy * 100), step, amplitude)}, 0);
    Load(a, 19);
    Frame(19);
    gl_.writePng("navi_route_long");
    EXPECT_FALSE(Background(kWidth / 2 - 4, kHeight / 2 + 3)) << "the band at the last point";
    EXPECT_TRUE(Background(kWidth / 2 + 20, kHeight / 2)) << "nothing past the end";
    // The zig-zag's amplitude of 300 units is 6 px here, so rows 30 px above and below the centre
    // must stay empty across the whole width.
    for (int x = 0; x < kWidth; x += 7) {
        EXPECT_TRUE(Background(x, kHeight / 2 + 30)) << x;
        EXPECT_TRUE(Background(x, kHeight / 2 - 30)) << x;
    }
}

TEST_F(NaviRouteRenderTest, EachRouteKindDrawsItsKeys) {
    const std::vector<_VPoint> line = Across(1600);
    RouteAnswer plain;
    RouteElement e;
    e.parts = {line};
    e.nst = 60;
    e.fst = 61;
    plain.elements.push_back(e);
    plain.carindex = 1234;
    // The traffic route repeats the element three times and marks itsroute. carindex 1610 is 10
    // points into the second copy, which is why carpos_index is 1.
    RouteAnswer traffic = plain;
    traffic.itsroute = 1;
    traffic.elements.push_back(e);
    traffic.elements.push_back(e);
    traffic.carindex = 1600 + 10;
    traffic.carpos_index = 1;
    RouteAnswer textured;
    // Six elements of 200 points each; carindex 250 falls in element 1.
    for (int i = 0; i < 6; ++i) {
        RouteElement t;
        t.parts = {std::vector<_VPoint>(line.begin() + i * 200, line.begin() + i * 200 + 200)};
        t.nst = 100;
        t.fst = 101;
        textured.elements.push_back(t);
    }
    textured.carindex = 250;
    textured.carpos_index = 1;
    RouteAnswer preview = textured;
    preview.scanview = 1;
    preview.scanuser = 0;
    // drawn maps the data's key count to the indices of the keys the frame should draw, in draw
    // order.
    struct Case {
        const char* name;
        const RouteAnswer* answer;
        std::function<std::vector<int>(int keys)> drawn;  // key indices
    } cases[] = {
        {"plain: the chunks from the car's on", &plain,
         [](int keys) {
             std::vector<int> k;
             for (int i = 3; i < keys; ++i) k.push_back(i);
             return k;
         }},
        {"traffic: the elements after the car's", &traffic,
         [](int keys) {
             std::vector<int> k;
             for (int i = 2; i < keys; ++i) k.push_back(i);
             return k;
         }},
        {"textured: from the car's element, then the car piece", &textured,
         [](int keys) {
             // For example, 14 keys give h = 6: keys 2 to 6 are drawn, then keys 12 and 13.
             const int h = (keys - 2) / 2;
             std::vector<int> k;
             for (int i = 2; i < 2 + h - 1; ++i) k.push_back(i);
             for (int i = keys - 2; i < keys; ++i) k.push_back(i);
             return k;
         }},
        {"preview: the first h keys", &preview,
         [](int keys) {
             std::vector<int> k;
             for (int i = 0; i < (keys - 2) / 2; ++i) k.push_back(i);
             return k;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(*c.answer, 17);
        // Reset after Load so that the log holds only the measured frame, not Load's first frame.
        vitest::resetGles1Calls();
        Frame(17);
        const CBNavigationData& data = *static_cast<CBNavigationData*>(layer_->m_dataControl.m_pShowData);
        std::vector<int> want;
        // Keys with a count of 0 are left out of the expectation. The comparison checks both the
        // order and the size of each DrawElements call.
        for (int k : c.drawn(data.m_strip.keys.GetSize()))
            if (data.m_strip.keys[k].count > 0) want.push_back(data.m_strip.keys[k].count);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(want, DrawnCounts());
    }
}

TEST_F(NaviRouteRenderTest, DataIsDrawnOnlyNearItsLevelAndOnlyInTheFirstTwoPasses) {
    RouteAnswer a = vitest::OneElementRoute({Across(300)}, 0);
    const struct {
        float level;
        DRAW_TYPE type;
        bool pending;  // a new hand-over waits: the frame takes it whatever it draws
        bool drawn;
    } cases[] = {
        {15, 0, true, true}, {15, 1, true, true}, {15, 2, true, false}, {16, 0, false, true}, {16.5f, 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        SCOPED_TRACE(c.type);
        Load(a, 15);
        if (c.pending) {
            layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
            CMapStatus s = Status(15);
            ASSERT_EQ(1, layer_->Req(s));
        }
        vitest::resetGles1Calls();
        // Frame returns 0 in every case. The swap status check shows that a pending hand-over is
        // taken even when nothing is drawn.
        EXPECT_EQ(0, Frame(c.level, c.type));
        EXPECT_EQ(0, layer_->m_dataControl.GetSwapStatus());
        EXPECT_EQ(c.drawn, !DrawnCounts().empty());
    }
}

TEST_F(NaviRouteRenderTest, FiveFramesAtAnotherLevelWithoutLoadingMarkAReload) {
    RouteAnswer a = vitest::OneElementRoute({Across(300)}, 0);
    Load(a, 17);
    const int before = vitest::ScriptedLayerData::Calls();
    // Four frames away from the built level of 17 are not yet enough to mark a reload.
    for (int i = 0; i < 4; ++i) Frame(16);
    EXPECT_EQ(0, layer_->m_iReloadReason.load());
    Frame(17);  // at the built level: the count starts again
    for (int i = 0; i < 4; ++i) Frame(16);
    EXPECT_EQ(0, layer_->m_iReloadReason.load());
    // This is the fifth consecutive frame at 16. It only sets the mark, and the callback count
    // shows no request was made.
    Frame(16);
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, layer_->m_iReloadReason.load());
    EXPECT_EQ(before, vitest::ScriptedLayerData::Calls()) << "nothing was loaded";
    // The next frame acts on the mark and rebuilds for level 16.
    Frame(16);  // the mark loads at the new level
    EXPECT_EQ(16, layer_->m_iBuiltLevel.load());
}

TEST_F(NaviRouteRenderTest, BetweenWholeLevelsTheLineEndsWhereItsLastPointIsOnScreen) {
    // 200 map units from the centre to the right, the car at the start: the
    // band ends 200 / 2^(18 - level) pixels right of the centre, whichever
    // whole level its strips were built for (a full view ends half-way
    // between two).
    RouteAnswer a = vitest::OneElementRoute(
        {vitest::StraightRoute(201, static_cast<int>(kCx * 100), static_cast<int>(kCy * 100), 100, 0)}, 0);
    for (float level : {16.5f, 16.6f, 17.0f, 17.4f}) {
        SCOPED_TRACE(level);
        Load(a, level);
        Frame(level);
        // The route has 201 points, 100 units apart, so it is 200 map units long. For example, at
        // level 17 it ends 200 / 2 = 100 px right of the centre, at x = 300; at 16.5 it ends at
        // 200 + 70.7, which is cast to 270. The checks probe 8 px either side of that end.
        const double end = kWidth / 2 + 200 / std::pow(2.0, 18 - level);
        const int mid = kHeight / 2;
        EXPECT_FALSE(Background(static_cast<int>(end) - 8, mid)) << "the band before the last point";
        EXPECT_TRUE(Background(static_cast<int>(end) + 8, mid)) << "nothing past the last point";
        EXPECT_FALSE(Background(kWidth / 2 + 8, mid)) << "the band from the car";
    }
}

}  // namespace
