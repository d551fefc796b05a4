// The map control natives: Java values to the map control's arguments and
// its answers back to ints, booleans, JSON text and Java bundles.
#include "JNIBaseMap.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "MapController.h"
#include "OverlayParsers.h"
#include "com/gdi/bgl/VBGL.h"
#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "data/VMapDataengineInterface.h"
#include "view/GridLayer.h"
#include "view/IndoorMapLayer.h"
#include "view/IndoorMapPOILayer.h"
#include "view/IndoorMapPoiMarkLayer.h"
#include "view/PoiMarkLayer.h"
#include "view/VCompassLayer.h"
#include "view/VExtensionLayer.h"
#include "view/VItemLayer.h"
#include "view/VLocationLayer.h"
#include "view/VMapbaseInterface.h"
#include "view/VPopupLayer.h"
#include "view/VStreetGridLayer.h"
#include "view/VStreetLayer.h"
#include "view/VStreetPopupLayer.h"
#include "view/VStyleInterface.h"
#include "view/VTrafficEventLayer.h"
#include "view/VTrafficLayer.h"
#include "vos/VJavaHandle.h"

using _tamsu_framework::CMapStatus;
using _tamsu_framework::EEXTENSIONUPDATATYPE;
using _tamsu_framework::EMAPCONTROLMODE;
using _tamsu_framework::EN_MAPLAYER_TYPE;
using _tamsu_framework::IVMapbaseInterface;
using _tamsu_vi::_VDPoint;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVPoint;
using _tamsu_vi::CVRect;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;
using jnicomponent::Json;

// Builds the exported symbol that the JVM binds to a static native of JNIBaseMap; for example,
// JNIBASEMAP(Draw) becomes Java_com_tamsu_platform_comjni_map_basemap_JNIBaseMap_Draw.
#define JNIBASEMAP(name) Java_com_tamsu_platform_comjni_map_basemap_JNIBaseMap_##name

namespace jnibasemap {
// The callback class, method and object are shared by SetCallback, Release and JNI_ReqLayerData
// and read without a lock; all three are null until SetCallback succeeds.
jclass cls = nullptr;
jmethodID ReqLayerDataMethod = nullptr;
jobject m_hHandle = nullptr;
}  // namespace jnibasemap

namespace {

using jnibasemap::cls;
using jnibasemap::m_hHandle;
using jnibasemap::ReqLayerDataMethod;

// Every native looks up its handle through this and does nothing, or returns its neutral value,
// when the answer is null.
IVMapbaseInterface* Map(jint handle) { return VJavaHandle::ResolveAs<IVMapbaseInterface>(handle); }

// The map view's components, in the order the map control expects them
// registered. Ids registered earlier keep their first factory.
const std::pair<const char*, jnicomponent::Factory> kMapFactories[] = {
    {VI_DATASTORAGE_SQLITE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
    {VI_DATASTORAGE_FILE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
    {VI_STYLE_CLSID, _tamsu_framework::IVStyleFactory::CreateInstance},
    {VI_INDOORMAPPOILAYER_CLSID, _tamsu_framework::IVIndoorMapPOIFactory::CreateInstance},
    {VI_INDOORMAPLAYER_CLSID, _tamsu_framework::IVIndoorMapFactory::CreateInstance},
    {VI_INDOORMAPMARKERLAYER_CLSID, _tamsu_framework::IVIndoorMapMarkerFactory::CreateInstance},
    {VI_STREETLAYER_CLSID, _tamsu_framework::IVStreetFactory::CreateInstance},
    {VI_STREETGRIDLAYER_CLSID, _tamsu_framework::IVStreetGridFactory::CreateInstance},
    {VI_STREETPOPUPLAYER_CLSID, _tamsu_framework::IVStreetPopupFactory::CreateInstance},
    {VI_STREETPOPUPLAYER_CLSID2, _tamsu_framework::IVStreetPopupFactory::CreateInstance},
    {VI_BASEMAP_CLSID, _tamsu_framework::IVBasemapFactory::CreateInstance},
    {VI_BASEPOILAYER_CLSID, _tamsu_framework::IVBasemappoiFactory::CreateInstance},
    {VI_TRAFFICLAYER_CLSID, _tamsu_framework::IVTrafficFactory::CreateInstance},
    {VI_TRAFFICEVENTLAYER_CLSID, _tamsu_framework::IVTrafficeventFactory::CreateInstance},
    {VI_EXTENSIONLAYER_CLSID, _tamsu_framework::IVExtensionFactory::CreateInstance},
    {VI_MAPDATA_CLSID, _tamsu_framework::IVMapDataengineFactory::CreateInstance},
    {VI_MAPBASE_CLSID, _tamsu_framework::IVMapbaseFactory::CreateInstance},
    {VI_LOCATIONLAYER_CLSID, _tamsu_framework::IVLocationLayerFactory::CreateInstance},
    {VI_COMPASSLAYER_CLSID, _tamsu_framework::IVCompassFactory::CreateInstance},
    {VI_POPUPLAYER_CLSID, _tamsu_framework::IVPopupFactory::CreateInstance},
    {VI_ITEMLAYER_CLSID, _tamsu_framework::IVItemFactory::CreateInstance},
};

// Also nulls the variable, so a second ForgetCallback deletes nothing twice.
void DeleteGlobal(JNIEnv* env, jobject& ref) {
    if (ref != nullptr && env != nullptr) env->DeleteGlobalRef(ref);
    ref = nullptr;
}

// Drops the registered data source; layer requests answer 0 from now on.
void ForgetCallback(JNIEnv* env) {
    // The method id is cleared first, so the guard at the start of JNI_ReqLayerData already fails
    // before the references go.
    ReqLayerDataMethod = nullptr;
    DeleteGlobal(env, m_hHandle);
    // The copy is needed because DeleteGlobal takes a jobject reference, to which the jclass
    // variable cannot bind; cls is then nulled by hand.
    jobject c = cls;
    DeleteGlobal(env, c);
    cls = nullptr;
}

// Clears a pending exception so the next JNI call is allowed, and reports whether there was one.
bool Cleared(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// A key that NewStringUTF could not make reads as null, and every caller then skips its call.
jstring Key(JNIEnv* env, const char* key) {
    jstring k = env->NewStringUTF(key);
    if (Cleared(env)) return nullptr;
    return k;
}

// This reader lives here because BundleConvert offers none for longs; a missing key, an unset
// getLong or an exception reads as 0.
jlong GetBundleLong(JNIEnv* env, jobject bundle, const char* key) {
    if (bundle == nullptr || Bundle_getLongFunc == nullptr) return 0;
    jstring k = Key(env, key);
    if (k == nullptr) return 0;
    jlong v = env->CallLongMethod(bundle, Bundle_getLongFunc, k);
    if (Cleared(env)) v = 0;
    env->DeleteLocalRef(k);
    return v;
}

// Bundle puts by method id; a failed put leaves the key out.
void PutDouble(JNIEnv* env, jobject bundle, const char* key, double v) {
    // The put id is checked before the key is made, so an unset id costs no Java string.
    jstring k = Bundle_putDoubleFunc != nullptr ? Key(env, key) : nullptr;
    if (k == nullptr) return;
    env->CallVoidMethod(bundle, Bundle_putDoubleFunc, k, v);
    Cleared(env);
    env->DeleteLocalRef(k);
}
// Goes through BundleConvert's PutBundleInt, which builds the key from the UTF-16 units of a
// CVString.
void PutInt(JNIEnv* env, jobject bundle, const char* key, int v) { PutBundleInt(env, bundle, CVString(key), v); }
// Used for the bound rectangle and the offsets; they are widened to 64 bits, so no value is lost.
void PutLong(JNIEnv* env, jobject bundle, const char* key, jlong v) {
    jstring k = Bundle_putLongFunc != nullptr ? Key(env, key) : nullptr;
    if (k == nullptr) return;
    env->CallVoidMethod(bundle, Bundle_putLongFunc, k, v);
    Cleared(env);
    env->DeleteLocalRef(k);
}
void PutString(JNIEnv* env, jobject bundle, const char* key, const CVString& v) {
    jstring k = Bundle_putStringFunc != nullptr ? Key(env, key) : nullptr;
    if (k == nullptr) return;
    // A value string that cannot be made leaves the key out; the key itself is still deleted
    // below.
    jstring value = jnicomponent::NewJString(env, v);
    if (value != nullptr) {
        env->CallVoidMethod(bundle, Bundle_putStringFunc, k, value);
        Cleared(env);
        env->DeleteLocalRef(value);
    }
    env->DeleteLocalRef(k);
}

// A map-unit value as an int, truncated toward zero and held within range.
int TruncateToInt(double v) {
    // Only NaN compares unequal to itself, so NaN reads as 0.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(v);
}

// A native address for a Java double, as the layers read "imgdata".
double Address(const void* p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); }

// Java's JSON result of an operation that fills a bundle: null when it
// answered 0.
jstring JsonIf(JNIEnv* env, int answered, const CVBundle& b) { return answered != 0 ? Json(env, b) : nullptr; }

// Java's 3 names the indoor cache; every other number is taken as the layer type with the same
// value.
EN_MAPLAYER_TYPE CacheType(int type) {
    if (type == 3) return _tamsu_framework::MAPLAYER_TYPE_INDOOR;
    return static_cast<EN_MAPLAYER_TYPE>(type);
}

// Copies Java ints into the native bundle: each pair names the native key,
// then the Java key.
void CopyInts(JNIEnv* env, jobject from, CVBundle& to,
              std::initializer_list<std::pair<const char*, const char*>> keys) {
    // Each pair is read and stored in order; for example, {"w", "imgW"} stores Java's imgW as
    // native w, and a missing Java key stores 0.
    for (const auto& k : keys) to.SetInt(CVString(k.first), GetBundleInt(env, from, k.second));
}

// One item of AddItemData, and the items added before it.
struct ItemList {
    // These four values come from the outer bundle once and are copied into every item.
    jint show, paotype, itemaddr, type;
    // Items are appended in the order of the Java array; AddItem searches the earlier ones by
    // name.
    CVArray<CVBundle> items;
};

// Called by ForEachBundleParcelItem for each element, in order; a null element reads every field
// as 0 or "" and still adds an item.
void AddItem(JNIEnv* env, jobject item, int index, void* user) {
    ItemList& list = *static_cast<ItemList*>(user);
    const int showLR = GetBundleInt(env, item, "showLR");
    const CVString name = jnicomponent::Text(env, item, "popname");
    CVBundle b;
    const CVString kName("name");
    const CVString kImg("imgdata");
    const CVString kIndex("imgindex");
    const CVBundle* same = nullptr;
    // Searches the earlier items in order and takes the first with the same name, so a name that
    // repeats reads its image once.
    for (int i = 0; i < list.items.GetSize() && same == nullptr; ++i) {
        const CVString* other = list.items[i].GetString(kName);
        if (other != nullptr && *other == name) same = &list.items[i];
    }
    // A repeated name shares the first item's index and image address instead of making a new
    // copy.
    if (same != nullptr) {
        b.SetInt(kIndex, same->GetInt(kIndex));
        b.SetDouble(kImg, same->GetDouble(kImg));
    } else {
        // A new image keeps the element's own position in the Java array as its index, so the
        // indexes can skip numbers that repeated names used.
        b.SetInt(kIndex, index);
        char* data = nullptr;
        int length = 0;
        // No bytes: address 0, which the item layer reads as "no image".
        GetBundleByteArray(env, item, "imgdata", &data, &length);
        // The address of the copy crosses as a double; a failed read gives address 0.
        b.SetDouble(kImg, Address(data));
    }
    b.SetInt(CVString("ishow"), list.show);
    CopyInts(env, item, b, {{"x", "x"}, {"y", "y"}, {"w", "imgW"}, {"h", "imgH"}});
    // iconwidth is read only when showLR is nonzero; otherwise it is stored as 0.
    b.SetInt(CVString("iconwidth"), showLR != 0 ? GetBundleInt(env, item, "iconwidth") : 0);
    b.SetString(kName, name);
    b.SetInt(CVString("ipaotype"), list.paotype);
    b.SetInt(CVString("itemaddr"), list.itemaddr);
    b.SetInt(CVString("type"), list.type);
    b.SetInt(CVString("bound"), GetBundleInt(env, item, "bound"));
    // Each item is added after every key is set, because the CVBundle is stored after it is
    // complete.
    list.items.Add(b);
}

}  // namespace

// The data function handed to AddLayer and InsertLayerAt: the map calls it for a layer, it asks
// Java's ReqLayerData to fill a bundle, and it parses that bundle's JSON into out. It answers 0
// when no callback is set or anything fails.
int JNI_ReqLayerData(CVBundle& out, unsigned long layer, unsigned long& /*cookie*/) {
    if (ReqLayerDataMethod == nullptr || m_hHandle == nullptr) return 0;
    JavaVM* vm = _tamsu_vi::JVMContainer::GetJVM();
    if (vm == nullptr) return 0;
    JNIEnv* env = nullptr;
    bool attached = false;
    // A detached thread is attached here; any other failure of GetEnv leaves env null, and the
    // check below answers 0.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_EDETACHED) {
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return 0;
        attached = true;
    }
    if (env == nullptr) return 0;
    int result = 0;
    // The local frame frees every local reference made below at PopLocalFrame, which matters on a
    // native thread, where nothing else would free them.
    if (env->PushLocalFrame(16) == JNI_OK) {
        jobject bundle = NewJavaBundle(env);
        int type = 0;
        if (bundle != nullptr) {
            // Java fills the bundle and returns the type that picks the parser below; a call that
            // throws gives type 0.
            type = env->CallIntMethod(m_hHandle, ReqLayerDataMethod, bundle, static_cast<jint>(layer), 0);
            if (Cleared(env)) type = 0;
        }
        // The JSON is read even when the type is 0; that type then falls to the default case and
        // answers 0.
        jstring jkey = bundle != nullptr && Bundle_getStringFunc != nullptr ? Key(env, "jsondata") : nullptr;
        jstring json =
            jkey != nullptr ? static_cast<jstring>(env->CallObjectMethod(bundle, Bundle_getStringFunc, jkey)) : nullptr;
        // A getString that threw counts as no JSON, so no parser runs.
        if (Cleared(env)) json = nullptr;
        if (json != nullptr) {
            const CVString text = jnicomponent::Text(env, json);
            // A missing "param" reads its ints as 0.
            jobject param = GetBundleBundle(env, bundle, "param");
            CVBundle p;
            switch (type) {
                // Types 7 and 10 share the location parser.
                case 7:
                case 10:
                    result = ParaseLocationOverlay(out, text);
                    break;
                case 12:
                    // The parsers that take options get them in p, copied under the same key names
                    // from the Java "param" bundle.
                    p.SetInt(CVString("routeIndex"), GetBundleInt(env, param, "routeIndex"));
                    result = ParseRouteOverlay(out, text, p);
                    break;
                case 13:
                    result = ParseITSRouteOverlay(out, text);
                    break;
                case 14:
                    p.SetInt(CVString("accFlag"), GetBundleInt(env, param, "accFlag"));
                    // The centre goes to the parser only when centerFlag is exactly 1; any other
                    // value leaves both keys out of p.
                    if (GetBundleInt(env, param, "centerFlag") == 1) {
                        p.SetInt(CVString("centerX"), GetBundleInt(env, param, "centerX"));
                        p.SetInt(CVString("centerY"), GetBundleInt(env, param, "centerY"));
                    }
                    result = ParsePoiOverlay(out, text, p);
                    break;
                case 15:
                    result = ParseFavOverlay(out, text);
                    break;
                case 16:
                    result = ParsePoiBKGOverlay(out, text);
                    break;
                case 17:
                    result = ParseBusLineOverlay(out, text);
                    break;
                case 18:
                    p.SetInt(CVString("rgcIndex"), GetBundleInt(env, param, "rgcIndex"));
                    p.SetInt(CVString("rgcType"), GetBundleInt(env, param, "rgcType"));
                    result = ParseRGCOverlay(out, text, p);
                    break;
                case 19:
                    result = ParseCalDisOverlay(out, text);
                    break;
                case 20:
                    result = ParseCompassOverlay(out, text);
                    break;
                // An unknown type leaves result at 0.
                default:
                    break;
            }
        }
        env->PopLocalFrame(nullptr);
    } else {
        // A failed PushLocalFrame leaves an OutOfMemoryError pending, which must be cleared before
        // the thread goes back.
        Cleared(env);
    }
    // Only a thread attached here is detached, so a Java thread that called in keeps its
    // attachment.
    if (attached) vm->DetachCurrentThread();
    return result;
}

extern "C" {

// Every map factory is registered on each call, before the map control is created; this follows
// the order of kMapFactories.
JNIEXPORT jint JNICALL JNIBASEMAP(Create)(JNIEnv*, jclass) {
    for (const auto& f : kMapFactories) _tamsu_framework::CVComServer::ComRegist(CVString(f.first), f.second);
    return jnicomponent::Create<IVMapbaseInterface>({}, VI_MAPBASE_CLSID, VI_MAPCONTROL_IID);
}

JNIEXPORT jint JNICALL JNIBASEMAP(SetCallback)(JNIEnv* env, jclass, jint /*unused*/, jobject callback) {
    // The class and method are checked before the old callback is dropped, so a failed call keeps
    // the previous callback.
    jclass local = env->FindClass("com/tamsu/platform/comjni/map/basemap/BaseMapCallback");
    if (Cleared(env) || local == nullptr) return 0;
    jmethodID method = env->GetMethodID(local, "ReqLayerData", "(Landroid/os/Bundle;II)I");
    // A null callback is refused as well, so JNI_ReqLayerData never calls through a null object.
    if (Cleared(env) || method == nullptr || callback == nullptr) {
        env->DeleteLocalRef(local);
        return 0;
    }
    // The references a second call replaces are deleted, not leaked.
    ForgetCallback(env);
    // Both the class and the callback are held as global references, so they outlive this call and
    // can be used from other threads.
    cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    m_hHandle = env->NewGlobalRef(callback);
    // The method id is set last; JNI_ReqLayerData checks it first.
    ReqLayerDataMethod = method;
    return 1;
}

JNIEXPORT jint JNICALL JNIBASEMAP(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVMapbaseInterface>(handle, VI_MAPCONTROL_IID);
}

JNIEXPORT jint JNICALL JNIBASEMAP(Release)(JNIEnv* env, jclass, jint handle) {
    // An unknown handle answers 0 without releasing anything.
    if (Map(handle) == nullptr) return 0;
    const jint left = jnicomponent::Release<IVMapbaseInterface>(handle);
    // Once the last reference is gone, the callback is dropped, and later layer requests answer 0.
    if (left == 0) ForgetCallback(env);
    return left;
}

JNIEXPORT jboolean JNICALL JNIBASEMAP(Init)(JNIEnv* env, jclass, jint handle, jstring s1, jstring s2, jstring s3,
                                            jstring s4, jstring s5, jstring s6, jint cx, jint cy, jint dpi,
                                            jint maptmpmax, jint domtmpmax, jint itstmpmax, jint ssgtmpmax) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return JNI_FALSE;
    // The render callback is set before Init runs.
    _tamsu_vi::CVBGL::VBGLSetRender(GLRenderThread);
    CVBundle b;
    // The keys pair with s1 to s6 in order; a null Java string becomes empty text through Text.
    const char* const keys[] = {"cfgdataroot", "vmpdataroot", "tmpdataroot",
                                "tmpdatapast", "importroot",  "stylerespath"};
    const jstring paths[] = {s1, s2, s3, s4, s5, s6};
    for (int i = 0; i < 6; ++i) b.SetString(CVString(keys[i]), jnicomponent::Text(env, paths[i]));
    CVBundle size;
    size.SetInt(CVString("cx"), cx);
    size.SetInt(CVString("cy"), cy);
    b.SetBundle(CVString("viewsize"), size);
    b.SetInt(CVString("ndpi"), dpi);
    // The same dpi is stored both as an int and as a float.
    b.SetFloat(CVString("fdpi"), static_cast<float>(dpi));
    b.SetInt(CVString("maptmpmax"), maptmpmax);
    b.SetInt(CVString("domtmpmax"), domtmpmax);
    b.SetInt(CVString("itstmpmax"), itstmpmax);
    b.SetInt(CVString("ssgtmpmax"), ssgtmpmax);
    return Boolean(map->Init(b));
}

JNIEXPORT void JNICALL JNIBASEMAP(Draw)(JNIEnv*, jclass, jint handle) {
    if (IVMapbaseInterface* map = Map(handle)) map->Draw();
}
JNIEXPORT void JNICALL JNIBASEMAP(OnPause)(JNIEnv*, jclass, jint handle) {
    if (IVMapbaseInterface* map = Map(handle)) map->OnPause();
}
JNIEXPORT void JNICALL JNIBASEMAP(OnResume)(JNIEnv*, jclass, jint handle) {
    if (IVMapbaseInterface* map = Map(handle)) map->OnResume();
}
JNIEXPORT void JNICALL JNIBASEMAP(ResetImageRes)(JNIEnv*, jclass, jint handle) {
    if (IVMapbaseInterface* map = Map(handle)) map->ResetImageRes();
}
JNIEXPORT jint JNICALL JNIBASEMAP(GetMapRenderType)(JNIEnv*, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? map->GetMapRenderType() : 0;
}

// A missing key reads as 0, so Java must send every field it wants to keep.
JNIEXPORT void JNICALL JNIBASEMAP(SetMapStatus)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return;
    CMapStatus s;
    // The three angles travel as Java doubles and are narrowed to float.
    s.level = static_cast<float>(GetBundleDouble(env, bundle, "level"));
    s.rotation = static_cast<float>(GetBundleDouble(env, bundle, "rotation"));
    s.overlooking = static_cast<float>(GetBundleDouble(env, bundle, "overlooking"));
    s.centerptx = GetBundleDouble(env, bundle, "centerptx");
    s.centerpty = GetBundleDouble(env, bundle, "centerpty");
    s.winRound.left = GetBundleInt(env, bundle, "left");
    s.winRound.top = GetBundleInt(env, bundle, "top");
    s.winRound.right = GetBundleInt(env, bundle, "right");
    s.winRound.bottom = GetBundleInt(env, bundle, "bottom");
    // The offsets travel as Java longs of which the low 32 bits count.
    s.xoffset = static_cast<int32_t>(static_cast<uint32_t>(GetBundleLong(env, bundle, "xoffset")));
    // For example, a Java long of 4294967295 keeps its low 32 bits and becomes -1.
    s.yoffset = static_cast<int32_t>(static_cast<uint32_t>(GetBundleLong(env, bundle, "yoffset")));
    s.bfpp = GetBundleInt(env, bundle, "bfpp");
    s.mapRound.lb.x = GetBundleInt(env, bundle, "lbx");
    s.mapRound.lb.y = GetBundleInt(env, bundle, "lby");
    s.mapRound.lt.x = GetBundleInt(env, bundle, "ltx");
    s.mapRound.lt.y = GetBundleInt(env, bundle, "lty");
    s.mapRound.rt.x = GetBundleInt(env, bundle, "rtx");
    s.mapRound.rt.y = GetBundleInt(env, bundle, "rty");
    s.mapRound.rb.x = GetBundleInt(env, bundle, "rbx");
    s.mapRound.rb.y = GetBundleInt(env, bundle, "rby");
    const int animation = GetBundleInt(env, bundle, "animation");
    const int animatime = GetBundleInt(env, bundle, "animatime");
    // The time is taken as unsigned: a Java -1 arrives as 4294967295.
    map->SetMapStatus(s, animation, static_cast<unsigned long>(static_cast<uint32_t>(animatime)));
}

// The new bundle goes back to Java as a local reference; a put that fails leaves its key out and
// the rest still arrive.
JNIEXPORT jobject JNICALL JNIBASEMAP(GetMapStatus)(JNIEnv* env, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    jobject out = NewJavaBundle(env);
    if (out == nullptr) return nullptr;
    const CMapStatus s = map->GetMapStatus();
    PutDouble(env, out, "level", s.level);
    PutDouble(env, out, "rotation", s.rotation);
    PutDouble(env, out, "overlooking", s.overlooking);
    PutDouble(env, out, "centerptx", s.centerptx);
    PutDouble(env, out, "centerpty", s.centerpty);
    PutInt(env, out, "left", static_cast<int>(s.winRound.left));
    PutInt(env, out, "right", static_cast<int>(s.winRound.right));
    PutInt(env, out, "top", static_cast<int>(s.winRound.top));
    PutInt(env, out, "bottom", static_cast<int>(s.winRound.bottom));
    PutInt(env, out, "bfpp", s.bfpp);
    PutInt(env, out, "lbx", s.mapRound.lb.x);
    PutInt(env, out, "lby", s.mapRound.lb.y);
    PutInt(env, out, "ltx", s.mapRound.lt.x);
    PutInt(env, out, "lty", s.mapRound.lt.y);
    PutInt(env, out, "rtx", s.mapRound.rt.x);
    PutInt(env, out, "rty", s.mapRound.rt.y);
    PutInt(env, out, "rbx", s.mapRound.rb.x);
    PutInt(env, out, "rby", s.mapRound.rb.y);
    // g-values come from the bound rectangle of the four map corners.
    const CVRect bound = s.mapRound.GetBoundRect();
    PutLong(env, out, "gleft", bound.left);
    PutLong(env, out, "gright", bound.right);
    PutLong(env, out, "gtop", bound.top);
    PutLong(env, out, "gbottom", bound.bottom);
    // The offsets go back as longs; SetMapStatus keeps their low 32 bits, so a value read here and
    // sent back is unchanged.
    PutLong(env, out, "xoffset", s.xoffset);
    PutLong(env, out, "yoffset", s.yoffset);
    return out;
}

JNIEXPORT jfloat JNICALL JNIBASEMAP(GetZoomToBound)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return 0;
    // A missing key makes that side of the rectangle 0.
    CVRect rect(GetBundleInt(env, bundle, "left"), GetBundleInt(env, bundle, "top"), GetBundleInt(env, bundle, "right"),
                GetBundleInt(env, bundle, "bottom"));
    return map->GetZoomToBound(rect);
}

JNIEXPORT void JNICALL JNIBASEMAP(ShowSatelliteMap)(JNIEnv*, jclass, jint handle, jint show) {
    // The second argument to ShowSatelliteMap is always 1 from Java.
    if (IVMapbaseInterface* map = Map(handle)) map->ShowSatelliteMap(show, 1);
}
JNIEXPORT void JNICALL JNIBASEMAP(ShowStreetRoadMap)(JNIEnv*, jclass, jint handle, jint show) {
    if (IVMapbaseInterface* map = Map(handle)) map->ShowStreetRoadMap(show);
}
JNIEXPORT jint JNICALL JNIBASEMAP(SetMapControlMode)(JNIEnv*, jclass, jint handle, jint mode) {
    IVMapbaseInterface* map = Map(handle);
    // A mode outside 1 to 3 answers -1 without reaching the map control.
    if (map == nullptr || mode < 1 || mode > 3) return -1;
    return map->SetMapControlMode(static_cast<EMAPCONTROLMODE>(mode));
}
JNIEXPORT void JNICALL JNIBASEMAP(ShowTrafficMap)(JNIEnv*, jclass, jint handle, jint show) {
    if (IVMapbaseInterface* map = Map(handle)) map->ShowTrafficMap(show);
}

// Layer handles are the map view's own 32-bit values and cross unchanged.
JNIEXPORT void JNICALL JNIBASEMAP(ShowLayers)(JNIEnv*, jclass, jint handle, jint layer, jboolean show) {
    // Any nonzero jboolean passes as 1.
    if (IVMapbaseInterface* map = Map(handle)) map->ShowLayers(static_cast<unsigned int>(layer), show ? 1 : 0);
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(LayersIsShow)(JNIEnv*, jclass, jint handle, jint layer) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->LayersIsShow(static_cast<unsigned int>(layer))) : JNI_FALSE;
}
JNIEXPORT void JNICALL JNIBASEMAP(SetLayersClickable)(JNIEnv*, jclass, jint handle, jint layer, jboolean clickable) {
    if (IVMapbaseInterface* map = Map(handle))
        map->SetLayersClickable(static_cast<unsigned int>(layer), clickable ? 1 : 0);
}
JNIEXPORT void JNICALL JNIBASEMAP(UpdateLayers)(JNIEnv*, jclass, jint handle, jint layer) {
    if (IVMapbaseInterface* map = Map(handle)) map->UpdataLayers(static_cast<unsigned int>(layer));
}
// JNI_ReqLayerData becomes the layer's data source, so the layer's data is requested from Java's
// ReqLayerData.
JNIEXPORT jint JNICALL JNIBASEMAP(AddLayer)(JNIEnv* env, jclass, jint handle, jint kind, jint interval, jstring tag) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return 0;
    // The interval is taken as unsigned: a Java -1 arrives as 4294967295.
    return static_cast<jint>(map->AddLayer(JNI_ReqLayerData, static_cast<EEXTENSIONUPDATATYPE>(kind),
                                           static_cast<unsigned long>(static_cast<uint32_t>(interval)),
                                           jnicomponent::Text(env, tag)));
}
JNIEXPORT jint JNICALL JNIBASEMAP(RemoveLayer)(JNIEnv*, jclass, jint handle, jint layer) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? map->RemoveLayer(static_cast<unsigned int>(layer)) : 0;
}
JNIEXPORT void JNICALL JNIBASEMAP(ClearLayer)(JNIEnv*, jclass, jint handle, jint layer) {
    if (IVMapbaseInterface* map = Map(handle)) map->ClearLayer(static_cast<unsigned int>(layer));
}
JNIEXPORT jint JNICALL JNIBASEMAP(GetLayerPos)(JNIEnv*, jclass, jint handle, jint layer) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? map->GetLayerPos(static_cast<unsigned int>(layer)) : 0;
}
// Works like AddLayer at a given position, with an empty tag.
JNIEXPORT jint JNICALL JNIBASEMAP(InsertLayerAt)(JNIEnv*, jclass, jint handle, jint position, jint kind,
                                                 jint interval) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return 0;
    return static_cast<jint>(map->InsertLayerAt(position, JNI_ReqLayerData, static_cast<EEXTENSIONUPDATATYPE>(kind),
                                                static_cast<unsigned long>(static_cast<uint32_t>(interval)),
                                                CVString()));
}

JNIEXPORT jstring JNICALL JNIBASEMAP(GetNearlyObjID)(JNIEnv* env, jclass, jint handle, jint layer, jint x, jint y,
                                                     jint fourth) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVPoint point(x, y);
    CVBundle b;
    // The JSON is returned only when the map answered nonzero; otherwise Java gets null.
    return JsonIf(env, map->GetNearlyObjID(static_cast<unsigned int>(layer), point, b, fourth), b);
}
JNIEXPORT jstring JNICALL JNIBASEMAP(SetFocus)(JNIEnv* env, jclass, jint handle, jint layer, jint id, jboolean flag) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVBundle b;
    // The answer of SetFocus is ignored, so Java gets the JSON of the bundle even when it stays
    // empty.
    map->SetFocus(static_cast<unsigned int>(layer), static_cast<unsigned long>(static_cast<uint32_t>(id)), flag ? 1 : 0,
                  b);
    return Json(env, b);
}
JNIEXPORT jstring JNICALL JNIBASEMAP(ScrPtToGeoPoint)(JNIEnv* env, jclass, jint handle, jint x, jint y) {
    IVMapbaseInterface* map = Map(handle);
    _VDPoint geo;
    // A failed conversion gives null instead of a point.
    if (map == nullptr || map->ScrPtToGeoPoint(CVPoint(x, y), geo) == 0) return nullptr;
    CVBundle b;
    // The geographic doubles are truncated toward zero, with NaN as 0 and values out of range held
    // at the int limits.
    b.SetInt(CVString("geox"), TruncateToInt(geo.x));
    b.SetInt(CVString("geoy"), TruncateToInt(geo.y));
    return Json(env, b);
}
JNIEXPORT jstring JNICALL JNIBASEMAP(GeoPtToScrPoint)(JNIEnv* env, jclass, jint handle, jint x, jint y) {
    IVMapbaseInterface* map = Map(handle);
    CVPoint screen;
    // A failed conversion gives null.
    if (map == nullptr || map->GeoPointToScrpt(CVPoint(x, y), screen) == 0) return nullptr;
    CVBundle b;
    b.SetInt(CVString("scrx"), screen.x);
    b.SetInt(CVString("scry"), screen.y);
    return Json(env, b);
}
JNIEXPORT void JNICALL JNIBASEMAP(SaveScreenToLocal)(JNIEnv* env, jclass, jint handle, jstring path) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return;
    CVString p = jnicomponent::Text(env, path);
    map->SaveScreenToLocal(p);
}
// Java names the device context by a handle of the library's table; an
// unknown one attaches none.
JNIEXPORT void JNICALL JNIBASEMAP(AttachDC)(JNIEnv*, jclass, jint handle, jint dc) {
    // An unknown dc handle attaches none.
    if (IVMapbaseInterface* map = Map(handle)) map->AttachDC(VJavaHandle::Resolve(dc));
}

JNIEXPORT jboolean JNICALL JNIBASEMAP(SetItsPreTime)(JNIEnv*, jclass, jint handle, jint a, jint b) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->SetItsPreTime(a, b)) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnRecordAdd)(JNIEnv*, jclass, jint handle, jint city) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnRecordAdd(city)) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnRecordStart)(JNIEnv*, jclass, jint handle, jint city, jboolean flag,
                                                     jint value) {
    IVMapbaseInterface* map = Map(handle);
    // The flag crosses as 1 or 0, and the value crosses unchanged.
    return map != nullptr ? Boolean(map->OnRecordStart(city, flag ? 1 : 0, value)) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnRecordSuspend)(JNIEnv*, jclass, jint handle, jint city, jboolean flag,
                                                       jint value) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnRecordSuspend(city, flag ? 1 : 0, value)) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnRecordReload)(JNIEnv*, jclass, jint handle, jint city, jboolean all) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnRecordReload(city, all ? 1 : 0)) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnRecordRemove)(JNIEnv*, jclass, jint handle, jint city, jboolean flag) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnRecordRemove(city, flag ? 1 : 0)) : JNI_FALSE;
}
JNIEXPORT jstring JNICALL JNIBASEMAP(OnRecordGetAll)(JNIEnv* env, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVBundle b;
    // null when the map answered 0.
    return JsonIf(env, map->OnRecordGetAll(b), b);
}
JNIEXPORT jstring JNICALL JNIBASEMAP(OnRecordGetAt)(JNIEnv* env, jclass, jint handle, jint city) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVBundle b;
    return JsonIf(env, map->OnRecordGetAt(city, b), b);
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnRecordImport)(JNIEnv*, jclass, jint handle, jint flag) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnRecordImport(flag)) : JNI_FALSE;
}
JNIEXPORT jstring JNICALL JNIBASEMAP(OnHotcityGet)(JNIEnv* env, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVBundle b;
    return JsonIf(env, map->OnHotcityGet(b), b);
}
JNIEXPORT jstring JNICALL JNIBASEMAP(OnSchcityGet)(JNIEnv* env, jclass, jint handle, jstring keyword) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVBundle b;
    // The keyword crosses as native text; a null Java string becomes empty text through Text.
    return JsonIf(env, map->OnSchcityGet(jnicomponent::Text(env, keyword), b), b);
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnWifiRecordAdd)(JNIEnv*, jclass, jint handle, jint value) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnWifilogRecordAdd(value)) : JNI_FALSE;
}

// Recenters the map on a screen point: the point is turned into geographic coordinates, and every
// other field of the status is kept.
JNIEXPORT void JNICALL JNIBASEMAP(MoveToScrPoint)(JNIEnv*, jclass, jint handle, jint x, jint y) {
    IVMapbaseInterface* map = Map(handle);
    _VDPoint geo;
    // A point that cannot be converted leaves the map where it is.
    if (map == nullptr || map->ScrPtToGeoPoint(CVPoint(x, y), geo) == 0) return;
    CMapStatus s = map->GetMapStatus();
    s.centerptx = geo.x;
    s.centerpty = geo.y;
    // The status is applied with animation 0 and a time of 300.
    map->SetMapStatus(s, 0, 300);
}

JNIEXPORT jint JNICALL JNIBASEMAP(GetCacheSize)(JNIEnv*, jclass, jint handle, jint type) {
    IVMapbaseInterface* map = Map(handle);
    // Java's 3 is turned into the indoor type by CacheType; other numbers pass through unchanged.
    return map != nullptr ? map->GetCacheSize(CacheType(type)) : 0;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(CleanCache)(JNIEnv*, jclass, jint handle, jint type) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return JNI_FALSE;
    // Only 2, 5 and 3 choose their own cache; any other type cleans the base cache, so, for
    // example, 1 and 4 both clean the base cache.
    const EN_MAPLAYER_TYPE t =
        type == 2 || type == 5 || type == 3 ? CacheType(type) : _tamsu_framework::MAPLAYER_TYPE_BASE;
    return Boolean(map->CleanCache(t));
}

JNIEXPORT jint JNICALL JNIBASEMAP(GetVMPMapCityInfo)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return 0;
    CVBundle b;
    b.SetString(CVString("querytype"), jnicomponent::Text(env, bundle, "querytype"));
    // Only an answer other than -1 writes name and code back into Java's bundle; a missing name is
    // left out.
    if (map->GetVMPMapCityInfo(b) != -1) {
        const CVString* name = b.GetString(CVString("name"));
        if (name != nullptr) PutString(env, bundle, "name", *name);
        PutInt(env, bundle, "code", b.GetInt(CVString("code")));
    }
    // rst is written back, and returned, whatever the answer was; if the map never set it, it
    // reads as 0.
    const int rst = b.GetInt(CVString("rst"));
    PutInt(env, bundle, "rst", rst);
    return rst;
}

JNIEXPORT jboolean JNICALL JNIBASEMAP(CloseCache)(JNIEnv*, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->CloseCache()) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(ResumeCache)(JNIEnv*, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->ResumeCache()) : JNI_FALSE;
}
JNIEXPORT void JNICALL JNIBASEMAP(ShowIndoorMap)(JNIEnv*, jclass, jint handle, jint show) {
    if (IVMapbaseInterface* map = Map(handle)) map->ShowIndoorMap(show);
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(SwitchFloor)(JNIEnv*, jclass, jint handle, jint floor) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return JNI_FALSE;
    // The floor is narrowed to short, so, for example, 65537 arrives as 1.
    short f = static_cast<short>(floor);
    return Boolean(map->SwitchFloor(f));
}
JNIEXPORT jstring JNICALL JNIBASEMAP(GetIndoorDetail)(JNIEnv* env, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return nullptr;
    CVBundle b;
    return JsonIf(env, map->GetIndoorDetail(b), b);
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(IsIndoorMode)(JNIEnv*, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->IsIndoorMode()) : JNI_FALSE;
}
JNIEXPORT void JNICALL JNIBASEMAP(EnterIndoorMode)(JNIEnv*, jclass, jint handle) {
    if (IVMapbaseInterface* map = Map(handle)) map->EnterIndoorMode();
}
JNIEXPORT void JNICALL JNIBASEMAP(ExitIndoorMode)(JNIEnv*, jclass, jint handle) {
    if (IVMapbaseInterface* map = Map(handle)) map->ExitIndoorMode();
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(SaveCache)(JNIEnv*, jclass, jint handle) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->SaveCache()) : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL JNIBASEMAP(OnUsrcityMsgInterval)(JNIEnv*, jclass, jint handle, jint interval) {
    IVMapbaseInterface* map = Map(handle);
    return map != nullptr ? Boolean(map->OnUsrcityMsgInterval(interval)) : JNI_FALSE;
}

// The image copies go to the popup layer, which owns them from here on.
JNIEXPORT jboolean JNICALL JNIBASEMAP(AddPopupData)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return JNI_FALSE;
    // popname crosses as a number and becomes its decimal text, so 42 gives "42"; 0 leaves the
    // name empty.
    const int popname = GetBundleInt(env, bundle, "popname");
    CVString name;
    if (popname != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", popname);
        name = CVString(digits);
    }
    CVArray<double> images;
    // Reads imgdata0 to imgdata3; a missing key is skipped, so the array packs the images present
    // in order. With only imgdata0 and imgdata2 present, it holds two addresses.
    for (int n = 0; n < 4; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "imgdata%d", n);
        char* data = nullptr;
        int length = 0;
        if (GetBundleByteArray(env, bundle, key, &data, &length)) images.Add(Address(data));
    }
    CVBundle b;
    // Java's bshow, imgW and imgH become native ishow, w and h.
    CopyInts(env, bundle, b, {{"ishow", "bshow"}, {"x", "x"}, {"y", "y"}, {"w", "imgW"}, {"h", "imgH"}});
    const int showLR = GetBundleInt(env, bundle, "showLR");
    // iconwidth is read only when showLR is nonzero.
    b.SetInt(CVString("iconwidth"), showLR != 0 ? GetBundleInt(env, bundle, "iconwidth") : 0);
    b.SetInt(CVString("yoffset"), GetBundleInt(env, bundle, "yoffset"));
    b.SetString(CVString("name"), name);
    CopyInts(env, bundle, b, {{"ipaotype", "paotype"}, {"layeraddr", "layeraddr"}, {"type", "type"}});
    // The image addresses travel as doubles under a single key.
    b.SetDoubleArray(CVString("imgdata"), images);
    return Boolean(map->AddPopupData(b));
}

// One image copy serves every item of the same name; the item layer owns
// the copies from here on.
JNIEXPORT jboolean JNICALL JNIBASEMAP(AddItemData)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVMapbaseInterface* map = Map(handle);
    if (map == nullptr) return JNI_FALSE;
    ItemList list;
    // These four values are read once and then written both into the outer bundle and, through
    // ItemList, into every item.
    list.show = GetBundleInt(env, bundle, "bshow");
    list.paotype = GetBundleInt(env, bundle, "paotype");
    list.itemaddr = GetBundleInt(env, bundle, "itemaddr");
    list.type = GetBundleInt(env, bundle, "type");
    CVBundle b;
    // iconlayer is always 1 from this native.
    b.SetInt(CVString("iconlayer"), 1);
    b.SetInt(CVString("bshow"), list.show);
    b.SetInt(CVString("paotype"), list.paotype);
    b.SetInt(CVString("itemaddr"), list.itemaddr);
    b.SetInt(CVString("type"), list.type);
    b.SetString(CVString("extparam"), jnicomponent::Text(env, bundle, "extparam"));
    // The items are built in the order of Java's itemdatas array; without that array the list
    // stays empty and an empty bundle array is sent.
    ForEachBundleParcelItem(env, bundle, "itemdatas", AddItem, &list);
    // The list is complete only after ForEachBundleParcelItem returns, so it is stored here and
    // not before.
    b.SetBundleArray(CVString("itemdatas"), list.items);
    return Boolean(map->AddItemData(b));
}

}  // extern "C"
