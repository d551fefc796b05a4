// The version-update natives of com/tamsu/platform/comjni/base/
// versionupdate/JNIVersionUpdate: Java asks for a newer application package,
// downloads it and hands it to the installer, through a handle of the
// library's table.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "core/VVersionUpdateInterface.h"

using _tamsu_framework::IVVersionUpdateInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;
using jnicomponent::Text;

// Builds the exported symbol name the VM binds for each static native of the Java class.
#define JNIVERSIONUPDATE(name) Java_com_tamsu_platform_comjni_base_versionupdate_JNIVersionUpdate_##name

namespace {

// Turns the Java int into the version-update interface through the handle table. A null result
// makes each native return early.
IVVersionUpdateInterface* Update(jint handle) { return VJavaHandle::ResolveAs<IVVersionUpdateInterface>(handle); }

// Puts a string into the Java bundle; nothing when putString is unset.
void PutString(JNIEnv* env, jobject bundle, const char* key, const CVString& value) {
    if (bundle == nullptr || Bundle_putStringFunc == nullptr) return;
    // The value string is made only when the key string was made. A failed NewStringUTF leaves a
    // pending exception, which is cleared below.
    jstring jkey = env->NewStringUTF(key);
    jstring jvalue = jkey != nullptr ? jnicomponent::NewJString(env, value) : nullptr;
    if (jvalue != nullptr) env->CallVoidMethod(bundle, Bundle_putStringFunc, jkey, jvalue);
    // A pending exception from creating a string or from put is cleared, because further JNI
    // calls, such as those in the caller's loop, are not allowed while one is pending.
    if (env->ExceptionCheck()) env->ExceptionClear();
    // Both local references are deleted, since GetNetWorkResponse calls this once per key and
    // would otherwise pile them up in the same native frame.
    if (jvalue != nullptr) env->DeleteLocalRef(jvalue);
    if (jkey != nullptr) env->DeleteLocalRef(jkey);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIVERSIONUPDATE(Create)(JNIEnv*, jclass) {
    return jnicomponent::Create<IVVersionUpdateInterface>(
        {{VI_VERSIONUPDATE_CLSID, _tamsu_framework::IVVersionUpdateFactory::CreateInstance}}, VI_VERSIONUPDATE_CLSID,
        VI_VERSIONUPDATE_IID);
}

JNIEXPORT jint JNICALL JNIVERSIONUPDATE(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVVersionUpdateInterface>(handle, VI_VERSIONUPDATE_IID);
}

JNIEXPORT jint JNICALL JNIVERSIONUPDATE(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVVersionUpdateInterface>(handle);
}

// Answers the component's int, or 0 for an unresolved handle. The key type read for each name must
// match what Java put into its bundle.
JNIEXPORT jint JNICALL JNIVERSIONUPDATE(SetVerUpdateParam)(JNIEnv* env, jclass, jint handle, jstring path,
                                                           jobject bundle) {
    IVVersionUpdateInterface* update = Update(handle);
    if (update == nullptr) return 0;
    CVBundle params;
    for (const char* key : {"osv", "sv", "channel", "mb", "os", "im", "resid", "ver"}) {
        params.SetString(CVString(key), Text(env, bundle, key));
    }
    // The screen and dpi sizes are read with GetBundleInt and stored as ints.
    for (const char* key : {"screen_x", "screen_y", "dpi_x", "dpi_y"}) {
        params.SetInt(CVString(key), GetBundleInt(env, bundle, key));
    }
    // "key" is read as text, while gpsloc and netloc, read next, are stored as ints.
    params.SetString(CVString("key"), Text(env, bundle, "key"));
    for (const char* key : {"gpsloc", "netloc"}) params.SetInt(CVString(key), GetBundleInt(env, bundle, key));
    return update->SetVerUpdateParam(Text(env, path), params);
}

JNIEXPORT jboolean JNICALL JNIVERSIONUPDATE(NewVersionCheck)(JNIEnv*, jclass, jint handle) {
    IVVersionUpdateInterface* update = Update(handle);
    return update != nullptr ? Boolean(update->NewVersionCheck()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIVERSIONUPDATE(Cancel)(JNIEnv*, jclass, jint handle) {
    IVVersionUpdateInterface* update = Update(handle);
    return update != nullptr ? Boolean(update->Cancel()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIVERSIONUPDATE(DownloadUpFile)(JNIEnv*, jclass, jint handle) {
    IVVersionUpdateInterface* update = Update(handle);
    // Java's DownloadUpFile reaches the interface's DownLoadVersionUpFile.
    return update != nullptr ? Boolean(update->DownLoadVersionUpFile()) : JNI_FALSE;
}

// Reaches the component's own install routine through the interface.
JNIEXPORT jboolean JNICALL JNIVERSIONUPDATE(InstallUpdateFile)(JNIEnv* env, jclass, jint handle, jstring path) {
    IVVersionUpdateInterface* update = Update(handle);
    if (update == nullptr) return JNI_FALSE;
    return Boolean(update->InstallUpdateFile(Text(env, path)));
}

JNIEXPORT void JNICALL JNIVERSIONUPDATE(GetNetWorkResponse)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVVersionUpdateInterface* update = Update(handle);
    // With no out bundle, the response is not even fetched.
    if (update == nullptr || out == nullptr) return;
    CVBundle result;
    update->GetNetWorkResponse(result);
    for (const char* key : {"oem", "version", "file", "md5sum", "desc"}) {
        const CVString* text = result.GetString(CVString(key));
        // A text field is written only when the response holds it, so Java's existing value for a
        // missing field stays.
        if (text != nullptr) PutString(env, out, key, *text);
    }
    for (const char* key : {"timestamp", "frag_num", "filesize", "interval", "force"}) {
        // The five ints are always written, with whatever GetInt yields for a key the response
        // lacks.
        PutBundleInt(env, out, CVString(key), result.GetInt(CVString(key)));
    }
}

}  // extern "C"
