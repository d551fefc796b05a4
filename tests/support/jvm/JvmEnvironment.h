// The one Java VM of a test process. Tests linked with the JVM harness get
// a main() that creates the VM before any test runs; deliverables are loaded
// through the Java class vitest.Loader, so the VM binds their natives
// (JNI_OnLoad, RegisterNatives, exported names) exactly as an application would.
#ifndef VI_TESTS_SUPPORT_JVM_ENVIRONMENT_H
#define VI_TESTS_SUPPORT_JVM_ENVIRONMENT_H

#include <jni.h>

#include <string>

namespace vitest {

// Creates the VM if it does not exist yet (idempotent). Answers false when
// the VM cannot be created.
bool startVm();

// The process's VM, or null before startVm().
JavaVM* vm();

// The JNIEnv of the calling thread, attaching it to the VM when needed.
JNIEnv* env();

// Loads lib<name>.so from the build's library folder through
// vitest.Loader.load (System.loadLibrary). Answers false, with the Java
// exception printed, when loading fails.
bool loadLibrary(const char* name);

// The build folder, and a fresh empty folder under its test-output area.
std::string buildDir();
std::string tempDir(const char* tag);

// When a Java exception is pending: optionally reports its class name
// (e.g. "java.lang.NullPointerException"), clears it and answers true.
bool checkAndClearException(JNIEnv* env, std::string* className = nullptr);

// A Java string from UTF-8 text, and the UTF-8 text of a Java string
// ("" for null).
jstring newString(JNIEnv* env, const char* utf8);
std::string stringOf(JNIEnv* env, jstring s);

}  // namespace vitest

#endif
