// A Java VM of its own for the sound bridge's tests that need a class path
// other than the build's classes (no SoundPlayer at all, or one whose methods
// do not match). The process's main() creates it with the class folder named
// at build time and binds it to the bridge through QeSound_BindJavaVM.
#ifndef TESTS_SOUNDBRIDGE_ISOLATEDVM_H
#define TESTS_SOUNDBRIDGE_ISOLATEDVM_H

#include <jni.h>

#include <string>

namespace isolatedvm {

// The process's VM (null if it did not start).
JavaVM* vm();

// The calling thread's environment; the main thread is attached.
JNIEnv* env();

// When an exception is pending: clears it, answers true and, if asked, gives
// its class name.
bool takeException(JNIEnv* env, std::string* className = nullptr);

}  // namespace isolatedvm

#endif
