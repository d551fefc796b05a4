// Small JNI helpers shared by the base layer's Java bridges. Bridges run on
// any thread, often native threads without a Java frame above them, so a
// failed lookup or call never leaves a Java exception pending.
#ifndef VI_VOS_VSI_ANDROID_VJNIUTIL_H
#define VI_VOS_VSI_ANDROID_VJNIUTIL_H

#include <jni.h>

#include "vos/VString.h"

namespace _tamsu_vi {

// When a Java exception is pending: describes it, clears it, answers true.
bool VJniClearException(JNIEnv* env);
// FindClass that answers null, with nothing pending, when the class is missing.
jclass VJniFindClass(JNIEnv* env, const char* name);
// GetFieldID that answers null, with nothing pending, when the field is missing.
jfieldID VJniGetFieldID(JNIEnv* env, jclass cls, const char* name, const char* signature);
// A new Java string of s's UTF-16 units (an empty one for an empty s); null
// when it cannot be made.
jstring VJniNewString(JNIEnv* env, const CVString& s);
// DeleteLocalRef that accepts nulls.
void VJniDeleteLocal(JNIEnv* env, jobject o);

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSI_ANDROID_VJNIUTIL_H
