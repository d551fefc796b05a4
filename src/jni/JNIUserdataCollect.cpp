// The usage-log natives of com/tamsu/platform/comjni/base/userdatacollect/
// JNIUserdataCollect: Java records what the user does (an action name and
// its details as JSON text) in the usage-log component, through a handle of
// the library's table.
#include <jni.h>

#include <cstdint>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "services/userdatacollect/VUserDataCollectInterface.h"

using _tamsu_framework::IVUserDataCollectInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;
using jnicomponent::Text;

#define JNIUDC(name) Java_com_tamsu_platform_comjni_base_userdatacollect_JNIUserdataCollect_##name

namespace {

IVUserDataCollectInterface* Log(jint handle) { return VJavaHandle::ResolveAs<IVUserDataCollectInterface>(handle); }

// Hands act and the details to append: null details for null text, nothing
// at all for text that is not JSON.
template <typename Append>
void AppendJson(JNIEnv* env, jstring name, jstring json, Append append) {
    CVString act = Text(env, name);
    if (json == nullptr) {
        append(act, nullptr);
        return;
    }
    CVBundle details;
    if (!jnicomponent::ParseJson(env, json, details)) return;
    append(act, &details);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIUDC(Create)(JNIEnv*, jclass) {
    return jnicomponent::Create<IVUserDataCollectInterface>(
        {{_tamsu_framework::kUserDataCollectClsid, _tamsu_framework::IVUserDataCollectFactory::CreateInstance}},
        _tamsu_framework::kUserDataCollectClsid, _tamsu_framework::kUserDataCollectIid);
}

JNIEXPORT jint JNICALL JNIUDC(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVUserDataCollectInterface>(handle, _tamsu_framework::kUserDataCollectIid);
}

JNIEXPORT jint JNICALL JNIUDC(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVUserDataCollectInterface>(handle);
}

// The head's screen size travels as decimal text, as the log's head holds
// only strings.
JNIEXPORT jboolean JNICALL JNIUDC(CreateUDC)(JNIEnv* env, jclass, jint handle, jstring name, jobject bundle) {
    IVUserDataCollectInterface* log = Log(handle);
    if (log == nullptr) return JNI_FALSE;
    CVBundle head;
    for (const char* key : {"pd", "os", "sv", "ov", "im", "channel", "mb", "ver"}) {
        head.SetString(CVString(key), Text(env, bundle, key));
    }
    for (const char* key : {"sw", "sh"}) {
        CVString number;
        number.Format(VTEXT("%d"), GetBundleInt(env, bundle, key));
        head.SetString(CVString(key), number);
    }
    return Boolean(log->Create(Text(env, name), head));
}

JNIEXPORT void JNICALL JNIUDC(AppendRecord)(JNIEnv* env, jclass, jint handle, jstring name, jstring json) {
    IVUserDataCollectInterface* log = Log(handle);
    if (log == nullptr) return;
    AppendJson(env, name, json, [log](const CVString& act, CVBundle* details) { log->AppendRecord(act, details); });
}

JNIEXPORT void JNICALL JNIUDC(AppendTimelyRecord)(JNIEnv* env, jclass, jint handle, jstring name, jstring json) {
    IVUserDataCollectInterface* log = Log(handle);
    if (log == nullptr) return;
    AppendJson(env, name, json,
               [log](const CVString& act, CVBundle* details) { log->AppendTimelyRecord(act, details); });
}

JNIEXPORT jboolean JNICALL JNIUDC(SetTimeVal)(JNIEnv*, jclass, jint handle, jint seconds) {
    IVUserDataCollectInterface* log = Log(handle);
    if (log == nullptr) return JNI_FALSE;
    const unsigned int value = static_cast<unsigned int>(seconds);
    return Boolean(log->SetTimeVal(value));
}

// Only the low 32 bits of the Java long count, on either ABI.
JNIEXPORT void JNICALL JNIUDC(SetRecordsFileSize)(JNIEnv*, jclass, jint handle, jlong bytes) {
    IVUserDataCollectInterface* log = Log(handle);
    if (log == nullptr) return;
    const unsigned long value = static_cast<uint32_t>(static_cast<uint64_t>(bytes));
    log->SetRecordsFileSize(value);
}

JNIEXPORT void JNICALL JNIUDC(Save)(JNIEnv*, jclass, jint handle) {
    IVUserDataCollectInterface* log = Log(handle);
    if (log != nullptr) log->Save();
}

}  // extern "C"
