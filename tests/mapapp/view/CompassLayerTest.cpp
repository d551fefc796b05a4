// The compass on GL ES 1.1 with the manual clock: its icons from the
// callback's positions, the fade-out once the map is north-up and flat, the
// needle turning while the background stays upright, and the press on an
// icon.
#include <GLES/gl.h>

#include <functional>

#include "Gles1Test.h"
#include "MapViewFakes.h"
#include "NaviFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VCompassLayer.h"

namespace {

using namespace _tamsu_framework;

constexpr uint32_t kRed = 0xFF0000FFu;  // r in the lowest byte
// Same byte order as kRed but green only, so a pixel with red 0 and green 255 is background, not
// needle.
constexpr uint32_t kGreen = 0xFF00FF00u;
// Map centre every status uses; the press test places its points relative to it.
constexpr double kCx = 12958000;
constexpr double kCy = 4825000;

// Each test draws into a 200 x 200 surface; compass positions from the callback are screen pixels,
// so {100, 100} is its centre.
class CompassLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    // The base SetUp runs before VBGL is initialised and sized, and the scripted data is reset
    // before the layer takes its callback, so no answer carries over from an earlier test.
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        vitest::ScriptedLayerData::Reset();
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVCompassFactory::CreateInstance(CVString(VI_COMPASSLAYER_IID), &out));
        layer_ = static_cast<CCompassLayer*>(out);
        // The layer keeps only a pointer to the fixture's style, which lives until TearDown has
        // released the layer.
        layer_->m_pStyle = &style_;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
    }
    void TearDown() override {
        EXPECT_EQ(0, layer_->Release());
        vitest::ScriptedLayerData::Reset();
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    // Level 18 centred on kCx, kCy with the window over the whole surface; rotation and
    // overlooking are what the fade depends on.
    CMapStatus Status(float rotation, float overlook = 0) const {
        CMapStatus s;
        s.level = 18;
        s.rotation = rotation;
        s.overlooking = overlook;
        s.centerptx = kCx;
        s.centerpty = kCy;
        s.winRound = CVRect(0, kHeight, kWidth, 0);
        return s;
    }
    void Load(const std::vector<vitest::CompassPosition>& positions) {
        vitest::ScriptedLayerData::Answer(vitest::CompassAnswer(positions));
        // Setting the reload reason is what makes Req call back for data; Req must answer 1, and
        // its result lands in the ready data.
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = Status(0);
        ASSERT_EQ(1, layer_->Req(s));
    }
    void Frame(float rotation, float overlook = 0) {
        // VBGLSetRender takes a lambda without captures, so the draw closure is reached through
        // this static pointer; it points at f in the current call, which is why the render is
        // cleared again before Frame returns.
        static std::function<void()>* draw = nullptr;
        CMapStatus s = Status(rotation, overlook);
        std::function<void()> f = [&] { layer_->Draw(s, 0); };
        draw = &f;
        _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
        // glFinish completes the drawing before any pixel is read.
        _tamsu_vi::CVBGL::RenderThread(this);
        glFinish();
        _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    }
    // The red of the pixel at screen (x, y) from the top left.
    int Red(int x, int y) { return gl_.pixel(x, kHeight - 1 - y).r; }

    // The manual clock; tests move it with ViewClock::Advance before a frame.
    vitest::ViewClock clock_;
    vitest::TableStyle style_;
    CCompassLayer* layer_ = nullptr;
};

TEST_F(CompassLayerTest, EachPositionGivesABackgroundAndANeedle) {
    style_.AddPoint(kCompassBackgroundStyle, "CompassBack", 28, 92, kGreen);
    style_.AddPoint(kCompassNeedleStyle, "CompassNeedle", 28, 92, kRed);
    Load({{50, 100, -1}, {150, 60, 5}});
    // Read from the ready data right after Req, with no swap to the shown data.
    const CVArray<tagCompassDrawParam>& p = static_cast<CCompassData*>(layer_->m_dataControl.m_pReadyData)->m_params;
    ASSERT_EQ(4, p.GetSize());
    const struct {
        int kind, x, y, style;
    } want[] = {{1, 50, 100, 60}, {0, 50, 100, 30}, {1, 150, 60, 60}, {0, 150, 60, 30}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(want[i].kind, p[i].kind) << i;
        EXPECT_EQ(want[i].x, p[i].x) << i;
        EXPECT_EQ(want[i].y, p[i].y) << i;
        EXPECT_EQ(want[i].style, p[i].styleId) << i;
        EXPECT_EQ(28, p[i].width);
        EXPECT_EQ(92, p[i].height);
    }
    // The second position's third value, 5, reaches p[3], its kind 0 entry.
    EXPECT_EQ(5u, p[3].fadeStart) << "from \"hidetime\"";
    Frame(30);
    gl_.writePng("compass_two");
    for (const auto& c : {std::make_pair(50, 100), std::make_pair(150, 60)}) {
        const vitest::Rgba px = gl_.pixel(c.first, kHeight - 1 - c.second);
        EXPECT_EQ(255, px.r) << "needle on top at " << c.first;
    }
    EXPECT_EQ(0, Red(100, 100)) << "nothing between them";
}

TEST_F(CompassLayerTest, FadesOutOnceNorthUpAndFlatAndReturnsWhenTurned) {
    // The background's image cannot load: only the needle is drawn (a
    // background under it would make 0.8 show as 245, not 204).
    style_.AddPoint(kCompassBackgroundStyle, "CompassBack", 28, 92, kRed, true);
    style_.AddPoint(kCompassNeedleStyle, "CompassNeedle", 28, 92, kRed);
    Load({{100, 100, -1}});
    // Advances add up: the flat frames come 0, 100 and 800 ms into the fade, and the first already
    // reads 204, 0.8 of 255; each further 100 ms takes about 25.5 off, so by 800 ms the needle is
    // gone and stays so until the map turns.
    const struct {
        const char* name;
        uint64_t advance;  // ms before the frame
        float rotation, overlook;
        int red;
    } frames[] = {
        {"rotated", 0, 30, 0, 255},       {"tilted", 16, 0, -20, 255},    {"north-up and flat", 16, 0, 0, 204},
        {"100 ms later", 100, 0, 0, 178}, {"800 ms after", 700, 0, 0, 0}, {"and after", 300, 0, 0, 0},
        {"turned again", 16, 10, 0, 255},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        vitest::ViewClock::Advance(f.advance);
        Frame(f.rotation, f.overlook);
        // A tolerance of 3 covers rounding, such as 0.7 of 255 giving 178.
        EXPECT_NEAR(f.red, Red(100, 100), 3);
    }
}

TEST_F(CompassLayerTest, IconsLoadedDuringTheFadeGoOnFadingWithIt) {
    // Turning north-up moves the bound, which reloads the compass while its
    // fade runs: the new icons take the layer's fade, not a fresh one.
    style_.AddPoint(kCompassBackgroundStyle, "CompassBack", 28, 92, kRed, true);
    style_.AddPoint(kCompassNeedleStyle, "CompassNeedle", 28, 92, kRed);
    Load({{100, 100, -1}});
    Frame(30);
    EXPECT_NEAR(255, Red(100, 100), 3);
    vitest::ViewClock::Advance(16);
    Frame(0);
    EXPECT_NEAR(204, Red(100, 100), 3);
    vitest::ViewClock::Advance(100);
    // Reloading 100 ms into the fade replaces the icons with new ones.
    Load({{100, 100, -1}});
    vitest::ViewClock::Advance(100);
    Frame(0);
    // 204 less two steps of 25.5 for the 200 ms since the first flat frame gives 153, the same as
    // a fade that was never reloaded.
    EXPECT_NEAR(153, Red(100, 100), 3) << "0.6 of the way: 400 ms into the fade";
}

TEST_F(CompassLayerTest, NeedleTurnsWithTheMapAndTheBackgroundStaysUpright) {
    style_.AddPoint(kCompassBackgroundStyle, "CompassBack", 28, 92, kGreen);
    style_.AddPoint(kCompassNeedleStyle, "CompassNeedle", 28, 92, kRed);
    Load({{100, 100, -1}});
    // At 90 degrees the 28 x 92 needle lies across: it reaches 46 px either side of the centre but
    // only 14 above and below.
    Frame(90);
    gl_.writePng("compass_rotated");
    const vitest::Rgba side = gl_.pixel(100 + 40, kHeight - 1 - 100);
    EXPECT_EQ(255, side.r) << "the needle lies across";
    // 40 px above is past the turned needle's 14 but inside the upright background's 46.
    const vitest::Rgba above = gl_.pixel(100, kHeight - 1 - (100 - 40));
    EXPECT_EQ(0, above.r);
    EXPECT_EQ(255, above.g) << "the background stands upright";
    // 60 px to the right is past both the needle's 46 and the background's 14.
    EXPECT_EQ(0, gl_.pixel(100 + 60, kHeight - 1 - 100).r) << "the background is 28 wide";
}

TEST_F(CompassLayerTest, PressOnAnIconHitsOnlyWhenClickable) {
    style_.AddPoint(kCompassBackgroundStyle, "CompassBack", 28, 92, kGreen);
    style_.AddPoint(kCompassNeedleStyle, "CompassNeedle", 28, 92, kRed);
    Load({{100, 100, -1}});
    Frame(0);
    CVPoint offset(0, 0);
    // SaveMatrix stores the projection the hit test uses; the asserts check that world (0, 0, 0)
    // lands on the screen centre, where the icon is drawn.
    _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
    int sx = 0, sy = 0;
    ASSERT_EQ(1, _tamsu_vi::CVBGL::World2Screen(0, 0, 0, &sx, &sy));
    ASSERT_EQ(100, sx);
    ASSERT_EQ(100, sy);
    // near is 10 units east of the map centre and answers with distance 0; far is 50 east and
    // answers nothing.
    CVPoint near(static_cast<long>(kCx) + 10, static_cast<long>(kCy));
    CVPoint far(static_cast<long>(kCx) + 50, static_cast<long>(kCy));
    CVBundle out;
    // While m_bClickable is unset the press misses even on the icon.
    EXPECT_EQ(0, layer_->GetNearlyObjID(out, near, 0)) << "not clickable yet";
    layer_->m_bClickable = 1;
    ASSERT_EQ(1, layer_->GetNearlyObjID(out, near, 0));
    CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, hits);
    ASSERT_EQ(1, hits->GetSize());
    EXPECT_EQ(0, (*hits)[0].GetInt(CVString("dis")));
    EXPECT_EQ(19, (*hits)[0].GetInt(CVString("ty")));
    ASSERT_NE(nullptr, (*hits)[0].GetString(CVString("tx")));
    EXPECT_TRUE(*(*hits)[0].GetString(CVString("tx")) == CVString("Compass"));
    CVBundle none;
    EXPECT_EQ(0, layer_->GetNearlyObjID(none, far, 0));
    EXPECT_FALSE(none.ContainsKey(CVString("dataset")));
}

TEST_F(CompassLayerTest, OnlyItsOwnInterface) {
    // out starts non-null so the check shows the factory clears it for an unknown interface.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(V_E_NOTIMPL, IVCompassFactory::CreateInstance(CVString("tamsu_map_vnavigationlayer_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(V_E_NOTIMPL, layer_->QueryInterface(CVString(VI_COMPASSLAYER_IID), nullptr));
    // A null callback keeps the one stored.
    layer_->SetDataCallBackFunc(nullptr);
    EXPECT_EQ(vitest::ScriptedLayerData::Callback(), layer_->m_pCallback);
}

}  // namespace
