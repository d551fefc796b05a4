// Billboards on a real GL ES 2.0 context: the shared program's life,
// placement facing the screen, opacity and the alpha threshold under the
// caller's blending, the default texture for NULL, and culling afterwards.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GlesTest.h"
#include "QelvBillboard.h"
#include "QelvMath.h"
#include "QelvRuntimeContext.h"

namespace {

class QelvBillboardTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        vitest::GlesTest::SetUp();
        QelvRenderState_Reset(nullptr);
        QelvTexture_CreateDefault();
        QelvCamera_Create(&camera_, 0);
        lookFrom(0, 0, 10);
        // A quarter turn: at distance 10, x from -10 to 10 fills the surface.
        QelvCamera_Project(&camera_, static_cast<float>(QELV_PI / 2), 1.0f, 1.0f, 100.0f);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        for (QelvBillboard* b : live_) QelvBillboard_Release(b);
        for (QelvTexture& t : textures_) QelvTexture_Release(&t);
        QelvTexture_ReleaseDefault();
        QelvRenderer_SetAlphaBlendMode(0);
        vitest::GlesTest::TearDown();
    }
    void lookFrom(float x, float y, float z) {
        const float eye[3] = {x, y, z}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        QelvCamera_LookAt(&camera_, eye, target, up);
    }
    QelvBillboard* create(QelvTexture* texture) {
        QelvBillboard* b = QelvBillboard_Create(texture);
        if (b) live_.push_back(b);
        return b;
    }
    QelvTexture* texture(int w, int h, const uint8_t rgba[4]) {
        textures_.emplace_back();
        QelvTexture* t = &textures_.back();
        pixels_.emplace_back();
        std::vector<uint8_t>& p = pixels_.back();
        for (int i = 0; i < w * h; ++i) p.insert(p.end(), rgba, rgba + 4);
        QelvTexture_CreateFromPixels(t, w, h, 1, 0, 0, 1, 1, p.data());
        return t;
    }
    QelvCamera camera_;
    std::vector<QelvBillboard*> live_;
    std::vector<QelvTexture> textures_;  // tests reserve room: records must not move
    std::vector<std::vector<uint8_t>> pixels_;
};

TEST_F(QelvBillboardTest, TheSharedProgramLivesWithTheBillboards) {
    textures_.reserve(4);
    QelvBillboard* a = QelvBillboard_Create(nullptr);
    QelvBillboard* b = QelvBillboard_Create(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const GLuint program = QelvBillboard_Program();
    EXPECT_NE(program, 0u);
    EXPECT_EQ(QelvBillboard_LiveCount(), 2);
    QelvBillboard_Release(a);
    EXPECT_EQ(QelvBillboard_Program(), program);
    QelvBillboard_Release(b);
    EXPECT_EQ(QelvBillboard_Program(), 0u);
    EXPECT_EQ(QelvBillboard_LiveCount(), 0);
    QelvRenderState_UseProgram(0);
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
    QelvBillboard_Release(nullptr);
    EXPECT_EQ(QelvBillboard_LiveCount(), 0);
    QelvBillboard* c = create(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(QelvBillboard_Program(), 0u);
}

TEST_F(QelvBillboardTest, CreateFillsTheRecord) {
    textures_.reserve(4);
    const uint8_t red[4] = {255, 0, 0, 255};
    QelvTexture* t = texture(10, 6, red);
    QelvBillboard* b = create(t);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->texture, t);
    EXPECT_EQ(b->width, 10.0f);
    EXPECT_EQ(b->height, 6.0f);
    EXPECT_EQ(b->scaleX, 1.0f);
    EXPECT_EQ(b->scaleY, 1.0f);
    EXPECT_EQ(b->reserved1, 1.0f);
    EXPECT_EQ(b->mode, 1);
    EXPECT_EQ(b->opacity, 1.0f);
    EXPECT_EQ(b->position[0], 0.0f);
    // NULL takes the default texture's size.
    QelvBillboard_SetTexture(b, nullptr);
    EXPECT_EQ(b->texture, nullptr);
    EXPECT_EQ(b->width, 64.0f);
    QelvBillboard_SetTexture(nullptr, t);
}

TEST_F(QelvBillboardTest, FacingTheScreenAtItsPixelSizeFromAnyDirection) {
    textures_.reserve(4);
    const uint8_t red[4] = {255, 0, 0, 255};
    QelvBillboard* b = create(texture(10, 10, red));
    for (int view = 0; view < 2; ++view) {
        glClear(GL_COLOR_BUFFER_BIT);
        if (view == 1) lookFrom(10, 0, 0);  // same distance, turned a quarter
        QelvBillboard_Draw(b, &camera_);
        // 10 units at distance 10 fill the middle half of the surface.
        EXPECT_EQ(gl_.pixel(20, 32), (vitest::Rgba{255, 0, 0, 255})) << view;
        EXPECT_EQ(gl_.pixel(45, 40), (vitest::Rgba{255, 0, 0, 255})) << view;
        EXPECT_EQ(gl_.pixel(12, 32), (vitest::Rgba{0, 0, 255, 255})) << view;
        EXPECT_EQ(gl_.pixel(32, 52), (vitest::Rgba{0, 0, 255, 255})) << view;
    }
    b->scaleX = 2.0f;
    glClear(GL_COLOR_BUFFER_BIT);
    QelvBillboard_Draw(b, &camera_);
    EXPECT_EQ(gl_.pixel(5, 32), (vitest::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(gl_.pixel(32, 52), (vitest::Rgba{0, 0, 255, 255}));
}

TEST_F(QelvBillboardTest, OpacityUnderTheCallersBlending) {
    textures_.reserve(4);
    QelvRenderer_SetAlphaBlendMode(1);
    QelvBillboard* white = create(nullptr);  // the default texture, 64 units wide
    white->opacity = 0.5f;
    QelvBillboard_Draw(white, &camera_);
    // Half texel, half background (alpha blends the same way: 0.25 + 0.5).
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(32, 32), vitest::Rgba{128, 128, 255, 191}, 1)) << gl_.pixel(32, 32);

    // At or below the threshold the texel leaves the background.
    glClear(GL_COLOR_BUFFER_BIT);
    white->opacity = 0.001f;
    QelvBillboard_Draw(white, &camera_);
    EXPECT_EQ(gl_.pixel(32, 32), (vitest::Rgba{0, 0, 255, 255}));
    const uint8_t clear[4] = {255, 0, 0, 0};
    QelvBillboard* invisible = create(texture(64, 64, clear));
    QelvBillboard_Draw(invisible, &camera_);
    EXPECT_EQ(gl_.pixel(32, 32), (vitest::Rgba{0, 0, 255, 255}));
}

TEST_F(QelvBillboardTest, AnEmptyTextureRecordDrawsNothing) {
    // An empty record is not NULL: it has no size, so the loading picture
    // that failed to load shows only the clear colour.
    textures_.reserve(4);
    textures_.emplace_back();
    std::memset(&textures_.back(), 0, sizeof(QelvTexture));
    QelvBillboard* b = create(&textures_.back());
    QelvBillboard_Draw(b, &camera_);
    EXPECT_EQ(gl_.pixel(32, 32), (vitest::Rgba{0, 0, 255, 255}));
}

TEST_F(QelvBillboardTest, CullingIsOnAfterDrawingAndNoErrorIsLeft) {
    textures_.reserve(4);
    QelvBillboard* b = create(nullptr);
    const int modes[] = {0, 1, 2, 3, 4};
    for (int mode : modes) {
        b->mode = mode;
        b->rotation[2] = 30.0f;
        b->position[1] = 1.0f;
        glDisable(GL_CULL_FACE);
        QelvBillboard_Draw(b, &camera_);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE) << mode;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << mode;
    }
    // Straight above: the turn toward the camera has no defined yaw and is
    // left at 0.
    lookFrom(0, 10, 0.0001f);
    b->position[1] = 0.0f;
    b->position[2] = 0.0001f;
    b->mode = 3;
    QelvBillboard_Draw(b, &camera_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
