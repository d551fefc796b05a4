// The wallpaper's frame loop on the real engine and a GL ES 2.0 pbuffer,
// with the engine's clock stepped by the test and the wallpaper's calls
// recorded: engine start, the frame clock, the loading screen and the move
// to the scene, events, shutdown and restart.
#include <GLES2/gl2.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "WallpaperFixture.h"

namespace wptest {
namespace {

using Names = std::vector<std::string>;

// Checks the start record field by field: zeros in reserved and every hostWords entry, the
// fixture's kWidth and kHeight as the surface, hostWords2 as {1, 0}, and a memory block of kMemory
// bytes that the wallpaper marks as its own in g_EngineMemoryOwned.
TEST_F(WallpaperTest, InitStartsTheEngineWithTheStartRecordAndShowsTheLoadingPicture) {
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(lastEngineParamsSize(), sizeof(QelvEngineParams));
    const QelvEngineParams p = lastEngineParams();
    EXPECT_EQ(p.reserved, 0u);
    for (uint32_t w : p.hostWords) EXPECT_EQ(w, 0u);
    EXPECT_EQ(p.surfaceWidth, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(p.surfaceHeight, static_cast<uint32_t>(kHeight));
    EXPECT_EQ(p.hostWords2[0], 1u);
    EXPECT_EQ(p.hostWords2[1], 0u);
    EXPECT_NE(p.memoryBlock, nullptr);
    EXPECT_EQ(p.memoryBlockSize, static_cast<uint32_t>(kMemory));
    EXPECT_EQ(g_EngineMemoryOwned, 1u);
    EXPECT_EQ(g_RuntimeContext.surfaceWidth, static_cast<uint32_t>(kWidth));

    // Init makes exactly these four engine calls in this order: the loading picture's texture is
    // loaded before the billboard that is built on it, which is checked below through the
    // billboard create's object2.
    EXPECT_EQ(engineCallNames(),
              (Names{"QelvEngine_Init", "QelvTexture_LoadPVRFromFile", "QelvBillboard_Create", "QelvCamera_Create"}));
    const EngineCall load = engineCallsNamed("QelvTexture_LoadPVRFromFile")[0];
    EXPECT_EQ(load.text, dir_ + "loading.pvr");
    EXPECT_EQ(load.result, 0);
    EXPECT_EQ(g_Loading.width, static_cast<int32_t>(wallpaper::kLoadingWidth));
    EXPECT_EQ(g_Loading.height, static_cast<int32_t>(wallpaper::kLoadingHeight));
    EXPECT_EQ(engineCallsNamed("QelvBillboard_Create")[0].object2, &g_Loading);
    ASSERT_NE(g_pBBLoading, nullptr);
    EXPECT_EQ(g_pBBLoading->scaleX, 1.0f);
    EXPECT_EQ(g_pBBLoading->scaleY, 1.0f);
    EXPECT_EQ(g_pBBLoading->mode, QELV_BILLBOARD_SCREEN);
    for (float c : g_pBBLoading->position) EXPECT_EQ(c, 0.0f);

    const QelvCamera& cam = g_CameraLoading;
    EXPECT_EQ(engineCallsNamed("QelvCamera_Create")[0].object, &cam);
    // The loading camera stands 600 units back on the z axis and looks toward +z with y up, so the
    // screen-mode billboard at the origin fills the middle of the view.
    const float position[3] = {0.0f, 0.0f, -600.0f}, target[3] = {0.0f, 0.0f, 1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cam.position[i], position[i]);
        EXPECT_EQ(cam.target[i], target[i]);
        EXPECT_EQ(cam.up[i], up[i]);
    }
    EXPECT_FLOAT_EQ(cam.fov, 0.6f);
    EXPECT_FLOAT_EQ(cam.nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(cam.farPlane, 5000.0f);
    EXPECT_FLOAT_EQ(cam.aspect, static_cast<float>(kWidth) / kHeight);
    // The log capture must hold exactly one INFO line naming the JNI Init entry, so a second log
    // line from a nested start would fail this.
    EXPECT_EQ(countLines(vi_log_capture_take(), ANDROID_LOG_INFO, "Java_com_kelvadrane_qelv_QelvJNI_Init"), 1);
}

// Gaps in milliseconds up to 2000 inclusive are counted as they are (16 gives 0.016 s), and every
// longer gap is clamped to 0.05 s. That clamp includes gaps near 2^32, which is what an unsigned
// gap becomes when the clock runs backward.
TEST(WallpaperClock, FrameSecondsFollowTheGap) {
    const struct {
        uint32_t gap;
        float seconds;
    } cases[] = {{0, 0.0f},     {16, 0.016f},   {1999, 1.999f},       {2000, 2.0f},
                 {2001, 0.05f}, {60000, 0.05f}, {0x80000000u, 0.05f}, {0xFFFFFFFFu, 0.05f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(QelvSample_FrameSeconds(c.gap), c.seconds) << c.gap;
}

TEST_F(WallpaperTest, SteppedClockGivesEachFrameItsSeconds) {
    ASSERT_EQ(start(), 0);
    frame(500);
    EXPECT_FLOAT_EQ(g_LoadingStateDuration, 1.5f);
    frame(2001);  // a stall
    EXPECT_FLOAT_EQ(g_LoadingStateDuration, 1.45f);
    // Adding the two's complement of 300000 µs wraps the stepped clock back by 0.3 s. The next
    // frame's unsigned millisecond gap is then near 2^32 and falls into the 0.05 s clamp.
    clock_->advanceUs(static_cast<uint64_t>(-300000));  // the wall clock set back by 0.3 s
    QelvSample_UpdateAndRender();
    EXPECT_FLOAT_EQ(g_LoadingStateDuration, 1.4f);
    frame(2000);  // exactly the longest gap counted as it is
    EXPECT_FLOAT_EQ(g_LoadingStateDuration, -0.6f);
    EXPECT_EQ(g_GameState, 1);
}

// With 2.0 s of loading, three 500 ms frames draw the loading picture. The fourth brings the
// countdown to zero, so its frame is spent on the switch to the scene, and the fifth is the first
// frame to draw the scene.
TEST_F(WallpaperTest, LoadingScreenForThreeHalfSecondFramesThenTheSceneIsLoadedAndDrawn) {
    ASSERT_EQ(start(), 0);
    QelvBillboard* billboard = g_pBBLoading;
    for (int i = 1; i <= 3; ++i) {
        resetEngineCalls();
        frame(500);
        // Each loading frame clears colour and depth after setting the clear colour, then draws
        // only the loading billboard, through the loading camera.
        EXPECT_EQ(engineCallNames(), (Names{"glClearColor", "glClear", "QelvBillboard_Draw"})) << "frame " << i;
        EXPECT_EQ(engineCallsNamed("glClear")[0].value,
                  static_cast<uint32_t>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        EXPECT_EQ(engineCallsNamed("QelvBillboard_Draw")[0].object, billboard);
        EXPECT_EQ(engineCallsNamed("QelvBillboard_Draw")[0].object2, &g_CameraLoading);
        if (i == 1) {
            // The first frame is saved as a PNG for inspection. The corner pixel must be opaque
            // black from the clear, and the centre must show the picture's blue.
            gl_.writePng("wallpaper_loading");
            EXPECT_EQ(gl_.pixel(1, 1), (vitest::Rgba{0, 0, 0, 255})) << "black around the picture";
            const vitest::Rgba centre = gl_.pixel(kWidth / 2, kHeight / 2);
            EXPECT_GT(centre.b, 40) << "the picture's blue ground in the middle: " << centre;
        }
    }
    EXPECT_EQ(g_GameState, 0);

    // Frame 4: the loading objects go, the programs and the nine models come;
    // nothing is drawn.
    resetEngineCalls();
    frame(500);
    EXPECT_EQ(g_GameState, 1);
    // The loading objects go in the reverse of their creation order at Init: camera, billboard,
    // texture. The default texture and the programs follow. The no-alpha displacement program is
    // created twice, once for the fog and once for the ripple.
    const Names expectedStart = {"QelvCamera_Release",
                                 "QelvBillboard_Release",
                                 "QelvTexture_Release",
                                 "QelvTexture_CreateDefault",
                                 "QelvTextureNoAlphaShader_CreateProgram",
                                 "QelvSkinningTextureNoAlphaShader_CreateProgram",
                                 "QelvUVDisplacementShader_CreateProgram",
                                 "QelvUVDisplacementNoAlphaShader_CreateProgram",
                                 "QelvUVDisplacementNoAlphaShader_CreateProgram"};
    const Names names = engineCallNames();
    // Only the leading calls are compared, since the model creates and loads follow them.
    ASSERT_GE(names.size(), expectedStart.size());
    EXPECT_EQ(Names(names.begin(), names.begin() + expectedStart.size()), expectedStart);
    EXPECT_EQ(engineCalls()[0].object, &g_CameraLoading);
    EXPECT_EQ(engineCalls()[1].object, billboard);
    EXPECT_EQ(engineCalls()[2].object, &g_Loading);
    EXPECT_EQ(g_pBBLoading, nullptr);
    const std::vector<EngineCall> loads = engineCallsNamed("QelvModel_LoadContent");
    ASSERT_EQ(loads.size(), 9u);
    const QelvModel* models[9] = {&g_Model1, &g_Model2, &g_Model3, &g_Model4, &g_Model5,
                                  &g_Model6, &g_Model7, &g_Model8, &g_Model9};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(loads[i].text, wallpaper::sceneFileNames()[i]);
        EXPECT_EQ(loads[i].object, models[i]);
        EXPECT_EQ(loads[i].result, 0) << loads[i].text;
    }
    // The first load must come more than eight calls after the first create, leaving room for all
    // nine creates ahead of any load.
    EXPECT_LT(findEngineCall("QelvModel_Create", 0) + 8, findEngineCall("QelvModel_LoadContent", 0))
        << "every model is created before the first load";
    // The switch frame draws nothing: no clear, no billboard and no model render of any form.
    for (const char* drawing :
         {"glClear", "QelvBillboard_Draw", "QelvModel_RenderWithCamera", "QelvModel_RenderWithCameraExCapacity"}) {
        EXPECT_EQ(findEngineCall(drawing), -1) << drawing;
    }

    // Frame 5: the scene.
    resetEngineCalls();
    frame(500);
    ASSERT_EQ(g_ShowRipple, 0);
    // A scene frame sets the renderer state, then clears. It draws model 3 directly, then lets six
    // models defer their alpha-blended nodes into the shared array. Those deferred nodes are drawn
    // with depth writes off, and model 1 is drawn last with the depth test off and then back on.
    EXPECT_EQ(engineCallNames(),
              (Names{"QelvRenderer_SetZTestFunc", "QelvRenderer_SetBackFaceCulling", "QelvRenderer_SetAlphaBlendMode",
                     "glClearColor", "glClear", "QelvModel_RenderWithCamera", "QelvModel_RenderWithCameraExCapacity",
                     "QelvModel_RenderWithCameraExCapacity", "QelvModel_RenderWithCameraExCapacity",
                     "QelvModel_RenderWithCameraExCapacity", "QelvModel_RenderWithCameraExCapacity",
                     "QelvModel_RenderWithCameraExCapacity", "glDepthMask", "QelvModel_RenderAlphaBlendingNodes",
                     "glDepthMask", "glDisable", "QelvModel_RenderWithCamera", "glEnable"}));
    const std::vector<EngineCall>& c = engineCalls();
    // The values of the three renderer state calls are checked as recorded: 3, 1 and 1.
    EXPECT_EQ(c[0].value, 3u);
    EXPECT_EQ(c[1].value, 1u);
    EXPECT_EQ(c[2].value, 1u);
    EXPECT_EQ(c[4].value, static_cast<uint32_t>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    EXPECT_EQ(c[5].object, &g_Model3);
    EXPECT_EQ(c[5].object2, &g_Camera);
    // The deferring order is fixed: model 7 is drawn with the rays' camera and the others with
    // g_Camera. Each call passes mode 1 and the array's capacity. Each call appends to the same
    // array, so the count after each call never drops.
    const QelvModel* deferring[6] = {&g_Model6, &g_Model4, &g_Model5, &g_Model8, &g_Model7, &g_Model2};
    uint32_t count = 0;
    for (int i = 0; i < 6; ++i) {
        const EngineCall& e = c[6 + i];
        EXPECT_EQ(e.object, deferring[i]) << i;
        EXPECT_EQ(e.object2, deferring[i] == &g_Model7 ? &g_CameraRay : &g_Camera) << i;
        EXPECT_EQ(e.value, 1u) << "mode";
        EXPECT_EQ(e.value2, static_cast<uint32_t>(QELV_SAMPLE_TRANSPARENT_NODES)) << "capacity";
        EXPECT_GE(e.countAfter, count);
        count = e.countAfter;
    }
    // Every alpha-blended node of the six models: 15 + 5 + 1 + 4 + 7 + 2.
    EXPECT_EQ(count, 34u);
    EXPECT_EQ(c[12].value, static_cast<uint32_t>(GL_FALSE));
    // The deferred nodes are drawn from g_TransparentNodes, with the final count of 34 and a
    // second value of 0.
    EXPECT_EQ(c[13].object, g_TransparentNodes);
    EXPECT_EQ(c[13].value, count);
    EXPECT_EQ(c[13].value2, 0u);
    EXPECT_EQ(c[14].value, static_cast<uint32_t>(GL_TRUE));
    EXPECT_EQ(c[15].value, static_cast<uint32_t>(GL_DEPTH_TEST));
    EXPECT_EQ(c[16].object, &g_Model1);
    EXPECT_EQ(c[16].object2, &g_Camera);
    EXPECT_EQ(c[17].value, static_cast<uint32_t>(GL_DEPTH_TEST));

    // In the fixture's pixel rows the top of the picture is near kHeight and the bottom near 0, so
    // a bluish sky and green ground mean the scene was drawn the right way up.
    gl_.writePng("wallpaper_scene");
    const vitest::Rgba sky = gl_.pixel(kWidth / 2, kHeight - 2);
    const vitest::Rgba ground = gl_.pixel(kWidth / 2, 1);
    EXPECT_GT(sky.b, sky.r) << "sky at the top: " << sky;
    EXPECT_GT(ground.g, ground.b) << "grass at the bottom: " << ground;
}

// Only the last page offset of a frame sets the target, as 1 - offset/1000: 1000 gives 0.0, 2000
// gives -1.0, 250 gives 0.75 and 0 gives 1.0. The event of type 0x4002 changes nothing, and every
// frame empties the queue.
TEST_F(WallpaperTest, PageMovesOfAFrameSetTheTargetFromTheLastOne) {
    startInScene();
    const struct {
        std::vector<int32_t> offsets;
        float target;
    } cases[] = {{{0, 500, 1000}, 0.0f}, {{2000}, -1.0f}, {{250}, 0.75f}, {{1000, 0}, 1.0f}};
    for (const auto& c : cases) {
        for (int32_t offset : c.offsets) QelvSample_PostEvent(1, QELV_EVENT_PAGE_OFFSET, offset, 0);
        QelvSample_PostEvent(2, 0x4002, 123, 0);  // read and dropped
        frame(33);
        EXPECT_FLOAT_EQ(g_CameraAnimTargetPos, c.target);
        EXPECT_EQ(g_EventCount, 0u);
    }
}

// Each frame moves the path position a fifth of the way to the target, whatever the frame's
// length. From 0.5 toward 1.0 that gives 0.5 + 0.1 = 0.6, then 0.6 + 0.08 = 0.68.
TEST_F(WallpaperTest, CameraPathEasesTowardTheTargetByAFifthPerFrame) {
    startInScene();
    ASSERT_FLOAT_EQ(g_CameraAnimPos, 0.5f);
    QelvSample_PostEvent(1, QELV_EVENT_PAGE_OFFSET, 0, 0);
    frame(33);
    EXPECT_NEAR(g_CameraAnimPos, 0.6f, 1e-6);
    frame(200);  // the step is per frame, whatever the frame's length
    EXPECT_NEAR(g_CameraAnimPos, 0.68f, 1e-6);
    // Setting the position equal to the target checks that a frame then leaves it unchanged to the
    // last bit.
    g_CameraAnimPos = g_CameraAnimTargetPos;
    frame(33);
    EXPECT_EQ(g_CameraAnimPos, g_CameraAnimTargetPos);
    // The camera node shows the path position: 1.0 is frame 270.
    QelvPODNode* camera = QelvPODModel_FindNodeByName(&g_Model2.scene, "Camera01");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->frame, 270u);
}

// An offset of 2000 sets the target to -1.0. Two frames take the position from 0.5 to 0.2, then to
// -0.04. Once the position is below zero, the camera node follows model 2's own animation frame
// instead of the path.
TEST_F(WallpaperTest, TargetBeyondThePathLeavesTheCameraNodeToTheScene) {
    startInScene();
    QelvSample_PostEvent(1, QELV_EVENT_PAGE_OFFSET, 2000, 0);
    frame(33);
    frame(33);
    ASSERT_LT(g_CameraAnimPos, 0.0f);
    frame(33);
    QelvPODNode* camera = QelvPODModel_FindNodeByName(&g_Model2.scene, "Camera01");
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->frame + camera->frameFraction, g_Model2.currentFrame, 1e-3);
}

// An event posted during loading is queued, then emptied by the next frame unread. The target
// therefore keeps its starting 0.5 through the switch and the first scene frame.
TEST_F(WallpaperTest, EventsPostedDuringTheLoadingScreenAreDropped) {
    ASSERT_EQ(start(), 0);
    QelvSample_PostEvent(1, QELV_EVENT_PAGE_OFFSET, 0, 0);
    EXPECT_EQ(g_EventCount, 1u);
    frame(500);
    EXPECT_EQ(g_EventCount, 0u);
    for (int i = 0; i < 4; ++i) frame(500);
    EXPECT_FLOAT_EQ(g_CameraAnimTargetPos, 0.5f);
}

// Posting two more events than the queue holds drops the two oldest, so slot k holds post k + 2.
// The id keeps the low 16 bits of its value, and the type drops its 0x10000 bit. The -1 parameter
// reads back as 0xFFFFFFFF, and because the clock does not move between posts, every timestamp is
// equal.
TEST_F(WallpaperTest, FullQueueKeepsTheNewestEventsInOrder) {
    startInScene();
    clock_->advanceMs(7);
    for (uint32_t i = 0; i < QELV_APP_EVENT_QUEUE + 2; ++i) {
        QelvSample_PostEvent(0x10000 + static_cast<int32_t>(i), 0x10000 + QELV_EVENT_PAGE_OFFSET,
                             static_cast<int32_t>(i), -1);
    }
    ASSERT_EQ(g_EventCount, static_cast<uint32_t>(QELV_APP_EVENT_QUEUE));
    for (uint32_t k = 0; k < QELV_APP_EVENT_QUEUE; ++k) {
        const QelvAppEvent& e = g_EventQueue[k];
        ASSERT_EQ(e.param1, k + 2) << k;
        EXPECT_EQ(e.id, static_cast<uint16_t>(k + 2));  // low 16 bits
        EXPECT_EQ(e.type, QELV_EVENT_PAGE_OFFSET);
        EXPECT_EQ(e.param2, 0xFFFFFFFFu);
        EXPECT_EQ(e.timestamp, g_EventQueue[0].timestamp);
    }
    frame(33);
    // The newest event's offset is QELV_APP_EVENT_QUEUE + 1, which sets the target to 1 - 0.001 ×
    // (QELV_APP_EVENT_QUEUE + 1).
    EXPECT_FLOAT_EQ(g_CameraAnimTargetPos, 1.0f - 0.001f * (QELV_APP_EVENT_QUEUE + 1));
}

// On shutdown the wallpaper first gives model 5 back its own coat in slot 1, then unloads models 1
// to 9 in order. It releases the font, the five programs and the default texture, then stops the
// engine. The memory block and the started flag are cleared, and each of the three stage messages
// is logged once.
TEST_F(WallpaperTest, ShutdownRestoresTheCoatUnloadsReleasesInOrderAndFreesTheBlock) {
    startInScene();
    frame(33);
    // pHorseTexture[2] is model 5's own coat. It is read before shutdown because the
    // texture-replace call must carry this pointer.
    QelvTexture* ownCoat = pHorseTexture[2];
    ASSERT_NE(ownCoat, nullptr);
    QelvShaderModuleProgram* programs[5] = {uvDisplacementShader, uvDisplacementNoAlphaShader,
                                            uvDisplacementNoAlphaRippleShader, texnoalphaShader,
                                            skinningTextureNoAlphaShader};
    QelvShaderModuleProgram** globals[5] = {&uvDisplacementShader, &uvDisplacementNoAlphaShader,
                                            &uvDisplacementNoAlphaRippleShader, &texnoalphaShader,
                                            &skinningTextureNoAlphaShader};
    resetEngineCalls();
    // Taking the capture here empties it, so the counts below see only the shutdown's lines.
    vi_log_capture_take();
    EXPECT_EQ(QelvSample_Shutdown(), 0);

    const Names expected = {"QelvModel_ReplaceTextureByIdx",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvModel_Unload",
                            "QelvFont_Release",
                            "QelvUVDisplacementShader_Release",
                            "QelvUVDisplacementNoAlphaShader_Release",
                            "QelvUVDisplacementNoAlphaShader_Release",
                            "QelvTextureNoAlphaShader_Release",
                            "QelvSkinningTextureNoAlphaShader_Release",
                            "QelvTexture_ReleaseDefault",
                            "QelvEngine_Shutdown"};
    EXPECT_EQ(engineCallNames(), expected);
    const std::vector<EngineCall>& c = engineCalls();
    EXPECT_EQ(c[0].object, &g_Model5);
    EXPECT_EQ(c[0].object2, ownCoat);
    EXPECT_EQ(c[0].value, 1u);
    const QelvModel* models[9] = {&g_Model1, &g_Model2, &g_Model3, &g_Model4, &g_Model5,
                                  &g_Model6, &g_Model7, &g_Model8, &g_Model9};
    // Each program release gets the program as object and the address of its global as object2,
    // and each global reads null afterwards.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c[1 + i].object, models[i]) << i;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c[11 + i].object, programs[i]) << i;
        EXPECT_EQ(c[11 + i].object2, globals[i]) << i;
        EXPECT_EQ(*globals[i], nullptr) << i;
    }
    EXPECT_EQ(g_EngineParams.memoryBlock, nullptr);
    EXPECT_EQ(g_EngineStarted, 0);
    const std::vector<ViLogLine> lines = vi_log_capture_take();
    EXPECT_EQ(countLines(lines, ANDROID_LOG_INFO, "Unloading resources...."), 1);
    EXPECT_EQ(countLines(lines, ANDROID_LOG_INFO, "Shutdown application..."), 1);
    EXPECT_EQ(countLines(lines, ANDROID_LOG_INFO, "Shutdown the engine..."), 1);
}

// A start after a shutdown skips the loading screen: the nine models are loaded during the start
// itself, and the first frame already draws the deferred nodes.
TEST_F(WallpaperTest, InitAfterShutdownDrawsTheSceneFromTheFirstFrame) {
    startInScene();
    ASSERT_EQ(QelvSample_Shutdown(), 0);
    resetEngineCalls();
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(engineCallsNamed("QelvModel_LoadContent").size(), 9u);
    EXPECT_EQ(findEngineCall("QelvTexture_LoadPVRFromFile"), -1) << "no loading picture";
    resetEngineCalls();
    frame(33);
    EXPECT_EQ(findEngineCall("QelvBillboard_Draw"), -1);
    EXPECT_NE(findEngineCall("QelvModel_RenderAlphaBlendingNodes"), -1);
}

// A shutdown while the loading screen shows releases the camera, billboard and texture in the same
// order as the switch to the scene, and no models are unloaded because none were loaded.
TEST_F(WallpaperTest, ShutdownDuringTheLoadingScreenReleasesItsObjectsBeforeTheEngineStops) {
    ASSERT_EQ(start(), 0);
    frame(500);
    QelvBillboard* billboard = g_pBBLoading;
    resetEngineCalls();
    EXPECT_EQ(QelvSample_Shutdown(), 0);
    EXPECT_EQ(engineCallNames(),
              (Names{"QelvCamera_Release", "QelvBillboard_Release", "QelvTexture_Release", "QelvEngine_Shutdown"}));
    EXPECT_EQ(engineCalls()[1].object, billboard);
    EXPECT_EQ(g_pBBLoading, nullptr);
    EXPECT_EQ(g_EngineParams.memoryBlock, nullptr);
}

// Before any start, a frame makes no calls, and a shutdown returns 0 after logging that the engine
// is not started. A second shutdown after a real one, and a frame after it, also make no engine or
// GL calls.
TEST_F(WallpaperTest, NothingRunsWhileTheEngineIsNotStarted) {
    QelvSample_UpdateAndRender();
    EXPECT_EQ(QelvSample_Shutdown(), 0);
    EXPECT_TRUE(engineCalls().empty());
    EXPECT_EQ(countLines(vi_log_capture_take(), ANDROID_LOG_INFO, "Shutdown: the engine is not started"), 1);

    startInScene();
    ASSERT_EQ(QelvSample_Shutdown(), 0);
    resetEngineCalls();
    EXPECT_EQ(QelvSample_Shutdown(), 0);  // the block is not freed again
    QelvSample_UpdateAndRender();         // nothing released is drawn
    EXPECT_TRUE(engineCalls().empty());
}

// A second Init while loading first releases the loading objects and stops the engine, then starts
// it again with a fresh block. The new start begins its own loading screen, drawn by the next
// frame.
TEST_F(WallpaperTest, SecondInitShutsTheFirstDown) {
    ASSERT_EQ(start(), 0);
    frame(500);
    resetEngineCalls();
    ASSERT_EQ(start(), 0);
    const int stop = findEngineCall("QelvEngine_Shutdown");
    const int init = findEngineCall("QelvEngine_Init");
    ASSERT_NE(stop, -1);
    EXPECT_LT(stop, init);
    EXPECT_LT(findEngineCall("QelvBillboard_Release"), stop);
    EXPECT_NE(lastEngineParams().memoryBlock, nullptr);
    EXPECT_EQ(g_GameState, 0) << "still loading: the first start had not finished it";
    frame(500);
    EXPECT_NE(findEngineCall("QelvBillboard_Draw"), -1);
}

// A zero, negative or INT32_MIN memory size makes Init return -1 and log an error mentioning the
// memory size. Init then never calls QelvEngine_Init, and a following frame makes no calls.
TEST_F(WallpaperTest, UnusableMemorySizeFailsTheStart) {
    for (int32_t size : {0, -1, INT32_MIN}) {
        resetEngineCalls();
        vi_log_capture_take();
        EXPECT_EQ(QelvSample_Init(size, kWidth, kHeight), -1) << size;
        EXPECT_TRUE(hasLineContaining(vi_log_capture_take(), ANDROID_LOG_ERROR, "memory size")) << size;
        EXPECT_EQ(findEngineCall("QelvEngine_Init"), -1);
        EXPECT_EQ(g_EngineStarted, 0);
        QelvSample_UpdateAndRender();
        EXPECT_TRUE(engineCalls().empty());
    }
}

}  // namespace
}  // namespace wptest
