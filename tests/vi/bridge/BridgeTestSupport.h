// Shared pieces of the base layer's Java-bridge tests: loading libvivos into
// the test VM, handing the VM to the layer's holder, and small JNI shortcuts
// for the Java stand-ins' static fields and methods.
#ifndef VI_TESTS_BRIDGE_SUPPORT_H
#define VI_TESTS_BRIDGE_SUPPORT_H

#include <jni.h>

#include <string>
#include <vector>

#include "vos/VString.h"

namespace bridgetest {

// Loads libvivos through Java (so the VM binds its natives) and gives the VM
// to JVMContainer. Idempotent; answers false when either fails.
bool EnsureBridge();

// A global reference to a class of the stand-ins (cached).
jclass Class(const char* name);

void SetStaticInt(const char* cls, const char* field, int v);
void SetStaticBool(const char* cls, const char* field, bool v);
void SetStaticLong(const char* cls, const char* field, long long v);
void SetStaticFloat(const char* cls, const char* field, float v);
// A String field from UTF-16 text; null sets the field to null.
void SetStaticString(const char* cls, const char* field, const char16_t* v);
void SetStaticObject(const char* cls, const char* field, const char* signature, jobject v);
int GetStaticInt(const char* cls, const char* field);
// Calls a static ()Ljava/lang/String; method and answers its UTF-8 text.
std::string CallStaticString(const char* cls, const char* method);
// Calls a static ()V method.
void CallStaticVoid(const char* cls, const char* method);

// The UTF-16 units of a CVString as a std::u16string (for comparisons).
std::u16string Units(const _tamsu_vi::CVString& s);
// A CVString of UTF-16 text.
_tamsu_vi::CVString Text(const char16_t* s);

}  // namespace bridgetest

#endif  // VI_TESTS_BRIDGE_SUPPORT_H
