// The street-view scene on GL ES 1.1: the sphere model and its tiles, the
// units a load pass asks for and loads, and the panorama seen from inside the
// sphere, the same with buffer objects and with client arrays.
#include <GLES/gl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "EglContext.h"
#include "Gles1Test.h"
#include "MapDataWriter.h"
#include "PostedMessages.h"
#include "StreetFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VStreetLayer.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

constexpr int kStreet = 0x10001;

std::vector<PostedMessage>& Posted() {
    static std::vector<PostedMessage> posted;
    return posted;
}

int Record(unsigned int id, unsigned int wParam, int lParam) {
    Posted().push_back({static_cast<int>(id), static_cast<int>(wParam), lParam});
    return 1;
}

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
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b)
                px[(static_cast<size_t>(y) * w + x) * 4 + b] = ((x < w / 2 ? left : right) >> (8 * b)) & 0xFF;
    const std::string path = vitest::testOutputDir() + "/street_scene_fixture.png";
    EXPECT_TRUE(vitest::writeRgbaPng(path, w, h, px.data(), false));
    std::ifstream in(path, std::ios::binary);
    const md::Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    md::TileWriter writer;
    const int images = writer.AddLayer(md::kImage);
    writer.AddObject(images, writer.AddSet(images, 0), md::Image(0x08, 0, 0, 1, png));
    const md::Bytes b = writer.Build();
    return std::string(b.begin(), b.end());
}

class StreetLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        vboBefore_ = _tamsu_vi::CVBGL::m_bIsSupportedVBO;
        Posted().clear();
        CStreetLayer::m_pfnPost = Record;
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

}  // namespace
