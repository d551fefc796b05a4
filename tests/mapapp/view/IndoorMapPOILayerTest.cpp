// The indoor building label layer: the focus and its floors as the map
// control reads and switches them, the load of the view's building records
// from level 13 up (and the one message when the map is below), the labels'
// style lookups and drawing, and the hit test that moves the focus.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "IndoorFixtures.h"
#include "MapViewFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVIDMDataTMP.h"
#include "view/IndoorMapPOILayer.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVRect;
using vitest::grid::TableStyle;
namespace in = vitest::indoor;

constexpr int32_t kCx = 1200000;
constexpr int32_t kCy = 3400000;
constexpr uint32_t kMallStyle = 21;
constexpr uint32_t kUnstyled = 22;

// Each message the layer posts is collected as {id, w, l}; SetUp clears the list.
std::vector<std::vector<long long>> g_posted;

// RecordPost takes the place of CIndoorMapPOILayer::m_pfnPost, so posts are counted instead of
// sent; TearDown restores the real poster.
int RecordPost(unsigned int id, unsigned int w, int l) {
    g_posted.push_back({id, w, l});
    return 1;
}

// The mall: 3 floors above ground and 2 below.
in::Building Mall(int dx = 0, int dy = 0, const char16_t* name = u"Mall") {
    // The bound is 100 x 80 around the position; 2 and 3 come back as undergroundfloor and
    // ongroundfloor in the detail bundle.
    return {name, kCx + dx, kCy + dy, kCx + dx - 50, kCy + dy - 40, kCx + dx + 50, kCy + dy + 40, 2, 3, kMallStyle};
}

class IndoorMapPOILayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        // VBGL gets the 200 x 200 frame and a scale of 1, so label positions project one map unit
        // to a pixel.
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = CVString("mall");
        style_.Put(kMallStyle, &icon_);
        // The 16 x 8 size is what the drawing test measures.
        style_.icons["mall"] = {16, 8, 0xFFFFFFFFu};
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVIndoorMapPOIFactory::CreateInstance(CVString(VI_INDOORMAPPOILAYER_IID), &out));
        layer_ = static_cast<CIndoorMapPOILayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        // The layer is clickable so the hit test answers; the end of the hit test shows 0 once it
        // is not.
        layer_->m_bClickable = 1;
        g_posted.clear();
        CIndoorMapPOILayer::m_pfnPost = RecordPost;
        // Level 15 is above 13, so loads run unless a test lowers the level.
        status_.level = 15;
        status_.centerptx = kCx;
        status_.centerpty = kCy;
        status_.winRound = CVRect(0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        if (layer_ != nullptr) EXPECT_EQ(0, layer_->Release());
        CIndoorMapPOILayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    void Buildings(const std::vector<in::Building>& buildings) {
        engine_.labels[EBVDE_LABLE_IDMPOINT] =
            in::UnitSet(in::UnitId(kCx - 512, kCy - 512), in::BuildingUnit(buildings));
        ASSERT_NE(nullptr, engine_.labels[EBVDE_LABLE_IDMPOINT]);
    }
    void LoadAndShow() {
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
    }
    CDataset3D& Shown() {
        return static_cast<CIndoorMapPOIData*>(layer_->m_dataControl.m_pShowData)->GetIndoorMapPOI();
    }
    // SetCurFocus answers 1 only at a building's exact position; one unit off answers 0, as the
    // detail test shows.
    void FocusMall() {
        Buildings({Mall()});
        LoadAndShow();
        _tamsu_vi::_VPoint at{kCx, kCy};
        ASSERT_EQ(1, layer_->SetCurFocus(at));
    }

    TableStyle style_;
    tagMapDisIconStyle icon_;
    in::IndoorEngine engine_;
    CIndoorMapPOILayer* layer_ = nullptr;
    CMapStatus status_;
};

TEST_F(IndoorMapPOILayerTest, FloorsOfTheFocusBuilding) {
    short floor = 1;
    // Without a focus, any floor is refused.
    EXPECT_EQ(0, layer_->SetIndoorDetail(floor)) << "no focus";
    FocusMall();
    // Taking the focus sends Command 603 once, with floor 1.
    ASSERT_EQ(1, engine_.Count("Command", 603));
    EXPECT_EQ(1, engine_.asked.back().index.m_floor) << "a focus starts on floor 1";
    const struct {
        short floor;
        int answer;
    } cases[] = {{-3, 0}, {-2, 1}, {-1, 1}, {1, 1}, {3, 1}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor);
        engine_.asked.clear();
        short f = c.floor;
        EXPECT_EQ(c.answer, layer_->SetIndoorDetail(f));
        // An accepted floor sends exactly one Command 603, carrying the floor and the focus
        // position; a refused floor sends none.
        EXPECT_EQ(c.answer, engine_.Count("Command", 603));
        if (c.answer == 1) {
            EXPECT_EQ(c.floor, engine_.asked.back().index.m_floor);
            EXPECT_EQ(kCx, engine_.asked.back().index.m_x);
        }
        EXPECT_EQ(c.answer == 1 ? c.floor : layer_->Focus().m_floor, layer_->Focus().m_floor);
    }
    // After -2 is accepted, the refused 4 leaves the focus floor at -2.
    short last = -2;
    layer_->SetIndoorDetail(last);
    short refused = 4;
    layer_->SetIndoorDetail(refused);
    EXPECT_EQ(-2, layer_->Focus().m_floor) << "a refused floor changes nothing";
}

TEST_F(IndoorMapPOILayerTest, DetailBundleAndFocusByPosition) {
    CVBundle detail;
    detail.SetInt(CVString("keep"), 7);
    // Without a focus the answer is 0, and the bundle is filled only once there is one.
    EXPECT_EQ(0, layer_->GetIndoorDetail(detail));
    FocusMall();
    _tamsu_vi::_VPoint elsewhere{kCx + 1, kCy};
    // One unit off the mall's position finds no building, and the focus stays on the mall.
    EXPECT_EQ(0, layer_->SetCurFocus(elsewhere));
    ASSERT_EQ(1, layer_->GetIndoorDetail(detail));
    EXPECT_EQ(1, detail.GetInt(CVString("curfloor")));
    EXPECT_EQ(3, detail.GetInt(CVString("ongroundfloor")));
    EXPECT_EQ(2, detail.GetInt(CVString("undergroundfloor")));
    EXPECT_EQ(18, detail.GetInt(CVString("level")));
    CVBundle* pos = detail.GetBundle(CVString("pos"));
    ASSERT_NE(nullptr, pos);
    EXPECT_DOUBLE_EQ(kCx, pos->GetDouble(CVString("xpos")));
    EXPECT_DOUBLE_EQ(kCy, pos->GetDouble(CVString("ypos")));
    CVBundle* range = detail.GetBundle(CVString("rangerect"));
    ASSERT_NE(nullptr, range);
    EXPECT_DOUBLE_EQ(kCx - 50, range->GetDouble(CVString("leftpos")));
    // y grows upward on the map, so the top edge is the larger y, kCy + 40.
    EXPECT_DOUBLE_EQ(kCy + 40, range->GetDouble(CVString("toppos")));
    EXPECT_DOUBLE_EQ(kCx + 50, range->GetDouble(CVString("rightpos")));
    EXPECT_DOUBLE_EQ(kCy - 40, range->GetDouble(CVString("bottompos")));

    CVBundle after;
    after.SetInt(CVString("keep"), 7);
    // After ClearFocusIndex the answer is 0 and the bundle is untouched: "keep" survives and no
    // "curfloor" is added.
    layer_->ClearFocusIndex();
    EXPECT_EQ(0, layer_->GetIndoorDetail(after));
    EXPECT_EQ(7, after.GetInt(CVString("keep")));
    EXPECT_FALSE(after.ContainsKey(CVString("curfloor")));
}

TEST_F(IndoorMapPOILayerTest, BelowLevelThirteenOneMessagePerSettle) {
    vitest::ViewClock clock;
    // Loads settle after 600 ms; each 700 ms step passes that, yet four cycles below level 13 post
    // only one message.
    layer_->SetDataUpdataType(EXTENSION_UPDATA_STILL, 600);
    Buildings({Mall()});
    status_.level = 12;
    for (int cycle = 0; cycle < 4; ++cycle) {
        layer_->Req(status_);
        vitest::ViewClock::Advance(700);
    }
    ASSERT_EQ(1u, g_posted.size()) << "the settle is reported once, not on every load cycle";
    EXPECT_EQ((std::vector<long long>{519, 0, 0}), g_posted[0]);
    // Below level 13 the engine is never asked for labels.
    EXPECT_EQ(0, engine_.Count("Lable", EBVDE_QUERY_IDM));

    // At 12.9 a due load posts and answers 0; nothing is drawn.
    status_.level = 12.9f;
    // At 12.9 the level is still under 13: a due Req posts again (the second message) and answers
    // 0, and Draw makes no GL call.
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    EXPECT_EQ(0, layer_->Req(status_));
    EXPECT_EQ(2u, g_posted.size());
    vitest::resetGles1Calls();
    EXPECT_EQ(0, layer_->Draw(status_, DRAW_TYPE(0)));
    EXPECT_TRUE(vitest::gles1Calls().log.empty());
}

TEST_F(IndoorMapPOILayerTest, LoadFromLevelThirteenLabelsEachBuildingOnce) {
    // Two records at one position, one without a style.
    in::Building unstyled = Mall(300, 0, u"Depot");
    // Style 22 has no entry in the table, so Depot gets no icon.
    unstyled.style = kUnstyled;
    Buildings({Mall(), Mall(0, 0, u"Twin"), unstyled});
    // The flag is cleared first, so the 1 seen after the load comes from this Req.
    g_shouldCancelIDMHttp.store(0);
    status_.level = 13.5f;
    LoadAndShow();
    EXPECT_EQ(1, g_shouldCancelIDMHttp.load()) << "a running indoor download is cancelled";
    ASSERT_EQ(1, engine_.Count("Lable", EBVDE_QUERY_IDM));
    const in::Question& q = engine_.asked.back();
    // 13.5 is asked as level 14.
    EXPECT_EQ(14, q.args[1]) << "the level rounded";
    EXPECT_EQ(EBVDE_LABLE_IDMPOINT, q.args[2]);
    EXPECT_FALSE(q.hasBundle);
    // Mall and Twin share one position and only the first, Mall, gets a label; Depot, without a
    // style, gets none, which leaves one label.
    ASSERT_EQ(1, Shown().m_elements.GetSize());
    const CGeoElement3D& label = Shown().m_elements[0];
    // Type 24 also comes back as "ty" from the hit test.
    EXPECT_EQ(24, label.m_attr.m_iTy);
    EXPECT_EQ(1, label.m_attr.m_iValue);
    EXPECT_TRUE(label.m_attr.m_strTexture == CVString("Mall"));
    EXPECT_TRUE(label.m_str1 == CVString("mall"));
    EXPECT_EQ(1, layer_->m_dataControl.GetSwapStatus() == 0 ? 1 : 0);

    using Ask = std::tuple<unsigned long, unsigned long, int, int>;
    // The icon, then the name's text style (none here: the icon alone).
    EXPECT_EQ((std::vector<Ask>{Ask{kMallStyle, 20, 0, 3}, Ask{kMallStyle, 20, 4, 3}, Ask{kUnstyled, 20, 0, 3}}),
              style_.asked);
    // Clearing the record keeps only the lookups made while drawing.
    style_.asked.clear();
    status_.level = 18;
    vitest::resetGles1Calls();
    // The orthographic projection puts the map centre at the middle pixel, one unit per pixel.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(-kWidth / 2.0f, kWidth / 2.0f, -kHeight / 2.0f, kHeight / 2.0f, -2000, 2000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    layer_->Draw(status_, DRAW_TYPE(0));
    gl_.writePng("indoor-building-label");
    EXPECT_EQ((std::vector<Ask>{Ask{kMallStyle, 19, 0, 3}}), style_.asked) << "the texture made when drawn";
    // One label gives exactly one draw call.
    EXPECT_EQ(1, vitest::gles1Calls().count("DrawArrays") + vitest::gles1Calls().count("DrawElements"));
    // The label is drawn white over black at the building's position.
    EXPECT_GT(gl_.pixel(kWidth / 2 + 6, kHeight / 2 + 2).r, 200);
    // The 16-pixel-wide icon centred at x = 100 covers 92 to 107, so +6 is inside and +10 is
    // outside.
    EXPECT_EQ(0, gl_.pixel(kWidth / 2 + 10, kHeight / 2).r) << "16 x 8 pixels centred on the building";
}

TEST_F(IndoorMapPOILayerTest, HitMovesTheFocusWithoutTellingTheEngine) {
    // West and East lie 20 units on either side of the centre; Far lies 300 away.
    Buildings({Mall(-20, 0, u"West"), Mall(20, 0, u"East"), Mall(300, 0, u"Far")});
    LoadAndShow();
    short floor = 1;
    ASSERT_EQ(0, layer_->SetIndoorDetail(floor)) << "no focus yet";
    CVBundle out;
    CVPoint far(kCx + 1000, kCy);
    // A point 1000 units away finds nothing.
    EXPECT_EQ(0, layer_->GetNearlyObjID(out, far, 100));
    CVPoint middle(kCx, kCy);
    ASSERT_EQ(1, layer_->GetNearlyObjID(out, middle, 100));
    CVArray<CVBundle>* dataset = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, dataset);
    ASSERT_EQ(1, dataset->GetSize());
    CVBundle& hit = (*dataset)[0];
    EXPECT_EQ(24, hit.GetInt(CVString("ty")));
    // The distance reported is 20, from the centre to East (or West).
    EXPECT_EQ(20, hit.GetInt(CVString("dis")));
    const CVString* name = hit.GetString(CVString("tx"));
    ASSERT_NE(nullptr, name);
    // West and East tie at 20, and the later record wins.
    EXPECT_TRUE(*name == CVString("East")) << "the later of two equally near labels";
    EXPECT_TRUE(hit.ContainsKey(CVString("geo")));
    // The hit moves the focus to East on floor 1 and sends no Command 603, unlike SetCurFocus in
    // FocusMall.
    EXPECT_EQ(kCx + 20, layer_->Focus().m_x);
    EXPECT_EQ(1, layer_->Focus().m_floor);
    EXPECT_EQ(0, engine_.Count("Command", 603));
    // Once the layer is not clickable, the same hit finds nothing.
    layer_->m_bClickable = 0;
    EXPECT_EQ(0, layer_->GetNearlyObjID(out, middle, 100));
}

}  // namespace
