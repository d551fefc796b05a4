// The street-view coverage layer: the units asked for and their pool, units
// that are answered empty or have not arrived, the reload after ClearLayer,
// and on GL ES 1.1 the coverage images over the map.
#include <GLES/gl.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "EglContext.h"
#include "Gles1Test.h"
#include "MapDataWriter.h"
#include "StreetFakes.h"
#include "StreetTestSupport.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VStreetGridLayer.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

constexpr int kCoverage = 0x100000;

// A coverage unit: a 256-pixel tile of its level.
CBVDBID Unit(int level, int col, int row) {
    CBVDBID id;
    id.m_describe = kCoverage;
    id.m_dataLevel = static_cast<uint8_t>(level);
    id.m_reqLevel = static_cast<uint8_t>(level);
    id.m_level = static_cast<uint8_t>(level);
    id.m_col = col;
    id.m_row = row;
    const int32_t size = 256 << (18 - level);
    id.m_bound = _tamsu_vi::CVRect(col * size, (row + 1) * size, (col + 1) * size, row * size);
    return id;
}

// A coverage unit's record: a side x side image, transparent but for rows
// [from, to) of rgba.
std::string Record(int side, int from, int to, uint32_t rgba) {
    return vitest::street::ImageUnitRecord(side, side, [=](int, int y) { return y >= from && y < to ? rgba : 0u; });
}

class StreetGridLayerTest : public vitest::Gles1SizedTest<300, 300> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<300, 300>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVStreetGridFactory::CreateInstance(CVString(VI_STREETGRIDLAYER_IID), &out));
        layer_ = static_cast<CStreetGridLayer*>(out);
        layer_->m_pDataEngine = &engine_;
        layer_->m_uiMovePauseMs = 0;
        layer_->SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    }
    void TearDown() override {
        EXPECT_EQ(0, layer_->Release());
        vitest::Gles1SizedTest<300, 300>::TearDown();
    }
    CMapStatus Status(double x, double y, float level) const {
        CMapStatus s;
        s.level = level;
        s.centerptx = x;
        s.centerpty = y;
        s.winRound = CVRect(0, 0, kWidth, kHeight);
        return s;
    }
    int Req(const CMapStatus& status) {
        CMapStatus s = status;
        const int answer = layer_->Req(s);
        layer_->m_dataControl.SwitchData(s, 1);
        return answer;
    }
    CStreetGridData& Shown() { return *static_cast<CStreetGridData*>(layer_->m_dataControl.m_pShowData); }
    void Frame(const CMapStatus& status) {
        static std::function<void()>* draw = nullptr;
        CMapStatus s = status;
        std::function<void()> f = [&] { layer_->Draw(s, 0); };
        draw = &f;
        _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        _tamsu_vi::CVBGL::RenderThread(this);
        glFinish();
        _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    }
    bool Blue(int x, int y) {
        const auto p = gl_.pixel(x, kHeight - 1 - y);
        return p.b > 200 && p.r < 60 && p.g < 60;
    }
    bool Grey(int x, int y) {
        const auto p = gl_.pixel(x, kHeight - 1 - y);
        return p.r > 100 && p.r < 150 && p.b > 100 && p.b < 150;
    }

    vitest::UnitEngine engine_;
    CStreetGridLayer* layer_ = nullptr;
};

TEST_F(StreetGridLayerTest, PoolLimitAndLevelFollowTheView) {
    struct {
        int units;
        float level;
        int limit;
        int asked;
    } cases[] = {{10, 16.5f, 40, 17}, {30, 16.4f, 60, 16}, {0, 17.0f, 40, 17}};
    double x = 1000;
    for (const auto& c : cases) {
        std::vector<CBVDBID> ids;
        for (int i = 0; i < c.units; ++i) ids.push_back(Unit(17, i, 0));
        engine_.ScriptIDs(kCoverage, ids);
        engine_.ClearQueries();
        x += 5000;  // a new bound every time
        ASSERT_EQ(1, Req(Status(x, 2000, c.level))) << c.units;
        EXPECT_EQ(layer_->m_pool.m_iLimit, c.limit) << c.units;
        const auto q = engine_.Queries();
        ASSERT_FALSE(q.empty());
        EXPECT_EQ(q[0].op, "IDSet");
        EXPECT_EQ(q[0].type, kCoverage);
        EXPECT_EQ(q[0].level, c.asked);
        EXPECT_EQ(q[0].request, 1);
    }
    // A failing query answers 0.
    engine_.ScriptIDs(kCoverage, {}, 0);
    EXPECT_EQ(0, Req(Status(x + 5000, 2000, 17)));
}

TEST_F(StreetGridLayerTest, MissingUnitsAreAskedAgainUntilTheyArrive) {
    const CBVDBID a = Unit(17, 1, 1);
    const CBVDBID empty = Unit(17, 2, 1);
    const CBVDBID late = Unit(17, 3, 1);
    const std::string record = Record(64, 0, 64, 0xFFFF0000u);
    ASSERT_TRUE(engine_.PutUnit(a, record));
    engine_.PutNothing(empty);
    engine_.ScriptIDs(kCoverage, {a, empty, late});
    const CMapStatus here = Status(1000, 1000, 17);

    ASSERT_EQ(1, Req(here));
    ASSERT_EQ(Shown().m_arrID.GetSize(), 1);
    EXPECT_TRUE(Shown().m_arrID[0] == late);
    ASSERT_EQ(Shown().m_arrMan.GetSize(), 1);
    GridDrawLayerMan* built = Shown().m_arrMan[0];
    EXPECT_EQ(Shown().m_iObjCount, 1);

    // Nothing moved but a unit is missing: asked again, without a request.
    engine_.ClearQueries();
    ASSERT_EQ(1, Req(here));
    EXPECT_EQ(engine_.Queries()[0].request, 0);
    EXPECT_EQ(Shown().m_arrID.GetSize(), 1);
    ASSERT_EQ(Shown().m_arrMan.GetSize(), 1);
    EXPECT_EQ(Shown().m_arrMan[0], built);  // from the pool, not rebuilt

    ASSERT_TRUE(engine_.PutUnit(late, record));
    ASSERT_EQ(1, Req(here));
    EXPECT_EQ(Shown().m_arrID.GetSize(), 0);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 2);
    engine_.ClearQueries();
    EXPECT_EQ(0, Req(here));  // all there: nothing to continue
    EXPECT_EQ(engine_.Count("IDSet"), 0);

    // Cleared, the layer reloads without a move.
    layer_->ClearLayer();
    EXPECT_EQ(layer_->m_pool.GetSize(), 0);
    ASSERT_EQ(1, Req(here));
    EXPECT_EQ(engine_.Count("IDSet"), 1);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 2);
}

TEST_F(StreetGridLayerTest, CoverageImagesLieOverTheMap) {
    // A level-17 unit (256 px at level 17) with a blue line across rows 100 to
    // 109, centred in the view.
    const CBVDBID line = Unit(17, 4, 4);
    ASSERT_TRUE(engine_.PutUnit(line, Record(256, 100, 110, 0xFFFF0000u)));
    engine_.ScriptIDs(kCoverage, {line});
    const CMapStatus centred = Status(line.m_bound.left + 256, line.m_bound.bottom + 256, 17);
    ASSERT_EQ(1, Req(centred));
    Frame(centred);
    gl_.writePng("street_grid_line");
    // The unit's top edge is 128 px above the centre: row 100 at y 22 + 100.
    EXPECT_TRUE(Blue(150, 126));
    EXPECT_TRUE(Blue(30, 126));
    EXPECT_TRUE(Grey(150, 60));
    EXPECT_TRUE(Grey(150, 200));
    EXPECT_TRUE(Grey(10, 126));  // left of the unit

    // A level-15 unit of 64 px drawn at level 17 covers 256 px.
    layer_->ClearLayer();
    const CBVDBID coarse = Unit(15, 1, 1);
    ASSERT_TRUE(engine_.PutUnit(coarse, Record(64, 0, 64, 0xFFFF0000u)));
    engine_.ScriptIDs(kCoverage, {coarse});
    // The unit's bottom-left corner 100 px left of and below the centre.
    const CMapStatus corner = Status(coarse.m_bound.left + 200, coarse.m_bound.bottom + 200, 17);
    ASSERT_EQ(1, Req(corner));
    Frame(corner);
    EXPECT_TRUE(Blue(50 + 2, 250 - 2));      // its bottom-left corner
    EXPECT_TRUE(Blue(50 + 240, 250 - 150));  // 240 px to the right
    EXPECT_TRUE(Blue(50 + 100, 250 - 240));  // 240 px up
    EXPECT_TRUE(Grey(48, 200));

    // A unit flagged empty draws nothing, images or not.
    layer_->ClearLayer();
    const CBVDBID flagged = Unit(17, 5, 4);
    ASSERT_TRUE(engine_.PutUnit(flagged, Record(256, 0, 256, 0xFFFF0000u), true));
    engine_.ScriptIDs(kCoverage, {flagged});
    const CMapStatus there = Status(flagged.m_bound.left + 256, flagged.m_bound.bottom + 256, 17);
    ASSERT_EQ(1, Req(there));
    ASSERT_EQ(Shown().m_arrMan.GetSize(), 1);
    Frame(there);
    EXPECT_TRUE(Grey(150, 150));
}

}  // namespace
