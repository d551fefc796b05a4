// The cloud-sync natives of com/tamsu/platform/comjni/map/syncclouddata/
// JNISyncCloudData: Java hands the user's token and the records to sync as
// JSON text and reads the collected result after message 521.
#include <jni.h>

#include "JNIComponent.h"
#include "services/cloudsync/VSyncCloudDataInterface.h"

using _tamsu_framework::IVSyncCloudDataInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

// Builds the exported symbol name the VM looks up for each static native of the Java class. Moving
// or renaming the Java class means changing this prefix, or the natives no longer bind.
#define JNISYNC(name) Java_com_tamsu_platform_comjni_map_syncclouddata_JNISyncCloudData_##name

namespace {

// Turns the int that Java holds into the sync interface through the library's handle table. Every
// native below checks the result for null before calling through it.
IVSyncCloudDataInterface* Sync(jint handle) { return VJavaHandle::ResolveAs<IVSyncCloudDataInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNISYNC(Create)(JNIEnv*, jclass) {
    // Registers the sync factory under its class id, then creates the component for the sync
    // interface id. The int returned is the handle that Java passes back to each native here.
    return jnicomponent::Create<IVSyncCloudDataInterface>(
        {{_tamsu_framework::kSyncCloudDataClsid, _tamsu_framework::IVSyncCloudDataFactory::CreateInstance}},
        _tamsu_framework::kSyncCloudDataClsid, _tamsu_framework::kSyncCloudDataIid);
}

JNIEXPORT jint JNICALL JNISYNC(QueryInterface)(JNIEnv*, jclass, jint handle) {
    // Asks the component behind handle for the sync interface again, with the same interface id
    // that Create used.
    return jnicomponent::QueryInterface<IVSyncCloudDataInterface>(handle, _tamsu_framework::kSyncCloudDataIid);
}

JNIEXPORT jint JNICALL JNISYNC(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVSyncCloudDataInterface>(handle);
}

JNIEXPORT jboolean JNICALL JNISYNC(SCDStartup)(JNIEnv*, jclass, jint handle) {
    IVSyncCloudDataInterface* sync = Sync(handle);
    // An unresolved handle answers false without reaching the component; otherwise the component's
    // own answer goes back to Java.
    return sync != nullptr ? Boolean(sync->SCDStartup()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNISYNC(SetUserInfo)(JNIEnv* env, jclass, jint handle, jstring json) {
    IVSyncCloudDataInterface* sync = Sync(handle);
    if (sync == nullptr) return JNI_FALSE;
    // The user's token arrives as JSON text and reaches the component only as the parsed bundle.
    CVBundle info = jnicomponent::ParsedJson(env, json);
    return Boolean(sync->SetUserInfo(info));
}

JNIEXPORT jstring JNICALL JNISYNC(GetUserInfo)(JNIEnv* env, jclass, jint handle) {
    IVSyncCloudDataInterface* sync = Sync(handle);
    if (sync == nullptr) return nullptr;
    CVBundle info;
    // A failed read answers null, the same as an unresolved handle, so Java cannot tell these two
    // cases apart.
    if (!sync->GetUserInfo(info)) return nullptr;
    return jnicomponent::Json(env, info);
}

JNIEXPORT jboolean JNICALL JNISYNC(SyncData)(JNIEnv* env, jclass, jint handle, jstring json) {
    IVSyncCloudDataInterface* sync = Sync(handle);
    if (sync == nullptr) return JNI_FALSE;
    // SyncData only hands the records over. The collected result is read later through
    // GetSyncData.
    CVBundle data = jnicomponent::ParsedJson(env, json);
    return Boolean(sync->SyncData(data));
}

JNIEXPORT jstring JNICALL JNISYNC(GetSyncData)(JNIEnv* env, jclass, jint handle) {
    IVSyncCloudDataInterface* sync = Sync(handle);
    if (sync == nullptr) return nullptr;
    CVBundle result;
    // No JSON text is built unless the component reports that it has a result to give.
    if (!sync->GetSyncData(result)) return nullptr;
    return jnicomponent::Json(env, result);
}

JNIEXPORT jboolean JNICALL JNISYNC(CancelSyncData)(JNIEnv*, jclass, jint handle) {
    IVSyncCloudDataInterface* sync = Sync(handle);
    return sync != nullptr ? Boolean(sync->CancelSyncData()) : JNI_FALSE;
}

}  // extern "C"
