// The personal-centre natives of com/tamsu/platform/comjni/map/personalcenter/
// JNIPersonalcenter: Java asks for the user's common places and the map
// themes; results arrive later with message 2000 (wParam 0x640000 | kind)
// and are read as JSON text with GetPersonalResult.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "JNISearchRequest.h"
#include "core/VHttpClientPool.h"
#include "services/personalcenter/VPersonalCenterInterface.h"

using _tamsu_framework::_EPersonalType;
using _tamsu_framework::IVPersonalCenterInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

#define JNIPERSONAL(name) Java_com_tamsu_platform_comjni_map_personalcenter_JNIPersonalcenter_##name

namespace {

// Resolves the Java int through the handle table; a 0 or unknown handle gives null, and each
// native then answers false or null.
IVPersonalCenterInterface* Centre(jint handle) { return VJavaHandle::ResolveAs<IVPersonalCenterInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIPERSONAL(Create)(JNIEnv*, jclass) {
    // Two factories are registered before creation, the personal centre's and the HTTP client
    // pool's, but only the personal-centre class is instantiated here.
    return jnicomponent::Create<IVPersonalCenterInterface>(
        {{_tamsu_framework::kPersonalCenterClsid, _tamsu_framework::IVPersonalCenterFactory::CreateInstance},
         {VI_HTTPCLIENTPOOL_CLSID, _tamsu_framework::IVHttpClientPoolFactory::CreateInstance}},
        _tamsu_framework::kPersonalCenterClsid, _tamsu_framework::kPersonalCenterIid);
}

JNIEXPORT jint JNICALL JNIPERSONAL(QueryInterface)(JNIEnv*, jclass, jint handle) {
    // Delegates to the shared helper with the personal-centre interface id.
    return jnicomponent::QueryInterface<IVPersonalCenterInterface>(handle, _tamsu_framework::kPersonalCenterIid);
}

JNIEXPORT jint JNICALL JNIPERSONAL(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVPersonalCenterInterface>(handle);
}

JNIEXPORT jstring JNICALL JNIPERSONAL(GetPersonalResult)(JNIEnv* env, jclass, jint handle, jint kind) {
    IVPersonalCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return nullptr;
    CVBundle result;
    // Java's int is cast straight to the personal type enum with no range check; a false answer
    // from the centre gives Java null.
    if (!centre->GetPersonalResult(static_cast<_EPersonalType>(kind), result)) return nullptr;
    // The filled result bundle is handed back as JSON text.
    return jnicomponent::Json(env, result);
}

JNIEXPORT jboolean JNICALL JNIPERSONAL(ReqCommonPlace)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVPersonalCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return JNI_FALSE;
    // Reuses the one-box search layout built by OneBoxRequest in JNISearch.cpp: keyword, paging,
    // city, the bound under "mapbound", extparams and optional location.
    return Boolean(centre->ReqCommonPlace(OneBoxRequest(env, bundle)));
}

JNIEXPORT jboolean JNICALL JNIPERSONAL(ReqThemeMapHotList)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVPersonalCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return JNI_FALSE;
    CVBundle request;
    // The hot list also carries the city and the user's position as ints, alongside the paging
    // keys that the other two theme requests share.
    jnicomponent::Ints(env, bundle, {"pn", "rn", "update", "cityid", "loc_x", "loc_y"}, request);
    jnicomponent::Strings(env, bundle, {"from"}, request);
    return Boolean(centre->ReqHotTheme(request));
}

JNIEXPORT jboolean JNICALL JNIPERSONAL(ReqThemeMapMyList)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVPersonalCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return JNI_FALSE;
    CVBundle request;
    jnicomponent::Ints(env, bundle, {"pn", "rn", "update"}, request);
    // My-list replaces city and position with the "kquss" string.
    jnicomponent::Strings(env, bundle, {"kquss", "from"}, request);
    return Boolean(centre->ReqMyTheme(request));
}

JNIEXPORT jboolean JNICALL JNIPERSONAL(ReqThemeMapDetails)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVPersonalCenterInterface* centre = Centre(handle);
    if (centre == nullptr) return JNI_FALSE;
    CVBundle request;
    jnicomponent::Ints(env, bundle, {"pn", "rn", "update"}, request);
    // Details name one theme through the "theme_id" string on top of the shared paging keys.
    jnicomponent::Strings(env, bundle, {"theme_id", "from"}, request);
    return Boolean(centre->ReqThemeDetail(request));
}

}  // extern "C"
