// The indoor floor-plan layer: the focus read back from the data engine, the
// floor unit asked for with that focus, the pool of built units, and frames
// on Mesa GL ES 1.1 (written as PNG): the background replacing the map or
// not, a room's surface and outline, and the unit's scale at other levels.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "IndoorFixtures.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "view/GridLayer.h"
#include "view/IndoorMapLayer.h"

namespace {

using namespace _tamsu_framework;
using vitest::Rgba;
using vitest::grid::TableStyle;
namespace in = vitest::indoor;

constexpr int32_t kCx = 1200000;
constexpr int32_t kCy = 3400000;
constexpr uint32_t kRoomStyle = 5;
constexpr uint32_t kSurface = 0xFF20C040u;  // (64, 192, 32), red in the lowest byte
constexpr uint32_t kBorder = 0xFFC00000u;   // (0, 0, 192)

class IndoorMapLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(-kWidth / 2.0f, kWidth / 2.0f, -kHeight / 2.0f, kHeight / 2.0f, -2000, 2000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        std::vector<uint8_t> white(8 * 2 * 4, 255);
        _tamsu_vi::CreateTextrue(halo_, 8, 2, 32, white.data());
        CGridLayer::m_sharedTextures.roadHaloCap = halo_;
        room_.kind = MAPDISSTYLE_SURFACE;
        room_.colour = kSurface;
        style_.Put(kRoomStyle, &room_);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVIndoorMapFactory::CreateInstance(CVString(VI_INDOORMAPLAYER_IID), &out));
        layer_ = static_cast<CIndoorMapLayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        status_.level = 18;
        status_.centerptx = kCx;
        status_.centerpty = kCy;
        // The building in focus: its bound starts at the map centre.
        engine_.has604 = true;
        engine_.index604.m_x = kCx + 10;
        engine_.index604.m_y = kCy + 20;
        engine_.index604.m_floor = -1;
        engine_.index604.m_idxLevel = 18;
        engine_.index604.m_id = in::UnitId(kCx, kCy);
        engine_.index604.m_rect.left = kCx;
        engine_.index604.m_rect.bottom = kCy;
        engine_.index604.m_rect.right = kCx + 100;
        engine_.index604.m_rect.top = kCy + 100;
    }
    void TearDown() override {
        if (layer_ != nullptr) EXPECT_EQ(0, layer_->Release());
        CGridLayer::m_sharedTextures.roadHaloCap = 0;
        glDeleteTextures(1, &halo_);
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    // The floor unit the engine answers: rooms in tenths from the origin.
    void Plan(const std::vector<in::Room>& rooms) {
        engine_.backs = in::UnitSet(in::UnitId(kCx, kCy), in::FloorUnit(kRoomStyle, rooms));
        ASSERT_NE(nullptr, engine_.backs);
    }
    void LoadAndShow() {
        layer_->UpdataFloor();
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
    }
    // A red quad over the whole frame, as the map under the plan.
    void DrawMap() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const float quad[8] = {-100, -100, 100, -100, -100, 100, 100, 100};
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glColor4f(1, 0, 0, 1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
        glColor4f(1, 1, 1, 1);
    }
    // The frame pixel dx, dy from the map centre.
    Rgba At(int dx, int dy) { return gl_.pixel(kWidth / 2 + dx, kHeight / 2 + dy); }

    unsigned int halo_ = 0;
    TableStyle style_;
    tagMapDisSurfaceStyle room_;
    in::IndoorEngine engine_;
    CIndoorMapLayer* layer_ = nullptr;
    CMapStatus status_;
};

void ExpectRgb(const Rgba& got, int r, int g, int b, const std::string& where) {
    EXPECT_NEAR(got.r, r, 2) << where;
    EXPECT_NEAR(got.g, g, 2) << where;
    EXPECT_NEAR(got.b, b, 2) << where;
}

TEST_F(IndoorMapLayerTest, UpdataFloorTakesTheAnsweredFocusOnly) {
    engine_.has604 = false;
    layer_->UpdataFloor();
    EXPECT_EQ(0, layer_->m_iReloadReason.load()) << "no answer changes nothing";
    EXPECT_EQ(0, layer_->CurrentIndex().m_x);
    engine_.has604 = true;
    layer_->UpdataFloor();
    EXPECT_EQ(1, layer_->m_iReloadReason.load());
    EXPECT_EQ(1, layer_->CurrentIndex() == engine_.index604);
    ASSERT_EQ(2, engine_.Count("Command", 604));
}

TEST_F(IndoorMapLayerTest, ReqAsksForTheFocusFloorAndSwapsEvenWithoutAnswer) {
    Plan({{0, 0, 400, 400}});
    status_.level = 17.6f;
    LoadAndShow();
    ASSERT_EQ(1, engine_.Count("Backs", EBVDE_QUERY_IDM));
    const in::Question& q = engine_.asked.back();
    EXPECT_EQ(18, q.args[1]) << "the unit id of the index";
    EXPECT_EQ(1, q.args[2]);
    EXPECT_EQ(kCx + 10, q.keys.at("x"));
    EXPECT_EQ(kCy + 20, q.keys.at("y"));
    EXPECT_EQ(-1, q.keys.at("floor"));
    EXPECT_EQ(18, q.keys.at("level"));
    CIndoorMapData* shown = static_cast<CIndoorMapData*>(layer_->m_dataControl.m_pShowData);
    ASSERT_EQ(1, shown->m_arrGroups.GetSize());
    ASSERT_EQ(1, shown->m_arrGroups[0]->GetSize());
    EXPECT_EQ(18, (*shown->m_arrGroups[0])[0]->m_index.m_idxLevel) << "the rounded status level";
    EXPECT_EQ(0, layer_->Req(status_)) << "nothing due";

    // The next floor has no data: the plan disappears at once.
    engine_.backs.reset();
    layer_->m_iReloadReason.store(1);
    ASSERT_EQ(1, layer_->Req(status_));
    layer_->m_dataControl.SwitchData(status_, 1);
    shown = static_cast<CIndoorMapData*>(layer_->m_dataControl.m_pShowData);
    EXPECT_EQ(0, shown->m_arrGroups.GetSize());
}

TEST_F(IndoorMapLayerTest, PoolKeepsTenUnitsAfterElevenFloors) {
    Plan({{0, 0, 400, 400}});
    for (int floor = 1; floor <= 11; ++floor) {
        engine_.index604.m_floor = static_cast<int16_t>(floor);
        LoadAndShow();
    }
    EXPECT_EQ(10, layer_->m_arrPool.GetSize());
    // The newest first, and what the buffers hold is still there.
    EXPECT_EQ(11, layer_->m_arrPool[0]->m_index.m_floor);
    EXPECT_EQ(2, layer_->m_arrPool[9]->m_index.m_floor);
    layer_->ClearLayer();
    EXPECT_EQ(0, layer_->m_arrPool.GetSize());
}

TEST_F(IndoorMapLayerTest, BackgroundHidesTheMapOnlyWhenNotTransparent) {
    room_.borderWidth = 30;
    room_.borderColour = kBorder;
    Plan({{0, 0, 400, 400}});
    LoadAndShow();
    struct Case {
        float alpha;
        Rgba outside;
        const char* name;
    } cases[] = {
        {0.0f, {255, 0, 0, 255}, "indoor-background-clear"},
        {0.5f, {0, 0, 255, 255}, "indoor-background-half"},
    };
    for (const Case& c : cases) {
        style_.background = {0.0f, 0.0f, 1.0f, c.alpha};
        DrawMap();
        layer_->Draw(status_, DRAW_TYPE(0));
        gl_.writePng(c.name);
        ExpectRgb(At(-30, -30), c.outside.r, c.outside.g, c.outside.b, c.name);
        ExpectRgb(At(20, 20), 64, 192, 32, std::string(c.name) + ": inside the room");
        ExpectRgb(At(40, 20), 0, 0, 192, std::string(c.name) + ": on the room's edge");
        ExpectRgb(At(60, 20), c.outside.r, c.outside.g, c.outside.b, std::string(c.name) + ": beyond the edge");
    }
}

TEST_F(IndoorMapLayerTest, UnitScalesWithTheStatusLevel) {
    // A room 40 pixels wide at the unit's data level 18. The data engine
    // names the unit with the level the buildings were asked for at (the
    // rounded map level, 19 in a close view): the scale still follows the
    // data level.
    for (int asked : {18, 19}) {
        CBVDBID id = in::UnitId(kCx, kCy);
        id.m_level = static_cast<uint8_t>(asked);
        engine_.index604.m_id = id;
        engine_.backs = in::UnitSet(id, in::FloorUnit(kRoomStyle, {{0, 0, 400, 400}}));
        ASSERT_NE(nullptr, engine_.backs);
        status_.level = 18;
        LoadAndShow();
        const struct {
            float level;
            double width;
        } cases[] = {{18.0f, 40}, {19.0f, 80}, {17.5f, 40 * std::pow(2.0, -0.5)}};
        for (const auto& c : cases) {
            status_.level = c.level;
            DrawMap();
            layer_->Draw(status_, DRAW_TYPE(0));
            const std::string where = "asked at " + std::to_string(asked) + ", level " + std::to_string(c.level);
            const int inside = static_cast<int>(c.width) - 2;
            const int outside = static_cast<int>(c.width) + 2;
            ExpectRgb(At(inside, 2), 64, 192, 32, where);
            ExpectRgb(At(outside, 2), 255, 0, 0, where);
        }
    }
}

TEST_F(IndoorMapLayerTest, FactoryAndInterfaceIds) {
    void* out = nullptr;
    EXPECT_EQ(V_E_NOTIMPL, IVIndoorMapFactory::CreateInstance(CVString("tamsu_map_vbaselayer_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(V_E_NOTIMPL, layer_->QueryInterface(CVString(VI_INDOORMAPLAYER_IID), nullptr));
    CVBundle hit;
    CVPoint p(kCx, kCy);
    EXPECT_EQ(0, layer_->GetNearlyObjID(hit, p, 100));
}

}  // namespace
