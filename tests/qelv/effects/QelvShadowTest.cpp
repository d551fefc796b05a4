// The shadow record (casters kept by the camera's view, the light
// projection, the empty case) and the depth pass into the shared shadow
// map (nothing for a NULL record, the state it leaves, what it draws), on
// a real GL ES 2.0 context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EffectsFixture.h"
#include "EffectsScenes.h"
#include "GlCallCounter.h"
#include "GlSpy.h"
#include "QelvMath.h"
#include "QelvModelPicking.h"
#include "QelvModelShadow.h"

namespace {

using qelvtest::EffectsTest;
using qelvtest::glInt;
using qelvtest::glInts;

const float kDown[3] = {0.0f, -1.0f, 0.0f};

// Cubes of half size 1: 0 at the origin, 1 far to the right (outside the
// view), 2 high above the origin (inside it seen from the light), 3 behind
// the camera, 4 at the left edge of the view; 5 a floor under them all.
qelvtest::PodSceneDesc casters() {
    qelvtest::PodSceneDesc d;
    d.meshes = {qelvtest::cubeMesh(1.0f), qelvtest::floorMesh(8.0f)};
    d.nodes = {qelvtest::meshNode(0, "origin", 0, 1, 0),  qelvtest::meshNode(0, "right", 300, 0, 0),
               qelvtest::meshNode(0, "above", 0, 400, 0), qelvtest::meshNode(0, "behind", 0, 0, 300),
               qelvtest::meshNode(0, "left", -10, 0, 0),  qelvtest::meshNode(1, "floor", 0, -1, 0)};
    d.meshNodeCount = 6;
    return d;
}

class QelvShadowTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(QelvModel_CreateDefaultShader(), 0);
        ASSERT_TRUE(scene_.read(casters()));
        scene_.upload();
        QelvModel_UpdateModelBoundingBox(&scene_.model, nullptr);
        lookFrom(0, 8, 12);
        QelvCamera_Project(&camera_, static_cast<float>(QELV_PI / 4), 1.0f, 1.0f, 40.0f);
    }
    void TearDown() override {
        for (QelvShadowInfo* i : infos_) QelvModel_ReleaseShadowInfo(i);
        QelvModel_ReleaseShader(1);
        EffectsTest::TearDown();
    }
    QelvShadowInfo* init(std::vector<QelvShadowCaster> entries) {
        QelvShadowInfo* info = QelvModel_InitShadowInfo(&camera_, kDown, entries.data(),
                                                        static_cast<uint32_t>(entries.size()), 0.01f, 0.3f);
        if (info) infos_.push_back(info);
        return info;
    }
    static std::vector<uint32_t> kept(const QelvShadowCaster& c) {
        return std::vector<uint32_t>(c.nodes, c.nodes + c.nodeCount);
    }
    std::vector<vitest::Rgba> shadowMap() {
        const QelvModelShadowMap* map = QelvModel_ShadowMap();
        std::vector<vitest::Rgba> pixels(static_cast<size_t>(map->width) * map->height);
        const GLint previous = glInt(GL_FRAMEBUFFER_BINDING);
        glBindFramebuffer(GL_FRAMEBUFFER, map->framebuffer);
        glReadPixels(0, 0, static_cast<GLsizei>(map->width), static_cast<GLsizei>(map->height), GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        return pixels;
    }
    qelvtest::SceneModel scene_;
    std::vector<QelvShadowInfo*> infos_;
};

TEST_F(QelvShadowTest, WholeModelCastersKeepTheNodesTheCameraCanSee) {
    QelvShadowInfo* info = init({QelvShadowCaster{&scene_.model, 1, nullptr, 0}});
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->casterCount, 1u);
    EXPECT_EQ(info->casters[0].model, &scene_.model);
    EXPECT_EQ(info->casters[0].wholeModel, 1);
    // Far right and behind the camera: outside the frustum in the light's
    // x and y; high above: inside (a shadow from above falls into view).
    EXPECT_EQ(kept(info->casters[0]), (std::vector<uint32_t>{0, 2, 4, 5}));
    EXPECT_FLOAT_EQ(info->bias, 0.01f);
    EXPECT_FLOAT_EQ(info->intensity, 0.3f);
    EXPECT_EQ(info->shadowTexture, QelvModel_ShadowMap()->texture);
    EXPECT_NE(info->shadowTexture, 0u);
    EXPECT_FLOAT_EQ(info->lightDirection[1], -1.0f);
    // The shadow matrix is the light's clip space moved into 0-1.
    const float origin[4] = {0, 2, 0, 1};
    float clip[4], texture[4];
    QelvMatrix_TransformVec4(info->lightViewProjection, origin, clip);
    QelvMatrix_TransformVec4(info->shadowMatrix, origin, texture);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(texture[k], clip[k] * 0.5f + 0.5f, 1e-5);
    // Depth grows away from the light: the floor lies behind the cube's top,
    // both within the light's depth range.
    const float floorPoint[4] = {0, -1, 0, 1};
    float floorClip[4];
    QelvMatrix_TransformVec4(info->lightViewProjection, origin, clip);
    QelvMatrix_TransformVec4(info->lightViewProjection, floorPoint, floorClip);
    EXPECT_LT(clip[2], floorClip[2]);
    EXPECT_GE(clip[2], -1.0f);
    EXPECT_LE(floorClip[2], 1.0f + 1e-5f);
}

TEST_F(QelvShadowTest, ListedCastersSkipIndicesPastTheMeshNodes) {
    uint32_t nodes[] = {1, 0, 99, 4, 6};
    QelvShadowInfo* info =
        init({QelvShadowCaster{&scene_.model, 0, nodes, 5}, QelvShadowCaster{&scene_.model, 0, nullptr, 0}});
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(kept(info->casters[0]), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(info->casters[1].nodeCount, 0u);
    QelvModel_ReleaseShadowInfo(nullptr);
}

TEST_F(QelvShadowTest, WithoutCastersTheProjectionIsTheIdentity) {
    QelvShadowInfo* info = init({});
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->casterCount, 0u);
    // Only the turn into the light's frame remains.
    float light[16], perpendicular[3];
    QelvMatrix_GetPerpendicularVector(perpendicular, kDown);
    QelvMatrix_LookUp(light, kDown, perpendicular);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(info->lightViewProjection[i], light[i]) << i;
        EXPECT_TRUE(info->shadowMatrix[i] == info->shadowMatrix[i]) << "NaN at " << i;
    }
    // Casters all out of view give the same.
    uint32_t outside[] = {1, 3};
    QelvShadowInfo* none = init({QelvShadowCaster{&scene_.model, 0, outside, 2}});
    EXPECT_EQ(none->casters[0].nodeCount, 0u);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(none->lightViewProjection[i], light[i]) << i;
}

TEST_F(QelvShadowTest, ANullRecordIssuesNoGlCall) {
    qelvtest::resetGlSpy();
    vitest::resetGlCallCounts();
    QelvModel_RenderShadow(&ctx_, nullptr, nullptr);
    QelvModel_RenderFromShadowCamera(nullptr, nullptr);
    const vitest::GlCallCounts counts = vitest::glCallCounts();
    EXPECT_EQ(qelvtest::glSpy().calls(), 0u);
    EXPECT_EQ(counts.useProgram + counts.activeTexture + counts.bindTexture, 0u);
}

TEST_F(QelvShadowTest, APassWithoutCastersClearsTheMapAndRestoresTheState) {
    QelvShadowInfo* info = init({});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(3, 3, 5, 5);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_CULL_FACE);
    // Something already in the map.
    glBindFramebuffer(GL_FRAMEBUFFER, QelvModel_ShadowMap()->framebuffer);
    clear(0, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    qelvtest::resetGlSpy();
    QelvModel_RenderShadow(&ctx_, nullptr, info);
    const qelvtest::GlSpyRecord r = qelvtest::glSpy();
    EXPECT_EQ(r.framebufferBinds, (std::vector<uint32_t>{QelvModel_ShadowMap()->framebuffer, 0}));
    EXPECT_EQ(r.clears, 1u);
    EXPECT_TRUE(r.draws.empty());
    EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
    EXPECT_EQ(glInt(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(glInt(GL_DEPTH_FUNC), GL_LEQUAL);
    for (const vitest::Rgba& p : shadowMap()) ASSERT_EQ(p, (vitest::Rgba{255, 255, 255, 255}));
    glDisable(GL_SCISSOR_TEST);
}

TEST_F(QelvShadowTest, CastersDrawTheirDepthNearestTheLightDarkest) {
    // The origin cube's top is the nearest to the light, the floor the
    // farthest.
    uint32_t nodes[] = {0, 4, 5};
    QelvShadowInfo* info = init({QelvShadowCaster{&scene_.model, 0, nodes, 3}});
    qelvtest::resetGlSpy();
    QelvModel_RenderShadow(&ctx_, nullptr, info);
    glDisable(GL_SCISSOR_TEST);
    const qelvtest::GlSpyRecord r = qelvtest::glSpy();
    EXPECT_EQ(r.draws.size(), 3u);  // one draw per kept node
    const std::vector<vitest::Rgba> map = shadowMap();
    uint8_t darkest = 255;
    int written = 0;
    for (const vitest::Rgba& p : map) {
        if (p.r < darkest) darkest = p.r;
        written += p.r < 255 ? 1 : 0;
        ASSERT_EQ(p.r, p.g);
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(darkest, 8);
    // A hidden node draws nothing.
    QelvPODModel_EnableNodeRendering(&scene_.model.scene, 0, 0);
    qelvtest::resetGlSpy();
    QelvModel_RenderShadow(&ctx_, nullptr, info);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(qelvtest::glSpy().draws.size(), 2u);
}

TEST_F(QelvShadowTest, SkinnedCastersDrawByBatchAndSkipBatchesTooLargeForTheProgram) {
    qelvtest::PodSceneDesc d;
    d.meshes = {qelvtest::skinnedFloorMesh(2.0f, 1)};
    d.nodes = {qelvtest::meshNode(0, "skin", 0, 0, 0), qelvtest::meshNode(0, "bone", 0, 0, 0)};
    d.meshNodeCount = 1;
    qelvtest::SceneModel skin;
    ASSERT_TRUE(skin.read(d));
    ASSERT_EQ(skin.model.scene.meshes[0].skinned, 1u);
    skin.upload();
    QelvModel_UpdateModelBoundingBox(&skin.model, nullptr);
    QelvShadowInfo* info = init({QelvShadowCaster{&skin.model, 1, nullptr, 0}});
    ASSERT_EQ(info->casters[0].nodeCount, 1u);
    qelvtest::resetGlSpy();
    QelvModel_RenderShadow(&ctx_, nullptr, info);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_EQ(qelvtest::glSpy().draws.size(), 1u);
    EXPECT_EQ(qelvtest::glSpy().draws[0].count, 6);
    EXPECT_EQ(qelvtest::glSpy().draws[0].offset, 0u);

    // A host's batch of 17 bones is not drawn.
    QelvBoneBatches& b = skin.model.scene.meshes[0].boneBatches;
    std::vector<int32_t> table(17, 1);
    int32_t* savedTable = b.batches;
    const int32_t savedMax = b.batchBoneMax;
    b.batches = table.data();
    b.batchBoneMax = 17;
    b.batchBoneCount[0] = 17;
    qelvtest::resetGlSpy();
    QelvModel_RenderShadow(&ctx_, nullptr, info);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_TRUE(qelvtest::glSpy().draws.empty());
    b.batches = savedTable;
    b.batchBoneMax = savedMax;
    b.batchBoneCount[0] = 1;
}

}  // namespace
