// Small JNI helpers shared by the base layer's Java bridges. Bridges run on
// any thread, often native threads without a Java frame above them, so a
// failed lookup or call never leaves a Java exception pending.
#ifndef VI_VOS_VSI_ANDROID_VJNIUTIL_H
#define VI_VOS_VSI_ANDROID_VJNIUTIL_H

#include <jni.h>

#include <new>

#include "vos/VString.h"

namespace _tamsu_vi {

// When a Java exception is pending: describes it, clears it, answers true.
bool VJniClearException(JNIEnv* env);
// The calling thread's env (attached on first use); null without a VM.
JNIEnv* VJniEnv();
// FindClass that answers null, with nothing pending, when the class is missing.
jclass VJniFindClass(JNIEnv* env, const char* name);
// A global reference to the named class; null, with nothing pending, when
// the class is missing or the reference cannot be made.
jclass VJniGlobalClass(JNIEnv* env, const char* name);
// GetFieldID that answers null, with nothing pending, when the field is missing.
jfieldID VJniGetFieldID(JNIEnv* env, jclass cls, const char* name, const char* signature);
// A new Java string of s's UTF-16 units (an empty one for an empty s); null
// when it cannot be made.
jstring VJniNewString(JNIEnv* env, const CVString& s);
// DeleteLocalRef that accepts nulls.
void VJniDeleteLocal(JNIEnv* env, jobject o);

// What a sensor bridge (compass, GPS) holds of its Java side: global
// references to the class and to the one object it makes, and the ids used
// on them. Each bridge's handle record derives from it.
struct VJniBridgeHandle {
    jclass cls;
    jobject obj;
    jmethodID constructMethod;
    jmethodID initMethod;
    jmethodID unInitMethod;
    jfieldID jniDataField;
};

// Fills a zeroed h: finds className, makes one object with its no-argument
// constructor, and looks up "init" and "unInit" (both of controlSignature)
// and the int field "mJniData". Null when all is there; otherwise the text
// to report ("Error:cannot create ..."), with what was made so far left in h
// for VJniBridgeFree.
const char* VJniBridgeOpen(JNIEnv* env, VJniBridgeHandle* h, const char* className, const char* controlSignature);
// Drops h's global references (when env is there).
void VJniBridgeDropRefs(JNIEnv* env, VJniBridgeHandle* h);
// Drops h's global references and deletes h; accepts null.
template <class Handle>
void VJniBridgeFree(JNIEnv* env, Handle* h) {
    if (h == nullptr) return;
    VJniBridgeDropRefs(env, h);
    delete h;
}
// A new handle opened as VJniBridgeOpen does; null, with the text to report
// in *failure, when memory or any part of the Java side is missing (nothing
// made stays behind, so a later start retries).
template <class Handle>
Handle* VJniBridgeNew(JNIEnv* env, const char* className, const char* controlSignature, const char** failure) {
    Handle* h = new (std::nothrow) Handle();
    if (h == nullptr) {
        *failure = "Error:cannot create cls";
        return nullptr;
    }
    *failure = VJniBridgeOpen(env, h, className, controlSignature);
    if (*failure == nullptr) return h;
    VJniBridgeFree(env, h);
    return nullptr;
}

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSI_ANDROID_VJNIUTIL_H
