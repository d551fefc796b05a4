// The control's shared textures reach the layers that draw with them: the
// grid's road caps and missing-tile pattern, the route's band; after a lost
// context the names made again reach them too.
#include <gtest/gtest.h>

#include <memory>

#include "Gles1Test.h"
#include "MapControlFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/GridLayer.h"
#include "view/VMapControl.h"
#include "view/VNavigationLayer.h"

namespace {

using namespace _tamsu_framework;

class MapSharedTextureTest : public vitest::Gles1SizedTest<64, 32> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<64, 32>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(64, 32, 0, 0, 0);
        control_ = vitest::MakeControlOverFakes(64, 32, 12958000, 4825000, 18);
        ASSERT_NE(nullptr, control_);
    }
    void TearDown() override {
        control_->ResetImageRes();
        control_.reset();
        CGridLayer::m_sharedTextures = tagGridSharedTextures();
        CBNavigationLayer::m_uiRoadTexture.store(0);
        vitest::Gles1SizedTest<64, 32>::TearDown();
    }
    static void ExpectHandedOn() {
        EXPECT_NE(0u, CVMapControl::m_iRoadHatMipmapDefaultTextrue);
        EXPECT_EQ(CVMapControl::m_iRoadHatMipmapDefaultTextrue, CGridLayer::m_sharedTextures.roadBodyCap);
        EXPECT_EQ(CVMapControl::m_iRoadHaloHatMipmapDefaultTextrue, CGridLayer::m_sharedTextures.roadHaloCap);
        EXPECT_EQ(CVMapControl::m_iBackGroudMipmapTextrue, CGridLayer::m_sharedTextures.background);
        EXPECT_EQ(CVMapControl::m_iRoadMipmapDefaultTextrue, CBNavigationLayer::m_uiRoadTexture.load());
    }
    std::unique_ptr<CVMapControl> control_;
};

TEST_F(MapSharedTextureTest, TheLayersDrawWithTheControlsTextures) {
    control_->Draw();
    ExpectHandedOn();
    // A lost context: the names become 0 and the next frame makes them again.
    control_->ResetImageRes();
    control_->Draw();
    ExpectHandedOn();
}

}  // namespace
