// The message-centre natives of com/tamsu/platform/comjni/map/msgcenter/
// JNIMsgCenter: Java registers the device for pushed messages and fetches
// the access token; outcomes arrive with message 525.
#include <jni.h>

#include "JNIComponent.h"
#include "services/msgcenter/VMsgCenterInterface.h"

using _tamsu_framework::IVMsgCenterInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

// Builds the exported symbol names of JNIMsgCenter; each must match the Java declaration exactly.
#define JNIMSGC(name) Java_com_tamsu_platform_comjni_map_msgcenter_JNIMsgCenter_##name

namespace {

// Resolves the Java handle through the library's table; null for an unknown handle, which each
// native answers with false or null.
IVMsgCenterInterface* Centre(jint handle) { return VJavaHandle::ResolveAs<IVMsgCenterInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIMSGC(Create)(JNIEnv*, jclass) {
    // Only the message-centre factory is registered before the component is made.
    return jnicomponent::Create<IVMsgCenterInterface>(
        {{_tamsu_framework::kMsgCenterClsid, _tamsu_framework::IVMsgCenterFactory::CreateInstance}},
        _tamsu_framework::kMsgCenterClsid, _tamsu_framework::kMsgCenterIid);
}

JNIEXPORT jint JNICALL JNIMSGC(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVMsgCenterInterface>(handle, _tamsu_framework::kMsgCenterIid);
}

JNIEXPORT jint JNICALL JNIMSGC(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVMsgCenterInterface>(handle);
}

JNIEXPORT jboolean JNICALL JNIMSGC(MSGCStartup)(JNIEnv*, jclass, jint handle) {
    IVMsgCenterInterface* centre = Centre(handle);
    // Startup and the other plain commands below give false without a component, otherwise the
    // component's answer through Boolean.
    return centre != nullptr ? Boolean(centre->MSGCStartup()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIMSGC(SetCenterParam)(JNIEnv* env, jclass, jint handle, jstring json) {
    IVMsgCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return JNI_FALSE;
    // Unlike the favourites natives, nothing checks the parse here: whatever bundle ParsedJson
    // yields is handed to the component.
    CVBundle params = jnicomponent::ParsedJson(env, json);
    return Boolean(centre->SetCenterParam(params));
}

// Java names the values it wants by the keys of its JSON; they come back
// filled in.
JNIEXPORT jstring JNICALL JNIMSGC(GetCenterParam)(JNIEnv* env, jclass, jint handle, jstring json) {
    IVMsgCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return nullptr;
    // The bundle that names the wanted keys is handed in, filled by the component and turned back
    // into JSON; null when the component is missing or refuses.
    CVBundle params = jnicomponent::ParsedJson(env, json);
    if (!centre->GetCenterParam(params)) return nullptr;
    return jnicomponent::Json(env, params);
}

JNIEXPORT jboolean JNICALL JNIMSGC(RegMsgCenter)(JNIEnv* env, jclass, jint handle, jstring json) {
    IVMsgCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return JNI_FALSE;
    CVBundle params = jnicomponent::ParsedJson(env, json);
    // The parsed registration values go to the component as they are; its answer becomes the
    // jboolean.
    return Boolean(centre->RegMsgCenter(params));
}

JNIEXPORT jboolean JNICALL JNIMSGC(FetchAccessToken)(JNIEnv*, jclass, jint handle) {
    IVMsgCenterInterface* centre = Centre(handle);
    return centre != nullptr ? Boolean(centre->FetchAccessToken()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIMSGC(CancelRequest)(JNIEnv*, jclass, jint handle) {
    IVMsgCenterInterface* centre = Centre(handle);
    return centre != nullptr ? Boolean(centre->CancelRequest()) : JNI_FALSE;
}

}  // extern "C"
