// The Java text renderer of the JVM-hosted label tests: the engine's VM
// handle set, the renderer's counters reset and the GL drawing helper sized
// to the test's surface, as every label frame needs before its first draw.
#ifndef VI_TESTS_MAPAPP_VIEW_JAVATEXTRENDERER_H
#define VI_TESTS_MAPAPP_VIEW_JAVATEXTRENDERER_H

#include <jni.h>

#include "JvmEnvironment.h"
#include "com/gdi/bgl/VBGL.h"
#include "vos/JVMContainer.h"

namespace vitest {
namespace labels {

// The renderer's class (a local reference the caller deletes), or null when
// the class path lacks it.
inline jclass StartJavaTextRenderer(int width, int height) {
    _tamsu_vi::JVMContainer::InitVM(vitest::vm());
    JNIEnv* env = vitest::env();
    jclass renderer = env->FindClass("vi/com/gdi/bgl/android/java/EnvDrawText");
    if (renderer == nullptr) return nullptr;
    env->CallStaticVoidMethod(renderer, env->GetStaticMethodID(renderer, "reset", "()V"));
    _tamsu_vi::CVBGL::VBGLInit(nullptr);
    _tamsu_vi::CVBGL::VBGLResize(width, height, 0, 0, 0);
    return renderer;
}

}  // namespace labels
}  // namespace vitest

#endif  // VI_TESTS_MAPAPP_VIEW_JAVATEXTRENDERER_H
