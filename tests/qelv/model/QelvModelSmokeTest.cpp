// A run shaped like the live wallpaper's: engine start, three models, ten
// frames of update and draw with the back-to-front pass, unload and stop,
// without a GL error; the last frame is written as a PNG to look at.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EglContext.h"
#include "GlesTest.h"
#include "ModelFixtures.h"
#include "QelvCamera.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace qelvtest {
namespace {

class QelvModelSmokeTest : public vitest::GlesTest {};

TEST_F(QelvModelSmokeTest, WallpaperShapedRunDrawsTenFramesWithoutAGLError) {
    QelvPOD_SetProgressLines(0);
    const std::string dir = freshDir(currentTestName());
    ASSERT_FALSE(dir.empty());
    // A leaf with an opacity companion, a skinned figure, and a scene with
    // a node without material beside a textured one.
    SceneSpec leaf = quadScene("leaf.pvr", 1.5f);
    leaf.nodes[0].position = {-0.8f, 0.0f, 0.5f};
    SceneSpec figure = skinnedQuadScene("figure.pvr");
    figure.frameCount = 30;
    SceneSpec mixed = quadScene("stone.pvr", 1.0f);
    mixed.meshes.push_back(quadMesh(0.8f));
    mixed.nodes = {{0, "stone", 0, -1, {0.8f, 0.6f, 0.5f}}, {1, "bare", -1, -1, {0.8f, -0.6f, 0.5f}}};
    mixed.meshNodeCount = 2;
    ASSERT_TRUE(writeFile(dir + "leaf.pod", writeScene(leaf)));
    ASSERT_TRUE(writeFile(dir + "figure.pod", writeScene(figure)));
    ASSERT_TRUE(writeFile(dir + "mixed.pod", writeScene(mixed)));
    ASSERT_TRUE(writeFile(dir + "leaf.pvr", solidPvr({40, 170, 70, 255})));
    ASSERT_TRUE(writeFile(dir + "leaf_a.pvr", stripedPvr({{255, 0, 0, 255}, {90, 0, 0, 255}}, 2)));
    ASSERT_TRUE(writeFile(dir + "figure.pvr", solidPvr({220, 120, 60, 200})));
    ASSERT_TRUE(writeFile(dir + "stone.pvr", solidPvr({120, 120, 140, 255})));

    QelvRuntimeContext context;
    QelvEngineParams params;
    std::memset(&params, 0, sizeof(params));
    params.surfaceWidth = kWidth;
    params.surfaceHeight = kHeight;
    ASSERT_EQ(QelvEngine_Init(&context, sizeof(params), &params), 0);

    QelvModel models[3];
    const char* files[3] = {"leaf.pod", "figure.pod", "mixed.pod"};
    for (int i = 0; i < 3; ++i) {
        QelvModel_Create(&models[i]);
        ASSERT_EQ(QelvModel_LoadContent(&models[i], dir.c_str(), files[i]), 0) << files[i];
    }
    QelvShaderModuleProgram* figureProgram = QelvSkinningTextureNoAlphaShader_CreateProgram();
    QelvShaderModuleProgram* plainProgram = QelvTextureNoAlphaShader_CreateProgram();
    ASSERT_NE(figureProgram, nullptr);
    ASSERT_NE(plainProgram, nullptr);
    QelvModel_SetShaderProgramForAllNode(&models[1], nullptr, figureProgram);
    QelvModel_SetShaderProgram(&models[2], 0, plainProgram);
    const char* blended[] = {"stone"};
    QelvModel_SetAlphaBlendingNodes(&models[2], blended, 1);

    QelvCamera camera;
    QelvCamera_Create(&camera, 0);
    TransparentSPODNodeInfo entries[60];
    for (int frame = 0; frame < 10; ++frame) {
        for (QelvModel& m : models) QelvModel_Update(&context, &m, 1.0f / 30.0f);
        const float eye[3] = {0.3f * static_cast<float>(frame) / 10.0f, 0.0f, 4.0f}, target[3] = {0.0f, 0.0f, 0.0f};
        QelvCamera_LookAt(&camera, eye, target, nullptr);
        QelvCamera_Project(&camera, 0.9f, 1.0f, 1.0f, 100.0f);
        glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QelvRenderer_SetZTestFunc(3);
        QelvRenderer_SetAlphaBlendMode(1);
        uint32_t count = 0;
        for (QelvModel& m : models) {
            QelvModel_RenderWithCameraExCapacity(&m, nullptr, &camera, nullptr, 0, 1, entries, &count, 60);
        }
        glDepthMask(GL_FALSE);
        QelvModel_RenderAlphaBlendingNodes(entries, count, 0);
        glDepthMask(GL_TRUE);
        QelvRenderer_Present();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
        // "stone" waits for the back-to-front pass every frame; the leaf joins
        // it from the second frame, since binding its opacity texture at its
        // first draw marked it alpha-blended. The rest is opaque and drawn at once.
        EXPECT_EQ(count, frame == 0 ? 1u : 2u) << "frame " << frame;
    }
    EXPECT_FALSE(gl_.writePng("model_wallpaper_smoke").empty());
    // Colours the scene fixes: the figure's texel (220, 120, 60) at alpha
    // 200 blended over the clear colour, the node without material in the
    // engine's white default texture, the opaque stone in its own colour.
    const struct {
        int x, y;
        vitest::Rgba colour;
        const char* what;
    } spots[] = {
        {2, 2, {26, 26, 51, 255}, "background"},
        {32, 32, {178, 100, 58, 212}, "figure"},
        {48, 20, {255, 255, 255, 255}, "node without material"},
        {48, 44, {120, 120, 140, 255}, "stone"},
    };
    for (const auto& spot : spots) {
        const vitest::Rgba seen = gl_.pixel(spot.x, spot.y);
        EXPECT_TRUE(vitest::closeTo(seen, spot.colour, 3))
            << spot.what << ": " << int(seen.r) << " " << int(seen.g) << " " << int(seen.b) << " " << int(seen.a);
    }

    for (QelvModel& m : models) QelvModel_Unload(&m);
    QelvSkinningTextureNoAlphaShader_Release(&figureProgram);
    QelvTextureNoAlphaShader_Release(&plainProgram);
    EXPECT_EQ(QelvModel_DefaultProgramCount(), 0u);
    QelvEngine_Shutdown(&context);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace qelvtest
