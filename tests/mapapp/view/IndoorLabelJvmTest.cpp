// The indoor building label's frame on a GL ES 1.1 surface with the Java
// text renderer (every character a cell of font size / 2 by font size
// filled with the text colour): the building's icon centred on its position
// and its name centred below it. Level 18, one map unit a pixel; y up on
// the map, down on the screen.
#include <gtest/gtest.h>
#include <jni.h>

#include <GLES/gl.h>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "IndoorFixtures.h"
#include "JavaTextRenderer.h"
#include "JvmEnvironment.h"
#include "LabelFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/IndoorMapPOILayer.h"
#include "vos/JVMContainer.h"

namespace {

using namespace _tamsu_framework;
using vitest::Rgba;
namespace in = vitest::indoor;

constexpr int32_t kCx = 1200000;
constexpr int32_t kCy = 3400000;
constexpr uint32_t kMallStyle = 21;

const Rgba kBlack{0, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kRed{255, 0, 0, 255};

class IndoorLabelJvmTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        renderer_ = vitest::labels::StartJavaTextRenderer(kWidth, kHeight);
        ASSERT_NE(nullptr, renderer_);
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = CVString("mall");
        style_.icons["mall"] = {16, 8, 0xFFFF0000u};  // blue
        font_.kind = MAPDISSTYLE_TEXT;
        font_.fontSize = 10;
        font_.colours[0] = 0xFF0000FFu;  // red, bytes r g b a in memory
        style_.Put(kMallStyle, &icon_);
        style_.Put(kMallStyle, &font_);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVIndoorMapPOIFactory::CreateInstance(CVString(VI_INDOORMAPPOILAYER_IID), &out));
        layer_ = static_cast<CIndoorMapPOILayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        status_ = vitest::labels::Level18Status(kWidth, kHeight, kCx, kCy);
        glClearColor(0, 0, 0, 1);
    }
    void TearDown() override {
        if (layer_ != nullptr) EXPECT_EQ(0, layer_->Release());
        if (renderer_ != nullptr) vitest::env()->DeleteLocalRef(renderer_);
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    // The surface at screen point (x, y), y from the top.
    Rgba At(int x, int y) { return gl_.pixel(x, kHeight - 1 - y); }

    jclass renderer_ = nullptr;
    vitest::grid::TableStyle style_;
    tagMapDisIconStyle icon_;
    tagMapDisTextStyle font_;
    in::IndoorEngine engine_;
    CIndoorMapPOILayer* layer_ = nullptr;
    CMapStatus status_;
};

bool Near(const Rgba& a, const Rgba& b) { return vitest::closeTo(a, b, 8); }

TEST_F(IndoorLabelJvmTest, BuildingIconWithItsNameBelow) {
    engine_.labels[EBVDE_LABLE_IDMPOINT] =
        in::UnitSet(in::UnitId(kCx - 512, kCy - 512),
                    in::BuildingUnit({{u"AB", kCx, kCy, kCx - 50, kCy - 40, kCx + 50, kCy + 40, 1, 2, kMallStyle}}));
    ASSERT_NE(nullptr, engine_.labels[EBVDE_LABLE_IDMPOINT]);
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    ASSERT_EQ(1, layer_->Req(status_));
    layer_->m_dataControl.SwitchData(status_, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    vitest::DrawLayerFrame(*layer_, status_, kWidth, kHeight, 0);
    EXPECT_NE("", gl_.writePng("indoor-building-name"));
    // The 16 x 8 icon over rows 96 to 103; "AB", 10 x 10, right below it
    // over rows 104 to 113, centred on the building.
    EXPECT_TRUE(Near(kBlue, At(100, 100))) << At(100, 100);
    EXPECT_TRUE(Near(kBlue, At(93, 97))) << At(93, 97);
    for (int y : {106, 109, 112}) {
        EXPECT_TRUE(Near(kRed, At(97, y))) << y << " " << At(97, y);
        EXPECT_TRUE(Near(kRed, At(102, y))) << y << " " << At(102, y);
    }
    for (auto p :
         {std::make_pair(100, 92), std::make_pair(100, 116), std::make_pair(108, 108), std::make_pair(91, 108)})
        EXPECT_TRUE(Near(kBlack, At(p.first, p.second))) << p.first << "," << p.second << " " << At(p.first, p.second);
    // Both textures are given back with the labels.
    layer_->ClearLayer();
    CVString name("21_3_AB");
    EXPECT_EQ(nullptr, layer_->GetImageFromGroup(name));
}

}  // namespace
