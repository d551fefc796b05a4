// The map's GL-thread renderer natives (com/tamsu/platform/comapi/map/
// MapRenderer) and the gesture interpreter behind MapController.MapProc,
// which turns Java's touch, key and gesture messages into status changes,
// drags, flings and touch events of the map control.
//
// Concurrency: MapProc runs on Java's UI thread and alone touches the gesture
// state; the renderer natives and GLRenderThread run on Java's GL thread. The
// map control serialises its status against drawing.
#ifndef JNI_MAPCONTROLLER_H
#define JNI_MAPCONTROLLER_H

#include <jni.h>

#include <cstdint>

// The frame callback the map's Init installs: Draw() of the map control
// whose interface pointer data is; nothing for null.
void GLRenderThread(void* data);

// Filters a message for the gesture interpreter: id 6 stops the engine flag
// (no frame, no message to Java until the next start) and answers 0; the
// gesture ids go to MapControllerProc; every other id answers 0.
int UIWndProc(void* ignored, int32_t handle, int32_t id, int32_t wParam, int32_t lParam);
// The gesture interpreter; answers 0 for every message. A handle that
// resolves to no map control changes nothing.
int MapControllerProc(void* ignored, int32_t handle, int32_t id, int32_t wParam, int32_t lParam);
// Pans the map so that the map point under screen point (x1, y1) comes under
// (x2, y2), at once; nothing when either point has no map point.
void MoveTo(int32_t handle, int x1, int y1, int x2, int y2);

extern "C" {
// CVBGL's surface hooks; always 1 (the drawing layer answers nothing).
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeInit(JNIEnv*, jclass);
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeResize(JNIEnv*, jclass, jint width,
                                                                                   jint height, jint a, jint b, jint c);
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeDone(JNIEnv*, jclass);
// One frame of the map of the handle, while the engine runs.
JNIEXPORT void JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeRender(JNIEnv*, jclass, jint handle);
// 0 while the engine is stopped; otherwise UIWndProc's answer.
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapController_MapProc(JNIEnv*, jclass, jint handle, jint id,
                                                                                jint wParam, jint lParam);
}

#endif  // JNI_MAPCONTROLLER_H
