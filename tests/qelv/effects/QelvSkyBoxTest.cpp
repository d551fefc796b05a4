// The sky box and its water on a real GL ES 2.0 context: the passes that
// run with and without water, the mirrored view the host's scene receives,
// the water surface seen from above and below, and the life of the
// module's GL objects.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "EffectsFixture.h"
#include "GlSpy.h"
#include "QelvMath.h"
#include "QelvSkyBox.h"

namespace {

using qelvtest::EffectsTest;

struct SceneCall {
    QelvSkyBox* sky;
    std::vector<float> view, projection;
};
std::vector<SceneCall> g_calls;

void recordScene(QelvSkyBox* sky, const float* view, const float* projection) {
    g_calls.push_back(
        SceneCall{sky, std::vector<float>(view, view + 16), std::vector<float>(projection, projection + 16)});
}

std::vector<float> transform(const float* m, float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    float out[4];
    QelvMatrix_TransformVec4(m, p, out);
    return std::vector<float>(out, out + 4);
}

class QelvSkyBoxTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        g_calls.clear();
        // A cube map of one colour, so the sky shows it in every direction.
        glGenTextures(1, &cubeName_);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cubeName_);
        const uint8_t green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
        for (int face = 0; face < 6; ++face) {
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
        }
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        std::memset(&cube_, 0, sizeof(cube_));
        cube_.glTexture = cubeName_;
        cube_.width = 2;
        cube_.height = 2;
        cube_.flags = QELV_TEXTURE_FLAG_CUBE_MAP;
        const uint8_t flat[4] = {128, 128, 255, 255};

        std::memset(&sky_, 0, sizeof(sky_));
        sky_.cubeTexture = &cube_;
        sky_.normalMap = texture(2, 2, flat);
        sky_.size = 20.0f;
        sky_.waterColour[2] = 0.5f;
        sky_.waterColour[3] = 1.0f;
        sky_.camera = &camera_;
        sky_.drawScene = recordScene;
        lookFrom(0, 5, 10);
        centreOnCamera();
    }
    void TearDown() override {
        QelvSkyBox_Release();
        glDeleteTextures(1, &cubeName_);
        EffectsTest::TearDown();
    }
    void centreOnCamera() { std::memcpy(sky_.position, camera_.position, sizeof(sky_.position)); }
    void frame() {
        clear(0, 0, 0);
        qelvtest::resetGlSpy();
        QelvSkyBox_Update(&ctx_, &sky_, nullptr);
    }
    // Every object of the module that GL still knows.
    static int liveObjects(const QelvSkyBoxObjects& o) {
        int live = 0;
        for (int i = 0; i < 2; ++i) {
            live +=
                glIsFramebuffer(o.framebuffers[i]) + glIsTexture(o.textures[i]) + glIsRenderbuffer(o.renderbuffers[i]);
        }
        live += glIsTexture(o.cubeMap) + glIsBuffer(o.vertexBuffer);
        for (uint32_t p : o.programs) live += glIsProgram(p);
        for (uint32_t s : o.shaders) live += glIsShader(s);
        return live;
    }
    GLuint cubeName_ = 0;
    QelvTexture cube_;
    QelvSkyBox sky_;
};

TEST_F(QelvSkyBoxTest, CreateMakesEveryObjectAndReleaseDeletesThem) {
    ASSERT_EQ(QelvSkyBox_Create(&sky_), 0);
    QelvSkyBoxObjects o;
    QelvSkyBox_GetObjects(&o);
    EXPECT_EQ(liveObjects(o), 2 * 3 + 2 + 3 + 6);
    EXPECT_EQ(qelvtest::glInt(GL_FRAMEBUFFER_BINDING), 0);
    GLfloat clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    EXPECT_FLOAT_EQ(clearColour[2], 0.5f);
    EXPECT_FLOAT_EQ(clearColour[3], 1.0f);
    QelvRenderState_UseProgram(o.programs[1]);  // a module program is current
    QelvSkyBox_Release();
    EXPECT_EQ(liveObjects(o), 0);
    EXPECT_EQ(qelvtest::glInt(GL_CURRENT_PROGRAM), 0);
    QelvSkyBox_Release();  // nothing left to release
}

TEST_F(QelvSkyBoxTest, ASecondCreateReleasesTheFirst) {
    ASSERT_EQ(QelvSkyBox_Create(&sky_), 0);
    QelvSkyBoxObjects first;
    QelvSkyBox_GetObjects(&first);
    ASSERT_EQ(QelvSkyBox_Create(&sky_), 0);
    QelvSkyBoxObjects second;
    QelvSkyBox_GetObjects(&second);
    // Every name of the first is gone, or was handed out again to the second.
    const std::vector<uint32_t> firstNames = {
        first.framebuffers[0],  first.framebuffers[1], first.textures[0], first.textures[1], first.renderbuffers[0],
        first.renderbuffers[1], first.vertexBuffer,    first.programs[0], first.programs[1], first.programs[2]};
    const uint32_t* secondWords = reinterpret_cast<const uint32_t*>(&second);
    const std::vector<uint32_t> secondNames(secondWords, secondWords + sizeof(second) / 4);
    int alive = 0;
    for (int i = 0; i < 2; ++i) alive += glIsFramebuffer(first.framebuffers[i]) + glIsTexture(first.textures[i]);
    alive += glIsBuffer(first.vertexBuffer);
    for (uint32_t p : first.programs) alive += glIsProgram(p);
    int reused = 0;
    for (uint32_t n : firstNames) reused += std::count(secondNames.begin(), secondNames.end(), n) > 0;
    EXPECT_LE(alive, reused);
    QelvSkyBox_Release();
    EXPECT_EQ(liveObjects(second), 0);
}

TEST_F(QelvSkyBoxTest, WithoutWaterOnlyTheMainPassRuns) {
    ASSERT_EQ(QelvSkyBox_Create(&sky_), 0);
    frame();
    const qelvtest::GlSpyRecord r = qelvtest::glSpy();
    EXPECT_TRUE(r.framebufferBinds.empty());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].sky, &sky_);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(g_calls[0].view[i], camera_.view[i], 1e-5) << i;
    // The sky: six strips of four vertices.
    ASSERT_EQ(r.draws.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r.draws[i].mode, static_cast<uint32_t>(GL_TRIANGLE_STRIP));
        EXPECT_EQ(r.draws[i].first, static_cast<int32_t>(i * 4));
        EXPECT_EQ(r.draws[i].count, 4);
    }
    EXPECT_EQ(gl_.pixel(kWidth / 2, kHeight / 2), (vitest::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(gl_.pixel(3, kHeight - 3), (vitest::Rgba{0, 255, 0, 255}));
    gl_.writePng("skybox-sky");

    // Without a scene callback the sky is drawn alone.
    sky_.drawScene = nullptr;
    g_calls.clear();
    frame();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(qelvtest::glSpy().draws.size(), 6u);
}

TEST_F(QelvSkyBoxTest, WaterReflectsAMirroredSceneAndIsDrawnFromAbove) {
    sky_.waterEnabled = 1;
    sky_.waterHeight = 2.0f;  // the surface lies at y = -2
    ASSERT_EQ(QelvSkyBox_Create(&sky_), 0);
    QelvSkyBoxObjects o;
    QelvSkyBox_GetObjects(&o);
    ASSERT_NE(o.programs[0], 0u);
    frame();
    const qelvtest::GlSpyRecord r = qelvtest::glSpy();
    // Reflection framebuffer, water framebuffer, then the screen again.
    ASSERT_EQ(r.framebufferBinds.size(), 3u);
    EXPECT_EQ(r.framebufferBinds[0], o.framebuffers[0]);
    EXPECT_EQ(r.framebufferBinds[1], o.framebuffers[1]);
    EXPECT_EQ(r.framebufferBinds[2], 0u);
    EXPECT_EQ(qelvtest::glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));

    // The host drew twice: mirrored, then normally.
    ASSERT_EQ(g_calls.size(), 2u);
    const float* mirrored = g_calls[0].view.data();
    const float* normal = g_calls[1].view.data();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(normal[i], camera_.view[i], 1e-5) << i;
    const std::vector<float> onSurface = transform(mirrored, 1.0f, -2.0f, -3.0f);
    const std::vector<float> onSurface0 = transform(normal, 1.0f, -2.0f, -3.0f);
    const std::vector<float> above = transform(mirrored, 1.0f, -1.0f, -3.0f);
    const std::vector<float> below = transform(normal, 1.0f, -3.0f, -3.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(onSurface[k], onSurface0[k], 1e-4);
        EXPECT_NEAR(above[k], below[k], 1e-4);
    }
    // The reflection's projection puts the lowered water plane on its near
    // plane: a point 2.5 under the surface lands at depth -1.
    float vp[16];
    QelvMatrix_Multiply(vp, g_calls[0].projection.data(), mirrored);
    const std::vector<float> clipped = transform(vp, 0.5f, -4.5f, -1.0f);
    EXPECT_NEAR(clipped[2] / clipped[3], -1.0f, 1e-3);

    // The water surface was drawn into the water texture and on screen.
    int fans = 0;
    for (const qelvtest::GlDraw& d : r.draws) fans += d.mode == GL_TRIANGLE_FAN;
    EXPECT_EQ(fans, 2);
    EXPECT_GE(QelvSkyBox_WaterPointCount(), 3);
    gl_.writePng("skybox-water");
}

TEST_F(QelvSkyBoxTest, ACameraBelowTheWaterDrawsNoWater) {
    sky_.waterEnabled = 1;
    sky_.waterHeight = 2.0f;
    lookFrom(0, -5, 10);
    centreOnCamera();
    ASSERT_EQ(QelvSkyBox_Create(&sky_), 0);
    frame();
    EXPECT_EQ(QelvSkyBox_WaterPointCount(), 0);
    for (const qelvtest::GlDraw& d : qelvtest::glSpy().draws) {
        EXPECT_NE(d.mode, static_cast<uint32_t>(GL_TRIANGLE_FAN));
    }
    // The sky fills the screen, water or not.
    EXPECT_EQ(gl_.pixel(kWidth / 2, 2), (vitest::Rgba{0, 255, 0, 255}));
}

TEST_F(QelvSkyBoxTest, ARecordWithoutCameraIsRefused) {
    sky_.camera = nullptr;
    EXPECT_EQ(QelvSkyBox_Create(&sky_), -1);
    QelvSkyBox_Update(&ctx_, &sky_, nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(QelvSkyBox_Create(nullptr), -1);
}

}  // namespace
