// The host side of the Java map application and the demo's Java-driven map
// scenes (videmo.app.AppHost): a GL ES 1.1 pbuffer made current on
// whichever Java thread asks (the map's GL thread), pixel read-back, frames
// written as PNG and a count of the GL names left in the context. A host
// process (the demo's scene program, a test)
// registers the natives once its VM is up and before the application
// starts; they never call engine code, so the process holds only the
// engine the application loads.
#ifndef VI_TESTS_SUPPORT_EGL_APPHOSTNATIVES_H
#define VI_TESTS_SUPPORT_EGL_APPHOSTNATIVES_H

#include <jni.h>

namespace vitest {

// Binds the natives of videmo.app.AppHost; false, with the Java exception
// cleared, when the class or a method cannot be bound.
bool registerAppHostNatives(JNIEnv* env);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_EGL_APPHOSTNATIVES_H
