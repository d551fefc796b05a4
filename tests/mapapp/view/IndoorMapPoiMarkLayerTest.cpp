// The indoor floor label layer: the labels of the focus floor asked at the
// level truncated and laid out for the level rounded, drawn only at that
// rounded level, the timed fade (frames on GL ES 1.1 over black), marks
// carried over only while level and style id stay, a label mask of its own
// beside the base layout's, and invalid answers that change nothing.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "IndoorFixtures.h"
#include "MapViewFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/IndoorMapPoiMarkLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVRect;
using vitest::grid::TableStyle;
namespace in = vitest::indoor;

// Map centre of the fixture. Labels() keys its unit at (kCx - 512, kCy - 512), and every label
// sits at the centre, so a drawn mark lands on the screen centre that the pixel checks read.
constexpr int32_t kCx = 1200000;
constexpr int32_t kCy = 3400000;
// Style ids that SetUp maps to the 8x8 white icon styles "shop" and "cafe". Changing a label from
// one to the other changes only its style.
constexpr uint32_t kShop = 31;
constexpr uint32_t kCafe = 32;

class IndoorMapPoiMarkLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    // The GL surface comes up before VBGL, and the matrix is saved with zero offset and scale 1.
    // The engine's index604 puts the focus 5 and 6 units off centre on floor -1, index level 18.
    // UpdataFloor takes in that focus before any Req, and the first test reads these values back
    // from the query keys.
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
        for (auto* icon : {&shop_, &cafe_}) icon->kind = MAPDISSTYLE_ICON;
        shop_.fileName = CVString("shop");
        cafe_.fileName = CVString("cafe");
        style_.Put(kShop, &shop_);
        style_.Put(kCafe, &cafe_);
        style_.icons["shop"] = {8, 8, 0xFFFFFFFFu};
        style_.icons["cafe"] = {8, 8, 0xFFFFFFFFu};
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVIndoorMapMarkerFactory::CreateInstance(CVString(VI_INDOORMAPMARKERLAYER_IID), &out));
        layer_ = static_cast<CIndoorMapPoiMarkLayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        status_.level = 18;
        status_.centerptx = kCx;
        status_.centerpty = kCy;
        status_.winRound = CVRect(0, 0, kWidth, kHeight);
        engine_.has604 = true;
        engine_.index604.m_x = kCx + 5;
        engine_.index604.m_y = kCy + 6;
        engine_.index604.m_floor = -1;
        engine_.index604.m_idxLevel = 18;
        layer_->UpdataFloor();
    }
    void TearDown() override {
        // The fixture's reference is expected to be the last one, so Release must return 0.
        if (layer_ != nullptr) EXPECT_EQ(0, layer_->Release());
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    // Replaces the engine's indoor label answer with a set holding one unit of these labels.
    void Labels(const std::vector<in::FloorLabel>& labels) {
        engine_.labels[EBVDE_LABLE_IDM] = in::UnitSet(in::UnitId(kCx - 512, kCy - 512), in::LabelUnit(labels));
        ASSERT_NE(nullptr, engine_.labels[EBVDE_LABLE_IDM]);
    }
    // The dirty reason makes Req reload, and Req must return 1. SwitchData with 1 then hands the
    // loaded buffer to the show side, where Shown() reads it.
    void LoadAndShow() {
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
    }
    CIndoorMapPOIMarkerData* Shown() {
        return static_cast<CIndoorMapPOIMarkerData*>(layer_->m_dataControl.m_pShowData);
    }
    // Null unless exactly one mark was laid out, so a test can assert presence and uniqueness at
    // once.
    sPOIMark* OnlyMark() {
        if (Shown()->m_mapPOI.GetCount() != 1) return nullptr;
        _tamsu_vi::VPOSITION p = Shown()->m_mapPOI.GetStartPosition();
        CVString key;
        void* v = nullptr;
        Shown()->m_mapPOI.GetNextAssoc(p, key, v);
        return static_cast<sPOIMark*>(v);
    }

    TableStyle style_;
    tagMapDisIconStyle shop_;
    tagMapDisIconStyle cafe_;
    in::IndoorEngine engine_;
    CIndoorMapPoiMarkLayer* layer_ = nullptr;
    CMapStatus status_;
};

// At 17.6 the query goes out for level 17 (truncated), and the layout is made for level 18
// (rounded).
TEST_F(IndoorMapPoiMarkLayerTest, AsksTheTruncatedLevelAndDrawsAtTheRoundedOne) {
    Labels({{kCx, kCy, kShop, u""}});
    status_.level = 17.6f;
    LoadAndShow();
    // Exactly one indoor label question was asked. Its second argument is the level and its third
    // the label kind.
    ASSERT_EQ(1, engine_.Count("Lable", EBVDE_QUERY_IDM));
    const in::Question& q = engine_.asked.back();
    EXPECT_EQ(17, q.args[1]);
    EXPECT_EQ(EBVDE_LABLE_IDM, q.args[2]);
    EXPECT_EQ(kCx + 5, q.keys.at("x"));
    EXPECT_EQ(kCy + 6, q.keys.at("y"));
    EXPECT_EQ(-1, q.keys.at("floor"));
    EXPECT_EQ(18, q.keys.at("level"));
    EXPECT_EQ(18, Shown()->m_nLevel);
    ASSERT_NE(nullptr, OnlyMark());
    const struct {
        float level;
        bool drawn;
    } cases[] = {{17.4f, false}, {17.5f, true}, {18.4f, true}, {18.5f, false}, {17.4f, false}};
    for (const auto& c : cases) {
        status_.level = c.level;
        vitest::resetGles1Calls();
        layer_->Draw(status_, DRAW_TYPE(0));
        // A draw counts as any DrawArrays or DrawElements call since the reset.
        EXPECT_EQ(c.drawn, vitest::gles1Calls().count("DrawArrays") + vitest::gles1Calls().count("DrawElements") > 0)
            << c.level;
    }
}

// The test clock moves the fade forward by the given advances, which add up to 0, 200 and 300 ms.
TEST_F(IndoorMapPoiMarkLayerTest, NewLabelFadesInByTime) {
    vitest::ViewClock clock;
    Labels({{kCx, kCy, kShop, u""}});
    LoadAndShow();
    const struct {
        uint64_t advance;
        int grey;
        const char* name;
    } frames[] = {{0, 102, "indoor-fade-0ms"}, {200, 204, "indoor-fade-200ms"}, {100, 255, "indoor-fade-300ms"}};
    for (const auto& f : frames) {
        vitest::ViewClock::Advance(f.advance);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        layer_->Draw(status_, DRAW_TYPE(0));
        gl_.writePng(f.name);
        const vitest::Rgba px = gl_.pixel(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(f.grey, px.r, 3) << f.name;
        EXPECT_NEAR(f.grey, px.g, 3) << f.name;
    }
}

// After a reload, a mark keeps its alpha and text position only when its level and style id are
// unchanged.
TEST_F(IndoorMapPoiMarkLayerTest, MarksCarryOverOnlyWithTheSameLevelAndStyle) {
    Labels({{kCx, kCy, kShop, u""}});
    LoadAndShow();
    sPOIMark* mark = OnlyMark();
    ASSERT_NE(nullptr, mark);
    mark->alpha = 1.0f;  // drawn to the end of its fade
    mark->position = POIPOS_TOP;
    LoadAndShow();
    mark = OnlyMark();
    ASSERT_NE(nullptr, mark);
    EXPECT_EQ(1.0f, mark->alpha) << "carried over";
    EXPECT_EQ(POIPOS_TOP, mark->position);
    // The same place and name with another style: laid out afresh, from the
    // previous text position.
    Labels({{kCx, kCy, kCafe, u""}});
    // Only the style changes here, from kShop to kCafe. The mark restarts its fade at alpha 0 and
    // takes the cafe icon, but it keeps the position set on the earlier mark.
    LoadAndShow();
    mark = OnlyMark();
    ASSERT_NE(nullptr, mark);
    EXPECT_EQ(0.0f, mark->alpha);
    EXPECT_EQ(static_cast<int32_t>(kCafe), mark->styleId);
    EXPECT_TRUE(mark->iconKey == CVString("cafe"));
    EXPECT_EQ(POIPOS_TOP, mark->position);
    // Another rounded level: afresh as well.
    mark->alpha = 1.0f;
    // Level 17.2 rounds to 17, a different layout level from 18, so the mark starts over at alpha
    // 0.
    status_.level = 17.2f;
    LoadAndShow();
    mark = OnlyMark();
    ASSERT_NE(nullptr, mark);
    EXPECT_EQ(0.0f, mark->alpha);
    EXPECT_EQ(17, mark->level);
}

TEST_F(IndoorMapPoiMarkLayerTest, IndoorMaskIsItsOwn) {
    // A base layout at the same screen place first.
    CPOIData base(layer_);
    // A base POI layout at level 18 with the map label kind covers the same screen place before
    // the indoor load.
    std::unique_ptr<CBVDBEntiySet> baseSet =
        in::UnitSet(in::UnitId(kCx - 512, kCy - 512), in::LabelUnit({{kCx, kCy, kShop, u""}}));
    ASSERT_NE(nullptr, baseSet);
    base.m_nLevel = 18;
    base.SetData(nullptr, baseSet.get(), status_, MAPSTYLE_INDOOR, EBVDE_LABLE_MAP);
    ASSERT_EQ(1, base.m_mapPOI.GetCount());
    Labels({{kCx, kCy, kShop, u""}});
    LoadAndShow();
    // If both layouts shared one mask, the base label would block the indoor mark at the same
    // spot.
    EXPECT_NE(nullptr, OnlyMark()) << "the base label does not block the indoor one";
    ASSERT_NE(nullptr, CPOIData::m_LoaderMask.pBits);
    // The two classes hold separate static masks.
    EXPECT_NE(CPOIData::m_LoaderMask.pBits, CIndoorMapPOIMarkerData::m_LoaderMask.pBits);
    const sLabelMask& m = CPOIData::m_LoaderMask;
    // The index is row kHeight / 2 times the mask width plus column kWidth / 2. The cell the base
    // label set must still read 1 after the indoor load.
    EXPECT_EQ(1, m.pBits[static_cast<size_t>(kHeight / 2) * m.width + kWidth / 2])
        << "the indoor layout leaves the base mask as it was";
    base.Release();
}

// With no answer, Req still returns 1, but the swap status stays 0 and the shown buffer is the
// same object.
TEST_F(IndoorMapPoiMarkLayerTest, InvalidAnswerLeavesBothBuffers) {
    Labels({{kCx, kCy, kShop, u""}});
    LoadAndShow();
    CBaseLayerData* shown = layer_->m_dataControl.m_pShowData;
    engine_.labels.erase(EBVDE_LABLE_IDM);
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    EXPECT_EQ(1, layer_->Req(status_));
    EXPECT_EQ(0, layer_->m_dataControl.GetSwapStatus());
    EXPECT_EQ(shown, layer_->m_dataControl.m_pShowData);
    EXPECT_NE(nullptr, OnlyMark()) << "the previous floor's labels stay";
    // A set with no bound is no answer either.
    engine_.labels[EBVDE_LABLE_IDM] = std::make_unique<CBVDBEntiySet>();
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    EXPECT_EQ(1, layer_->Req(status_));
    EXPECT_EQ(0, layer_->m_dataControl.GetSwapStatus());
    // ClearLayer empties the buffers and keeps the reason.
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    // ClearLayer empties the shown marks but leaves the dirty reason in place for the next Req.
    layer_->ClearLayer();
    EXPECT_EQ(0, Shown()->m_mapPOI.GetCount());
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, layer_->m_iReloadReason.load());
}

TEST_F(IndoorMapPoiMarkLayerTest, FloorWithoutLabelsDropsThePreviousFloors) {
    // Floor -1 has a shop; then the focus moves: the engine answers nothing
    // for a floor without labels (or whose labels are still on the way).
    Labels({{kCx, kCy, kShop, u""}});
    LoadAndShow();
    ASSERT_NE(nullptr, OnlyMark());
    engine_.labels.erase(EBVDE_LABLE_IDM);
    const struct {
        int32_t x;
        int16_t floor;
        const char* what;
    } moves[] = {{kCx + 5, 1, "another floor"}, {kCx + 900, 1, "another building"}};
    for (const auto& m : moves) {
        engine_.index604.m_x = m.x;
        engine_.index604.m_floor = m.floor;
        // No dirty reason is stored here, because the focus change from UpdataFloor is enough to
        // make Req return 1.
        layer_->UpdataFloor();
        ASSERT_EQ(1, layer_->Req(status_)) << m.what;
        layer_->m_dataControl.SwitchData(status_, 1);
        EXPECT_EQ(0, Shown()->m_mapPOI.GetCount()) << m.what;
        EXPECT_EQ(0, Shown()->m_mapArc.GetCount()) << m.what;
        // The empty layout still carries the rounded level 18.
        EXPECT_EQ(18, Shown()->m_nLevel) << m.what;
        // Drawn, the empty layout shows nothing.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        layer_->Draw(status_, DRAW_TYPE(0));
        // Red at the centre must be 0, meaning the earlier floor's shop icon is gone from the
        // frame.
        EXPECT_EQ(0, gl_.pixel(kWidth / 2, kHeight / 2).r) << m.what;
        // Labels of the floor now in focus arrive: shown at the next load.
        Labels({{kCx, kCy, kShop, u""}});
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
        EXPECT_NE(nullptr, OnlyMark()) << m.what;
        // Clears the answer again so the next move starts with no labels.
        engine_.labels.erase(EBVDE_LABLE_IDM);
    }
}

TEST_F(IndoorMapPoiMarkLayerTest, DrawExtOnlyAtTheLayoutLevel) {
    Labels({{kCx, kCy, kShop, u""}});
    LoadAndShow();
    status_.level = 16;
    vitest::resetGles1Calls();
    // At level 16 the layout, made at 18, does not match. DrawExt returns 0 without issuing a
    // single GL call.
    EXPECT_EQ(0, layer_->DrawExt(status_));
    EXPECT_TRUE(vitest::gles1Calls().log.empty());
}

}  // namespace
