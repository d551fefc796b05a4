// The user-information natives of com/tamsu/platform/comjni/map/
// userinfosecure/JNIUserinfoSecure: Java hands the device's and user's facts
// and asks for the signed upload; its outcome arrives with message 539.
#include <jni.h>

#include <cstdint>

#include "JNIComponent.h"
#include "services/userinfo/VUserInfoSecureInterface.h"

using _tamsu_framework::IVUserInfoSecureInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

// Builds the exported symbol name the VM binds for each static native of the Java class.
#define JNIUSERINFO(name) Java_com_tamsu_platform_comjni_map_userinfosecure_JNIUserinfoSecure_##name

namespace {

// Turns the Java int into the user-information interface through the handle table. Each native
// checks it for null before use.
IVUserInfoSecureInterface* Info(jint handle) { return VJavaHandle::ResolveAs<IVUserInfoSecureInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIUSERINFO(Create)(JNIEnv*, jclass) {
    // Registers the factory under its class id and creates the component. The returned int is the
    // handle that Java passes back to every native here.
    return jnicomponent::Create<IVUserInfoSecureInterface>(
        {{_tamsu_framework::kUserInfoSecureClsid, _tamsu_framework::IVUserInfoSecuryFactory::CreateInstance}},
        _tamsu_framework::kUserInfoSecureClsid, _tamsu_framework::kUserInfoSecureIid);
}

JNIEXPORT jint JNICALL JNIUSERINFO(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVUserInfoSecureInterface>(handle, _tamsu_framework::kUserInfoSecureIid);
}

JNIEXPORT jint JNICALL JNIUSERINFO(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVUserInfoSecureInterface>(handle);
}

// Init and UnInit answer false for an unresolved handle without reaching the component.
JNIEXPORT jboolean JNICALL JNIUSERINFO(Init)(JNIEnv*, jclass, jint handle) {
    IVUserInfoSecureInterface* info = Info(handle);
    return info != nullptr ? Boolean(info->Init()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIUSERINFO(UnInit)(JNIEnv*, jclass, jint handle) {
    IVUserInfoSecureInterface* info = Info(handle);
    return info != nullptr ? Boolean(info->UnInit()) : JNI_FALSE;
}

// true here is the component's answer to the request, not the outcome of the upload.
JNIEXPORT jboolean JNICALL JNIUSERINFO(UploadUserInfo)(JNIEnv*, jclass, jint handle) {
    IVUserInfoSecureInterface* info = Info(handle);
    return info != nullptr ? Boolean(info->UploadUserInfo()) : JNI_FALSE;
}

// Seconds since 1970 as an unsigned 32-bit value: Java's long keeps it
// positive past 2038.
JNIEXPORT jlong JNICALL JNIUSERINFO(GetUploadTimeStamp)(JNIEnv*, jclass, jint handle) {
    IVUserInfoSecureInterface* info = Info(handle);
    // A stamp of 2147483648 returns as that positive long rather than as a negative number. An
    // unresolved handle answers 0, which Java cannot tell apart from a stamp of zero.
    return info != nullptr ? static_cast<jlong>(static_cast<uint32_t>(info->GetUploadTimeStamp())) : 0;
}

JNIEXPORT jboolean JNICALL JNIUSERINFO(Cancel)(JNIEnv*, jclass, jint handle) {
    IVUserInfoSecureInterface* info = Info(handle);
    return info != nullptr ? Boolean(info->Cancel()) : JNI_FALSE;
}

JNIEXPORT void JNICALL JNIUSERINFO(SetUserInfo)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVUserInfoSecureInterface* info = Info(handle);
    if (info == nullptr) return;
    CVBundle facts;
    // facts is built only from these 24 keys, so a new fact from Java needs its key added to this
    // list.
    jnicomponent::Strings(env, bundle, {"ap",     "im",   "imsi", "rom",    "imrand", "did",   "mb",    "channel",
                                        "cpu",    "mac",  "dpi",  "screen", "glr",    "glv",   "os",    "sv",
                                        "ticket", "cver", "ver",  "net",    "resid",  "kquss", "loc_h", "loc_c"},
                          facts);
    // Java gets no answer here, so a failure inside the component cannot be seen from this native.
    info->SetUserInfo(facts);
}

}  // extern "C"
