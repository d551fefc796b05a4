// The wallpaper's scene on the real engine: what the load sets up, the
// ripple, the butterfly on the flower, the second horse's coat, the scroll
// callbacks, and scene folders that lack names, files or coats, or hold
// more deferred nodes than the wallpaper's array.
#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Actor.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"
#include "WallpaperFixture.h"

namespace wptest {
namespace {

// A missing node is reported as a non-fatal test failure naming it, and nullptr is still returned
// to the caller.
QelvPODNode* nodeNamed(QelvModel* model, const char* name) {
    QelvPODNode* n = QelvPODModel_FindNodeByName(&model->scene, name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

// After loading, models 6, 3 and 9 have their scroll callbacks and model 1 has none. Every node
// index global matches a by-name lookup and is found. The nodes carry the expected programs and
// render flags, all five programs use an alpha threshold of 0.01, and the rays' camera is fixed.
TEST_F(WallpaperTest, SceneLoadSetsProgramsAlphaNodesCallbacksAndTheRayCamera) {
    startInScene();
    EXPECT_EQ(g_Model6.nodeDrawCallback, &Model6UVCallback);
    EXPECT_EQ(g_Model3.nodeDrawCallback, &Model3UVCallback);
    EXPECT_EQ(g_Model9.nodeDrawCallback, &RippleUVCallback);
    EXPECT_EQ(g_Model1.nodeDrawCallback, nullptr);

    EXPECT_EQ(g_RiverWaveNodeIdx, QelvPODModel_FindNodeIdxByName(&g_Model6.scene, "wave1"));
    EXPECT_EQ(g_FogNodeIdx, QelvPODModel_FindNodeIdxByName(&g_Model3.scene, "fog_back"));
    EXPECT_EQ(g_RippleNodeIdx, QelvPODModel_FindNodeIdxByName(&g_Model9.scene, "Cylinder02"));
    EXPECT_EQ(g_flower1NodeIndex, QelvPODModel_FindNodeIdxByName(&g_Model2.scene, "flower1"));
    EXPECT_EQ(g_butterflyNodeIndex, QelvPODModel_FindNodeIdxByName(&g_Model1.scene, "butterfly_05"));
    for (int32_t index :
         {g_RiverWaveNodeIdx, g_FogNodeIdx, g_RippleNodeIdx, g_flower1NodeIndex, g_butterflyNodeIndex}) {
        EXPECT_GE(index, 0);
    }

    // Node programs: the displacement nodes, skinned horses and tree, plain
    // nodes; the butterfly's skinned nodes keep the engine's own.
    EXPECT_EQ(nodeNamed(&g_Model3, "fog_back")->shaderProgram, uvDisplacementNoAlphaShader);
    EXPECT_EQ(nodeNamed(&g_Model6, "wave1")->shaderProgram, uvDisplacementShader);
    EXPECT_EQ(nodeNamed(&g_Model9, "Cylinder02")->shaderProgram, uvDisplacementNoAlphaRippleShader);
    EXPECT_EQ(nodeNamed(&g_Model4, "horse_01")->shaderProgram, skinningTextureNoAlphaShader);
    EXPECT_EQ(nodeNamed(&g_Model5, "horse_03")->shaderProgram, skinningTextureNoAlphaShader);
    EXPECT_EQ(nodeNamed(&g_Model8, "willow")->shaderProgram, skinningTextureNoAlphaShader);
    EXPECT_EQ(nodeNamed(&g_Model4, "h2_Shadow")->shaderProgram, texnoalphaShader);
    EXPECT_EQ(nodeNamed(&g_Model2, "rock1")->shaderProgram, texnoalphaShader);
    QelvShaderModuleProgram* butterfly = nodeNamed(&g_Model1, "butterfly_05")->shaderProgram;
    EXPECT_NE(butterfly, nullptr);
    EXPECT_NE(butterfly, texnoalphaShader);
    EXPECT_NE(butterfly, skinningTextureNoAlphaShader);

    // A renderFlag of 0 marks a node that the frame defers as alpha-blended, and 0x80 marks an
    // opaque node.
    EXPECT_EQ(nodeNamed(&g_Model2, "rockglass1")->renderFlag, 0) << "alpha-blended";
    EXPECT_EQ(nodeNamed(&g_Model2, "rock1")->renderFlag, 0x80) << "opaque";
    EXPECT_EQ(nodeNamed(&g_Model6, "grass11")->renderFlag, 0);
    EXPECT_EQ(nodeNamed(&g_Model6, "wave1")->renderFlag, 0x80);

    EXPECT_FLOAT_EQ(QelvTextureNoAlphaShader_GetAlphaThreshold(texnoalphaShader), 0.01f);
    EXPECT_FLOAT_EQ(QelvSkinningTextureNoAlphaShader_GetAlphaThreshold(skinningTextureNoAlphaShader), 0.01f);
    EXPECT_FLOAT_EQ(QelvUVDisplacementShader_GetAlphaThreshold(uvDisplacementShader), 0.01f);
    EXPECT_FLOAT_EQ(QelvUVDisplacementNoAlphaShader_GetAlphaThreshold(uvDisplacementNoAlphaShader), 0.01f);
    EXPECT_FLOAT_EQ(QelvUVDisplacementNoAlphaShader_GetAlphaThreshold(uvDisplacementNoAlphaRippleShader), 0.01f);

    // The coats: slots 2 and 3 of horse.POD and the second model's own.
    EXPECT_EQ(pHorseTexture[0], g_Model4.diffuseTextures[2]);
    EXPECT_EQ(pHorseTexture[1], g_Model4.diffuseTextures[3]);
    QelvTexture* worn = g_Model5.diffuseTextures[1];
    // Model 5's slot 1 must hold one of the three coats, whichever was chosen at load.
    EXPECT_TRUE(worn == pHorseTexture[0] || worn == pHorseTexture[1] || worn == pHorseTexture[2]);

    // The rays' camera: camera 0 of close.POD at its first frame, kept.
    const QelvCamera ray = g_CameraRay;
    EXPECT_FLOAT_EQ(ray.position[0], -120.0f);
    EXPECT_FLOAT_EQ(ray.position[1], 70.0f);
    EXPECT_FLOAT_EQ(ray.position[2], -420.0f);
    EXPECT_FLOAT_EQ(ray.target[2], 300.0f);
    EXPECT_FLOAT_EQ(ray.fov, 1.1f);
    EXPECT_FLOAT_EQ(ray.aspect, static_cast<float>(kWidth) / kHeight);
    EXPECT_FLOAT_EQ(ray.nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(ray.farPlane, 5000.0f);
    QelvSample_PostEvent(1, QELV_EVENT_PAGE_OFFSET, 0, 0);
    for (int i = 0; i < 5; ++i) frame(33);
    EXPECT_EQ(std::memcmp(&ray, &g_CameraRay, sizeof(ray)), 0);
    EXPECT_GT(g_Camera.position[0], -120.0f) << "the scene camera moved along its path";
}

// The ripple model is drawn and its phase advances only while the first horse plays clip 1. After
// the drinking ends, the ripple stays until the phase wraps: g_EndRipple is raised first, and a
// later frame clears both flags.
TEST_F(WallpaperTest, RippleShowsWhileTheFirstHorseDrinksAndStopsAfterItsPhaseWraps) {
    startInScene();
    auto rippleDrawn = [] {
        for (const EngineCall& c : engineCallsNamed("QelvModel_RenderWithCameraExCapacity")) {
            if (c.object == &g_Model9) return true;
        }
        return false;
    };
    resetEngineCalls();
    frame(33);
    EXPECT_FALSE(rippleDrawn());
    const float phase = g_RippleTime;

    g_Horse01.currentClip = 1;  // drinking
    g_Horse01.clips[1].remaining = 100.0f;
    resetEngineCalls();
    frame(33);
    EXPECT_EQ(g_ShowRipple, 1);
    EXPECT_TRUE(rippleDrawn());
    // Drawn after the second horse model, before the tree.
    std::vector<const void*> order;
    for (const EngineCall& c : engineCallsNamed("QelvModel_RenderWithCameraExCapacity")) order.push_back(c.object);
    EXPECT_EQ(order,
              (std::vector<const void*>{&g_Model6, &g_Model4, &g_Model5, &g_Model9, &g_Model8, &g_Model7, &g_Model2}));
    // The phase taken after the hidden frame is exactly 0, so a hidden ripple does not advance it.
    EXPECT_EQ(phase, 0.0f) << "the phase stood still while the ripple was hidden";
    EXPECT_NEAR(g_RippleTime, 0.16f, 0.01f);

    g_Horse01.currentClip = 4;  // done drinking
    g_Horse01.clips[4].remaining = 100.0f;
    frame(33);
    EXPECT_EQ(g_ShowRipple, 1) << "the phase has not wrapped yet";
    g_RippleTime = 0.05f;
    frame(33);
    EXPECT_EQ(g_EndRipple, 1);
    EXPECT_EQ(g_ShowRipple, 1);
    g_RippleTime = 0.2f;
    frame(33);
    EXPECT_EQ(g_ShowRipple, 0);
    EXPECT_EQ(g_EndRipple, 0);
    resetEngineCalls();
    frame(33);
    EXPECT_FALSE(rippleDrawn());
}

// Clip 1 is set half a frame before frame 240, so one 33 ms frame moves the butterfly to clip 2
// and it stays. At that moment the flower's world position is stored. Later frames move the
// butterfly node, through one SetNodePosition, by the flower's sway from that stored position.
TEST_F(WallpaperTest, ButterflyLandsOnTheFlowerAndFollowsItsSway) {
    startInScene();
    ASSERT_GE(g_flower1NodeIndex, 0);
    ASSERT_GE(g_butterflyNodeIndex, 0);
    const float fps = static_cast<float>(g_Model1.scene.fps);
    g_Butterfly.currentClip = 1;  // flying in, just before the landing
    g_Butterfly.animTime = 239.5f / fps;
    frame(33);
    ASSERT_EQ(g_Butterfly.currentClip, 2);
    EXPECT_EQ(g_ButterflyIsStaying, 1);
    float flower[3];
    QelvModel_GetNodeWorldPos(&g_Model2, static_cast<uint32_t>(g_flower1NodeIndex), flower);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(g_FlowerPos[i], flower[i]);

    resetEngineCalls();
    frame(100);
    const std::vector<EngineCall> moves = engineCallsNamed("QelvModel_SetNodePosition");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].object, &g_Model1);
    EXPECT_EQ(moves[0].value, static_cast<uint32_t>(g_butterflyNodeIndex));
    QelvModel_GetNodeWorldPos(&g_Model2, static_cast<uint32_t>(g_flower1NodeIndex), flower);
    const QelvPODNode* body = &g_Model1.scene.nodes[g_butterflyNodeIndex];
    EXPECT_NE(flower[0], g_FlowerPos[0]) << "the flower swayed";
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(body->positionOverride[i], flower[i] - g_FlowerPos[i], 1e-4);

    g_Butterfly.currentClip = 3;  // flying away
    frame(33);
    EXPECT_EQ(g_ButterflyIsStaying, 0);
}

// Starting 0.2 frame before model 5's last frame, one 33 ms frame wraps its animation to exactly
// 0. That frame makes a single texture replace of slot 1 with one of the three coats.
TEST_F(WallpaperTest, SecondHorseModelGetsACoatWhenItsAnimationWraps) {
    startInScene();
    auto coatSwaps = [] {
        int n = 0;
        for (const EngineCall& c : engineCallsNamed("QelvModel_ReplaceTextureByIdx")) {
            if (c.object == &g_Model5 && c.value == 1 &&
                (c.object2 == pHorseTexture[0] || c.object2 == pHorseTexture[1] || c.object2 == pHorseTexture[2])) {
                ++n;
            }
        }
        return n;
    };
    resetEngineCalls();
    frame(33);
    EXPECT_EQ(coatSwaps(), 0);
    g_Model5.currentFrame = static_cast<float>(g_Model5.scene.frameCount - 1) - 0.2f;
    resetEngineCalls();
    frame(33);
    EXPECT_EQ(g_Model5.currentFrame, 0.0f);
    EXPECT_EQ(coatSwaps(), 1);
}

TEST_F(WallpaperTest, ScrollCallbacksAdvanceTheirPhasesByTheSharedElapsedTime) {
    startInScene();
    float u = -1.0f, v = -1.0f;
    QelvTime_GetElapsed();  // the shared mark at now

    // Fog: d from the phase before the addition, scrolled downward.
    g_FogTime = 0.0f;
    clock_->advanceMs(2000);
    EXPECT_EQ(Model3UVCallback(&g_Model3, 0), 0);
    EXPECT_FLOAT_EQ(g_FogTime, 2.0f);
    QelvUVDisplacementNoAlphaShader_GetDisplacement(uvDisplacementNoAlphaShader, &u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    clock_->advanceMs(1000);
    Model3UVCallback(&g_Model3, 7);
    QelvUVDisplacementNoAlphaShader_GetDisplacement(uvDisplacementNoAlphaShader, &u, &v);
    EXPECT_FLOAT_EQ(v, -0.04f);
    g_FogTime = 50.0f;
    Model3UVCallback(&g_Model3, 0);
    EXPECT_EQ(g_FogTime, 0.0f) << "reset once the phase reached its limit";

    // Ripple: the same on both axes, four times faster.
    g_RippleTime = 0.1f;
    clock_->advanceMs(50);
    EXPECT_EQ(RippleUVCallback(&g_Model9, 0), 0);
    QelvUVDisplacementNoAlphaShader_GetDisplacement(uvDisplacementNoAlphaRippleShader, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.4f);
    EXPECT_FLOAT_EQ(v, 0.4f);
    EXPECT_FLOAT_EQ(g_RippleTime, 0.15f);
    g_RippleTime = 0.25f;
    RippleUVCallback(&g_Model9, 0);
    EXPECT_EQ(g_RippleTime, 0.0f);

    // River: the phase after the addition.
    g_WaveTime = 0.0f;
    clock_->advanceMs(1000);
    EXPECT_EQ(Model6UVCallback(&g_Model6, 0), 0);
    QelvUVDisplacementShader_GetDisplacement(uvDisplacementShader, &u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.02f);
    g_WaveTime = 49.5f;
    clock_->advanceMs(500);
    Model6UVCallback(&g_Model6, 0);
    EXPECT_EQ(g_WaveTime, 0.0f);

    // Each acts only for its own model.
    g_FogTime = g_RippleTime = g_WaveTime = 1.0f;
    clock_->advanceMs(1000);
    EXPECT_EQ(Model3UVCallback(&g_Model6, 0), 0);
    EXPECT_EQ(RippleUVCallback(&g_Model3, 0), 0);
    EXPECT_EQ(Model6UVCallback(&g_Model9, 0), 0);
    EXPECT_EQ(g_FogTime, 1.0f);
    EXPECT_EQ(g_RippleTime, 1.0f);
    EXPECT_EQ(g_WaveTime, 1.0f);
}

// UpdateCameraPosition adds the step and clamps the result to [0, 1]: 0.9 + 0.25 gives 1.0, and
// 0.1 - 0.25 gives 0.0.
TEST_F(WallpaperTest, CameraPositionStepStaysOnThePath) {
    const struct {
        float start, step, result;
    } cases[] = {{0.5f, 0.25f, 0.75f}, {0.9f, 0.25f, 1.0f}, {0.1f, -0.25f, 0.0f}, {0.5f, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        g_CameraAnimPos = c.start;
        UpdateCameraPosition(c.step);
        EXPECT_FLOAT_EQ(g_CameraAnimPos, c.result) << c.start << " + " << c.step;
    }
}

// The fixture exists only to set the death-test style before the usual setup. Its name ending in
// DeathTest makes googletest run these tests ahead of the others.
class WallpaperDeathTest : public WallpaperTest {
protected:
    void SetUp() override {
        // The driver runs threads: the child re-runs the test binary rather
        // than forking a process that holds a GL context.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        WallpaperTest::SetUp();
    }
};

// With glClearColor leaving GL_INVALID_ENUM behind, the frame's GL check exits the process with
// code 255. Its message gives the error in decimal and hex and the source file and line of the
// check.
TEST_F(WallpaperDeathTest, GlErrorAtTheFrameCheckEndsTheProcessWithItsLine) {
    startInScene();
    setGlErrorAfterClearColor(true);
    EXPECT_EXIT(frame(33), ::testing::ExitedWithCode(255),
                "QelvEngine.*glGetError\\(\\) = 1280 \\(0x00000500\\) at LoadModel_Pantelgo.cpp:[0-9]+");
    // Death tests in threadsafe style run in a child process, but the flag was also set in this
    // process, so it is cleared for the tests that follow.
    setGlErrorAfterClearColor(false);
}

// ---- damaged scene folders ----

// close.POD without the camera, the flower and the rock grass (far.POD in
// its place), horse2pod.POD with one material (no coat slot), no
// medium.POD, and a butterflypod.POD that is not a scene.
class DamagedSceneTest : public WallpaperTest {
protected:
    // close.POD gets far.POD's content, horse2pod.POD gets ripple.POD's, medium.POD is removed,
    // and butterflypod.POD holds bytes that are not a scene.
    Files files() override {
        Files f = wallpaper::wallpaperFiles();
        f["close.POD"] = f["far.POD"];
        f["horse2pod.POD"] = f["ripple.POD"];
        f.erase("medium.POD");
        const std::string junk = "this is not a POD scene";
        f["butterflypod.POD"] = std::vector<uint8_t>(junk.begin(), junk.end());
        return f;
    }
};

// Over ten frames, each missing node, actor node and coat is logged exactly once, not once a
// frame. The indices that were not found stay at -1, and model 5 has no own coat.
TEST_F(DamagedSceneTest, MissingNodesFilesAndCoatsAreLoggedOnceAndFramesStillDraw) {
    startInScene();
    for (int i = 0; i < 10; ++i) frame(33);
    const std::vector<ViLogLine> lines = vi_log_capture_take();
    EXPECT_EQ(countLines(lines, ANDROID_LOG_ERROR, "node \"flower1\" not found in close.POD"), 1);
    EXPECT_EQ(countLines(lines, ANDROID_LOG_ERROR, "node \"wave1\" not found in medium.POD"), 1);
    EXPECT_EQ(countLines(lines, ANDROID_LOG_ERROR, "node \"butterfly_05\" not found in butterflypod.POD"), 1);
    EXPECT_EQ(countLines(lines, ANDROID_LOG_ERROR, "actor node \"Camera01\" not found in close.POD"), 1);
    EXPECT_EQ(countLines(lines, ANDROID_LOG_ERROR, "horse coats not found in horse.POD and horse2pod.POD"), 1);
    EXPECT_EQ(g_flower1NodeIndex, -1);
    EXPECT_EQ(g_RiverWaveNodeIdx, -1);
    EXPECT_EQ(pHorseTexture[2], nullptr);

    // Without a scene camera the view still comes from valid inputs.
    for (float m : g_Camera.view) EXPECT_TRUE(std::isfinite(m));
    for (float m : g_Camera.projection) EXPECT_TRUE(std::isfinite(m));

    // The butterfly may sit on a flower that is not there.
    g_Butterfly.currentClip = 2;
    g_ButterflyIsStaying = 1;
    resetEngineCalls();
    frame(33);
    EXPECT_EQ(findEngineCall("QelvModel_SetNodePosition"), -1);
    EXPECT_NE(findEngineCall("QelvModel_RenderAlphaBlendingNodes"), -1);

    resetEngineCalls();
    EXPECT_EQ(QelvSample_Shutdown(), 0);
    // With no own coat, shutdown skips the coat restore but still unloads all nine models.
    EXPECT_EQ(findEngineCall("QelvModel_ReplaceTextureByIdx"), -1) << "no coat to give back";
    EXPECT_EQ(engineCallsNamed("QelvModel_Unload").size(), 9u);
}

// medium.POD with 70 more half-transparent nodes: the frame defers more
// nodes than the wallpaper's array holds.
class CrowdedSceneTest : public WallpaperTest {
protected:
    // Adding 70 half-transparent nodes to medium.POD pushes one frame's deferred nodes past
    // QELV_SAMPLE_TRANSPARENT_NODES.
    Files files() override {
        wallpaper::Options crowded;
        crowded.extraTranslucentNodes = 70;
        return wallpaper::wallpaperFiles(crowded);
    }
};

// All six deferring draws pass the array's capacity, and after the last one the count stands
// exactly at that capacity. Nodes beyond it are drawn during the deferring call, and the
// size-unaware RenderWithCameraEx form is never used.
TEST_F(CrowdedSceneTest, NodesBeyondTheDeferredArrayAreDrawnAtOnce) {
    startInScene();
    resetEngineCalls();
    frame(33);
    const std::vector<EngineCall> draws = engineCallsNamed("QelvModel_RenderWithCameraExCapacity");
    ASSERT_EQ(draws.size(), 6u);
    for (const EngineCall& d : draws) EXPECT_EQ(d.value2, static_cast<uint32_t>(QELV_SAMPLE_TRANSPARENT_NODES));
    EXPECT_EQ(draws.back().countAfter, static_cast<uint32_t>(QELV_SAMPLE_TRANSPARENT_NODES));
    EXPECT_EQ(g_TransparentNodesCount, static_cast<uint32_t>(QELV_SAMPLE_TRANSPARENT_NODES));
    EXPECT_EQ(engineCallsNamed("QelvModel_RenderAlphaBlendingNodes")[0].value,
              static_cast<uint32_t>(QELV_SAMPLE_TRANSPARENT_NODES));
    EXPECT_EQ(findEngineCall("QelvModel_RenderWithCameraEx"), -1) << "only the form that knows the array's size";
}

}  // namespace
}  // namespace wptest
