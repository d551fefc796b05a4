// The base-map layer's frames on Mesa GL ES 1.1: one tile at its own level
// filling a 480 x 800 frame, drawn through the layer's own Req and Draw with
// and without vertex buffers, checked by pixels (frames written as PNG) and
// by the GL call log: halos under bodies, one strip per key on the buffer
// path, skipped keys, single uploads and growing buildings.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "MapViewFakes.h"
#include "StyleWriter.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBGeoImage.h"
#include "view/GridLayer.h"
#include "view/VStyleData.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using vitest::Gles1Call;
using vitest::Rgba;
using vitest::grid::TableStyle;
using vitest::grid::TileEngine;
using vitest::grid::TileId;
using vitest::grid::TileSet;
namespace md = vitest::mapdata;

constexpr int kLevel = 16;
// Style colours, red in the lowest byte.
constexpr uint32_t kSurface = 0xFF20A040u;     // (64, 160, 32)
constexpr uint32_t kRoadFill = 0xFF00D0FFu;    // (255, 208, 0)
constexpr uint32_t kRoadBorder = 0xFF800000u;  // (0, 0, 128)
constexpr uint32_t kThin = 0xFF0000C0u;        // (192, 0, 0)
const Rgba kBackground{240, 236, 228, 255};

unsigned int MakeTexture(int w, int h, const std::vector<uint8_t>& rgba) {
    unsigned int name = 0;
    _tamsu_vi::CreateTextrue(name, w, h, 32, rgba.data());
    return name;
}

// The tile id as the draw code reads it and the status centred on the tile.
class GridFrameTest : public vitest::Gles1Test {
protected:
    void SetUp() override {
        vitest::Gles1Test::SetUp();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(-kWidth / 2.0f, kWidth / 2.0f, -kHeight / 2.0f, kHeight / 2.0f, -2000, 2000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Halo cap opaque throughout; body cap opaque only in the middle half
        // across; background pattern plain magenta.
        std::vector<uint8_t> halo(8 * 2 * 4, 255);
        std::vector<uint8_t> body(8 * 2 * 4, 255);
        for (int y = 0; y < 2; ++y)
            for (int x : {0, 1, 6, 7}) body[(y * 8 + x) * 4 + 3] = 0;
        std::vector<uint8_t> pattern(4 * 4 * 4);
        for (size_t i = 0; i < pattern.size(); i += 4) {
            pattern[i] = 255;
            pattern[i + 1] = 0;
            pattern[i + 2] = 255;
            pattern[i + 3] = 255;
        }
        CGridLayer::m_sharedTextures.roadHaloCap = MakeTexture(8, 2, halo);
        CGridLayer::m_sharedTextures.roadBodyCap = MakeTexture(8, 2, body);
        CGridLayer::m_sharedTextures.background = MakeTexture(4, 4, pattern);
        style_.background = {kBackground.r / 255.0f, kBackground.g / 255.0f, kBackground.b / 255.0f, 1.0f};
        surface_.kind = MAPDISSTYLE_SURFACE;
        surface_.colour = kSurface;
        style_.Put(1, &surface_);
        road_.kind = MAPDISSTYLE_LINE;
        road_.flags = 0x11;
        road_.width = 20;
        road_.borderWidth = 40;
        road_.caps[0] = road_.caps[1] = 1;
        road_.fillColour = kRoadFill;
        road_.borderColour = kRoadBorder;
        style_.Put(2, &road_);
        thin_.kind = MAPDISSTYLE_LINE;
        thin_.width = 1;
        thin_.fillColour = kThin;
        style_.Put(3, &thin_);
        layer_.m_pStyle = &style_;
        layer_.m_pDataEngine = &engine_;
        layer_.m_uiMovePauseMs = 0;
        CGridLayer::m_pfnPost = [](unsigned int, unsigned int, int) { return 1; };
        status_.level = kLevel;
        id_ = TileId(kLevel, 10, 20);
        const double u = status_.GetZoomUnits();
        status_.centerptx = id_.m_bound.left + 512 * u;
        status_.centerpty = id_.m_bound.bottom + 512 * u;
        vitest::resetGles1Calls();
    }
    void TearDown() override {
        layer_.ClearLayer();
        layer_.ReleaseImageRes();
        CGridLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;
        vitest::setGles1GenBuffersFail(false);
        vitest::Gles1Test::TearDown();
    }

    // Tile-local point of a frame pixel: the tile's centre (512, 512) is
    // the frame's centre.
    Rgba At(int localX, int localY) { return gl_.pixel(localX - 512 + kWidth / 2, localY - 512 + kHeight / 2); }

    // The city tile: a surface square, a bordered road across the middle
    // (after it, so drawn in a later pass), a thin line.
    void ScriptCity() {
        md::TileWriter w;
        int area = w.AddLayer(md::kArea);
        w.AddObject(area, w.AddSet(area, 1), md::Area(0xFF, {{300, 600}, {300, 700}, {450, 700}, {450, 600}}));
        int roads = w.AddLayer(md::kLine);
        w.AddObject(roads, w.AddSet(roads, 2), md::Line(0xFF, {{300, 400}, {750, 400}}));
        w.AddObject(roads, w.AddSet(roads, 3), md::Line(0xFF, {{500, 200}, {500, 300}, {700, 300}}));
        engine_.wanted = {id_};
        engine_.Put(id_, TileSet(id_, w.Build()));
    }
    void Load() {
        layer_.m_iReloadReason.store(EXTENSION_UPDATA_STILL);
        ASSERT_EQ(layer_.Req(status_), 1);
    }

    TableStyle style_;
    tagMapDisSurfaceStyle surface_;
    tagMapDisLineStyle road_;
    tagMapDisLineStyle thin_;
    TileEngine engine_;
    CGridLayer layer_;
    CMapStatus status_;
    CBVDBID id_;
};

bool Near(const Rgba& a, const Rgba& b) { return vitest::closeTo(a, b, 6); }
// Colour only: blending leaves the frame's alpha below 255.
bool NearRgb(Rgba a, const Rgba& b) {
    a.a = b.a;
    return vitest::closeTo(a, b, 6);
}

TEST_F(GridFrameTest, CityTileOnBothPaths) {
    for (int vbo : {0, 1}) {
        SCOPED_TRACE(vbo ? "vertex buffers" : "client arrays");
        const int32_t old = _tamsu_vi::CVBGL::m_bIsSupportedVBO;
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
        layer_.ClearLayer();
        ScriptCity();
        Load();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        vitest::resetGles1Calls();
        layer_.Draw(status_, 0);
        gl_.writePng(vbo ? "grid_city_vbo" : "grid_city_arrays");
        EXPECT_TRUE(Near(At(300, 150), kBackground)) << At(300, 150);
        EXPECT_TRUE(Near(At(375, 650), Rgba{64, 160, 32, 255})) << At(375, 650);
        // Road: fill on the centre line, border at its edges (half width 20,
        // body opaque to 10).
        EXPECT_TRUE(Near(At(600, 400), Rgba{255, 208, 0, 255})) << At(600, 400);
        EXPECT_TRUE(Near(At(600, 417), Rgba{0, 0, 128, 255})) << At(600, 417);
        EXPECT_TRUE(Near(At(600, 383), Rgba{0, 0, 128, 255})) << At(600, 383);
        EXPECT_TRUE(Near(At(600, 430), kBackground)) << At(600, 430);
        // A one-pixel line on a pixel border lights one of the two rows.
        EXPECT_TRUE(Near(At(600, 300), Rgba{192, 0, 0, 255}) || Near(At(600, 299), Rgba{192, 0, 0, 255}))
            << At(600, 300) << At(600, 299);

        // Call log: within the road's pass every strip or element draw of a
        // halo precedes the body's; on the buffer path one strip per key.
        const vitest::Gles1Calls calls = vitest::gles1Calls();
        std::vector<const Gles1Call*> road;
        for (const Gles1Call& c : calls.log) {
            if (c.name == "DrawArrays" && c.args[0] == GL_TRIANGLE_STRIP) road.push_back(&c);
            if (c.name == "DrawElements" && c.args[0] == GL_TRIANGLES && c.args[1] > 6) road.push_back(&c);
        }
        if (vbo) {
            EXPECT_EQ(calls.count("DrawArrays") - 1 /* background */, 2);
            ASSERT_EQ(road.size(), 2u);
            EXPECT_EQ(road[0]->args[2], road[1]->args[2]);  // halo and body share one band
            EXPECT_GE(calls.count("BindBuffer"), 2);
        } else {
            EXPECT_EQ(calls.count("BindBuffer"), 0);
        }
        CGridData* shown = static_cast<CGridData*>(layer_.m_dataControl.m_pShowData);
        ASSERT_EQ(shown->m_arrMan.GetSize(), 1);
        for (int t = 0; t < shown->m_arrMan.GetSize(); ++t) {
            GridDrawLayerMan* man = shown->m_arrMan[t];
            for (int o = 0; o < man->GetSize(); ++o) EXPECT_EQ((*man)[o]->m_iRoadState, 21);
        }
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = old;
    }
}

TEST_F(GridFrameTest, RefusedBuffersDrawTheSameStripsFromClientArrays) {
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 1;
    ScriptCity();
    Load();
    vitest::setGles1GenBuffersFail(true);
    layer_.Draw(status_, 0);
    const vitest::Gles1Calls calls = vitest::gles1Calls();
    int strips = 0;
    for (const Gles1Call& c : calls.log) {
        if (c.name == "DrawArrays" && c.args[0] == GL_TRIANGLE_STRIP) ++strips;
        if (c.name == "BindBuffer") EXPECT_EQ(c.args[1], 0) << "no buffer is bound";
    }
    EXPECT_EQ(strips, 2);
    EXPECT_TRUE(Near(At(600, 400), Rgba{255, 208, 0, 255})) << At(600, 400);
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
}

TEST_F(GridFrameTest, MissingTilesShowThePatternAndSatelliteOnlyForImageIds) {
    CBVDBID missing = TileId(kLevel, 11, 20);
    ScriptCity();
    engine_.wanted.push_back(missing);
    Load();
    status_.centerptx += 512 * status_.GetZoomUnits();  // the tiles' shared edge in the middle
    layer_.Draw(status_, 0);
    gl_.writePng("grid_missing_tile");
    EXPECT_TRUE(Near(gl_.pixel(400, 400), Rgba{255, 0, 255, 255})) << gl_.pixel(400, 400);
    EXPECT_TRUE(Near(gl_.pixel(100, 150), kBackground)) << gl_.pixel(100, 150);

    // Satellite, vector off: no roads or surfaces, and vector ids get no
    // pattern.
    layer_.ShowSatelliteMap(1, 0);
    EXPECT_EQ(layer_.m_eDataType, 257);
    EXPECT_EQ(layer_.m_arrPool.GetSize(), 0);
    engine_.Put(id_, nullptr);
    ScriptCity();
    engine_.wanted.push_back(missing);
    Load();
    vitest::resetGles1Calls();
    layer_.Draw(status_, 0);
    const vitest::Gles1Calls calls = vitest::gles1Calls();
    EXPECT_EQ(calls.count("DrawElements"), 0);
    EXPECT_EQ(calls.count("DrawArrays"), 0);
    // A missing image tile does get the pattern.
    engine_.wanted.push_back(TileId(kLevel, 11, 21, 256));
    Load();
    vitest::resetGles1Calls();
    layer_.Draw(status_, 0);
    EXPECT_EQ(vitest::gles1Calls().count("DrawArrays"), 1);
}

TEST_F(GridFrameTest, TexturedAndArrowKeysWithoutTexturesDrawNothing) {
    tagMapDisLineStyle textured;
    textured.kind = MAPDISSTYLE_LINE;
    textured.width = 10;
    textured.textureName = "rail.png";
    style_.Put(4, &textured);
    tagMapDisIconStyle arrow;
    arrow.kind = MAPDISSTYLE_ARROW;
    arrow.fileName = "arrow.png";
    style_.Put(4, &arrow);
    style_.icons["rail.png"] = {8, 8, 0xFFFFFFFFu};
    style_.icons["arrow.png"] = {8, 8, 0xFFFFFFFFu};
    md::TileWriter w;
    int roads = w.AddLayer(md::kLine);
    w.AddObject(roads, w.AddSet(roads, 4), md::Line(0xFF, {{100, 500}, {900, 500}}));
    engine_.wanted = {id_};
    engine_.Put(id_, TileSet(id_, w.Build()));
    Load();
    // Neither texture can be made any more, and the arrow's style record is
    // gone.
    style_.icons.clear();
    style_.Put(4, &surface_);  // no effect on kind 5: still answered
    TableStyle empty;
    layer_.m_pStyle = &empty;
    layer_.Draw(status_, 0);
    const vitest::Gles1Calls calls = vitest::gles1Calls();
    EXPECT_EQ(calls.count("DrawElements"), 0);
    for (const Gles1Call& c : calls.log)
        if (c.name == "BindTexture") EXPECT_NE(c.args[1], 0) << "no band is drawn untextured";
    layer_.m_pStyle = &style_;
}

TEST_F(GridFrameTest, SatelliteImageUploadsOnceAndDropsItsPixels) {
    layer_.ShowSatelliteMap(1, 1);
    CBVDBID id = TileId(kLevel, 10, 20, 256);
    GridDrawLayerMan man;
    man.m_id = id;
    GridDrawObj* obj = _tamsu_vi::VNew<GridDrawObj>(1, __FILE__, __LINE__);
    obj->m_pLayer = &layer_;
    obj->m_iType = BVDB_GEOOBJ_IMAGE;
    man.Add(obj);
    CBVDBGeoLayer geo;
    geo.SetType(BVDB_GEOOBJ_IMAGE);
    CBVDBGeoImage image;
    image.SetObjType(BVDB_GEOOBJ_IMAGE);
    std::vector<uint8_t> rgb(256 * 256 * 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &rgb[(y * 256 + x) * 3];
            p[0] = x < 128 ? 255 : 0;
            p[1] = y < 128 ? 255 : 0;
            p[2] = 0;
        }
    char* pixels = static_cast<char*>(_tamsu_vi::CVMem::Allocate(rgb.size(), __FILE__, __LINE__));
    std::memcpy(pixels, rgb.data(), rgb.size());
    image.SetData(pixels, static_cast<int32_t>(rgb.size()), 256, 256, 24);
    image.m_nValue1 = 300;
    image.m_nValue2 = 300;
    ASSERT_EQ(geo.Attach(BVDB_GEOOBJ_IMAGE, 0, &image), 1);
    obj->CalculateGridImage(&id, &geo, kLevel);
    ASSERT_EQ(obj->m_arrImage.GetSize(), 1);
    for (int mode : {1, 3}) {
        layer_.SetStyleMode(static_cast<EMAPSTYLEMODE>(mode));
        glClear(GL_COLOR_BUFFER_BIT);
        layer_.DrawGridImage(&man, obj, status_);
        gl_.writePng(mode == 3 ? "grid_satellite_night" : "grid_satellite");
        const int dim = mode == 3 ? 51 : 255;  // (0, 0, 0, 0.8) over it
        // Image rows run top-down in the texture: the first rows are at the
        // quad's top (v 0 at y + h).
        const uint8_t d = static_cast<uint8_t>(dim);
        EXPECT_TRUE(NearRgb(At(364, 492), Rgba{d, d, 0, 255})) << At(364, 492);
        EXPECT_TRUE(NearRgb(At(492, 492), Rgba{0, d, 0, 255})) << At(492, 492);
        EXPECT_TRUE(NearRgb(At(364, 364), Rgba{d, 0, 0, 255})) << At(364, 364);
    }
    EXPECT_EQ(vitest::gles1Calls().texImages.size(), 1u);
    EXPECT_EQ(obj->m_arrImage[0]->pixels, nullptr);
}

TEST_F(GridFrameTest, BackgroundColourWithoutAlphaDrawsNothing) {
    style_.background = {1, 0, 0, 0};
    layer_.DrawGridBackColor(id_, status_);
    EXPECT_EQ(vitest::gles1Calls().count("DrawArrays"), 0);
    style_.background = {1, 0, 0, 1};
    layer_.DrawGridBackColor(id_, status_);
    EXPECT_EQ(vitest::gles1Calls().count("DrawArrays"), 1);
}

TEST_F(GridFrameTest, BuildingsGrowFromFortyPercentAndOnlyAtEighteen) {
    vitest::ViewClock clock(50000);
    tagMapDisBuildingStyle house;
    house.kind = MAPDISSTYLE_BUILDING;
    house.heightScale = 1.0f;
    house.roofColour = 0xFF0000FFu;
    house.wallColour = 0xFF808080u;
    house.outlineColour = 0xFF000000u;
    style_.Put(8, &house);
    id_ = TileId(18, 10, 20);
    status_.level = 18;
    status_.centerptx = id_.m_bound.left + 512.0;
    status_.centerpty = id_.m_bound.bottom + 512.0;
    md::TileWriter w;
    int l = w.AddLayer(md::kArea3D);
    w.AddObject(l, w.AddSet(l, 8), md::Area3D(40, 0xFF, {{400, 400}, {400, 600}, {600, 600}, {600, 400}}));
    engine_.wanted = {id_};
    engine_.Put(id_, TileSet(id_, w.Build()));
    Load();
    auto heights = [&]() {
        std::vector<double> z;
        for (const Gles1Call& c : vitest::gles1Calls().log)
            if (c.name == "Scalef") z.push_back(c.args[2]);
        vitest::resetGles1Calls();
        return z;
    };
    const struct {
        uint64_t advance;
        double height;
    } frames[] = {{0, 0.4}, {100, 0.6}, {50, 0.7}, {10, 1.0}, {1000, 1.0}};
    for (const auto& f : frames) {
        vitest::ViewClock::Advance(f.advance);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        layer_.Draw(status_, 0);
        const std::vector<double> z = heights();
        ASSERT_EQ(z.size(), 2u) << f.advance;  // depth and colour pass
        EXPECT_NEAR(z[0], f.height, 1e-6) << f.advance;
        EXPECT_NEAR(z[1], f.height, 1e-6) << f.advance;
    }
    gl_.writePng("grid_building");
    EXPECT_TRUE(Near(At(500, 500), Rgba{255, 0, 0, 255})) << At(500, 500);

    // Taken again from the pool: no new growth.
    layer_.m_iReloadReason.store(EXTENSION_UPDATA_BOUND);
    layer_.Req(status_);
    layer_.Draw(status_, 0);
    const std::vector<double> again = heights();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NEAR(again[0], 1.0, 1e-6);

    // Below level 18 (rounded) nothing is drawn; nor for a tile listed for
    // a higher level.
    status_.level = 17.4f;
    layer_.Draw(status_, 0);
    EXPECT_TRUE(heights().empty());
    status_.level = 18;
    static_cast<CGridData*>(layer_.m_dataControl.m_pShowData)->m_arrMan[0]->m_id.m_reqLevel = 19;
    layer_.Draw(status_, 0);
    EXPECT_TRUE(heights().empty());
}

TEST_F(GridFrameTest, HalosOfAllTilesLieUnderBodiesAndFallbacksUnderMainTiles) {
    // Two main tiles and one fallback tile of the level above, each with a
    // surface first and a bordered road second.
    const CBVDBID a = id_;
    const CBVDBID b = TileId(kLevel, 11, 20);
    const CBVDBID fallback = TileId(kLevel - 1, 5, 10);
    for (const CBVDBID& id : {a, b, fallback}) {
        md::TileWriter w;
        int area = w.AddLayer(md::kArea);
        w.AddObject(area, w.AddSet(area, 1), md::Area(0xFF, {{0, 0}, {0, 50}, {50, 50}}));
        int roads = w.AddLayer(md::kLine);
        w.AddObject(roads, w.AddSet(roads, 2), md::Line(0xFF, {{0, 500}, {1024, 500}}));
        engine_.Put(id, TileSet(id, w.Build()));
    }
    // A third wanted tile never arrives, so the fallback stays in use.
    engine_.wanted = {a, b, TileId(kLevel, 12, 20)};
    engine_.fallbacks = {fallback};
    for (int reason : {EXTENSION_UPDATA_BOUND, EXTENSION_UPDATA_STILL, EXTENSION_UPDATA_DIRTY}) {
        layer_.m_iReloadReason.store(reason);
        layer_.Req(status_);
        int pending = 0;
        layer_.m_dataControl.GetShowData(status_, pending);
    }
    CGridData* shown = static_cast<CGridData*>(layer_.m_dataControl.m_pShowData);
    ASSERT_EQ(shown->m_arrMan.GetSize(), 2);
    ASSERT_EQ(shown->m_arrFallbackMan.GetSize(), 1);
    vitest::resetGles1Calls();
    layer_.Draw(status_, 0);

    // Each band draw with the cap texture bound at the time: 'h' halo, 'b'
    // body; a scale tells the tiles' levels apart (s 2 for the fallback).
    std::string order;
    unsigned bound = 0;
    double scale = 0;
    for (const Gles1Call& c : vitest::gles1Calls().log) {
        if (c.name == "BindTexture") bound = static_cast<unsigned>(c.args[1]);
        if (c.name == "Scalef") scale = c.args[0];
        // Bands have 6 indices here, the surfaces' triangles 3.
        if (c.name == "DrawElements" && c.args[1] == 6) {
            order += scale > 1.5 ? "F" : "M";
            order += bound == CGridLayer::m_sharedTextures.roadHaloCap ? "h" : "b";
        }
    }
    EXPECT_EQ(order, "FhFbMhMhMbMb");
    for (CGridData* d : {shown}) {
        for (int t = 0; t < d->m_arrMan.GetSize(); ++t) EXPECT_EQ((*d->m_arrMan[t])[1]->m_iRoadState, 21);
    }
}

TEST_F(GridFrameTest, OversizedAndUnstyledContentDrawsNothing) {
    // A set whose style the engine does not know builds an empty object.
    md::TileWriter w;
    int roads = w.AddLayer(md::kLine);
    w.AddObject(roads, w.AddSet(roads, 99), md::Line(0xFF, {{0, 500}, {1024, 500}}));
    engine_.wanted = {id_};
    engine_.Put(id_, TileSet(id_, w.Build()));
    Load();
    int pending = 0;
    CGridData* shown = static_cast<CGridData*>(layer_.m_dataControl.GetShowData(status_, pending));
    ASSERT_EQ(shown->m_arrMan.GetSize(), 1);
    GridDrawObj* obj = (*shown->m_arrMan[0])[0];
    EXPECT_EQ(obj->m_arrLineVertex.GetSize(), 0);
    // More vertices than 16-bit indices reach: nothing is drawn.
    tagDrawKey key;
    key.a = 1;
    key.count = 6;
    obj->m_arrHaloKey.Add(key);
    obj->m_arrRoadKey.Add(key);
    obj->m_arrLineVertex.SetSize(65535);
    obj->m_arrLineTexCoord.SetSize(2 * 65535);
    obj->m_arrLineIndex.SetSize(6);
    vitest::resetGles1Calls();
    layer_.Draw(status_, 0);
    EXPECT_EQ(vitest::gles1Calls().count("DrawElements"), 0);
    EXPECT_EQ(vitest::gles1Calls().count("DrawArrays"), 1);  // the background colour
    obj->m_arrLineVertex.SetSize(65534);
    obj->m_arrLineTexCoord.SetSize(2 * 65534);
    vitest::resetGles1Calls();
    layer_.Draw(status_, 0);
    EXPECT_EQ(vitest::gles1Calls().count("DrawElements"), 2);
}

// The pattern's repeat in pixels along a row of the frame: two colour
// changes per repeat.
int PatternChanges(vitest::EglContext& gl, int y, int width) {
    int changes = 0;
    vitest::Rgba last = gl.pixel(0, y);
    for (int x = 1; x < width; ++x) {
        vitest::Rgba p = gl.pixel(x, y);
        if (!vitest::closeTo(p, last, 40)) ++changes;
        last = p;
    }
    return changes;
}

TEST_F(GridFrameTest, PatternRepeatsEvery32PixelsAtWholeLevelsAndNearTheNext) {
    std::vector<uint8_t> stripes = {255, 0, 255, 255, 0, 255, 255, 255};
    _tamsu_vi::ReleaseTextrue(CGridLayer::m_sharedTextures.background);
    CGridLayer::m_sharedTextures.background = MakeTexture(2, 1, stripes);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    struct Case {
        float level;
        int repeat;
    };
    // 16.96 counts as whole; 16.5 repeats every 32 / 2^0.5 = 22.6 pixels.
    const Case cases[] = {{16.0f, 32}, {16.96f, 32}, {16.5f, 23}};
    for (const Case& c : cases) {
        status_.level = c.level;
        glClear(GL_COLOR_BUFFER_BIT);
        layer_.DrawGridBackGround(id_, status_);
        const int changes = PatternChanges(gl_, kHeight / 2, kWidth);
        EXPECT_NEAR(2.0 * kWidth / changes, c.repeat, 1.5) << c.level;
    }
}

TEST_F(GridFrameTest, RoadInTheFirstPassKeepsItsHaloOverTheBackground) {
    // The pass that draws the bodies does not fill the tile again, which
    // would cover the halos drawn just before.
    md::TileWriter w;
    int roads = w.AddLayer(md::kLine);
    w.AddObject(roads, w.AddSet(roads, 2), md::Line(0xFF, {{300, 400}, {750, 400}}));
    engine_.wanted = {id_};
    engine_.Put(id_, TileSet(id_, w.Build()));
    Load();
    layer_.Draw(status_, 0);
    EXPECT_TRUE(Near(At(600, 417), Rgba{0, 0, 128, 255})) << At(600, 417);
    EXPECT_TRUE(Near(At(600, 400), Rgba{255, 208, 0, 255})) << At(600, 400);
    EXPECT_EQ(vitest::gles1Calls().count("DrawArrays"), 1);  // one background fill
}

// The style engine's data read from generated style files, as the layer
// sees the engine.
class FileStyle : public IVStyleInterface {
public:
    ~FileStyle() = default;
    tagMapDisStyle* GetResParam(unsigned long id, unsigned long level, EMAPDISSTYLE kind, EMAPSTYLE style) override {
        return data.GetResParam(id, level, kind, style);
    }
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE style) override { return data.GetBackGroundDefaultClr(style); }
    int LoadIconImage(tagMapDisIconStyle* icon) override { return data.LoadIconImage(icon); }
    CVStyleData data;
};

TEST_F(GridFrameTest, TileDrawnWithStylesReadFromStyleFiles) {
    namespace mv = vitest::mapview;
    std::string dir = "/tmp/vgridstyle-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&dir[0]));
    dir += "/";
    mv::WriteStyleDirectory(dir);
    // Every draw style: styles 1 (a bordered road), 2 (a surface) and 3 (a
    // thin line) at levels 1 to 18 over a light grey background.
    mv::StyleSet set;
    set.background = 0xFFD0E0F0u;
    for (int level = 1; level <= 18; ++level) {
        mv::StyleLevel l;
        l.entries = {{1, 20}, {2, 21}, {3, 22}};
        set.levels.push_back(l);
    }
    set.sections = {
        {mv::kStyleRecordSizes[0], {}},
        {mv::kStyleRecordSizes[1],
         {mv::LineRecord(20, kRoadBorder, kRoadFill, 0x11, 20, 40), mv::LineRecord(22, kThin, kThin, 0x10, 1, 1)}},
        {mv::kStyleRecordSizes[2], {mv::SurfaceRecord(21, kSurface)}},
    };
    for (const char* name : mv::kStyleFileNames) mv::WriteBytes(dir + name, mv::StyleFile({set}));
    FileStyle style;
    CVString cdir(dir.c_str());
    ASSERT_EQ(1, style.data.InitResPackFile(cdir));
    ASSERT_EQ(1, style.data.LoadMapRes(cdir, 160, 0, 1.0f));
    layer_.m_pStyle = &style;

    md::TileWriter w;
    int area = w.AddLayer(md::kArea);
    w.AddObject(area, w.AddSet(area, 2), md::Area(0xFF, {{300, 600}, {300, 700}, {450, 700}, {450, 600}}));
    int roads = w.AddLayer(md::kLine);
    w.AddObject(roads, w.AddSet(roads, 1), md::Line(0xFF, {{300, 400}, {750, 400}}));
    w.AddObject(roads, w.AddSet(roads, 3), md::Line(0xFF, {{500, 200}, {500, 300}, {700, 300}}));
    engine_.wanted = {id_};
    engine_.Put(id_, TileSet(id_, w.Build()));
    for (int vbo : {0, 1}) {
        SCOPED_TRACE(vbo ? "vertex buffers" : "client arrays");
        _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
        layer_.ClearLayer();
        Load();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        layer_.Draw(status_, 0);
        gl_.writePng(vbo ? "grid_style_files_vbo" : "grid_style_files_arrays");
        EXPECT_TRUE(Near(At(300, 150), Rgba{240, 224, 208, 255})) << At(300, 150);
        EXPECT_TRUE(Near(At(375, 650), Rgba{64, 160, 32, 255})) << At(375, 650);
        EXPECT_TRUE(Near(At(600, 400), Rgba{255, 208, 0, 255})) << At(600, 400);
        EXPECT_TRUE(Near(At(600, 417), Rgba{0, 0, 128, 255})) << At(600, 417);
        EXPECT_TRUE(Near(At(600, 300), Rgba{192, 0, 0, 255}) || Near(At(600, 299), Rgba{192, 0, 0, 255}))
            << At(600, 300) << At(600, 299);
    }
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
    layer_.ClearLayer();
    layer_.m_pStyle = &style_;
    for (const char* name : mv::kStyleFileNames) unlink((dir + name).c_str());
    unlink((dir + "ResPack.rs").c_str());
    rmdir(dir.c_str());
}

}  // namespace
