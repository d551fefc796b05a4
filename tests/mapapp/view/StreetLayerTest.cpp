// The street-view scene on GL ES 1.1: the sphere model and its tiles, the
// units a load pass asks for and loads, and the panorama seen from inside the
// sphere, the same with buffer objects and with client arrays.
#include <GLES/gl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EglContext.h"
#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "MapDataWriter.h"
#include "PostedMessages.h"
#include "StreetFakes.h"
#include "GridTestSupport.h"
#include "StreetTestSupport.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/GridDrawObj.h"
#include "view/VMapClock.h"
#include "view/VStreetLayer.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBEntiy.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

constexpr int kStreet = 0x10001;

using vitest::Posted;

// A panorama unit of "pano_a" at level, column and row.
CBVDBID Pano(int level, int col, int row, int heading = 0) {
    CBVDBID id;
    id.m_describe = kStreet;
    id.m_dataLevel = static_cast<uint8_t>(level);
    id.m_reqLevel = static_cast<uint8_t>(level);
    id.m_level = static_cast<uint8_t>(level);
    id.m_col = col;
    id.m_row = row;
    id.m_cell[0] = heading;
    std::strncpy(id.m_name, "pano_a", sizeof(id.m_name));
    id.m_bound = _tamsu_vi::CVRect(0, 1000, 1000, 0);
    return id;
}

// A tile record of one RGBA image, w x h, left half left, right half right.
std::string ImageRecord(int w, int h, uint32_t left, uint32_t right) {
    return vitest::street::ImageUnitRecord(w, h, [=](int x, int) { return x < w / 2 ? left : right; });
}

class StreetLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        vboBefore_ = _tamsu_vi::CVBGL::m_bIsSupportedVBO;
        Posted().clear();
        CStreetLayer::m_pfnPost = vitest::Post;
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVStreetFactory::CreateInstance(CVString(VI_STREETLAYER_IID), &out));
        layer_ = static_cast<CStreetLayer*>(out);
        layer_->m_pDataEngine = &engine_;
        layer_->m_uiMovePauseMs = 0;
        layer_->SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    }
    void TearDown() override {
        EXPECT_EQ(0, layer_->Release());
        CStreetLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = vboBefore_;
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    CMapStatus Status(double x, double y, float rotation = 0) const {
        CMapStatus s;
        s.level = 18;
        s.overlooking = -90;
        s.rotation = rotation;
        s.centerptx = x;
        s.centerpty = y;
        s.centerptz = 7;
        s.winRound = CVRect(0, 0, kWidth, kHeight);
        return s;
    }
    int Req(const CMapStatus& status) {
        CMapStatus s = status;
        const int answer = layer_->Req(s);
        layer_->m_dataControl.SwitchData(s, 1);
        return answer;
    }
    CStreetData& Shown() { return *static_cast<CStreetData*>(layer_->m_dataControl.m_pShowData); }
    // One frame from the sphere's centre, looking along the status.
    void Frame(const CMapStatus& status) {
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustumf(-0.05f, 0.05f, -0.05f, 0.05f, 0.1f, 10.0f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        CMapStatus s = status;
        layer_->Draw(s, 0);
        glFinish();
    }
    char At(int x, int y) {
        const auto p = gl_.pixel(x, kHeight - 1 - y);
        if (p.r > 200 && p.g < 50) return 'r';
        if (p.g > 200 && p.r < 50) return 'g';
        return '-';
    }

    int32_t vboBefore_ = 0;
    vitest::UnitEngine engine_;
    CStreetLayer* layer_ = nullptr;
};

TEST_F(StreetLayerTest, ModelIsBuiltOnceWithTilesRunningFromZeroToOne) {
    Frame(Status(0, 0));
    ASSERT_EQ(layer_->m_arrModel.GetSize(), 12288);
    EXPECT_EQ(layer_->m_iRingSize, 384);
    ASSERT_EQ(layer_->m_iLevelCount, 4);
    const _VPointF3* model = layer_->m_arrModel.GetData();
    Frame(Status(0, 0));
    EXPECT_EQ(layer_->m_arrModel.GetData(), model);
    EXPECT_EQ(layer_->m_arrModel.GetSize(), 12288);

    const char* keys[4] = {"slm_0", "slm_1", "slm_2", "slm_3"};
    const int tiles[4] = {1, 2, 8, 32};
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(layer_->m_arrTexKeys[g].Compare(CVString(keys[g])), 0) << g;
        ASSERT_EQ(layer_->m_arrTexCoords[g].GetSize(), 12288) << g;
        ASSERT_EQ(layer_->m_arrTiles[g].GetSize(), tiles[g]) << g;
        for (int t = 0; t < tiles[g]; ++t) {
            const CVArray<unsigned short>& list = layer_->m_arrTiles[g][t];
            ASSERT_EQ(list.GetSize(), 12288 / tiles[g]) << g << " tile " << t;
            float lo[2] = {2, 2};
            float hi[2] = {-1, -1};
            for (int i = 0; i < list.GetSize(); ++i) {
                const _VPointF2 c = layer_->m_arrTexCoords[g][list[i]];
                lo[0] = std::min(lo[0], c.x), hi[0] = std::max(hi[0], c.x);
                lo[1] = std::min(lo[1], c.y), hi[1] = std::max(hi[1], c.y);
            }
            for (int a = 0; a < 2; ++a) {
                EXPECT_NEAR(lo[a], 0.0f, 1e-5) << g << " tile " << t;
                EXPECT_NEAR(hi[a], 1.0f, 1e-5) << g << " tile " << t;
            }
        }
    }
    // Every vertex lies on the unit sphere.
    for (int i = 0; i < 12288; i += 97) {
        const _VPointF3 v = layer_->m_arrModel[i];
        EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-5);
    }
}

TEST_F(StreetLayerTest, UnitsPickTheirTileOrNone) {
    layer_->BuildModel();
    struct {
        int level;
        int row;
        int col;
        bool drawn;
        int g;
        int index;
    } cases[] = {
        {4, 3, 7, true, 3, 31},
        {1, 0, 0, true, 0, 0},
        {2, 0, 1, true, 1, 1},
        {5, 0, 0, false, 0, 0},
        {0, 0, 0, false, 0, 0},
        // Outside the level's grid: a whole-sphere id, a column past the
        // row's end that would land on the next row, a negative row.
        {2, -1, -1, false, 0, 0},
        {3, 0, 4, false, 0, 0},
        {4, -1, 3, false, 0, 0},
    };
    for (const auto& c : cases) {
        int g = -1;
        int index = -1;
        EXPECT_EQ(layer_->TileOf(Pano(c.level, c.col, c.row), g, index), c.drawn) << c.level << " " << c.row;
        if (!c.drawn) continue;
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(index, c.index);
    }
}

TEST_F(StreetLayerTest, ThumbnailsFirstThenOneFullTilePerPass) {
    const CBVDBID thumb = Pano(1, 0, 0, 4500);
    const std::vector<CBVDBID> full = {Pano(2, 0, 0, 4500), Pano(2, 1, 0, 4500)};
    const std::string record = ImageRecord(64, 64, 0xFF0000FFu, 0xFF00FF00u);
    engine_.ScriptIDs(kStreet, full);
    engine_.ScriptThumbs(kStreet, {thumb});
    ASSERT_TRUE(engine_.PutUnit(thumb, record));
    ASSERT_TRUE(engine_.PutUnit(full[0], record));

    ASSERT_EQ(1, Req(Status(12958000.7, 4825000.2)));
    const auto q = engine_.Queries();
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0].op, "IDSet");
    EXPECT_EQ(q[0].level, 3);
    EXPECT_EQ(q[0].request, 1);
    EXPECT_EQ(q[0].x, 12958000);
    EXPECT_EQ(q[0].y, 4825000);
    EXPECT_EQ(q[0].z, 7);
    EXPECT_EQ(q[1].op, "IDTab");
    EXPECT_EQ(layer_->m_pool.m_iLimit, 64 + 2);  // at least 64, then two per thumbnail
    // The thumbnail is on show; no full tile was built in the same pass.
    EXPECT_EQ(Shown().m_arrThumbMan.GetSize(), 1);
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 0);
    EXPECT_EQ(Shown().m_arrID.GetSize(), 2);
    EXPECT_FLOAT_EQ(Shown().m_fHeading, 45.0f);

    // Continuing passes build one arrived full tile each.
    ASSERT_EQ(1, Req(Status(12958000.7, 4825000.2)));
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 1);
    EXPECT_EQ(Shown().m_arrThumbMan.GetSize(), 1);  // from the pool
    EXPECT_TRUE(Posted().empty());
    ASSERT_TRUE(engine_.PutUnit(full[1], record));
    ASSERT_EQ(1, Req(Status(12958000.7, 4825000.2)));
    EXPECT_EQ(Shown().m_arrMan.GetSize(), 2);
    EXPECT_EQ(Shown().m_arrID.GetSize(), 0);
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], (PostedMessage{65289, 11, 0}));
    EXPECT_EQ(0, Req(Status(12958000.7, 4825000.2)));  // nothing left

    // Many units of a view raise the pool's limit.
    std::vector<CBVDBID> many;
    for (int i = 0; i < 40; ++i) many.push_back(Pano(4, i % 8, i / 8));
    engine_.ScriptIDs(kStreet, many);
    ASSERT_EQ(1, Req(Status(12958100, 4825000)));
    EXPECT_EQ(layer_->m_pool.m_iLimit, 80 + 2);
    // A failing query answers 0.
    engine_.ScriptIDs(kStreet, {}, 0);
    EXPECT_EQ(0, Req(Status(12958200, 4825000)));
}

TEST_F(StreetLayerTest, PanoramaTurnsWithTheViewAlikeWithAndWithoutBuffers) {
    // A level-1 tile: the whole panorama, left half red, right half green.
    const CBVDBID thumb = Pano(1, 0, 0);
    engine_.ScriptIDs(kStreet, {Pano(2, 0, 0)});
    engine_.ScriptThumbs(kStreet, {thumb});
    ASSERT_TRUE(engine_.PutUnit(thumb, ImageRecord(64, 64, 0xFF0000FFu, 0xFF00FF00u)));
    ASSERT_EQ(1, Req(Status(0, 0)));

    std::vector<std::vector<char>> frames;
    for (int vbo : {1, 0}) {
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
        std::vector<char> seen;
        for (float rotation : {90.0f, 270.0f}) {
            Frame(Status(0, 0, rotation));
            seen.push_back(At(100, 100));
            seen.push_back(At(20, 100));
            seen.push_back(At(180, 100));
        }
        if (vbo == 1) gl_.writePng("street_scene_turned");
        frames.push_back(seen);
    }
    // A quarter turn shows the first half, three quarters the second.
    EXPECT_EQ(frames[0], (std::vector<char>{'r', 'r', 'r', 'g', 'g', 'g'}));
    EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(StreetLayerTest, PanoramaTurnsInTheMapControlsStreetViewCamera) {
    const CBVDBID thumb = Pano(1, 0, 0);
    engine_.ScriptIDs(kStreet, {Pano(2, 0, 0)});
    engine_.ScriptThumbs(kStreet, {thumb});
    ASSERT_TRUE(engine_.PutUnit(thumb, ImageRecord(64, 64, 0xFF0000FFu, 0xFF00FF00u)));
    ASSERT_EQ(1, Req(Status(0, 0)));
    std::vector<char> centre;
    for (float rotation : {90.0f, 270.0f}) {
        glClearColor(0, 0, 0, 1);
        vitest::DrawStreetFrame(*layer_, Status(0, 0, rotation), kWidth, kHeight);
        if (rotation == 90.0f) gl_.writePng("street_scene_control_camera");
        centre.push_back(At(100, 100));
    }
    // Half a turn shows the other half of the panorama.
    EXPECT_NE(centre[0], '-');
    EXPECT_NE(centre[1], '-');
    EXPECT_NE(centre[0], centre[1]);
}

// A scene of one whole-panorama thumbnail with a road and an arrow per
// road, built from street vectors: arrows of mark 70 (red, 20 x 30), pressed
// mark 71 (green), roads of line 80 (yellow, 10 wide).
class StreetJumpTest : public StreetLayerTest {
protected:
    struct Road {
        int16_t dx;
        int16_t dy;
        float bearing = -1.0f;  // the data's; negative for none
    };
    StreetJumpTest()
        : style_({{70, 20, 30, 0xFF0000FFu}, {71, 20, 30, 0xFF00FF00u}}, 8, 8, 0xFF0000FFu, 1, 2, 0, 0, 8) {
        style_.AddLine(80, 10, 0xFF00FFFFu);
    }
    virtual uint32_t ThumbColour() const { return 0xFF0000FFu; }
    void SetUp() override {
        StreetLayerTest::SetUp();
        layer_->m_pStyle = &style_;
        engine_.ScriptIDs(kStreet, {Pano(2, 0, 0)});
        engine_.ScriptThumbs(kStreet, {Pano(1, 0, 0)});
        ASSERT_TRUE(engine_.PutUnit(Pano(1, 0, 0), ImageRecord(64, 64, ThumbColour(), ThumbColour())));
        // A camera whose pixels are scene units at the arrows' depth (the
        // camera offset puts them 50 units ahead on a flat status).
        const float c = -1001.0f / 999.0f;
        const float d = -2000.0f / 999.0f;
        float frustum[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, c, -1, 0, 0, d, 0};
        std::memcpy(_tamsu_vi::CVBGL::m_projection, frustum, sizeof(frustum));
        const int32_t viewport[4] = {0, 0, kWidth, kHeight};
        std::memcpy(_tamsu_vi::CVBGL::m_viewport, viewport, sizeof(viewport));
    }
    void TearDown() override {
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);  // the camera as the other tests find it
        StreetLayerTest::TearDown();
    }
    CMapStatus Flat() const {
        CMapStatus s = Status(5000, 7000);
        s.overlooking = 0;
        return s;
    }
    // Loads the thumbnail and adds the road object the street vectors of
    // roads (offsets of the next panoramas) make.
    void Load(const std::vector<Road>& roads, const CMapStatus& status) {
        ASSERT_EQ(1, Req(status));
        CBVDBGeoLayer geo;
        std::vector<std::unique_ptr<CBVDBStreetVector>> vectors;
        std::vector<vitest::grid::StreetRoad> arcs;
        for (const Road& r : roads) arcs.push_back({r.dx, r.dy, 80, 70, 71, r.bearing});
        ASSERT_TRUE(vitest::grid::StreetVectors(arcs, geo, vectors));
        GridDrawLayerMan* man = _tamsu_vi::VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
        man->m_id = Pano(3, 0, 0);
        GridDrawObj* obj = _tamsu_vi::VNew<GridDrawObj>(1, __FILE__, __LINE__);
        obj->m_pLayer = layer_;
        obj->m_iType = BVDB_GEOOBJ_STREETVECTOR;
        obj->FormatVBOKey(&man->m_id, 0);
        obj->CalculateStreetLine(&man->m_id, &geo, 18, 0, MAPSTYLE_STREET);
        ASSERT_EQ(obj->m_arrArrowKey.GetSize(), static_cast<int>(roads.size()));
        man->Add(obj);
        ASSERT_TRUE(layer_->m_pool.Put(man));
        ASSERT_TRUE(Shown().AttachData(man, -1, false));
        layer_->m_lastStatus = status;
    }
    void Load(const std::vector<Road>& roads) { Load(roads, Flat()); }
    GridDrawObj& RoadObject() { return *(*Shown().m_arrMan[0])[0]; }
    void FlatFrame() {
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustumf(-2, 2, -2, 2, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        CMapStatus s = Flat();
        layer_->Draw(s, 0);
        glFinish();
    }
    int StripDraws() const {
        int n = 0;
        for (const vitest::Gles1Call& c : vitest::gles1Calls().log)
            n += c.name == "DrawArrays" && !c.args.empty() && c.args[0] == GL_TRIANGLE_STRIP ? 1 : 0;
        return n;
    }

    vitest::ViewClock clock_;
    vitest::StreetStyle style_;
};

TEST_F(StreetJumpTest, ArrowsAreHitAndSelectStartsAJump) {
    // North 100 units and east 200 units.
    Load({{0, 100}, {200, 0}});
    FlatFrame();
    ASSERT_EQ(layer_->m_iArrowRadius, 15);
    ASSERT_EQ(layer_->m_iArrowDistance, 65);
    // Arrows 30 px high start a quarter of the height (50) out: centres 65 out.
    int nx = 0;
    int ny = 0;
    int nz = 0;
    float bearing = -1;
    EXPECT_EQ(layer_->EventHandler(100, 100 - 65, nx, ny, nz, bearing), 0);
    EXPECT_EQ(nx, 5000);
    EXPECT_EQ(ny, 7100);
    EXPECT_FLOAT_EQ(bearing, 0.0f);
    EXPECT_EQ(layer_->EventHandler(100 + 65, 100, nx, ny, nz, bearing), 1);
    EXPECT_FLOAT_EQ(bearing, 90.0f);
    EXPECT_EQ(layer_->EventHandler(100, 100, nx, ny, nz, bearing), -1);

    // Empty ground: nothing posted, no jump.
    layer_->MouseEvent(100, 100, 20737);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(layer_->m_bJumping.load(), 0);
    // On the east arrow: the jump starts there.
    layer_->MouseEvent(100 + 65, 100, 20738);
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], (PostedMessage{65297, 5200, 7000}));
    EXPECT_EQ(layer_->m_bJumping.load(), 1);
    EXPECT_FLOAT_EQ(layer_->m_jumpTarget.rotation, -90.0f);
    EXPECT_FLOAT_EQ(layer_->m_jumpTarget.overlooking, -90.0f);
    // A select during the jump is ignored.
    layer_->MouseEvent(100, 100 - 65, 20737);
    EXPECT_EQ(Posted().size(), 1u);

    // Each way of ending it.
    for (int way = 0; way < 3; ++way) {
        layer_->m_bJumping.store(1);
        CVBundle none;
        if (way == 0) layer_->MouseEvent(0, 0, 20739);
        if (way == 1) layer_->SetFocus(0, 0, none);
        if (way == 2) layer_->ClearLayer();
        EXPECT_EQ(layer_->m_bJumping.load(), 0) << way;
    }
}

TEST_F(StreetJumpTest, LaterOfTwoCloseArrowsWinsAndPressFollowsThePointer) {
    Load({{0, 100}, {9, 100}});  // about 5 degrees apart
    FlatFrame();
    int nx = 0;
    int ny = 0;
    int nz = 0;
    float bearing = 0;
    EXPECT_EQ(layer_->EventHandler(102, 100 - 65, nx, ny, nz, bearing), 1);
    EXPECT_EQ(nx, 5009);
    layer_->MouseEvent(102, 100 - 65, 4);
    EXPECT_EQ(layer_->m_iPressedArrow, 1);
    layer_->MouseEvent(102, 100 - 65, 5);
    EXPECT_EQ(layer_->m_iPressedArrow, -1);
}

TEST_F(StreetJumpTest, ArrowsNeedANameAndALabelEach) {
    Load({{0, 100}, {200, 0}});
    GridDrawObj* road = (*Shown().m_arrMan[0])[0];
    road->m_arrHouseKey.RemoveAt(1);
    FlatFrame();
    EXPECT_EQ(layer_->m_iArrowRadius, 0);  // nothing drawn
    int nx = 0;
    int ny = 0;
    int nz = 0;
    float bearing = 0;
    EXPECT_EQ(layer_->EventHandler(100, 100 - 65, nx, ny, nz, bearing), -1);
}

TEST_F(StreetJumpTest, JumpFadesScenesAndTheLoaderEndsItAfterOneSecond) {
    Load({{0, 100}});
    FlatFrame();
    layer_->MouseEvent(100, 100 - 65, 20737);
    ASSERT_EQ(layer_->m_bJumping.load(), 1);
    // The loader fetches the new position's thumbnails and hands them over.
    engine_.ClearQueries();
    EXPECT_EQ(1, layer_->Req(*const_cast<CMapStatus*>(&layer_->m_lastStatus)));
    const auto q = engine_.Queries();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].request, 0);
    EXPECT_EQ(q[0].x, 5000);
    EXPECT_EQ(q[0].y, 7100);
    EXPECT_EQ(layer_->m_bJumping.load(), 1);

    vitest::ViewClock::Advance(500);
    vitest::resetGles1Calls();
    FlatFrame();
    std::vector<double> alphas;
    for (const vitest::Gles1Call& c : vitest::gles1Calls().log)
        if (c.name == "Color4f" && c.args.size() == 4 && c.args[3] < 0.99) alphas.push_back(c.args[3]);
    ASSERT_EQ(alphas.size(), 2u);
    EXPECT_NEAR(alphas[0], 0.25, 1e-6);  // the new thumbnail
    EXPECT_NEAR(alphas[1], 0.75, 1e-6);  // the old scene

    vitest::ViewClock::Advance(400);
    EXPECT_EQ(1, layer_->Req(*const_cast<CMapStatus*>(&layer_->m_lastStatus)));
    EXPECT_EQ(layer_->m_bJumping.load(), 1);
    vitest::ViewClock::Advance(101);
    EXPECT_EQ(1, layer_->Req(*const_cast<CMapStatus*>(&layer_->m_lastStatus)));
    EXPECT_EQ(layer_->m_bJumping.load(), 0);
    EXPECT_EQ(layer_->m_iReloadReason.load(), EXTENSION_UPDATA_DIRTY);
}

TEST_F(StreetJumpTest, ArrowsStandAtTheDataBearingAndJumpAlongTheRoad) {
    // The road leads east, but the data puts its arrow to the north: the
    // arrow is there, the jump goes east and turns the view east.
    Load({{200, 0, 0.0f}});
    FlatFrame();
    int nx = 0;
    int ny = 0;
    int nz = 0;
    float bearing = -1;
    EXPECT_EQ(layer_->EventHandler(100 + 65, 100, nx, ny, nz, bearing), -1);
    EXPECT_EQ(layer_->EventHandler(100, 100 - 65, nx, ny, nz, bearing), 0);
    EXPECT_FLOAT_EQ(bearing, 90.0f);
    EXPECT_EQ(nx, 5200);
    layer_->MouseEvent(100, 100 - 65, 20737);
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], (PostedMessage{65297, 5200, 7000}));
    EXPECT_FLOAT_EQ(layer_->m_jumpTarget.rotation, -90.0f);
}

TEST_F(StreetJumpTest, RoadStripsAreDrawnUpToTheSixteenBitLimit) {
    Load({{0, 100}, {200, 0}});
    GridDrawObj& road = RoadObject();
    ASSERT_EQ(road.m_arrRoadKey.GetSize(), 2);
    for (int vbo : {1, 0}) {
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
        vitest::resetGles1Calls();
        FlatFrame();
        EXPECT_EQ(StripDraws(), 2) << vbo;
    }
    // 65,535 vertices no longer fit 16-bit positions: arrows, no roads.
    for (int size : {65534, 65535}) {
        road.m_arrLineVertex.SetSize(size);
        road.m_arrLineTexCoord.SetSize(2 * size);
        layer_->m_iArrowRadius = 0;
        vitest::resetGles1Calls();
        FlatFrame();
        EXPECT_EQ(StripDraws(), size == 65535 ? 0 : 2) << size;
        EXPECT_EQ(layer_->m_iArrowRadius, 15) << size;
    }
}

// The same scene seen as the map control shows it in its street-view mode.
class StreetSceneCameraTest : public StreetJumpTest {
protected:
    uint32_t ThumbColour() const override { return 0xFF808080u; }
    char Kind(int x, int y) {
        const auto p = gl_.pixel(x, kHeight - 1 - y);
        if (p.r > 200 && p.g > 200 && p.b < 50) return 'y';
        if (p.r > 200 && p.g < 50) return 'r';
        return '-';
    }
};

TEST_F(StreetSceneCameraTest, RoadRunsToTheHorizonAndItsArrowIsPressedWhereItIsSeen) {
    const CMapStatus status = Status(5000, 7000);
    Load({{0, 100}}, status);
    vitest::DrawStreetFrame(*layer_, status, kWidth, kHeight);
    gl_.writePng("street_scene_road_arrow");
    // The road ahead: below the horizon in the middle column, nothing of it
    // beside.
    EXPECT_EQ(Kind(100, 130), 'y');
    EXPECT_EQ(Kind(100, 195), 'y');
    EXPECT_EQ(Kind(40, 130), '-');
    // The arrow lies on the road between them; a press on its pixels picks
    // it, one beside the arrows nothing.
    int ax = -1;
    int ay = -1;
    for (int y = 101; y < kHeight && ax < 0; ++y)
        if (Kind(100, y) == 'r') ax = 100, ay = y;
    ASSERT_GE(ay, 0);
    int bottom = ay;
    while (bottom + 1 < kHeight && Kind(100, bottom + 1) == 'r') ++bottom;
    layer_->MouseEvent(100, (ay + bottom) / 2, 4);
    EXPECT_EQ(layer_->m_iPressedArrow, 0);
    layer_->MouseEvent(100, (ay + bottom) / 2, 5);
    layer_->MouseEvent(30, (ay + bottom) / 2, 4);
    EXPECT_EQ(layer_->m_iPressedArrow, -1);
    // Turned half round, the road and its arrow are behind the camera.
    vitest::DrawStreetFrame(*layer_, Status(5000, 7000, 180), kWidth, kHeight);
    EXPECT_EQ(Kind(100, 130), '-');
    EXPECT_EQ(Kind(100, (ay + bottom) / 2), '-');
}

TEST_F(StreetSceneCameraTest, PressedArrowShowsItsPressedImage) {
    Load({{0, 100}});
    FlatFrame();
    EXPECT_EQ(At(100, 100 - 65), 'r');
    layer_->MouseEvent(100, 100 - 65, 4);
    ASSERT_EQ(layer_->m_iPressedArrow, 0);
    FlatFrame();
    EXPECT_EQ(At(100, 100 - 65), 'g');
    layer_->MouseEvent(100, 100 - 65, 5);
    FlatFrame();
    EXPECT_EQ(At(100, 100 - 65), 'r');
}

}  // namespace
