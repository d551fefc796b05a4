// The control's shared textures reach the layers that draw with them: the
// grid's road caps and missing-tile pattern, the route's band; after a lost
// context the names made again reach them too. The control's end deletes
// its layers' GL names and the shared ones, and the next control, in a
// fresh context, makes and draws with its own.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Gles1Test.h"
#include "MapControlFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/GridLayer.h"
#include "view/VMapControl.h"
#include "view/VNavigationLayer.h"
#include "vos/VMem.h"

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

TEST_F(MapSharedTextureTest, TheControlsEndDeletesItsLayersNamesAndTheNextControlDrawsItsRoadsTextured) {
    // The grid holds a texture and a vertex buffer in its groups, as a
    // drawn tile does.
    auto* grid = static_cast<vitest::PlainControlLayer*>(vitest::MapControlFake("tamsu_map_vbaselayer_0"));
    ASSERT_NE(nullptr, grid);
    tagImageRes image;
    image.width = image.height = image.textureWidth = image.textureHeight = 2;
    image.bitsPerPixel = 32;
    image.pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(16, __FILE__, __LINE__));
    ASSERT_NE(nullptr, image.pixels);
    std::memset(image.pixels, 0xC0, 16);
    _tamsu_vi::CVString name("road");
    ASSERT_NE(nullptr, grid->AddImageToGroup(name, &image));
    tagImageTextrueRes* record = grid->AttachImageToGroup(name, &image);
    ASSERT_NE(nullptr, record);
    const GLuint texture = record->glName;
    _tamsu_vi::CVString key("tile");
    float vertices[6] = {0, 0, 1, 0, 1, 1};
    const GLuint buffer = grid->AddVBOToGroup(key, vertices, sizeof vertices);
    ASSERT_NE(0u, buffer);
    control_->Draw();
    ASSERT_EQ(GL_TRUE, glIsTexture(texture));
    ASSERT_EQ(GL_TRUE, glIsBuffer(buffer));
    const GLuint shared[5] = {CVMapControl::m_iBackGroudMipmapTextrue, CVMapControl::m_iRoadHatMipmapDefaultTextrue,
                              CVMapControl::m_iRoadMipmapDefaultTextrue, CVMapControl::m_iRoadHaloMipmapDefaultTextrue,
                              CVMapControl::m_iRoadHaloHatMipmapDefaultTextrue};
    for (GLuint name : shared) ASSERT_EQ(GL_TRUE, glIsTexture(name));

    control_.reset();
    EXPECT_EQ(GL_FALSE, glIsTexture(texture)) << "the tile's texture left in the context";
    EXPECT_EQ(GL_FALSE, glIsBuffer(buffer)) << "the tile's buffer left in the context";
    // The class-wide shared textures were made in this context: they go
    // with the control, and no layer keeps binding their names.
    for (GLuint name : shared) EXPECT_EQ(GL_FALSE, glIsTexture(name)) << "shared texture " << name << " left";
    EXPECT_EQ(0u, CVMapControl::m_iRoadHatMipmapDefaultTextrue);
    EXPECT_EQ(0u, CGridLayer::m_sharedTextures.roadBodyCap);
    EXPECT_EQ(0u, CGridLayer::m_sharedTextures.roadHaloCap);
    EXPECT_EQ(0u, CBNavigationLayer::m_uiRoadTexture.load());

    // A second control in the same process and a fresh context, as the
    // application's next start has: its grid draws a road band with the
    // road cap texture (the style's grey), not an untextured one.
    gl_.destroy();
    ASSERT_TRUE(gl_.create(64, 32, 1)) << gl_.error();
    _tamsu_vi::CVBGL::VBGLInit(nullptr);
    _tamsu_vi::CVBGL::VBGLResize(64, 32, 0, 0, 0);
    control_ = vitest::MakeControlOverFakes(64, 32, 12958000, 4825000, 18);
    ASSERT_NE(nullptr, control_);
    std::array<uint8_t, 4> seen{};
    static_cast<vitest::PlainControlLayer*>(vitest::MapControlFake("tamsu_map_vbaselayer_0"))->paint = [&seen] {
        static const GLfloat kQuad[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        static const GLfloat kCoords[8] = {0, 0, 1, 0, 1, 0.5f, 0, 0.5f};
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, CGridLayer::m_sharedTextures.roadBodyCap);
        glColor4f(1, 1, 1, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, kQuad);
        glTexCoordPointer(2, GL_FLOAT, 0, kCoords);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glReadPixels(32, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, seen.data());
    };
    control_->Draw();
    ExpectHandedOn();
    EXPECT_EQ(GL_TRUE, glIsTexture(CGridLayer::m_sharedTextures.roadBodyCap));
    EXPECT_NEAR(0x80, seen[0], 2) << "the road is drawn with its texture";
    EXPECT_NEAR(0x80, seen[1], 2);
}

}  // namespace
