/* The wallpaper's frame loop under Java: engine start and stop, the event
 * queue, the frame clock and the application's two states (a loading
 * screen that shows one picture, then the scene of LoadModel_Pantelgo.h).
 *
 * The Java natives (QelvJNI.cpp) are thin calls into QelvSample_Init,
 * QelvSample_UpdateAndRender, QelvSample_Shutdown and QelvSample_PostEvent.
 * All state is process-wide: one wallpaper per process. Every call,
 * event posting included, runs on the one thread that owns the GL
 * context; nothing here locks. A frame allocates nothing. */
#ifndef QELV_SAMPLE_QELV_APP_H
#define QELV_SAMPLE_QELV_APP_H

#include <stdint.h>

#include "QelvBillboard.h"
#include "QelvCamera.h"
#include "QelvRuntimeContext.h"
#include "QelvSampleExport.h"
#include "QelvTexture.h"

/* Events queued between two frames. */
#define QELV_APP_EVENT_QUEUE 128
/* param1 is the page offset in thousandths. */
#define QELV_EVENT_PAGE_OFFSET 0x4001

/* Seconds of the loading screen. */
#define QELV_APP_LOADING_SECONDS 2.0f

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QelvAppEvent {
    uint16_t id;        /* first Java argument, low 16 bits */
    uint16_t type;      /* second Java argument, low 16 bits */
    uint32_t timestamp; /* QelvTime_Get when posted */
    uint32_t param1;
    uint32_t param2;
} QelvAppEvent;

#ifdef __cplusplus
static_assert(sizeof(QelvAppEvent) == 16, "QelvAppEvent is five fields in 16 bytes");
#endif

extern QelvRuntimeContext g_RuntimeContext;
extern QelvEngineParams g_EngineParams;
/* 1 once Init has allocated the engine memory block itself. */
extern uint32_t g_EngineMemoryOwned;
extern QelvAppEvent g_EventQueue[QELV_APP_EVENT_QUEUE];
extern uint32_t g_EventCount;
/* 0 loading screen, 1 scene; never goes back to 0. */
extern int32_t g_GameState;
extern float g_LoadingStateDuration;
extern QelvTexture g_Loading;
extern QelvBillboard* g_pBBLoading;
extern QelvCamera g_CameraLoading;
/* 1 from a successful Init to the next Shutdown. */
extern int32_t g_EngineStarted;

/* ---- what the natives call ---- */

/* Starts the engine on the caller's current GL ES 2.0 context with a block
 * of memorySize bytes and loads the content of the current state. A second
 * Init first shuts the first one down. 0, or -1 after an error line. */
int QelvSample_Init(int32_t memorySize, int32_t width, int32_t height);
/* One frame: clock, the state's update and drawing, queue emptied. Does
 * nothing while the engine is not started. */
void QelvSample_UpdateAndRender(void);
/* Unloads, stops the engine, frees the block Init allocated. Only logs
 * when the engine is not started. Answers 0. */
int QelvSample_Shutdown(void);
/* Queues one event with the clock's time. */
void QelvSample_PostEvent(int32_t id, int32_t type, int32_t param1, int32_t param2);

/* Seconds of a frame whose clock reading moved by gap milliseconds (an
 * unsigned difference): gap x 0.001 up to 2000 ms, else 0.05. */
float QelvSample_FrameSeconds(uint32_t gap);

/* ---- application callbacks ---- */

QELV_SAMPLE_API int QelvApp_Startup(QelvEngineParams* params);
QELV_SAMPLE_API int QelvApp_LoadContent(QelvRuntimeContext* context);
QELV_SAMPLE_API void QelvApp_Update(QelvRuntimeContext* context, float dt, uint32_t eventCount, QelvAppEvent* events);
QELV_SAMPLE_API void QelvApp_Shutdown(void);
/* Appends an event; with the queue full the oldest one is dropped, so the
 * newest QELV_APP_EVENT_QUEUE are kept in order. */
QELV_SAMPLE_API void QelvApp_PostEvent(uint16_t id, uint16_t type, uint32_t timestamp, uint32_t param1,
                                       uint32_t param2);
/* Reads the frame's events: the last page move sets the camera path
 * target to 1 - 0.001 x param1. */
QELV_SAMPLE_API void QelvGame_UpdateScene(QelvRuntimeContext* context, float dt, uint32_t eventCount,
                                          QelvAppEvent* events);

/* Puts every process-wide value of the frame loop and the scene back to
 * its library-load value (loading state, loading time, empty queue). Only
 * while the engine is not started; for tests that run many lifecycles in
 * one process. */
void QelvSample_ResetLibraryState(void);

#ifdef __cplusplus
}
#endif

#endif
