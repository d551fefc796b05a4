// The search natives of com/tamsu/platform/comjni/map/search/JNISearch: Java
// starts every kind of online search through the search front and reads each
// result as JSON text after message 2000. Each request native turns one Java
// Bundle (or a few plain arguments) into the CVBundle layout its search
// operation expects and answers only whether the request was started.
//
// The search handle is the front's interface pointer as a Java int (through
// the library's handle table); every native but Create answers 0, false or
// null for a 0 or unknown handle and calls nothing. Natives run on the
// calling Java thread; the front locks its own state.
#include <jni.h>

#include <initializer_list>
#include <string>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "JNISearchRequest.h"
#include "com/util/VBundle.h"
#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "services/search/SearchInterface.h"
#include "vos/VJavaHandle.h"
#include "vos/VTime.h"

using _tamsu_framework::CSearchInterface;
using _tamsu_framework::CVComServer;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::StringArray;

#define JNISEARCH(name) Java_com_tamsu_platform_comjni_map_search_JNISearch_##name

namespace {

CSearchInterface* Search(jint handle) { return VJavaHandle::ResolveAs<CSearchInterface>(handle); }

// Only the low byte of the front's result counts: 0x101 answers true, while 0x100 answers false
// even though it is non-zero.
jboolean Started(int result) { return (result & 0xFF) != 0 ? JNI_TRUE : JNI_FALSE; }

CVString Text(JNIEnv* env, jobject bundle, const char* key) {
    CVString out;
    GetBundleString(env, bundle, key, out);
    return out;
}

// A null Java string gives an empty CVString without calling the converter.
CVString Text(JNIEnv* env, jstring text) {
    CVString out;
    if (text != nullptr) convertJStringToCVString(env, text, out);
    return out;
}

// Copies the listed int keys of the Java bundle into out (0 when missing).
void Ints(JNIEnv* env, jobject bundle, std::initializer_list<const char*> keys, CVBundle& out) {
    for (const char* key : keys) out.SetInt(CVString(key), GetBundleInt(env, bundle, key));
}

// The four corners of the visible map.
const std::initializer_list<const char*> kCorners = {"ll_x", "ll_y", "ru_x", "ru_y"};

// The map bound of five ints at the top level of a Java bundle.
CVBundle MapBound(JNIEnv* env, jobject bundle) {
    // "level" and the four corners come from whichever bundle is passed, either the top-level
    // request or a nested "mapbound".
    CVBundle bound;
    Ints(env, bundle, {"level", "ll_x", "ll_y", "ru_x", "ru_y"}, bound);
    return bound;
}

// The map bound of the nested Java "mapbound" bundle into out under
// "mapbound", only when Java gave one.
void NestedMapBound(JNIEnv* env, jobject bundle, CVBundle& out) {
    // When Java gave no nested bundle, out gets no "mapbound" key at all rather than a bound of
    // zeros.
    jobject nested = GetBundleBundle(env, bundle, "mapbound");
    if (nested == nullptr) return;
    out.SetBundle(CVString("mapbound"), MapBound(env, nested));
    // The local reference from GetBundleBundle is dropped as soon as its ints are read.
    env->DeleteLocalRef(nested);
}

// The Java "extparams" as strings; always present, empty when Java gave none.
CVBundle ExtParams(JNIEnv* env, jobject bundle) {
    CVBundle extra;
    GetBundleKeySetStrings(env, bundle, "extparams", extra);
    return extra;
}

// Place searches rank by distance when the caller asked for it.
void CenterRank(CVBundle& extra, const char* otherwise) {
    // "distance" among Java's extparams always wins and sets "3"; otherwise the fallback is used,
    // and a null fallback (as in BoxRequest) leaves "center_rank" unset.
    if (extra.ContainsKey(CVString("distance"))) {
        extra.SetString(CVString("center_rank"), CVString("3"));
    } else if (otherwise != nullptr) {
        extra.SetString(CVString("center_rank"), CVString(otherwise));
    }
}

// "location" {"loc_x", "loc_y"} only when both are non-zero.
void Location(JNIEnv* env, jobject bundle, CVBundle& out) {
    int x = GetBundleInt(env, bundle, "loc_x");
    int y = GetBundleInt(env, bundle, "loc_y");
    // Both must be non-zero: x 120, y 0 adds no "location" key, and neither does 0, 0.
    if (x == 0 || y == 0) return;
    CVBundle location;
    location.SetInt(CVString("loc_x"), x);
    location.SetInt(CVString("loc_y"), y);
    out.SetBundle(CVString("location"), location);
}

// What the one-box and map-bound searches share; the five map-bound ints go
// under boundKey.
CVBundle BoxRequest(JNIEnv* env, jobject bundle, const char* boundKey) {
    // Here "cityid" is sent as a string, while ForceSearch and AreaSearch send it as an int.
    CVBundle request;
    request.SetString(CVString("keyword"), Text(env, bundle, "keyword"));
    Ints(env, bundle, {"pagenum", "count"}, request);
    request.SetString(CVString("cityid"), Text(env, bundle, "cityid"));
    request.SetBundle(CVString(boundKey), MapBound(env, bundle));
    CVBundle extra = ExtParams(env, bundle);
    // CenterRank runs on extparams before they are stored, so "center_rank" appears only when
    // Java's extparams hold "distance".
    CenterRank(extra, nullptr);
    request.SetBundle(CVString("extparams"), extra);
    Location(env, bundle, request);
    return request;
}

// A route end given by kind, coordinates, name and place id.
CVBundle Point(int type, int x, int y, const CVString& keyword, const CVString& uid) {
    CVBundle point;
    point.SetInt(CVString("type"), type);
    point.SetInt(CVString("x"), x);
    point.SetInt(CVString("y"), y);
    point.SetString(CVString("keyword"), keyword);
    point.SetString(CVString("uid"), uid);
    return point;
}

// Reads a route end from the nested bundle under key; the bus planner uses this form, while car
// and foot use flat keys.
CVBundle NestedPoint(JNIEnv* env, jobject bundle, const char* key) {
    jobject nested = GetBundleBundle(env, bundle, key);
    CVBundle point = Point(GetBundleInt(env, nested, "type"), GetBundleInt(env, nested, "x"),
                           GetBundleInt(env, nested, "y"), Text(env, nested, "keyword"), Text(env, nested, "uid"));
    if (nested != nullptr) env->DeleteLocalRef(nested);
    return point;
}

// Car and foot routes: ends from flat keys with the prefix "start"/"end".
CVBundle FlatPoint(JNIEnv* env, jobject bundle, const char* prefix) {
    // Each key is the prefix plus a field name: prefix "start" and "ptx" give "startptx", and
    // "end" and "uid" give "enduid".
    auto key = [&](const char* name) { return std::string(prefix) + name; };
    int type = GetBundleInt(env, bundle, key("type").c_str());
    int x = GetBundleInt(env, bundle, key("ptx").c_str());
    int y = GetBundleInt(env, bundle, key("pty").c_str());
    CVString keyword = Text(env, bundle, key("keyword").c_str());
    CVString uid = Text(env, bundle, key("uid").c_str());
    return Point(type, x, y, keyword, uid);
}

CVBundle DriveRequest(JNIEnv* env, jobject bundle, bool car) {
    CVBundle request;
    request.SetBundle(CVString("start"), FlatPoint(env, bundle, "start"));
    request.SetBundle(CVString("end"), FlatPoint(env, bundle, "end"));
    request.SetString(CVString("cityid"), Text(env, bundle, "cityid"));
    request.SetBundle(CVString("mapbound"), MapBound(env, bundle));
    request.SetInt(CVString("strategy"), GetBundleInt(env, bundle, "strategy"));
    request.SetString(CVString("st_cityid"), Text(env, bundle, "st_cityid"));
    request.SetString(CVString("en_cityid"), Text(env, bundle, "en_cityid"));
    CVBundle extra;
    // Only car routes carry "itsroute" and the "wp" string; foot requests get neither.
    if (car) {
        CVBundle traffic;
        traffic.SetInt(CVString("traffic"), GetBundleInt(env, bundle, "traffic"));
        // The request is stamped with the current tick count, narrowed to int.
        traffic.SetInt(CVString("tick"), static_cast<int>(V_GetTickCount()));
        request.SetBundle(CVString("itsroute"), traffic);
        extra.SetString(CVString("wp"), Text(env, bundle, "wp"));
    }
    // Java's extparams are read into the same bundle after "wp", so for car routes both end up
    // under "extparams".
    GetBundleKeySetStrings(env, bundle, "extparams", extra);
    request.SetBundle(CVString("extparams"), extra);
    return request;
}

// The keys of a Java bundle given as an argument, as strings: the bundle is
// read through the same key-set reader as a nested "extparams".
void ArgumentStrings(JNIEnv* env, jobject bundle, CVBundle& out) {
    // Without a Java bundle, the cached Bundle object or its putBundle method, out is left
    // unchanged.
    if (bundle == nullptr || g_BundleObject == nullptr || Bundle_putBundleFunc == nullptr) return;
    jclass cls = env->GetObjectClass(g_BundleObject);
    jmethodID init = cls != nullptr ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
    // A new empty Bundle of the cached object's class is built with its no-argument constructor,
    // to hold the argument under "extra".
    jobject holder = init != nullptr ? env->NewObject(cls, init) : nullptr;
    jstring key = holder != nullptr ? env->NewStringUTF("extra") : nullptr;
    if (key != nullptr) {
        env->CallVoidMethod(holder, Bundle_putBundleFunc, key, bundle);
        // Only when putBundle did not throw is the argument read back, as the nested "extra"
        // bundle, through the key-set reader.
        if (!env->ExceptionCheck()) GetBundleKeySetStrings(env, holder, "extra", out);
    }
    // Whatever step threw, the exception is cleared so the calling native still returns normally;
    // the three local references are then dropped if they were made.
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (key != nullptr) env->DeleteLocalRef(key);
    if (holder != nullptr) env->DeleteLocalRef(holder);
    if (cls != nullptr) env->DeleteLocalRef(cls);
}

CVBundle ShareRequest(JNIEnv* env, jobject bundle, bool car) {
    CVBundle request;
    Ints(env, bundle, {"cityid", "index"}, request);
    // Each end is optional: a missing "st_pt" or "en_pt" bundle adds no key for it.
    for (const char* key : {"st_pt", "en_pt"}) {
        jobject nested = GetBundleBundle(env, bundle, key);
        if (nested == nullptr) continue;
        CVBundle end;
        // The coordinates are read as ints but stored as doubles.
        end.SetDouble(CVString("x"), GetBundleInt(env, nested, "x"));
        end.SetDouble(CVString("y"), GetBundleInt(env, nested, "y"));
        end.SetString(CVString("name"), Text(env, nested, "name"));
        // Only car share requests carry a city id for each end.
        if (car) end.SetInt(CVString("cityid"), GetBundleInt(env, nested, "cityid"));
        request.SetBundle(CVString(key), end);
        env->DeleteLocalRef(nested);
    }
    return request;
}

}  // namespace

// Defined outside the anonymous namespace so that JNIPersonalcenter's ReqCommonPlace builds the
// same layout; the bound goes under "mapbound", where MapBoundSearch uses "mbr".
CVBundle OneBoxRequest(JNIEnv* env, jobject bundle) { return BoxRequest(env, bundle, "mapbound"); }

extern "C" {

JNIEXPORT jint JNICALL JNISEARCH(Create)(JNIEnv*, jclass) {
    // The SQLite data-storage factory is registered next to the search factory before the search
    // instance is created.
    CVComServer::ComRegist(CVString(VI_DATASTORAGE_SQLITE_CLSID),
                           _tamsu_framework::IVDataStorageFactory::CreateInstance);
    CVComServer::ComRegist(CVString(_tamsu_framework::kSearchClsid), _tamsu_framework::IVSearchFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kSearchClsid), CVString(_tamsu_framework::kSearchIid),
                                       &out) != _tamsu_framework::V_S_OK ||
        out == nullptr) {
        // A failed creation, or a success that yields no pointer, gives Java 0.
        return 0;
    }
    jint handle = VJavaHandle::Attach(out);
    // If the handle table cannot take the pointer, the new instance is released here so that
    // nothing holds it, and Java gets 0.
    if (handle == 0) static_cast<CSearchInterface*>(out)->Release();
    return handle;
}

JNIEXPORT jint JNICALL JNISEARCH(QueryInterface)(JNIEnv*, jclass, jint handle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return 0;
    void* out = nullptr;
    // Answers only 1 or 0 for whether the interface is supported; no new handle is made.
    return search->QueryInterface(CVString(_tamsu_framework::kSearchIid), &out) == _tamsu_framework::V_S_OK ? 1 : 0;
}

JNIEXPORT jint JNICALL JNISEARCH(Release)(JNIEnv*, jclass, jint handle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return 0;
    int left = search->Release();
    // The handle goes with the last reference.
    if (left == 0) VJavaHandle::Detach(handle);
    return left;
}

JNIEXPORT jstring JNICALL JNISEARCH(GetSearchResult)(JNIEnv* env, jclass, jint handle, jint type) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return nullptr;
    // The result bundle is only read: it is serialized to JSON, and a missing result or a failed
    // serialization gives null.
    CVBundle* result = search->GetSearchResult(type);
    CVString json;
    if (result == nullptr || !result->SerializeToString(json)) return nullptr;
    // CVString's buffer is handed over as UTF-16 units, GetLength of them.
    jstring text = env->NewString(reinterpret_cast<const jchar*>(json.GetBuffer()), json.GetLength());
    // A failed allocation is cleared so that Java receives null rather than a pending exception.
    if (env->ExceptionCheck()) env->ExceptionClear();
    return text;
}

JNIEXPORT jint JNICALL JNISEARCH(CancelRequest)(JNIEnv*, jclass, jint handle) {
    CSearchInterface* search = Search(handle);
    // Returns the front's own cancel result, not narrowed through Started.
    return search != nullptr ? search->CancelRequest() : 0;
}

JNIEXPORT jboolean JNICALL JNISEARCH(OneSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVBundle request = OneBoxRequest(env, bundle);
    return Started(search->OneSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(MapBoundSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    // Same layout as the one-box search, except that the five bound ints go under "mbr".
    CVBundle request = BoxRequest(env, bundle, "mbr");
    return Started(search->MapBoundSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(ForceSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVBundle request;
    request.SetString(CVString("keyword"), Text(env, bundle, "keyword"));
    // "cityid" and "level" are top-level ints here, the bound holds only the corners, extparams
    // get no "center_rank", and no location is sent.
    Ints(env, bundle, {"pagenum", "count", "cityid", "level"}, request);
    CVBundle bound;
    Ints(env, bundle, kCorners, bound);
    request.SetBundle(CVString("mapbound"), bound);
    request.SetBundle(CVString("extparams"), ExtParams(env, bundle));
    return Started(search->ForceSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(AreaSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    // Two bounds are sent: "mbr" from the top-level corners, and "mapbound" from the top-level
    // level with the corners of the nested "mapbound".
    CVBundle request;
    request.SetString(CVString("keyword"), Text(env, bundle, "keyword"));
    Ints(env, bundle, {"pagenum", "count", "cityid"}, request);
    CVBundle mbr;
    Ints(env, bundle, kCorners, mbr);
    request.SetBundle(CVString("mbr"), mbr);
    CVBundle extra = ExtParams(env, bundle);
    // Without "distance", the rank falls back to "2".
    CenterRank(extra, "2");
    request.SetBundle(CVString("extparams"), extra);
    Location(env, bundle, request);
    CVBundle bound;
    bound.SetInt(CVString("level"), GetBundleInt(env, bundle, "level"));
    jobject nested = GetBundleBundle(env, bundle, "mapbound");
    Ints(env, nested, kCorners, bound);
    if (nested != nullptr) env->DeleteLocalRef(nested);
    request.SetBundle(CVString("mapbound"), bound);
    return Started(search->AreaSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(GeneralPOISearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    _tamsu_vi::CVArray<CVString> points;
    // Without the points there is nothing to ask for.
    if (!StringArray(env, bundle, "x_y", points)) return JNI_FALSE;
    CVBundle request;
    // The bound is optional here and is taken only from a nested "mapbound" bundle.
    NestedMapBound(env, bundle, request);
    request.SetString(CVString("keyword"), Text(env, bundle, "keyword"));
    Ints(env, bundle, {"count", "cityid"}, request);
    request.SetStringArray(CVString("x_y"), points);
    return Started(search->GeneralPOISearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(RoutePlanByBus)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    // Unlike the car and foot planners, the bus planner reads its ends from nested "start" and
    // "end" bundles, and its bound only when a nested one exists.
    CVBundle request;
    NestedMapBound(env, bundle, request);
    request.SetString(CVString("cityid"), Text(env, bundle, "cityid"));
    request.SetInt(CVString("strategy"), GetBundleInt(env, bundle, "strategy"));
    request.SetBundle(CVString("start"), NestedPoint(env, bundle, "start"));
    request.SetBundle(CVString("end"), NestedPoint(env, bundle, "end"));
    request.SetBundle(CVString("extparams"), ExtParams(env, bundle));
    return Started(search->RoutePlanByBus(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(RoutePlanByCar)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    // Car requests add "itsroute" and "wp"; the foot planner below gets neither.
    CVBundle request = DriveRequest(env, bundle, true);
    return Started(search->RoutePlanByCar(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(RoutePlanByFoot)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVBundle request = DriveRequest(env, bundle, false);
    return Started(search->RoutePlanByFoot(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(POIDetailSearch)(JNIEnv* env, jclass, jint handle, jstring uid, jobject extra) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVString id = Text(env, uid);
    CVBundle params;
    // The parameter bundle is always passed, even when Java gave no extra and it stays empty.
    ArgumentStrings(env, extra, params);
    return Started(search->POIDetailSearch(id, &params));
}

JNIEXPORT jboolean JNICALL JNISEARCH(BusLineDetailSearch)(JNIEnv* env, jclass, jint handle, jstring first,
                                                          jstring second, jobject extra) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVString uid = Text(env, first);
    CVString city = Text(env, second);
    CVBundle params;
    ArgumentStrings(env, extra, params);
    // Unlike the POI detail search, a null Java extra passes null rather than an empty bundle.
    return Started(search->BusLineDetailSearch(uid, city, extra != nullptr ? &params : nullptr));
}

JNIEXPORT jboolean JNICALL JNISEARCH(SuggestionSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVBundle request;
    request.SetString(CVString("keyword"), Text(env, bundle, "keyword"));
    Ints(env, bundle, {"type", "cityid"}, request);
    // The bound, level included, comes from the nested "mapbound" bundle, not from top-level keys.
    jobject nested = GetBundleBundle(env, bundle, "mapbound");
    request.SetBundle(CVString("mapbound"), MapBound(env, nested));
    if (nested != nullptr) env->DeleteLocalRef(nested);
    int x = GetBundleInt(env, bundle, "loc_x");
    int y = GetBundleInt(env, bundle, "loc_y");
    // The position is sent as text inside extparams: x 12 and y 34 give "loc" "(12,34)". Without
    // it, the request has no "extparams" at all.
    if (x != 0 && y != 0) {
        CVString location;
        location.Format(VTEXT("(%d,%d)"), x, y);
        CVBundle extra;
        extra.SetString(CVString("loc"), location);
        request.SetBundle(CVString("extparams"), extra);
    }
    return Started(search->SuggestionSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(ReverseGeocodeSearch)(JNIEnv*, jclass, jint handle, jint x, jint y) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    // The ints go into a _VPoint, while the share-URL searches below put theirs into a _VDPoint.
    _tamsu_vi::_VPoint point;
    point.x = x;
    point.y = y;
    return Started(search->ReverseGeocodeSearch(point));
}

JNIEXPORT jboolean JNICALL JNISEARCH(MapShareUrlSearch)(JNIEnv*, jclass, jint handle, jint x, jint y, jint level) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    _tamsu_vi::_VDPoint point;
    point.x = x;
    point.y = y;
    return Started(search->MapShareUrlSearch(point, level));
}

JNIEXPORT jboolean JNICALL JNISEARCH(PoiRGCShareUrlSearch)(JNIEnv* env, jclass, jint handle, jint x, jint y,
                                                           jstring first, jstring second) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    _tamsu_vi::_VDPoint point;
    point.x = x;
    point.y = y;
    CVString name = Text(env, first);
    CVString content = Text(env, second);
    // The first string goes in as the name and the second as the content, in that order.
    return Started(search->PoiRGCShareUrlSearch(point, name, content));
}

JNIEXPORT jboolean JNICALL JNISEARCH(PoiDetailShareUrlSearch)(JNIEnv* env, jclass, jint handle, jstring uid) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVString text = Text(env, uid);
    return Started(search->PoiDetailShareUrlSearch(text));
}

JNIEXPORT jboolean JNICALL JNISEARCH(BusRouteShareUrlSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    // Bus share ends carry only coordinates and a name, with no city of their own.
    CVBundle request = ShareRequest(env, bundle, false);
    return Started(search->BusRouteShareUrlSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(CarRouteShareUrlSearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVBundle request = ShareRequest(env, bundle, true);
    return Started(search->CarRouteShareUrlSearch(request));
}

JNIEXPORT jboolean JNICALL JNISEARCH(LongUrlSearch)(JNIEnv* env, jclass, jint handle, jstring url) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVString text = Text(env, url);
    return Started(search->LongUrlSearch(text));
}

JNIEXPORT jboolean JNICALL JNISEARCH(PoiRGCByShortUrlSearch)(JNIEnv* env, jclass, jint handle, jstring id) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVString text = Text(env, id);
    return Started(search->PoiRGCByShortUrlSearch(text));
}

JNIEXPORT jint JNICALL JNISEARCH(RecommandLinkSearch)(JNIEnv*, jclass, jint handle) {
    CSearchInterface* search = Search(handle);
    // The front's int is returned as is, not through Started, so every bit reaches Java.
    return search != nullptr ? search->RecommandLinkSearch() : 0;
}

JNIEXPORT jboolean JNICALL JNISEARCH(CurrentCitySearch)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    CSearchInterface* search = Search(handle);
    if (search == nullptr) return JNI_FALSE;
    CVBundle request;
    // Only the top-level bound and level are sent.
    request.SetBundle(CVString("mapbound"), MapBound(env, bundle));
    return Started(search->CurrentCitySearch(request));
}

}  // extern "C"
