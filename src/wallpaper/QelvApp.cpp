// The wallpaper's frame loop: engine start and stop, events, the clock and
// the loading screen.
#include "QelvApp.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "LoadModel_Pantelgo.h"
#include "QelvSampleLog.h"
#include "QelvTextureLoader.h"
#include "QelvTime.h"
#include "vos/VAllocFault.h"

QelvRuntimeContext g_RuntimeContext;
QelvEngineParams g_EngineParams;
// Set only when QelvSample_Init allocated the block itself, so freeEngineMemory never frees a
// block that QelvApp_Startup left in the parameters.
uint32_t g_EngineMemoryOwned = 0;
QelvAppEvent g_EventQueue[QELV_APP_EVENT_QUEUE];
uint32_t g_EventCount = 0;
int32_t g_GameState = 0;
// Counts down by each frame's dt while g_GameState is 0; the frame where it reaches zero or below
// switches to the scene, so at 60 frames a second the loading screen lasts about 120 frames.
float g_LoadingStateDuration = QELV_APP_LOADING_SECONDS;
QelvTexture g_Loading;
QelvBillboard* g_pBBLoading = nullptr;
QelvCamera g_CameraLoading;
int32_t g_EngineStarted = 0;

namespace {

// Clock readings (QelvTime_Get) of this frame and the previous one.
uint32_t g_CurrentFrameTime = 0;
// Set in Init and after each frame, so the first frame's dt is the time since Init.
uint32_t g_PreviousFrameTime = 0;

// 1 while the loading picture, its billboard and camera are held.
int32_t g_LoadingHeld = 0;

// Gaps above this are a stall (or a clock that went backwards); such a
// frame counts as a twentieth of a second.
constexpr uint32_t kLongestGapMs = 2000;
constexpr float kStallSeconds = 0.05f;

// Zeroing the texture first means a failed PVR load leaves the empty texture that the billboard
// still draws; the camera sits at z -600 facing +z, and the screen-mode billboard at the origin
// fills the view.
void loadLoadingScreen(QelvRuntimeContext* context) {
    const std::string path = std::string(QelvSample_DataDirectory()) + "loading.pvr";
    std::memset(&g_Loading, 0, sizeof(g_Loading));
    // Without the picture the billboard shows the empty texture: a black
    // loading screen.
    QelvTexture_LoadPVRFromFile(&g_Loading, path.c_str(), nullptr, 1, 0);
    g_pBBLoading = QelvBillboard_Create(&g_Loading);
    if (g_pBBLoading) {
        g_pBBLoading->position[0] = g_pBBLoading->position[1] = g_pBBLoading->position[2] = 0.0f;
        g_pBBLoading->scaleX = 1.0f;
        g_pBBLoading->scaleY = 1.0f;
        g_pBBLoading->mode = QELV_BILLBOARD_SCREEN;
    }
    QelvCamera_Create(&g_CameraLoading, 0);
    const float position[3] = {0.0f, 0.0f, -600.0f};
    const float target[3] = {0.0f, 0.0f, 1.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    QelvCamera_LookAt(&g_CameraLoading, position, target, up);
    const float width = static_cast<float>(context->surfaceWidth);
    const float height = static_cast<float>(context->surfaceHeight);
    // A zero surface height would divide by zero, so the aspect falls back to 1; a 1080x1920
    // surface gives 0.5625.
    QelvCamera_Project(&g_CameraLoading, 0.6f, height > 0.0f ? width / height : 1.0f, 1.0f, 5000.0f);
    g_LoadingHeld = 1;
}

// The g_LoadingHeld guard lets both the switch to the scene and Shutdown call this; after the
// switch, Shutdown's call does nothing, so nothing is released twice.
void releaseLoadingScreen() {
    if (!g_LoadingHeld) return;
    QelvCamera_Release(&g_CameraLoading);
    if (g_pBBLoading) QelvBillboard_Release(g_pBBLoading);
    g_pBBLoading = nullptr;
    QelvTexture_Release(&g_Loading);
    g_LoadingHeld = 0;
}

// The pointer is cleared after the free, so a second call in the same lifecycle does nothing.
void freeEngineMemory() {
    if (g_EngineMemoryOwned && g_EngineParams.memoryBlock) {
        std::free(g_EngineParams.memoryBlock);
        g_EngineParams.memoryBlock = nullptr;
    }
}

}  // namespace

extern "C" {

float QelvSample_FrameSeconds(uint32_t gap) {
    // gap 16 gives 0.016 s, gap 2000 gives 2.0 s, and gap 2001 gives 0.05 s; a clock that stepped
    // back by 5 ms wraps to 4294967291 and also gives 0.05 s.
    return gap <= kLongestGapMs ? static_cast<float>(gap) * 0.001f : kStallSeconds;
}

int QelvSample_Init(int32_t memorySize, int32_t width, int32_t height) {
    QelvSampleLogI("Java_com_kelvadrane_qelv_QelvJNI_Init");
    // A second start without a stop would leak everything of the first.
    if (g_EngineStarted) QelvSample_Shutdown();

    QelvTime_Init();
    g_PreviousFrameTime = QelvTime_Get();

    std::memset(&g_EngineParams, 0, sizeof(g_EngineParams));
    g_EngineParams.surfaceWidth = static_cast<uint32_t>(width);
    g_EngineParams.surfaceHeight = static_cast<uint32_t>(height);
    g_EngineParams.hostWords2[0] = 1;

    g_CurrentFrameTime = QelvTime_Get();

    if (QelvApp_Startup(&g_EngineParams) != 0) {
        QelvSampleLogE("QelvGame_Startup() failed...");
        return -1;
    }

    // When Startup supplied neither a block nor a size, the caller's memorySize is used; a zero or
    // negative value is rejected before the cast, because a negative one would become a huge
    // unsigned size.
    if (!g_EngineParams.memoryBlock) {
        if (g_EngineParams.memoryBlockSize == 0) {
            if (memorySize <= 0) {
                QelvSampleLogE("QelvEngine memory size %d is not usable...", static_cast<int>(memorySize));
                return -1;
            }
            g_EngineParams.memoryBlockSize = static_cast<uint32_t>(memorySize);
        }
        g_EngineParams.memoryBlock = _tamsu_vi::VFaultMalloc(g_EngineParams.memoryBlockSize);
        if (!g_EngineParams.memoryBlock) {
            QelvSampleLogE("QelvEngine memory of %u bytes could not be allocated...",
                           static_cast<unsigned>(g_EngineParams.memoryBlockSize));
            return -1;
        }
        g_EngineMemoryOwned = 1;
    }

    // On failure only the block is freed and g_EngineStarted stays 0, so a later Shutdown only
    // logs.
    if (QelvEngine_Init(&g_RuntimeContext, sizeof(QelvEngineParams), &g_EngineParams) != 0) {
        QelvSampleLogE("QelvEngine_Init failed...");
        freeEngineMemory();
        return -1;
    }
    // Set before LoadContent so that the Shutdown on a load failure runs the full teardown.
    g_EngineStarted = 1;

    if (QelvApp_LoadContent(&g_RuntimeContext) != 0) {
        QelvSampleLogE("QelvGame_LoadContent() failed...");
        QelvSample_Shutdown();
        return -1;
    }
    return 0;
}

void QelvSample_UpdateAndRender(void) {
    if (!g_EngineStarted) return;
    const uint32_t now = QelvTime_Get();
    g_CurrentFrameTime = now;
    const float dt = QelvSample_FrameSeconds(now - g_PreviousFrameTime);
    QelvApp_Update(&g_RuntimeContext, dt, g_EventCount, g_EventQueue);
    // Each queued event is handed to exactly one frame; the queue is emptied only after the update
    // has read it.
    g_EventCount = 0;
    g_PreviousFrameTime = now;
    QelvRenderer_Present();
}

int QelvSample_Shutdown(void) {
    if (!g_EngineStarted) {
        QelvSampleLogI("Shutdown: the engine is not started");
        return 0;
    }
    // A shutdown during the loading screen: its objects go before the engine.
    releaseLoadingScreen();
    // The scene goes before the engine stops, and the memory block is freed last because the
    // engine worked inside it.
    QelvApp_Unload(&g_RuntimeContext);
    QelvEngine_Shutdown(&g_RuntimeContext);
    QelvApp_Shutdown();
    freeEngineMemory();
    g_EngineStarted = 0;
    QelvSampleLogI("Shutdown the engine...");
    return 0;
}

void QelvSample_PostEvent(int32_t id, int32_t type, int32_t param1, int32_t param2) {
    const uint32_t timestamp = QelvTime_Get();
    QelvApp_PostEvent(static_cast<uint16_t>(id), static_cast<uint16_t>(type), timestamp, static_cast<uint32_t>(param1),
                      static_cast<uint32_t>(param2));
}

int QelvApp_Startup(QelvEngineParams* params) {
    params->hostWords2[0] = 1;
    params->hostWords2[1] = 0;
    return 0;
}

int QelvApp_LoadContent(QelvRuntimeContext* context) {
    // With state 0 (the first Init), only the loading screen is loaded; once the state is 1, a
    // later Init loads the scene directly.
    if (g_GameState == 0) {
        loadLoadingScreen(context);
        return 0;
    }
    return LoadModel_Pantelgo_Load(context);
}

void QelvApp_Update(QelvRuntimeContext* context, float dt, uint32_t eventCount, QelvAppEvent* events) {
    if (g_GameState != 0) {
        QelvGame_UpdateScene(context, dt, eventCount, events);
        const float black[3] = {0.0f, 0.0f, 0.0f};
        DrawFunc(context, dt, eventCount, events, black);
        return;
    }
    // The frame that switches loads the scene but draws nothing, so the first scene picture comes
    // one frame later; the load's answer is not checked.
    g_LoadingStateDuration -= dt;
    if (g_LoadingStateDuration <= 0.0f) {
        g_GameState = 1;
        releaseLoadingScreen();
        QelvApp_LoadContent(context);
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (g_pBBLoading) QelvBillboard_Draw(g_pBBLoading, &g_CameraLoading);
}

void QelvApp_Shutdown(void) { QelvSampleLogI("Shutdown application..."); }

void QelvApp_PostEvent(uint16_t id, uint16_t type, uint32_t timestamp, uint32_t param1, uint32_t param2) {
    // With 128 queued, entries 1..127 move down one place, the count becomes 127, and the new
    // event lands at index 127.
    if (g_EventCount >= QELV_APP_EVENT_QUEUE) {
        // Full: the oldest goes, so the frame still ends with the newest event.
        std::memmove(&g_EventQueue[0], &g_EventQueue[1], (QELV_APP_EVENT_QUEUE - 1) * sizeof(QelvAppEvent));
        g_EventCount = QELV_APP_EVENT_QUEUE - 1;
    }
    QelvAppEvent& e = g_EventQueue[g_EventCount++];
    e.id = id;
    e.type = type;
    e.timestamp = timestamp;
    e.param1 = param1;
    e.param2 = param2;
}

void QelvGame_UpdateScene(QelvRuntimeContext*, float, uint32_t eventCount, QelvAppEvent* events) {
    if (!events) return;
    // The count is clamped so that a larger eventCount never reads past the queue's length.
    const uint32_t count = eventCount < QELV_APP_EVENT_QUEUE ? eventCount : QELV_APP_EVENT_QUEUE;
    for (uint32_t i = 0; i < count; ++i) {
        if (events[i].type == QELV_EVENT_PAGE_OFFSET) {
            // Each page event overwrites the target, so the frame's last one wins; param1 500
            // gives 0.5, 0 gives 1.0, and 1000 gives 0.0.
            g_CameraAnimTargetPos = 1.0f + static_cast<float>(events[i].param1) * -0.001f;
        }
    }
}

void QelvSample_ResetLibraryState(void) {
    // This does nothing while the engine runs, because resetting the state then would desync the
    // loading screen and the scene from what is actually loaded.
    if (g_EngineStarted) return;
    g_GameState = 0;
    g_LoadingStateDuration = QELV_APP_LOADING_SECONDS;
    g_EventCount = 0;
    LoadModel_Pantelgo_ResetState();
}

}  // extern "C"
