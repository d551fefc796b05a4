// The base layer's hold on the Java VM. The map library's JNI_OnLoad hands
// the process's VM over once; from then on every Java bridge of the engine
// (messages, device facts, GPS, compass, network state, audio, speech, text
// textures) asks here for the calling thread's JNI environment, from Java
// threads and from the engine's own threads alike.
//
// A native thread that gets an environment here stays attached to the VM for
// the rest of its life, so repeated bridge calls cost no attach. When such a
// thread ends it is detached, so the VM sees it end; threads that were
// already attached (Java's own threads, threads attached by someone else) are
// never detached here.
#ifndef VI_VOS_JVMCONTAINER_H
#define VI_VOS_JVMCONTAINER_H

#include <jni.h>

#include "vos/VString.h"

namespace _tamsu_vi {

class JVMContainer {
public:
    // Stores vm when no VM is stored yet; later calls change nothing.
    static void InitVM(JavaVM* vm);
    // The stored VM, or null before InitVM.
    static JavaVM* GetJVM();
    // Writes the calling thread's environment to *env, attaching the thread
    // when it is not attached yet. Writes nothing without a stored VM or when
    // the thread cannot be attached.
    static void GetEnvironment(JNIEnv** env);

    static JavaVM* global_JVM;  // the process's VM, null until InitVM
};

// The id of a Java method; 0 when env or cls is null or the method does not
// exist. No Java exception is left pending (one is described and cleared).
jmethodID GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature);
jmethodID GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature);

// Empties out, then copies the UTF-16 units of s into it (nothing more for a
// null s).
void convertJStringToCVString(JNIEnv* env, jstring s, CVString& out);

}  // namespace _tamsu_vi

#endif  // VI_VOS_JVMCONTAINER_H
