// The GL view on a real GL ES 1.1 context: driver decision, surface set-up,
// camera reloads, screen and world transforms, frame entry.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "com/gdi/bgl/BGLMatrix.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMathUtil.h"

using namespace _tamsu_vi;

namespace {

// The class state as a fresh process has it, so tests do not depend on
// each other's cameras.
void resetView() {
    CVBGL::m_bIsSupportedVBO = 0;
    CVBGL::m_pCallBackFunc = nullptr;
    CVBGL::m_bOneView = 0;
    CVBGL::m_fAngle = 0.7853982f;
    CVBGL::m_fNear = CVBGL::m_fFar = CVBGL::m_fMid = CVBGL::m_fScale = 0;
    std::memset(CVBGL::m_projection, 0, sizeof(CVBGL::m_projection));
    std::memset(CVBGL::m_modelview, 0, sizeof(CVBGL::m_modelview));
    std::memset(CVBGL::m_viewport, 0, sizeof(CVBGL::m_viewport));
}

class GlView : public vitest::Gles1Test {
protected:
    void SetUp() override {
        vitest::Gles1Test::SetUp();
        resetView();
        vitest::resetGles1Calls();
    }
    void TearDown() override {
        resetView();
        vitest::Gles1Test::TearDown();
    }

    // The normal map camera of the whole surface: offset, overlook, rotation
    // and scale as given.
    static void camera(float overlook = 0, float rotation = 0, float scale = 1, int ox = 0, int oy = 0) {
        CVPoint offset(ox, oy);
        CVBGL::SaveMatrix(offset, kWidth, kHeight, overlook, rotation, scale, 0);
    }

    static void expectGlProjectionIsSaved() {
        float gl[16];
        glGetFloatv(GL_PROJECTION_MATRIX, gl);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(gl[i], CVBGL::m_projection[i], 1e-5 * std::fabs(CVBGL::m_projection[i]) + 1e-7) << i;
        }
    }
};

int g_frames = 0;
void* g_lastHandle = nullptr;
void countFrame(void* handle) {
    ++g_frames;
    g_lastHandle = handle;
}
void otherFrame(void*) { g_frames += 100; }

}  // namespace

TEST(GlViewDecision, VertexBuffersByDriverStrings) {
    struct Case {
        const char* version;
        const char* renderer;
        int previous;
        int expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, 0},
        {nullptr, nullptr, 1, 1},
        {nullptr, "Mali-400 MP", 1, 0},
        {"OpenGL ES-CM 1.0", "Adreno 200", 1, 0},
        {"OpenGL ES-CM 1.1", "Adreno 200", 0, 1},
        {"OpenGL ES-CM 1.1", "Mali-400 MP", 1, 0},
        {"OpenGL ES-CM 1.1", "FIMG-3DSE", 1, 0},
        {"OpenGL ES-CM 1.1", nullptr, 0, 1},
        {"OpenGL ES-CM 1.1 Mesa 22.3.6", "llvmpipe (LLVM 15.0.6, 256 bits)", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BGLDecideVBOSupport(c.version, c.renderer, c.previous), c.expected)
            << (c.version ? c.version : "null") << " / " << (c.renderer ? c.renderer : "null") << " / " << c.previous;
    }
}

TEST_F(GlView, InitOnTheRealDriverSetsTheFixedState) {
    CVBGL::VBGLInit(nullptr);
    EXPECT_EQ(CVBGL::IsSupportedVBO(), 1) << glGetString(GL_VERSION) << " / " << glGetString(GL_RENDERER);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[0], 0.96f, 1e-6);
    EXPECT_NEAR(clear[1], 0.95f, 1e-6);
    EXPECT_NEAR(clear[2], 0.94f, 1e-6);
    EXPECT_NEAR(clear[3], 1.0f, 1e-6);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint shade = 0, front = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(shade, GL_FLAT);
    EXPECT_EQ(front, GL_CW);
    CVBGL::VGBLUnInit();
}

TEST_F(GlView, ResizeGivesTheFrustumAndFrameConstants) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    EXPECT_NEAR(CVBGL::m_fNear, 0.0579411, 1e-7);
    EXPECT_FLOAT_EQ(CVBGL::m_fFar, 999999.0f);
    EXPECT_NEAR(CVBGL::m_fMid, 979.4113, 1e-3);
    EXPECT_NEAR(CVBGL::m_fScale, 1.690356, 1e-6);
    EXPECT_EQ(CVBGL::m_viewport[0], 0);
    EXPECT_EQ(CVBGL::m_viewport[1], 0);
    EXPECT_EQ(CVBGL::m_viewport[2], 480);
    EXPECT_EQ(CVBGL::m_viewport[3], 800);
    // left/right -0.024/0.024, bottom/top -0.04/0.04.
    EXPECT_NEAR(CVBGL::m_projection[0], 2 * 0.0579411 / 0.048, 1e-5);
    EXPECT_NEAR(CVBGL::m_projection[5], 2 * 0.0579411 / 0.08, 1e-5);
    EXPECT_FLOAT_EQ(CVBGL::m_projection[11], -1.0f);
    EXPECT_EQ(vitest::gles1Calls().frustum, 1);
    expectGlProjectionIsSaved();

    GLint viewport[4], scissor[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(viewport[2], 480);
    EXPECT_EQ(viewport[3], 800);
    EXPECT_EQ(scissor[2], 480);
    EXPECT_EQ(scissor[3], 800);

    // Frame space: (100, 0, 0) lands 100 pixels right of the viewport centre.
    CVBGL::VBGLSetRender(nullptr);
    int handle = 0;
    CVBGL::RenderThread(&handle);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    float wx = 0, wy = 0, wz = 0;
    ASSERT_EQ(BGLProjectf(100, 0, 0, mv, CVBGL::m_projection, CVBGL::m_viewport, &wx, &wy, &wz), 1);
    EXPECT_NEAR(wx, 340.0f, 1e-3);
    EXPECT_NEAR(wy, 400.0f, 1e-3);
}

TEST_F(GlView, ZeroSizeChangesNothing) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    const float nearPlane = CVBGL::m_fNear, mid = CVBGL::m_fMid;
    float projection[16];
    std::memcpy(projection, CVBGL::m_projection, sizeof(projection));
    vitest::resetGles1Calls();
    CVBGL::VBGLResize(0, 800, 0, 0, 0);
    CVBGL::VBGLResize(480, 0, 0, 0, 0);
    EXPECT_EQ(CVBGL::m_fNear, nearPlane);
    EXPECT_EQ(CVBGL::m_fMid, mid);
    EXPECT_EQ(CVBGL::m_viewport[2], 480);
    EXPECT_EQ(std::memcmp(projection, CVBGL::m_projection, sizeof(projection)), 0);
    EXPECT_EQ(vitest::gles1Calls().frustum, 0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 480);
}

TEST_F(GlView, CameraReloadsTheProjectionOnlyWhenItChanged) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    // Directly after a resize of the same width the normal camera's near
    // plane is the resize's: neither call reloads.
    vitest::resetGles1Calls();
    camera();
    camera(-30, 45, 2);
    EXPECT_EQ(vitest::gles1Calls().frustum, 0);

    // The one-view camera has another near plane: it reloads, and so does
    // the first normal call after it; the second does not.
    CVPoint offset(0, 0);
    CVBGL::SaveMatrix(offset, 480, 800, 0, 0, 1.0f, 1);
    EXPECT_EQ(CVBGL::m_bOneView, 1);
    EXPECT_EQ(vitest::gles1Calls().frustum, 1);
    camera();
    camera();
    EXPECT_EQ(vitest::gles1Calls().frustum, 2);
    EXPECT_EQ(CVBGL::m_bOneView, 0);
    expectGlProjectionIsSaved();

    // A resize of another width leaves another near plane behind: the next
    // normal camera of the full width reloads once.
    CVBGL::VBGLResize(320, 800, 0, 0, 0);
    vitest::resetGles1Calls();
    camera();
    camera();
    EXPECT_EQ(vitest::gles1Calls().frustum, 1);
    expectGlProjectionIsSaved();

    // After a reload the GL model-view is frame space moved by the offset.
    CVBGL::VBGLResize(320, 800, 0, 0, 0);
    camera(0, 0, 1, 30, -20);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_NEAR(mv[0], CVBGL::m_fScale, 1e-6);
    EXPECT_NEAR(mv[12], 30 * CVBGL::m_fScale, 1e-3);
    EXPECT_NEAR(mv[13], -20 * CVBGL::m_fScale, 1e-3);
    EXPECT_NEAR(mv[14], -CVBGL::m_fMid, 1e-3);
}

TEST_F(GlView, ScreenAndWorldTransformsOfTheFlatCamera) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    camera();
    double wx = 9, wy = 9;
    ASSERT_EQ(CVBGL::Screen2World(240, 400, &wx, &wy), 1);
    EXPECT_NEAR(wx, 0, 1e-3);
    EXPECT_NEAR(wy, 0, 1e-3);
    int sx = 0, sy = 0;
    ASSERT_EQ(CVBGL::World2Screen(0, 0, 0, &sx, &sy), 1);
    EXPECT_EQ(sx, 240);
    EXPECT_EQ(sy, 400);

    // World y is up, screen y is down; one world unit is one pixel at scale 1.
    ASSERT_EQ(CVBGL::World2Screen(100, 50, 0, &sx, &sy), 1);
    EXPECT_EQ(sx, 340);
    EXPECT_EQ(sy, 350);
    ASSERT_EQ(CVBGL::Screen2World(340, 350, &wx, &wy), 1);
    // Single-precision unprojection through the map's deep frustum.
    EXPECT_NEAR(wx, 100, 0.05);
    EXPECT_NEAR(wy, 50, 0.05);
    float fx = 0, fy = 0;
    ASSERT_EQ(CVBGL::World2ScreenFF(10.25f, 0, 0, &fx, &fy), 1);
    EXPECT_NEAR(fx, 250.25f, 1e-3);

    // Rotation turns the world about the view centre; scale is pixels per
    // world unit; the offset moves the picture on the screen.
    camera(0, 90);
    ASSERT_EQ(CVBGL::World2Screen(100, 0, 0, &sx, &sy), 1);
    EXPECT_EQ(sx, 240);
    EXPECT_EQ(sy, 300);
    camera(0, 0, 2);
    ASSERT_EQ(CVBGL::World2Screen(50, 0, 0, &sx, &sy), 1);
    EXPECT_EQ(sx, 340);
    camera(0, 0, 1, 20, 10);
    ASSERT_EQ(CVBGL::World2Screen(0, 0, 0, &sx, &sy), 1);
    EXPECT_EQ(sx, 260);
    EXPECT_EQ(sy, 390);

    // A tilted camera still puts the centre where it was, and points farther
    // up the screen are farther away in the world.
    camera(-45);
    ASSERT_EQ(CVBGL::Screen2World(240, 400, &wx, &wy), 1);
    EXPECT_NEAR(wx, 0, 1e-2);
    EXPECT_NEAR(wy, 0, 1e-2);
    double nearY = 0, farY = 0;
    ASSERT_EQ(CVBGL::Screen2World(240, 600, &wx, &nearY), 1);
    ASSERT_EQ(CVBGL::Screen2World(240, 200, &wx, &farY), 1);
    EXPECT_GT(farY - 0, 0 - nearY);
}

TEST_F(GlView, PointsBehindTheEyeFailAndBatchesStopThere) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    camera();
    // The eye sits about 579 world units above the plane at scale 1.
    int sx = -7, sy = -8;
    EXPECT_EQ(CVBGL::World2Screen(0, 0, 1000, &sx, &sy), 0);
    EXPECT_EQ(sx, -7);
    EXPECT_EQ(sy, -8);
    float fx = -7, fy = -8;
    EXPECT_EQ(CVBGL::World2ScreenF(0, 0, 1000, &fx, &fy), 0);
    EXPECT_EQ(fx, -7);

    // Batches subtract the reference; the third point fails, the two before
    // it are written and the rest untouched.
    const _VDPoint3 ref{1000000.0, 2000000.0, 0.0};
    const _VPoint3 in[4] = {
        {1000000, 2000000, 0}, {1000100, 2000000, 0}, {1000000, 2000000, 1000}, {1000005, 2000005, 0}};
    _VPoint out[4];
    for (auto& p : out) p = _VPoint{-1, -1};
    EXPECT_EQ(CVBGL::World2ScreenEx(out, in, 4, ref), 0);
    EXPECT_EQ(out[0].x, 240);
    EXPECT_EQ(out[0].y, 400);
    EXPECT_EQ(out[1].x, 340);
    EXPECT_EQ(out[2].x, -1);
    EXPECT_EQ(out[3].x, -1);
    _VPointF2 outF[4];
    for (auto& p : outF) p = _VPointF2{-1, -1};
    EXPECT_EQ(CVBGL::World2ScreenExFF(outF, in, 4, ref), 0);
    EXPECT_NEAR(outF[1].x, 340, 1e-3);
    EXPECT_EQ(outF[2].x, -1);
    const _VPointF3 inF[2] = {{1000050.0f, 2000000.0f, 0.0f}, {1000000.0f, 2000000.0f, 1000.0f}};
    EXPECT_EQ(CVBGL::World2ScreenExF(out, inF, 2, ref), 0);
    EXPECT_EQ(out[0].x, 290);

    // Screen batches add the reference; Ex rounds half away from zero.
    const _VPoint screen[2] = {{240, 400}, {340, 350}};
    const _VDPoint3 sref{10.4, -10.6, 3.0};
    _VPoint3 w[2];
    ASSERT_EQ(CVBGL::Screen2WorldEx(w, screen, 2, sref), 1);
    EXPECT_EQ(w[0].x, 10);
    EXPECT_EQ(w[0].y, -11);
    EXPECT_EQ(w[0].z, 3);
    EXPECT_EQ(w[1].x, 110);
    EXPECT_EQ(w[1].y, 39);
    _VPointF3 wf[2];
    ASSERT_EQ(CVBGL::Screen2WorldExF(wf, screen, 2, sref), 1);
    EXPECT_NEAR(wf[1].x, 110.4f, 0.05);
    _VDPoint3 wd[2];
    ASSERT_EQ(CVBGL::Screen2WorldExD(wd, screen, 2, sref), 1);
    EXPECT_NEAR(wd[1].y, 39.4, 0.05);
    EXPECT_NEAR(wd[1].z, 3.0, 1e-2);
}

TEST_F(GlView, PerspectiveSizeFactorOfScreenRows) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    camera(-45);
    _VPoint pt{240, 400};
    EXPECT_FLOAT_EQ(CVBGL::Get2DScale(pt, 0.000005f), 1.0f);
    EXPECT_FLOAT_EQ(CVBGL::Get2DScale(pt, -45), 1.0f);  // the centre row
    pt.y = 800;
    // (2 * 400 * tan 45 + mid) / mid
    EXPECT_NEAR(CVBGL::Get2DScale(pt, -45), (800 + 979.4113) / 979.4113, 1e-4);
    _VPointF2 pf{0, 0};
    EXPECT_NEAR(CVBGL::Get2DScaleF(pf, -45), (-800 + 979.4113) / 979.4113, 1e-4);
}

TEST_F(GlView, FrameEntryClearsAndCallsTheCallback) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    g_frames = 0;
    g_lastHandle = nullptr;
    CVBGL::VBGLSetRender(countFrame);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(1, 0, 0, 1);

    // A null handle does nothing at all.
    CVBGL::RenderThread(nullptr);
    EXPECT_EQ(g_frames, 0);
    EXPECT_EQ(gl_.pixel(10, 10), (vitest::Rgba{0, 0, 255, 255}));

    int map = 0;
    CVBGL::RenderThread(&map);
    EXPECT_EQ(g_frames, 1);
    EXPECT_EQ(g_lastHandle, &map);
    EXPECT_EQ(gl_.pixel(10, 10), (vitest::Rgba{255, 0, 0, 255}));

    // A new callback replaces the old one; null unregisters it.
    CVBGL::VBGLSetRender(otherFrame);
    CVBGL::RenderThread(&map);
    EXPECT_EQ(g_frames, 101);
    CVBGL::VBGLSetRender(nullptr);
    CVBGL::RenderThread(&map);
    EXPECT_EQ(g_frames, 101);

    // In the one-view camera the frame's model-view stays the identity.
    CVPoint offset(0, 0);
    CVBGL::SaveMatrix(offset, 480, 800, 0, 0, 1.0f, 1);
    CVBGL::RenderThread(&map);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_FLOAT_EQ(mv[0], 1.0f);
    EXPECT_FLOAT_EQ(mv[14], 0.0f);
}

TEST_F(GlView, ScreenAlignedDrawingPushesAndPops) {
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    camera(-30, 60, 3, 5, 5);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    CVBGL::Enter2D();
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_NEAR(mv[0], CVBGL::m_fScale, 1e-6);
    EXPECT_NEAR(mv[1], 0, 1e-6);
    EXPECT_NEAR(mv[12], 0, 1e-6);
    EXPECT_NEAR(mv[14], -CVBGL::m_fMid, 1e-3);
    CVBGL::Exit2D();
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_FLOAT_EQ(mv[12], 1);
    EXPECT_FLOAT_EQ(mv[14], 3);
}

TEST(GlRound, HalvesAwayFromZero) {
    struct Case {
        float in;
        int32_t out;
    };
    const Case cases[] = {{0.5f, 1}, {-0.5f, -1}, {-2.5f, -3}, {1.4999f, 1},       {2.5f, 3},
                          {0.0f, 0}, {-0.4f, 0},  {-1.6f, -2}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(_tamsu_framework::V_Round(c.in), c.out) << c.in;
    EXPECT_EQ(_tamsu_framework::V_Round(std::nanf("")), 0);
}
