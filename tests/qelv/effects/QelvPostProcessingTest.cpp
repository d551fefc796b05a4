// Post-processing on a real GL ES 2.0 context: the render targets and
// programs, the blur's failures and taps, the scene callback's arguments,
// the depth image and the depth-of-field mix.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EffectsFixture.h"
#include "EffectsScenes.h"
#include "QelvPostProcessing.h"
#include "Shaders/QelvPostProcessingShaders.h"

namespace {

using qelvtest::EffectsTest;
using qelvtest::glInt;
using qelvtest::glInts;

// Records one scene callback: its context, the three user arguments, the two programs, and the
// colour if one was passed.
struct SceneCall {
    QelvRuntimeContext* ctx;
    void* args[3];
    QelvShaderModuleProgram* programs[2];
    std::vector<float> colour;
};
std::vector<SceneCall> g_calls;

// One column of width 1 at x = 32 (white on black).
void lineScene() {
    // The surface is cleared black, then a one-column scissor clear paints x = 32 white, giving a
    // line exactly one pixel wide.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(32, 0, 1, 64);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// The normal pass: stripes of one pixel across the whole surface (red on
// blue); the depth pass: grey 0.5 on the left half, white on the right.
void stripedScene(QelvRuntimeContext* ctx, void* a1, void* a2, void* a3, QelvShaderModuleProgram* staticProgram,
                  QelvShaderModuleProgram* skinnedProgram, const float* colour) {
    // Each call is recorded before drawing, and the colour is copied only when non-null.
    SceneCall call{ctx, {a1, a2, a3}, {staticProgram, skinnedProgram}, {}};
    if (colour) call.colour.assign(colour, colour + 3);
    g_calls.push_back(call);
    glEnable(GL_SCISSOR_TEST);
    // With no program it draws the colour pass: red on every even column over blue. With programs
    // it draws the depth pass: grey 0.5 on x 0..31 and white on 32..63.
    if (!staticProgram) {
        glScissor(0, 0, 64, 64);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(1, 0, 0, 1);
        for (int x = 0; x < 64; x += 2) {
            glScissor(x, 0, 1, 64);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    } else {
        glScissor(0, 0, 32, 64);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glScissor(32, 0, 32, 64);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

// A row of pixels of a framebuffer.
std::vector<vitest::Rgba> row(GLuint framebuffer, int y, int width) {
    // The current framebuffer binding is saved and restored, so reading pixels does not disturb
    // what the code under test left bound.
    GLint previous = glInt(GL_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<vitest::Rgba> pixels(static_cast<size_t>(width));
    glReadPixels(0, y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

class QelvPostProcessingTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        g_calls.clear();
        // Every test runs with post-processing set up on the fixture's context, and TearDown
        // finalizes it.
        ASSERT_EQ(QelvPostProcessing_Initialize(&ctx_), 0);
    }
    void TearDown() override {
        QelvPostProcessing_Finalize();
        if (hostFramebuffer_) glDeleteFramebuffers(1, &hostFramebuffer_);
        if (hostColour_) glDeleteRenderbuffers(1, &hostColour_);
        EffectsTest::TearDown();
    }
    // Builds a small RGBA4 framebuffer and binds it. Tests then check that the blur binds this one
    // again when it finishes, not framebuffer 0.
    GLuint hostFramebuffer() {
        glGenFramebuffers(1, &hostFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer_);
        glGenRenderbuffers(1, &hostColour_);
        glBindRenderbuffer(GL_RENDERBUFFER, hostColour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 8, 8);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, hostColour_);
        return hostFramebuffer_;
    }
    // The columns of a row that are not black.
    static int litColumns(const std::vector<vitest::Rgba>& pixels) {
        // A pixel counts as lit if any colour channel is non-zero.
        int n = 0;
        for (const vitest::Rgba& p : pixels) n += (p.r > 0 || p.g > 0 || p.b > 0) ? 1 : 0;
        return n;
    }
    GLuint hostFramebuffer_ = 0;
    GLuint hostColour_ = 0;
};

TEST_F(QelvPostProcessingTest, InitializeMakesHalfAndFullSizeTargetsAndThePrograms) {
    for (uint32_t i = 0; i < 5; ++i) {
        QelvRenderTarget* t = QelvPP_GetRenderTarget(i);
        ASSERT_NE(t, nullptr);
        // Targets 0 and 1 are half the surface size; targets 2 to 4 are full size.
        const int expected = i < 2 ? kWidth / 2 : kWidth;
        EXPECT_EQ(t->texture.width, expected) << i;
        EXPECT_EQ(t->texture.height, i < 2 ? kHeight / 2 : kHeight) << i;
        EXPECT_NE(t->depthBuffer, 0u);
    }
    EXPECT_EQ(QelvPP_GetRenderTarget(5), nullptr);
    QelvPPPrograms p;
    QelvPP_GetPrograms(&p);
    EXPECT_EQ(glIsProgram(p.copyProgram), GL_TRUE);
    ASSERT_NE(p.blur, nullptr);
    ASSERT_NE(p.dof, nullptr);
    ASSERT_NE(p.depth, nullptr);
    ASSERT_NE(p.skinningDepth, nullptr);
    // Only the depth programs have a render function; blur and depth-of-field are used through
    // their program alone.
    EXPECT_EQ(p.blur->render, nullptr);
    EXPECT_EQ(p.dof->render, nullptr);
    EXPECT_NE(p.depth->render, nullptr);
    EXPECT_NE(p.skinningDepth->render, nullptr);
    EXPECT_FLOAT_EQ(QelvSkinningDepthShader_GetAlphaThreshold(p.skinningDepth), 0.5f);
    QelvSkinningDepthShader_SetAlphaThreshold(p.skinningDepth, 0.25f);
    EXPECT_FLOAT_EQ(QelvSkinningDepthShader_GetAlphaThreshold(p.skinningDepth), 0.25f);

    const uint32_t programs[5] = {p.copyProgram, p.blur->program, p.dof->program, p.depth->program,
                                  p.skinningDepth->program};
    // The depth-of-field program is made current first. Finalize must unbind it, because GL keeps
    // a current program alive, and glIsProgram would still report it.
    QelvRenderState_UseProgram(p.dof->program);
    const GLuint texture = QelvPP_GetRenderTarget(3)->texture.glTexture;
    QelvPostProcessing_Finalize();
    for (uint32_t program : programs) EXPECT_EQ(glIsProgram(program), GL_FALSE);
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    EXPECT_EQ(glInt(GL_CURRENT_PROGRAM), 0);
    // A second start on the same context works again.
    ASSERT_EQ(QelvPostProcessing_Initialize(&ctx_), 0);
    QelvPP_GetPrograms(&p);
    EXPECT_NE(p.blur, nullptr);
}

TEST_F(QelvPostProcessingTest, TheBlurRefusesMissingAndOddTargetsAndRestoresTheFramebuffer) {
    QelvRenderTarget* full = QelvPP_GetRenderTarget(3);
    QelvRenderTarget odd;
    ASSERT_EQ(QelvRenderTarget_Create(&odd, kWidth / 3, kHeight, 0), 0);
    const GLuint host = hostFramebuffer();
    glViewport(1, 2, 3, 4);
    QelvTexture* source = &QelvPP_GetRenderTarget(2)->texture;
    // A missing first or second target gives −9.
    EXPECT_EQ(QelvPP_DrawBlurImage(&ctx_, nullptr, nullptr, nullptr, 5, 9, 0.01f, 0.01f, source, nullptr, full), -9);
    EXPECT_EQ(QelvPP_DrawBlurImage(&ctx_, nullptr, nullptr, nullptr, 5, 9, 0.01f, 0.01f, source, full, nullptr), -9);
    // A 21-pixel-wide target (64 / 3) is refused with −10.
    EXPECT_EQ(QelvPP_DrawBlurImage(&ctx_, nullptr, nullptr, nullptr, 5, 9, 0.01f, 0.01f, source, &odd, full), -10);
    // Failed calls leave the host framebuffer and the odd viewport as they were.
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), host);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(QelvPP_DrawBlurImage(&ctx_, nullptr, nullptr, nullptr, 5, 9, 0.01f, 0.01f, source, full,
                                   QelvPP_GetRenderTarget(4)),
              0);
    // A successful blur also restores both the host framebuffer and the viewport.
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), host);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{1, 2, 3, 4}));
    QelvRenderTarget_Release(&odd);
}

TEST_F(QelvPostProcessingTest, TheBlurReadsFourTexelsPerSideForNineSamplesAndOneForSix) {
    QelvRenderTarget* source = QelvPP_GetRenderTarget(2);
    QelvRenderTarget* first = QelvPP_GetRenderTarget(3);
    QelvRenderTarget* second = QelvPP_GetRenderTarget(4);
    std::vector<int> widths;
    // The sample count sets the taps per side: 9 gives 4, 7 gives 3, 5 gives 2 and 6 gives 1. Six
    // is the baseline the others are measured against.
    for (float samples : {9.0f, 7.0f, 5.0f, 6.0f}) {
        // The source is redrawn each pass, so each sample count blurs the same one-pixel line.
        QelvRenderTarget_BeginScene(source);
        lineScene();
        QelvRenderTarget_EndScene(source);
        ASSERT_EQ(QelvPP_DrawBlurImage(&ctx_, nullptr, nullptr, nullptr, 3.0f, samples, 1.0f / kWidth, 1.0f / kHeight,
                                       &source->texture, first, second),
                  0);
        // A vertical line keeps its columns through the vertical pass.
        const std::vector<vitest::Rgba> horizontal = row(first->framebuffer, 32, kWidth);
        const std::vector<vitest::Rgba> both = row(second->framebuffer, 32, kWidth);
        // (The vertical pass's quad may stretch the line by one more column.)
        EXPECT_GE(litColumns(both), litColumns(horizontal)) << samples;
        EXPECT_LE(litColumns(both), litColumns(horizontal) + 1) << samples;
        widths.push_back(litColumns(horizontal));
        // The blurred output is fully opaque everywhere.
        for (const vitest::Rgba& p : both) EXPECT_EQ(p.a, 255);
    }
    // Each sample count widens the line by two texels per step of taps; the
    // quad's one-pixel stretch may add a column, the same for all.
    EXPECT_EQ(widths[0] - widths[3], 6);  // 4 per side against 1
    EXPECT_EQ(widths[1] - widths[3], 4);  // 3 per side
    EXPECT_EQ(widths[2] - widths[3], 2);  // 2 per side
    EXPECT_LE(widths[3], 4);
}

TEST_F(QelvPostProcessingTest, TheSceneCallbackGetsItsArgumentsThenTheDepthPrograms) {
    int a = 1, b = 2, c = 3;
    // Depth of field calls the scene twice. The first call passes the user's arguments and no
    // programs (the colour pass). The second passes null arguments, the depth programs and a white
    // colour.
    QelvPostProcessing_DrawDOF(&ctx_, &a, &b, &c, stripedScene, 0.5f, 0.0f, 1.0f / kWidth, 1.0f / kHeight, 3.0f, 9.0f,
                               0, 0.0f, 1.0f);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].ctx, &ctx_);
    EXPECT_EQ(g_calls[0].args[0], &a);
    EXPECT_EQ(g_calls[0].args[1], &b);
    EXPECT_EQ(g_calls[0].args[2], &c);
    EXPECT_EQ(g_calls[0].programs[0], nullptr);
    EXPECT_EQ(g_calls[0].programs[1], nullptr);
    EXPECT_TRUE(g_calls[0].colour.empty());
    QelvPPPrograms p;
    QelvPP_GetPrograms(&p);
    EXPECT_EQ(g_calls[1].ctx, &ctx_);
    EXPECT_EQ(g_calls[1].args[0], nullptr);
    EXPECT_EQ(g_calls[1].args[1], nullptr);
    EXPECT_EQ(g_calls[1].args[2], nullptr);
    EXPECT_EQ(g_calls[1].programs[0], p.depth);
    EXPECT_EQ(g_calls[1].programs[1], p.skinningDepth);
    EXPECT_EQ(g_calls[1].colour, (std::vector<float>{1, 1, 1}));
}

TEST_F(QelvPostProcessingTest, DepthOfFieldWithRangeZeroShowsTheSceneUnblurred) {
    for (int quality : {0, 2}) {
        clear(0, 1, 0);
        QelvPostProcessing_DrawDOF(&ctx_, nullptr, nullptr, nullptr, stripedScene, 0.5f, 0.0f, 1.0f / kWidth,
                                   1.0f / kHeight, 3.0f, 9.0f, quality, 0.0f, 1.0f);
        // Afterwards framebuffer 0 is bound again and the viewport covers the whole surface.
        EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
        EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
        // Stripes of one pixel, each red or blue: the composite's quad reaches
        // one pixel past the edge, so a stripe may show one pixel later.
        const std::vector<vitest::Rgba> r = row(0, 20, kWidth);
        int pure = 0;
        for (const vitest::Rgba& p : r) {
            pure += (p == vitest::Rgba{255, 0, 0, 255} || p == vitest::Rgba{0, 0, 255, 255}) ? 1 : 0;
        }
        // With range 0 every pixel is exactly red or blue, with no blend at either quality. Column
        // 0 is red, like the first stripe.
        EXPECT_EQ(pure, kWidth) << "quality " << quality;
        EXPECT_EQ(r[0], (vitest::Rgba{255, 0, 0, 255}));
    }
}

TEST_F(QelvPostProcessingTest, ALargeRangeKeepsOnlyTheFocusDepthSharp) {
    clear(0, 1, 0);
    // The depth pass writes 128 / 255 on the left half and 1.0 on the right.
    QelvPostProcessing_DrawDOF(&ctx_, nullptr, nullptr, nullptr, stripedScene, 128.0f / 255.0f, 100.0f, 1.0f / kWidth,
                               1.0f / kHeight, 3.0f, 9.0f, 2, 0.0f, 1.0f);
    // Saves the frame as an image named after the test, for inspection.
    gl_.writePng("postprocessing-dof");
    const std::vector<vitest::Rgba> r = row(0, 20, kWidth);
    // Columns near the middle are skipped so the check stays away from where the two depths meet.
    // On the left each pixel is still a pure stripe colour.
    for (int x = 4; x < 28; ++x) {
        EXPECT_TRUE(r[x].g == 0 && (r[x].r >= 250 || r[x].b >= 250) && r[x].r + r[x].b >= 250 && r[x].r + r[x].b <= 260)
            << "sharp at " << x << ": " << r[x];
    }
    for (int x = 38; x < 60; ++x) {
        // On the right, red and blue stripes are mixed, so both channels are well above zero.
        EXPECT_GT(r[x].r, 60) << "blurred at " << x;
        EXPECT_GT(r[x].b, 60) << "blurred at " << x;
    }
}

// The depth scene reads its model and camera through globals because the callback has no other way
// to reach them.
QelvModel* g_depthModel = nullptr;
QelvCamera* g_depthCamera = nullptr;

void depthScene(QelvRuntimeContext*, void*, void*, void*, QelvShaderModuleProgram* staticProgram,
                QelvShaderModuleProgram*, const float*) {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Only a pass given a program draws the three floor nodes; a null program leaves just the blue
    // clear.
    for (int n = 0; n < 3 && staticProgram; ++n) {
        staticProgram->render(staticProgram, g_depthModel, n, nullptr, nullptr, g_depthCamera->view,
                              g_depthCamera->projection, nullptr);
    }
}

TEST_F(QelvPostProcessingTest, TheDepthImageIsBlackBeforeNearAndWhiteBeyondFar) {
    // Three floors seen from above at distances 4, 9 and 19.
    qelvtest::PodSceneDesc d;
    d.meshes = {qelvtest::floorMesh(1.5f)};
    // The eye is at y = 10, looking down. Floors at y 6, 1 and −9 lie at distances 4, 9 and 19.
    d.nodes = {qelvtest::meshNode(0, "near", -2.5f, 6, 0), qelvtest::meshNode(0, "middle", 0, 1, 0),
               qelvtest::meshNode(0, "far", 8, -9, 0)};
    d.meshNodeCount = 3;
    qelvtest::SceneModel scene;
    ASSERT_TRUE(scene.read(d));
    scene.upload();
    const float eye[3] = {0, 10, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    QelvCamera_LookAt(&camera_, eye, target, up);
    g_depthModel = &scene.model;
    g_depthCamera = &camera_;
    QelvRenderTarget* depthTarget = QelvPP_GetRenderTarget(3);
    // Clip-space depth here is -(z + 1) / 99 of the eye-space z: 0.0303 at
    // distance 4, 0.0808 at 9 and 0.1818 at 19.
    QelvPP_DrawDepthImage(&ctx_, nullptr, nullptr, nullptr, depthScene, 0.05f, 0.16f, depthTarget);
    const std::vector<vitest::Rgba> r = row(depthTarget->framebuffer, 32, kWidth);
    EXPECT_EQ(r[12], (vitest::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(r[45], (vitest::Rgba{255, 255, 255, 255}));
    // Between: z / (far - near) = 0.0808 / 0.11.
    EXPECT_NEAR(r[32].r, 0.0808 / 0.11 * 255, 3);
    // The depth image is grey, with red equal to green.
    EXPECT_EQ(r[32].r, r[32].g);
    // Where no floor is drawn, the depth image keeps the scene's blue clear colour.
    EXPECT_EQ(r[56], (vitest::Rgba{0, 0, 255, 255}));  // nothing drawn there
    // Framebuffer 0 is bound again afterwards.
    EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
}

}  // namespace
