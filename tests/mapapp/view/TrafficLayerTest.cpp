// The traffic layer with a scripted data engine: which tiles a reload keeps
// asking for and when it gives up on them, road geometry only and never
// buffer keys, the style mode and the pre-time hand-over; and on Mesa GL ES
// 1.1 (frames written as PNG) its passes: tiles of finer levels left out,
// every halo under every body across tiles, a traffic section on the road.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDEDataITS.h"
#include "view/GridLayer.h"
#include "view/VTrafficLayer.h"

namespace {

using namespace _tamsu_framework;
using vitest::Rgba;
using vitest::grid::TableStyle;
using vitest::grid::TileEngine;
using vitest::grid::TileId;
using vitest::grid::TileSet;
namespace md = vitest::mapdata;

constexpr int kLevel = 16;
constexpr uint32_t kRed = 0xFF0000FFu;  // style words: red in the lowest byte
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

// The tile engine that also records the kind and level of each id query and
// can hold a traffic part.
class TrafficEngine : public TileEngine {
public:
    int GetIDSet(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request,
                 CVBundle* extra) override {
        asked.push_back(std::to_string(type) + "/" + std::to_string(level) + "/" + std::to_string(request) + "/" +
                        (view == nullptr ? "noview" : "view") + "/" + (extra == nullptr ? "null" : "extra"));
        return TileEngine::GetIDSet(type, level, view, ids, request, extra);
    }
    CBVDBEntiySet* GetBacks(EBVDEQueryType type, CBVDBID* ids, int count, CVBundle* extra) override {
        if (type != EBVDE_QUERY_ITS) return nullptr;
        return TileEngine::GetBacks(type, ids, count, extra);
    }
    CBVDEDataITS* GetIts() override { return its; }

    std::vector<std::string> asked;
    CBVDEDataITS* its = nullptr;
};

unsigned int MakeTexture(int w, int h, const std::vector<uint8_t>& rgba) {
    unsigned int name = 0;
    _tamsu_vi::CreateTextrue(name, w, h, 32, rgba.data());
    return name;
}

// A road of one style across the given tile-local points.
md::Bytes Road(uint32_t style, const std::vector<md::Pt>& points) {
    md::TileWriter w;
    const int roads = w.AddLayer(md::kLine);
    w.AddObject(roads, w.AddSet(roads, style), md::Line(0xFF, points));
    return w.Build();
}

class TrafficLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(-kWidth / 2.0f, kWidth / 2.0f, -kHeight / 2.0f, kHeight / 2.0f, -2000, 2000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Road textures white, so the keys' colours show as they are; halo
        // and body share one band, of which the body cap leaves the middle
        // half opaque.
        const std::vector<uint8_t> halo(8 * 2 * 4, 255);
        std::vector<uint8_t> body(8 * 2 * 4, 255);
        for (int y = 0; y < 2; ++y)
            for (int x : {0, 1, 6, 7}) body[(y * 8 + x) * 4 + 3] = 0;
        savedCaps_ = CGridLayer::m_sharedTextures;
        CGridLayer::m_sharedTextures.roadHaloCap = MakeTexture(8, 2, halo);
        CGridLayer::m_sharedTextures.roadBodyCap = MakeTexture(8, 2, body);
        savedVbo_ = _tamsu_vi::CVBGL::m_bIsSupportedVBO;
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
        // Style 2: red body 20 wide in a blue halo 40 wide; style 3 the same
        // in green.
        for (auto* s : {&red_, &green_}) {
            s->kind = MAPDISSTYLE_LINE;
            s->flags = 0x11;
            s->width = 20;
            s->borderWidth = 40;
            s->caps[0] = s->caps[1] = 1;
            s->borderColour = kBlue;
        }
        red_.fillColour = kRed;
        green_.fillColour = kGreen;
        style_.Put(2, &red_);
        style_.Put(3, &green_);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVTrafficFactory::CreateInstance(CVString(VI_TRAFFICLAYER_IID), &out));
        layer_ = static_cast<CTrafficLayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        id_ = TileId(kLevel, 10, 20, EBVDE_QUERY_ITS);
        status_.level = kLevel;
        const double u = status_.GetZoomUnits();
        status_.centerptx = id_.m_bound.left + 512 * u;
        status_.centerpty = id_.m_bound.bottom + 512 * u;
    }
    void TearDown() override {
        if (layer_ != nullptr) {
            layer_->ClearLayer();
            layer_->ReleaseImageRes();
            EXPECT_EQ(0, layer_->Release());
        }
        CGridLayer::m_sharedTextures = savedCaps_;
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = savedVbo_;
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }

    CTrafficData* Ready() { return static_cast<CTrafficData*>(layer_->m_trafficControl.m_pReadyData); }
    // A reload for reason, then the handed-over buffer put on show.
    void Load(int reason) {
        layer_->m_iReloadReason.store(reason);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_trafficControl.SwitchData(status_, 1);
    }
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        layer_->Draw(status_, 0);
        glFinish();
    }
    // The pixel of tile-local (x, y) at the tile's own level: the tile's
    // centre (512, 512) is the frame's centre.
    Rgba At(int x, int y) { return gl_.pixel(x - 512 + kWidth / 2, y - 512 + kHeight / 2); }

    tagGridSharedTextures savedCaps_;
    int32_t savedVbo_ = 0;
    TableStyle style_;
    tagMapDisLineStyle red_;
    tagMapDisLineStyle green_;
    TrafficEngine engine_;
    CTrafficLayer* layer_ = nullptr;
    CMapStatus status_;
    CBVDBID id_;
};

bool NearRgb(Rgba a, const Rgba& b) {
    a.a = b.a;
    return vitest::closeTo(a, b, 6);
}

TEST_F(TrafficLayerTest, MissingTilesStayWantedUntilTheNextQuietPass) {
    const CBVDBID served = id_;
    const CBVDBID missing = TileId(kLevel, 11, 20, EBVDE_QUERY_ITS);
    engine_.wanted = {served, missing};
    engine_.Put(served, TileSet(served, Road(2, {{400, 512}, {600, 512}})));
    status_.level = 15.5f;  // asked for at the rounded level
    for (int reason : {1, 2, 4, 8}) {
        SCOPED_TRACE(reason);
        layer_->ClearLayer();
        engine_.calls.clear();
        engine_.asked.clear();
        Load(reason);
        EXPECT_EQ((std::vector<std::string>{"16/16/1/view/null"}), engine_.asked);
        CTrafficData* shown = static_cast<CTrafficData*>(layer_->m_trafficControl.m_pShowData);
        ASSERT_EQ(1, shown->m_arrID.GetSize());
        EXPECT_TRUE(shown->m_arrID[0] == missing);
        ASSERT_EQ(1, shown->m_arrMan.GetSize());
        EXPECT_TRUE(shown->m_arrMan[0]->m_id == served);

        // Nothing marked: asked once more without downloads, every id still
        // missing dropped.
        engine_.calls.clear();
        engine_.asked.clear();
        Load(0);
        EXPECT_EQ((std::vector<std::string>{"16/16/0/view/null"}), engine_.asked);
        EXPECT_EQ(1, engine_.Count("Backs:" + TileEngine::Key(missing)));
        shown = static_cast<CTrafficData*>(layer_->m_trafficControl.m_pShowData);
        EXPECT_EQ(0, shown->m_arrID.GetSize());
        EXPECT_EQ(1, shown->m_arrMan.GetSize());

        // With nothing missing a quiet pass does nothing.
        engine_.calls.clear();
        EXPECT_EQ(0, layer_->Req(status_));
        EXPECT_TRUE(engine_.calls.empty());
    }

    // The pool keeps twice the wanted tiles, at least 40.
    for (int wanted : {2, 25}) {
        engine_.wanted.clear();
        for (int i = 0; i < wanted; ++i) engine_.wanted.push_back(TileId(kLevel, i, 0, EBVDE_QUERY_ITS));
        Load(1);
        EXPECT_EQ(wanted == 2 ? 40 : 50, layer_->m_iPoolLimit) << wanted;
    }
}

TEST_F(TrafficLayerTest, OnlyRoadLayersGetGeometryAndNeverBufferKeys) {
    md::TileWriter w;
    const int area = w.AddLayer(md::kArea);
    w.AddObject(area, w.AddSet(area, 2), md::Area(0xFF, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}));
    const int roads = w.AddLayer(md::kLine);
    w.AddObject(roads, w.AddSet(roads, 2), md::Line(0xFF, {{100, 512}, {900, 512}}));
    engine_.wanted = {id_};
    engine_.Put(id_, TileSet(id_, w.Build()));
    for (int vbo : {0, 1}) {
        SCOPED_TRACE(vbo);
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
        layer_->ClearLayer();
        Load(1);
        CTrafficData* shown = static_cast<CTrafficData*>(layer_->m_trafficControl.m_pShowData);
        ASSERT_EQ(1, shown->m_arrMan.GetSize());
        GridDrawLayerMan* man = shown->m_arrMan[0];
        EXPECT_EQ(0.0f, man->m_fFade);
        EXPECT_EQ(0, man->m_bEmpty);
        ASSERT_EQ(2, man->GetSize());
        EXPECT_EQ(2, shown->m_iPassCount);
        GridDrawObj* surface = (*man)[0];
        EXPECT_EQ(BVDB_GEOOBJ_BREGION2D, surface->m_iType);
        EXPECT_EQ(0, surface->m_arrShortVertex.GetSize());
        EXPECT_EQ(0, surface->m_arrSurfaceKey.GetSize());
        GridDrawObj* road = (*man)[1];
        EXPECT_EQ(BVDB_GEOOBJ_BARC, road->m_iType);
        EXPECT_GT(road->m_arrLineVertex.GetSize(), 0);
        EXPECT_EQ(1, road->m_arrRoadKey.GetSize());
        EXPECT_EQ(1, road->m_arrHaloKey.GetSize());
        EXPECT_EQ(0, road->m_arrSimpleKey.GetSize()) << "no thin lines";
        EXPECT_EQ(vbo == 0, road->m_arrLineIndex.GetSize() > 0) << "strips when buffers are supported";
        for (GridDrawObj* obj : {surface, road}) {
            EXPECT_TRUE(obj->m_strVBOKeyF3.IsEmpty());
            EXPECT_TRUE(obj->m_strVBOKeyTex.IsEmpty());
            EXPECT_TRUE(obj->m_strVBOKeyS3.IsEmpty());
        }
        Frame();
        EXPECT_TRUE(NearRgb(At(512, 512), Rgba{255, 0, 0, 255})) << At(512, 512);
    }
}

TEST_F(TrafficLayerTest, StyleModeAndPreTime) {
    const struct {
        int mode;
        int style;
    } cases[] = {{1, 1}, {2, 5}, {3, 8}, {0, 8}, {1, 1}};
    for (const auto& c : cases) {
        layer_->SetStyleMode(static_cast<EMAPSTYLEMODE>(c.mode));
        EXPECT_EQ(c.style, layer_->m_eDrawStyle) << c.mode;
    }

    EXPECT_EQ(0, layer_->SetItsPreTime(3, 14)) << "no traffic part";
    CBVDEDataITS its;
    engine_.its = &its;
    EXPECT_FALSE(its.Dataset().IsPredicted());
    EXPECT_EQ(1, layer_->SetItsPreTime(3, 14));
    EXPECT_TRUE(its.Dataset().IsPredicted());
    EXPECT_EQ(1, layer_->SetItsPreTime(0, 0));
    EXPECT_FALSE(its.Dataset().IsPredicted());
    engine_.its = nullptr;
}

TEST_F(TrafficLayerTest, SectionOnTheRoadAndNothingFromFinerTiles) {
    // A level-14 tile, viewed at levels 14 and 13.4 (rounded 13).
    const CBVDBID coarse = TileId(14, 2, 5, EBVDE_QUERY_ITS);
    engine_.wanted = {coarse};
    engine_.Put(coarse, TileSet(coarse, Road(2, {{0, 512}, {1024, 512}})));
    status_.level = 14;
    const double u = status_.GetZoomUnits();
    status_.centerptx = coarse.m_bound.left + 512 * u;
    status_.centerpty = coarse.m_bound.bottom + 512 * u;
    Load(1);
    Frame();
    gl_.writePng("traffic_section");
    EXPECT_TRUE(NearRgb(At(512, 512), Rgba{255, 0, 0, 255})) << At(512, 512);
    EXPECT_TRUE(NearRgb(At(512, 512 + 15), Rgba{0, 0, 255, 255})) << "halo " << At(512, 527);
    EXPECT_TRUE(NearRgb(At(512, 512 + 20 + 20), Rgba{0, 0, 0, 255})) << "background " << At(512, 552);

    status_.level = 13.4f;
    Frame();
    gl_.writePng("traffic_finer_tile");
    for (int dy : {-50, -10, 0, 10, 50})
        for (int dx : {-80, 0, 80}) EXPECT_TRUE(NearRgb(At(512 + dx, 512 + dy), Rgba{0, 0, 0, 255})) << dx << "," << dy;
}

TEST_F(TrafficLayerTest, EveryHaloLiesUnderEveryBody) {
    // Two tiles over the same ground: a red road across, then a green road
    // up; 15 pixels beside the green road lies only its halo.
    CBVDBID second = id_;
    second.m_col = 99;  // another tile for the engine, the same rectangle
    engine_.wanted = {id_, second};
    engine_.Put(id_, TileSet(id_, Road(2, {{300, 512}, {724, 512}})));
    engine_.Put(second, TileSet(second, Road(3, {{512, 300}, {512, 724}})));
    Load(1);
    Frame();
    gl_.writePng("traffic_crossing");
    EXPECT_TRUE(NearRgb(At(512 + 15, 512), Rgba{255, 0, 0, 255})) << At(527, 512);
    EXPECT_TRUE(NearRgb(At(512, 512 + 15), Rgba{0, 255, 0, 255})) << At(512, 527);
    EXPECT_TRUE(NearRgb(At(512 + 15, 512 + 40), Rgba{0, 0, 255, 255})) << At(527, 552);
}

TEST_F(TrafficLayerTest, LoadingWhenMemoryRunsOut) {
    // Two tiles of a road and an area each: whatever allocation fails, every
    // built object's arrays pair up and the pool's counts match the buffers
    // listing each tile.
    const CBVDBID second = TileId(kLevel, 11, 20, EBVDE_QUERY_ITS);
    for (const CBVDBID& id : {id_, second}) {
        md::TileWriter w;
        const int area = w.AddLayer(md::kArea);
        w.AddObject(area, w.AddSet(area, 2), md::Area(0xFF, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}));
        const int roads = w.AddLayer(md::kLine);
        w.AddObject(roads, w.AddSet(roads, 2), md::Line(0xFF, {{0, 0}, {100, 0}, {100, 100}, {300, 120}}));
        engine_.Put(id, TileSet(id, w.Build()));
    }
    engine_.wanted = {id_, second};
    std::unique_ptr<CTrafficLayer> layer;
    vitest::AllocFaultSweep sweep;
    sweep.name = "traffic tile loading";
    sweep.setup = [&] {
        layer = std::make_unique<CTrafficLayer>();
        layer->m_pStyle = &style_;
        layer->m_pDataEngine = &engine_;
    };
    sweep.run = [&] {
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        return layer->Req(status_) == 1 &&
               static_cast<CTrafficData*>(layer->m_trafficControl.m_pReadyData)->m_arrMan.GetSize() == 2;
    };
    sweep.verify = [&](bool) {
        for (int p = 0; p < layer->m_arrPool.GetSize(); ++p) {
            GridDrawLayerMan* man = layer->m_arrPool[p];
            ASSERT_NE(nullptr, man);
            int holders = 0;  // the buffers listing it; the pool holds none
            for (CTrafficData& d : layer->m_data)
                for (int i = 0; i < d.m_arrMan.GetSize(); ++i) holders += d.m_arrMan[i] == man ? 1 : 0;
            EXPECT_EQ(holders, man->m_iRef) << p;
            for (int o = 0; o < man->GetSize(); ++o) EXPECT_TRUE((*man)[o]->IsConsistent()) << o;
        }
    };
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
