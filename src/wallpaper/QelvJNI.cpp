// The Java natives of the wallpaper, bound by their exported names: the
// frame loop of com/kelvadrane/qelv/QelvJNI and the event entry of
// com/kelvadrane/qelv/SystemEvents. Each is a thin call into QelvApp.h;
// the class argument is not used.
#include <jni.h>

#include "QelvApp.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_kelvadrane_qelv_QelvJNI_Init(JNIEnv*, jclass, jint memorySize, jint width,
                                                             jint height) {
    return QelvSample_Init(memorySize, width, height);
}

JNIEXPORT void JNICALL Java_com_kelvadrane_qelv_QelvJNI_UpdateAndRender(JNIEnv*, jclass) {
    QelvSample_UpdateAndRender();
}

JNIEXPORT jint JNICALL Java_com_kelvadrane_qelv_QelvJNI_Shutdown(JNIEnv*, jclass) { return QelvSample_Shutdown(); }

// Page moves arrive as events (PostEventToEngine); this entry reads nothing.
JNIEXPORT void JNICALL Java_com_kelvadrane_qelv_QelvJNI_MovePage(JNIEnv*, jclass) {}

JNIEXPORT void JNICALL Java_com_kelvadrane_qelv_SystemEvents_PostEventToEngine(JNIEnv*, jclass, jint id, jint type,
                                                                               jint param1, jint param2) {
    QelvSample_PostEvent(id, type, param1, param2);
}

}  // extern "C"
