// Planar reflections on a real GL ES 2.0 context: the entries copied at
// init, the draws of a mirror node's reflection (stencil mark, mirrored
// nodes, the mirror once, left disabled) and of an infinite plane.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EffectsFixture.h"
#include "EffectsScenes.h"
#include "GlSpy.h"
#include "QelvMath.h"
#include "QelvRenderTarget.h"
#include "Shaders/QelvShaders.h"

namespace {

using qelvtest::EffectsTest;

// A floor (the mirror, node 0) under two cubes (nodes 1 and 2).
qelvtest::PodSceneDesc mirrorScene() {
    qelvtest::PodSceneDesc d;
    d.meshes = {qelvtest::floorMesh(4.0f), qelvtest::cubeMesh(1.0f)};
    d.nodes = {qelvtest::meshNode(0, "mirror", 0, 0, 0), qelvtest::meshNode(1, "left", -2, 2, 0),
               qelvtest::meshNode(1, "right", 2, 2, 0)};
    d.meshNodeCount = 3;
    return d;
}

class QelvReflectionTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(QelvModel_CreateDefaultShader(), 0);  // the stencil program
        program_ = QelvShaders_CreateShaderProgram(1);
        ASSERT_NE(program_, nullptr);
        ASSERT_TRUE(scene_.read(mirrorScene()));
        scene_.upload();
        QelvModel_SetShaderProgramForAllNode(&scene_.model, program_, nullptr);
        lookFrom(0, 6, 10);
    }
    void TearDown() override {
        for (QelvReflection* r : infos_) QelvReflection_Release(r);
        QelvShaders_ReleaseShaderProgram(program_, 1);
        QelvModel_ReleaseShader(1);
        glDisable(GL_STENCIL_TEST);
        EffectsTest::TearDown();
    }
    QelvReflection* keep(QelvReflection* r) {
        if (r) infos_.push_back(r);
        return r;
    }
    bool rendering(uint32_t node) { return (scene_.model.scene.nodes[node].nodeFlags & QELV_POD_NODE_RENDER) != 0; }
    qelvtest::SceneModel scene_;
    QelvShaderModuleProgram* program_ = nullptr;
    std::vector<QelvReflection*> infos_;
};

TEST_F(QelvReflectionTest, InitCopiesTheEntriesAndBuildsTheMirror) {
    uint32_t nodes[2] = {2, 1};
    QelvReflectedEntry entries[2] = {{&scene_.model, 0, nodes, 2}, {&scene_.model, 1, nodes, 2}};
    QelvReflection* r = keep(QelvReflection_InitReflectionInfo(&scene_.model, 0, entries, 2, 1));
    ASSERT_NE(r, nullptr);
    nodes[0] = 7;  // the record holds its own copy
    EXPECT_EQ(r->infinite, 0);
    EXPECT_EQ(r->stencil, 1);
    EXPECT_EQ(r->mirrorNode, 0u);
    ASSERT_EQ(r->entryCount, 2u);
    EXPECT_NE(r->entries[0].nodes, nodes);
    EXPECT_EQ(std::vector<uint32_t>(r->entries[0].nodes, r->entries[0].nodes + 2), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(r->entries[1].nodes, nullptr);  // all nodes: no list
    EXPECT_EQ(r->entries[1].nodeCount, 0u);
    // The floor's plane: y = 0, normal up; the mirror maps y to -y.
    EXPECT_NEAR(std::fabs(r->normal[1]), 1.0f, 1e-5);
    float p[3];
    const float point[3] = {1, 3, 2};
    QelvMatrix_TransformHomoVec3(r->matrix, point, p, 1.0f);
    EXPECT_NEAR(p[0], 1.0f, 1e-5);
    EXPECT_NEAR(p[1], -3.0f, 1e-5);
    EXPECT_NEAR(p[2], 2.0f, 1e-5);

    const float up[3] = {0, 1, 0}, at[3] = {0, -1, 0};
    QelvReflection* inf = keep(QelvReflection_InitReflectionInfoInfinite(&scene_.model, up, at, entries, 1));
    ASSERT_NE(inf, nullptr);
    EXPECT_EQ(inf->infinite, 1);
    EXPECT_EQ(inf->stencil, 0);
    QelvMatrix_TransformHomoVec3(inf->matrix, point, p, 1.0f);
    EXPECT_NEAR(p[1], -5.0f, 1e-5);
    QelvReflection_Release(nullptr);
}

TEST_F(QelvReflectionTest, AMirrorNodeDrawsTheMirroredNodesThenItselfOnce) {
    QelvReflectedEntry all = {&scene_.model, 1, nullptr, 0};
    QelvReflection* r = keep(QelvReflection_InitReflectionInfo(&scene_.model, 0, &all, 1, 1));
    QelvModel_EnableNodeRendering(&scene_.model, 0, 0);  // the host hid the mirror
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    clear(0, 0, 0);
    qelvtest::resetGlSpy();
    QelvReflection_RenderReflection(r, nullptr, &camera_);
    const qelvtest::GlSpyRecord spy = qelvtest::glSpy();
    // The stencil mark, the two cubes mirrored, the mirror itself.
    ASSERT_EQ(spy.draws.size(), 4u);
    EXPECT_EQ(spy.draws[0].count, 6);   // the floor's two triangles
    EXPECT_EQ(spy.draws[1].count, 36);  // a cube
    EXPECT_EQ(spy.draws[2].count, 36);
    EXPECT_EQ(spy.draws[3].count, 6);
    EXPECT_EQ(spy.clears, 1u);  // depth, between mirror and scene
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
    EXPECT_EQ(qelvtest::glInt(GL_CULL_FACE_MODE), GL_BACK);
    // The ordinary pass will not draw the mirror again.
    EXPECT_FALSE(rendering(0));
    EXPECT_TRUE(rendering(1));
}

TEST_F(QelvReflectionTest, AnInfinitePlaneDrawsTheListedNodesMirroredOnly) {
    const float up[3] = {0, 1, 0}, at[3] = {0, 0, 0};
    uint32_t listed[1] = {2};
    QelvReflectedEntry entries[2] = {{&scene_.model, 1, nullptr, 0}, {&scene_.model, 0, listed, 1}};
    QelvReflection* r = keep(QelvReflection_InitReflectionInfoInfinite(&scene_.model, up, at, entries, 2));
    qelvtest::resetGlSpy();
    QelvReflection_RenderReflection(r, nullptr, &camera_);
    const qelvtest::GlSpyRecord spy = qelvtest::glSpy();
    // All nodes but mesh node 0 of its own model, then the listed one; no
    // stencil mark and no mirror.
    ASSERT_EQ(spy.draws.size(), 3u);
    for (const qelvtest::GlDraw& d : spy.draws) EXPECT_EQ(d.count, 36);
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
    EXPECT_TRUE(rendering(0));
}

TEST_F(QelvReflectionTest, TheReflectionShowsUnderTheFloor) {
    // Seen from the front and slightly above, a cube above the floor has its
    // mirror image below the floor line.
    lookFrom(0, 1, 12);
    uint32_t listed[1] = {1};
    QelvReflectedEntry entry = {&scene_.model, 0, listed, 1};
    const float up[3] = {0, 1, 0}, at[3] = {0, 0, 0};
    QelvReflection* r = keep(QelvReflection_InitReflectionInfoInfinite(&scene_.model, up, at, &entry, 1));
    clear(0, 0, 0);
    QelvReflection_RenderReflection(r, nullptr, &camera_);
    gl_.writePng("reflection");
    // The left cube sits at (-2, 1 to 3); its image at (-2, -3 to -1).
    float mvp[16], clip[4];
    QelvMatrix_Multiply(mvp, camera_.projection, camera_.view);
    const float image[4] = {-2, -2, 0, 1};
    QelvMatrix_TransformVec4(mvp, image, clip);
    const int x = static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * kWidth);
    const int y = static_cast<int>((clip[1] / clip[3] * 0.5f + 0.5f) * kHeight);
    EXPECT_EQ(gl_.pixel(x, y), (vitest::Rgba{255, 255, 255, 255}));
    const float above[4] = {-2, 2, 0, 1};
    QelvMatrix_TransformVec4(mvp, above, clip);
    const int ay = static_cast<int>((clip[1] / clip[3] * 0.5f + 0.5f) * kHeight);
    EXPECT_EQ(gl_.pixel(x, ay), (vitest::Rgba{0, 0, 0, 255}));
}

}  // namespace
