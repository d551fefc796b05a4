// The library's entry for the Java VM: libmapapp asks for the JNI version its
// natives are written against. The application bridge's natives register
// themselves here once they exist.
#include <jni.h>

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* /*vm*/, void* /*reserved*/) { return JNI_VERSION_1_6; }
