// The natives of com/tamsu/platform/comjni/map/navi/JNINavi, Java's face of
// navigation: the engine's life (the global navigation manager and its
// controller), route points and plans, guidance commands and the navigation
// layers on the map. The object the lifecycle natives are called on becomes
// the navigation host object whose methods the engine's host callbacks call.
//
// Until InitNaviEngine made the manager, every guarded native answers 0,
// false or null (NaviControlProc and the layer-id getters -1) and does
// nothing. Natives run on the calling Java thread; the globals here are
// written only by the lifecycle natives.
#include <jni.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BundleConvert.h"
#include "NaviBundle.h"
#include "NaviControl.h"
#include "NaviStatisticsIF.h"
#include "VNaviGlobalMan.h"
#include "geolocation/GLGPSTrack.h"
#include "util/CoordTransform.h"
#include "util/android/NaviJNI.h"
#include "view/VNaviMapControl.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;
using navi::_NE_RouteNode_t;

// Builds the exported symbol names of JNINavi; every native here is an instance method, so the
// second parameter is the Java object.
#define JNINAVI(name) Java_com_tamsu_platform_comjni_map_navi_JNINavi_##name

// The environment of the first call that took the VM; non-null once taken.
JNIEnv* g_naviInitEnv = nullptr;

namespace {

// Longest keyword a route node takes, in UTF-16 units (with its zero).
constexpr int kKeywordUnits = 128;

// Every guarded native reaches the manager through GetGlobalMan, so the check against null is what
// keeps calls before InitNaviEngine inert.
CVNaviGlobalMan* Man() { return GetGlobalMan(); }

// The controller hangs off the manager; a missing manager also gives null, so one test covers
// both.
CNaviControl* Control() {
    CVNaviGlobalMan* man = GetGlobalMan();
    return man != nullptr ? man->m_pNaviControl : nullptr;
}

// Keeps the VM and the navigation host object for the engine's host
// callbacks; each is taken once.
void TakeHost(JNIEnv* env, jobject self) {
    // The VM is taken only by the first call that gets it; a failing GetJavaVM leaves
    // g_naviInitEnv null so a later call tries again.
    if (g_naviInitEnv == nullptr) {
        JavaVM* vm = nullptr;
        if (env->GetJavaVM(&vm) == JNI_OK) {
            g_naviJavaVM = vm;
            g_naviInitEnv = env;
        }
    }
    // A global reference keeps the host object alive past this call; it is taken once and released
    // only by UnInitNaviStatistics.
    if (g_naviHostObject == nullptr && self != nullptr) g_naviHostObject = env->NewGlobalRef(self);
}

// Whether the Java bundle holds key; false when it cannot be asked.
bool HasKey(JNIEnv* env, jobject bundle, const char* key) {
    // Both a null bundle and an uncached containsKey id answer false, which the callers treat as
    // an absent key.
    if (bundle == nullptr || Bundle_containsKeyFunc == nullptr) return false;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) {
        env->ExceptionClear();
        return false;
    }
    // The exception test after the call makes an exception thrown by containsKey count as absent
    // instead of leaking into the next JNI call.
    bool has = env->CallBooleanMethod(bundle, Bundle_containsKeyFunc, jkey) == JNI_TRUE;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        has = false;
    }
    env->DeleteLocalRef(jkey);
    return has;
}

// A zero-filled coordinate node (type 1) at (x, y) in map units.
_NE_RouteNode_t Node(double x, double y) {
    _NE_RouteNode_t node;
    // Zero-filling leaves every field the engine reads but this code does not set at zero,
    // including the name.
    std::memset(&node, 0, sizeof node);
    // Type 1 marks the node as a coordinate node, the only kind built here.
    node.unType = 1;
    node.stPos.x = x;
    node.stPos.y = y;
    return node;
}

// A node from "ptx", "pty" and "keyword"; false when neither both
// coordinates nor a keyword short enough to copy are present.
bool BundleNode(JNIEnv* env, jobject bundle, _NE_RouteNode_t& node) {
    // Starting from a zeroed node means a missing coordinate stays 0 rather than garbage.
    node = Node(0, 0);
    const bool hasX = HasKey(env, bundle, "ptx");
    const bool hasY = HasKey(env, bundle, "pty");
    if (hasX) node.stPos.x = GetBundleInt(env, bundle, "ptx");
    if (hasY) node.stPos.y = GetBundleInt(env, bundle, "pty");
    bool named = false;
    if (HasKey(env, bundle, "keyword")) {
        CVString keyword;
        GetBundleString(env, bundle, "keyword", keyword);
        const int length = keyword.GetLength();
        // The length must stay below kKeywordUnits so the terminating zero still fits: 127 units
        // are copied with the zero at index 127, while 128 are dropped and the node then needs
        // both coordinates.
        if (length < kKeywordUnits) {
            const unsigned short* text = keyword;
            for (int i = 0; i < length; ++i) node.szName[i] = text[i];
            node.szName[length] = 0;
            named = true;
        }
    }
    // Example: ptx and pty present without keyword gives true; only ptx and a 10-unit keyword
    // gives true with y at 0; only ptx gives false.
    return (hasX && hasY) || named;
}

// "routeplanmode" of the bundle; 1 when the bundle or the key is missing.
int PlanMode(JNIEnv* env, jobject bundle) {
    // A null bundle makes HasKey answer false, so it also yields mode 1.
    return HasKey(env, bundle, "routeplanmode") ? GetBundleInt(env, bundle, "routeplanmode") : 1;
}

// Shows the node layer and marks it for reload.
void ShowNodeLayer(CVNaviGlobalMan* man) {
    // Without a map control there is no layer to show; the node layer is shown and then updated so
    // the change is drawn.
    if (man->m_MapControl == nullptr) return;
    man->m_MapControl->ShowLayers(man->m_NaviNodeLayerID, 1);
    man->m_MapControl->UpdataLayers(man->m_NaviNodeLayerID);
}

// Java puts that answer false when the bundle or the method id is missing;
// an exception the VM raised is cleared (no native raises one of its own).
bool PutJava(JNIEnv* env, jobject bundle, jmethodID method, const char* key, jvalue value) {
    // A missing method id means the Bundle template lacked that setter; nothing is called then.
    if (bundle == nullptr || method == nullptr) return false;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jvalue args[2];
    args[0].l = jkey;
    args[1] = value;
    // CallVoidMethodA takes the key and the value as one jvalue array, which lets a single helper
    // serve every setter type.
    env->CallVoidMethodA(bundle, method, args);
    const bool ok = !env->ExceptionCheck();
    // Any pending exception is cleared whether or not the call succeeded, so the following JNI
    // calls run on a clean state.
    env->ExceptionClear();
    env->DeleteLocalRef(jkey);
    return ok;
}

void PutDouble(JNIEnv* env, jobject bundle, const char* key, double v) {
    // Wraps the double in a jvalue for the putDouble setter; a failure is dropped.
    jvalue value;
    value.d = v;
    PutJava(env, bundle, Bundle_putDoubleFunc, key, value);
}

// A text of at most units UTF-16 units, ending at its first zero.
void PutText(JNIEnv* env, jobject bundle, const char* key, const uint16_t* text, int units) {
    int length = 0;
    while (length < units && text[length] != 0) ++length;
    jvalue value;
    // NewString copies the units, so the engine's buffer may be freed afterwards; the local string
    // is deleted once stored.
    value.l = env->NewString(reinterpret_cast<const jchar*>(text), length);
    if (value.l == nullptr) {
        env->ExceptionClear();
        return;
    }
    PutJava(env, bundle, Bundle_putStringFunc, key, value);
    env->DeleteLocalRef(value.l);
}

// An 8-bit text of at most bytes bytes, ending at its first zero.
void PutNarrowText(JNIEnv* env, jobject bundle, const char* key, const char* text, int bytes) {
    // 64 units with at most 63 copied: the array keeps a zero at the end whatever the input.
    uint16_t wide[64] = {};
    int length = 0;
    while (length < bytes && length < 63 && text[length] != 0) {
        // Each byte is widened as unsigned, so a byte such as 0xE9 becomes the unit U+00E9 rather
        // than a negative value; multi-byte UTF-8 is not decoded.
        wide[length] = static_cast<unsigned char>(text[length]);
        ++length;
    }
    PutText(env, bundle, key, wide, length);
}

// A Java String[] of the UTF-8 texts under key; false when it cannot be made.
bool PutStringArray(JNIEnv* env, jobject bundle, const char* key, const std::vector<std::string>& texts) {
    if (Bundle_putStringArrayFunc == nullptr) return false;
    // The String class is looked up on each call and deleted at the end, so no reference outlives
    // the call.
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array =
        stringClass != nullptr ? env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr) : nullptr;
    bool ok = array != nullptr;
    // The loop stops at the first string that cannot be made, and the array is then not stored.
    for (size_t i = 0; ok && i < texts.size(); ++i) {
        jstring text = env->NewStringUTF(texts[i].c_str());
        ok = text != nullptr;
        if (ok) env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
        if (text != nullptr) env->DeleteLocalRef(text);
    }
    if (ok) {
        jvalue value;
        value.l = array;
        ok = PutJava(env, bundle, Bundle_putStringArrayFunc, key, value);
    }
    // Clears any exception left by FindClass, NewObjectArray or NewStringUTF, none of which is
    // checked on its own.
    env->ExceptionClear();
    if (array != nullptr) env->DeleteLocalRef(array);
    if (stringClass != nullptr) env->DeleteLocalRef(stringClass);
    return ok;
}

// A Java int[] of values under key; false when it cannot be made.
bool PutIntArray(JNIEnv* env, jobject bundle, const char* key, const std::vector<jint>& values) {
    if (Bundle_putIntArrayFunc == nullptr) return false;
    // An empty vector still makes a zero-length int[] and stores it.
    jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
    if (array == nullptr) {
        env->ExceptionClear();
        return false;
    }
    // The values are copied in one region call; values.data() of an empty vector is never read
    // because the length is 0.
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    jvalue value;
    value.l = array;
    const bool ok = PutJava(env, bundle, Bundle_putIntArrayFunc, key, value);
    env->DeleteLocalRef(array);
    return ok;
}

// The place GetNaviNodeAddrlist offers for a node type.
struct SamplePlace {
    const char* name;
    const char* address;
    int x, y;  // map units
};

// Node types other than 2 and 7 get empty names and a zero position.
SamplePlace SamplePlaceOf(int nodeType) {
    switch (nodeType) {
        case 2:
            return {"天安门广场", "北京市东城区东长安街", 12958160, 4825907};
        case 7:
            return {"北京南站", "北京市丰台区车站路", 12957400, 4816600};
        default:
            return {"", "", 0, 0};
    }
}

}  // namespace

extern "C" {

// The host object and VM are taken even when the engine already runs, so a later call on another
// object does not replace them.
JNIEXPORT jint JNICALL JNINAVI(InitNaviEngine)(JNIEnv* env, jobject self, jstring directory) {
    TakeHost(env, self);
    // A second start would leave the running manager, its engine, voice
    // queue and thread behind: the first one stays.
    if (g_pGlobalMan != nullptr) return 1;
    // VNew makes one manager; a failed allocation still answers 1, and no engine is then running.
    CVNaviGlobalMan* man = _tamsu_vi::VNew<CVNaviGlobalMan>(1, __FILE__, __LINE__);
    if (man == nullptr) return 1;
    // g_pGlobalMan is set before Init, so a second start during or after Init already sees the
    // running manager.
    g_pGlobalMan = man;
    const char* chars = directory != nullptr ? env->GetStringUTFChars(directory, nullptr) : nullptr;
    // A null directory, or one whose characters cannot be read, is handed on as an empty path.
    man->Init(chars != nullptr ? chars : "");
    if (chars != nullptr) env->ReleaseStringUTFChars(directory, chars);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(UnInitNaviEngine)(JNIEnv*, jobject) {
    // Without a running engine this answers 0 and leaves everything as it is.
    CVNaviGlobalMan* man = Man();
    if (man == nullptr) return 0;
    // UnInit runs while the manager is still reachable; the global is cleared before the object is
    // deleted, so a later native finds null rather than freed memory.
    man->UnInit();
    g_pGlobalMan = nullptr;
    _tamsu_vi::VDelete(man);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(AddNaviLayers)(JNIEnv*, jobject, jint compassLayer) {
    CVNaviGlobalMan* man = Man();
    // The compass layer id is passed on as unsigned; without a manager the answer is 0.
    return man != nullptr ? man->AddNaviLayers(static_cast<unsigned int>(compassLayer)) : 0;
}

JNIEXPORT jint JNICALL JNINAVI(InitNaviStatistics)(JNIEnv* env, jobject self) {
    TakeHost(env, self);
    // The statistics object is a singleton independent of the navigation manager, so these natives
    // work before InitNaviEngine.
    CNaviStatisticsIF* statistics = CNaviStatisticsIF::GetInstance();
    if (statistics == nullptr) return 0;
    const int result = statistics->Init();
    // Init runs before the first status is posted; Init's result, not the post, is what Java gets.
    statistics->PostNetStatusChangeEvent(static_cast<navi::_NE_NetStatus_Enum>(2));
    return result;
}

JNIEXPORT void JNICALL JNINAVI(ChangeLBSSRouteStatisticsNetworkStatus)(JNIEnv* env, jobject self, jint status) {
    TakeHost(env, self);
    CNaviStatisticsIF* statistics = CNaviStatisticsIF::GetInstance();
    if (statistics == nullptr) return;
    // Init is called again before each status change, so a change posted before InitNaviStatistics
    // still finds an initialised object.
    statistics->Init();
    statistics->PostNetStatusChangeEvent(static_cast<navi::_NE_NetStatus_Enum>(status));
}

JNIEXPORT void JNICALL JNINAVI(UnInitNaviStatistics)(JNIEnv* env, jobject) {
    // The statistics singleton is shut down before the host reference is dropped.
    if (CNaviStatisticsIF* statistics = CNaviStatisticsIF::GetInstance()) statistics->UnInit();
    if (g_naviHostObject != nullptr) {
        // After this the engine's host callbacks have no object until the next lifecycle native
        // takes one.
        env->DeleteGlobalRef(g_naviHostObject);
        g_naviHostObject = nullptr;
    }
}

JNIEXPORT jint JNICALL JNINAVI(getNavNodeLayerID)(JNIEnv*, jobject) {
    CVNaviGlobalMan* man = Man();
    // -1 without a manager, since 0 could be a real layer id.
    return man != nullptr ? static_cast<jint>(man->m_NaviNodeLayerID) : -1;
}

JNIEXPORT jint JNICALL JNINAVI(getNavRouteLayerID)(JNIEnv*, jobject) {
    CVNaviGlobalMan* man = Man();
    return man != nullptr ? static_cast<jint>(man->m_NaviRouteLayerID) : -1;
}

JNIEXPORT jint JNICALL JNINAVI(GetMapCenter)(JNIEnv*, jobject) { return 1; }

JNIEXPORT jint JNICALL JNINAVI(SetNaviStartPoint)(JNIEnv* env, jobject, jobject bundle) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    _NE_RouteNode_t node;
    // A bundle that names neither a full position nor a keyword is refused before the controller
    // is called.
    if (!BundleNode(env, bundle, node)) return 0;
    return control->SetNaviStartPoint(node);
}

JNIEXPORT jint JNICALL JNINAVI(SetNaviEndPoint)(JNIEnv* env, jobject, jobject bundle) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    _NE_RouteNode_t dest;
    if (!BundleNode(env, bundle, dest)) return 0;
    CVArray<_NE_RouteNode_t> nodes;
    // A via point is used only when both Viax and Viay are present, and it goes before the
    // destination in the list the controller receives.
    if (HasKey(env, bundle, "Viax") && HasKey(env, bundle, "Viay"))
        nodes.Add(Node(GetBundleInt(env, bundle, "Viax"), GetBundleInt(env, bundle, "Viay")));
    nodes.Add(dest);
    return control->SetNaviEndPoint(nodes);
}

JNIEXPORT jint JNICALL JNINAVI(CalcNaviRoute)(JNIEnv* env, jobject, jobject bundle) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    unsigned int calcId = 0;
    // The calculation id is taken but not handed back to Java; the plan mode defaults to 1 when
    // the bundle has none.
    return control->CalcNaviRoute(PlanMode(env, bundle), calcId);
}

JNIEXPORT jint JNICALL JNINAVI(SelectNaviRoute)(JNIEnv*, jobject, jint mode) {
    CNaviControl* control = Control();
    return control != nullptr ? control->SelectNaviRoute(mode) : 0;
}

JNIEXPORT jint JNICALL JNINAVI(DeleteRoute)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    return control != nullptr ? control->DeleteRoute() : 0;
}

JNIEXPORT jint JNICALL JNINAVI(StopNavi)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    return control != nullptr ? control->StopNavi() : 0;
}

JNIEXPORT jint JNICALL JNINAVI(GetCurRouteMode)(JNIEnv* env, jobject, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    int mode = control->GetCurRouteMode();
    // Only the single-bit modes 0, 1, 2, 4, 8, 16 and 32 pass; a combined value such as 3 or an
    // unknown one such as 64 is reported as 1.
    if (mode != 0 && mode != 1 && mode != 2 && mode != 4 && mode != 8 && mode != 16 && mode != 32) mode = 1;
    PutBundleInt(env, out, CVString("routeplanmode"), mode);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(SetEndPointFromGPSTrack)(JNIEnv* env, jobject, jstring path) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    CVString file;
    // The UTF-16 units are copied with an added zero because CVString is built from a zero-ended
    // buffer.
    const jchar* chars = path != nullptr ? env->GetStringChars(path, nullptr) : nullptr;
    if (chars != nullptr) {
        const jsize length = env->GetStringLength(path);
        CVArray<unsigned short> units;
        for (jsize i = 0; i < length; ++i) units.Add(chars[i]);
        units.Add(0);
        file = CVString(units.GetData());
        env->ReleaseStringChars(path, chars);
    }
    // A reader whose path is empty cannot read a record, so the loop below ends at once and
    // nothing is set.
    navi::CGLGPSTrack reader(0);
    reader.SetPathFileName(file);
    // A reader without a file never reports its end: reading stops at the
    // first record that cannot be read, and a track without a record sets
    // no destination.
    bool found = false;
    navi::_NE_Pos_t last{0, 0};
    for (;;) {
        navi::_GL_GPS_Track_Item_t item;
        int end = 0;
        // The loop ends on the first failed read or on the end flag, so a track with three
        // readable records keeps the third.
        if (reader.GetRecord(&item, &end, 0) == 0 || end != 0) break;
        // Only a record of type 2 carries a position; any other last record leaves the destination
        // at (0, 0).
        last = item.nType == 2 ? item.stFix.stPos : navi::_NE_Pos_t{0, 0};
        found = true;
    }
    if (!found) return 1;
    double x = 0, y = 0;
    // The stored position is converted from the "gcj02ll" system to "kq09mc", the map units route
    // nodes use.
    coordtrans("gcj02ll", "kq09mc", last.x, last.y, x, y);
    CVArray<_NE_RouteNode_t> nodes;
    nodes.Add(Node(x, y));
    // The destination replaces any set earlier; the controller's answer is not passed on and the
    // native still answers 1.
    control->SetNaviEndPoint(nodes);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(NaviStatusType)(JNIEnv*, jobject, jint type) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    // 0 stops, 1 pauses and 2 resumes; any other type changes nothing and answers 1.
    switch (type) {
        case 0:
            return control->StopNavi();
        case 1:
            return control->PauseNavi();
        case 2:
            return control->ResumeNavi();
        default:
            return 1;
    }
}

JNIEXPORT jint JNICALL JNINAVI(NaviControlProc)(JNIEnv*, jobject, jint command, jint parameter) {
    CNaviControl* control = Control();
    // -1 without a controller; every command, known or not, otherwise answers 0 and the
    // controller's results are dropped.
    if (control == nullptr) return -1;
    switch (static_cast<unsigned int>(command)) {
        case 0x0FE40001:
            control->PauseNavi();
            break;
        case 0x0FE40002:
            control->ResumeNavi();
            break;
        case 0x0FE40003:
            // Browse status is only ever switched off here, and only when it is on.
            if (control->IsBrowseStatus()) control->SetBrowseStatus(0);
            break;
        case 0x0FE40004:
            // The parameter is passed as the guide speed's first argument, with the other two at
            // 0.
            control->SetNaviGuideSpeed(parameter, 0, 0);
            break;
        case 0x0FE40005:
            // Each call flips recording: on when off, off when on.
            control->SetRecordGPSTrack(control->IsRecordGPSTrack() ? 0 : 1);
            break;
        default:
            break;
    }
    return 0;
}

JNIEXPORT jint JNICALL JNINAVI(SwitchNaviDisplayStyle)(JNIEnv*, jobject, jint wParam, jint lParam) {
    CVNaviGlobalMan* man = Man();
    CNaviControl* control = Control();
    if (man == nullptr || control == nullptr) return 0;
    // wParam picks the action and lParam its variant; every path answers 0, so Java learns nothing
    // about the outcome.
    switch (wParam) {
        case 1:
            // Only lParam 1 or 0 changes the route style; another value still switches the guide
            // line on and reloads the node layer.
            if (lParam == 1) man->SwitchRouteStyle(2);
            if (lParam == 0) man->SwitchRouteStyle(1);
            control->SetGuideLineShow(1);
            ShowNodeLayer(man);
            break;
        case 2:
            // lParam 1 gives style 4, anything else style 3; the guide line is hidden in both.
            man->SwitchRouteStyle(lParam == 1 ? 4 : 3);
            control->SetGuideLineShow(0);
            ShowNodeLayer(man);
            break;
        case 3:
            control->SetGuideLineShow(0);
            // The guide line is hidden before the full view so it is not drawn over the whole
            // route.
            man->ChangeToFullView(lParam);
            break;
        case 4: {
            const int style = control->GetRouteStyle();
            // Switches only when the current style is the other one: lParam 1 on style 1 goes to
            // 2, any other lParam on style 2 goes to 1; otherwise nothing changes.
            if ((lParam == 1 && style == 1) || (lParam != 1 && style == 2)) {
                man->SwitchRouteStyle(lParam == 1 ? 2 : 1);
                control->SetGuideLineShow(1);
                ShowNodeLayer(man);
            }
            break;
        }
        case 5:
            if (man->m_MapControl != nullptr) {
                // Hides the special node layer, the node layer and the route layer, updating each
                // so it disappears from the drawn map.
                for (unsigned int layer :
                     {man->m_NaviNodeSpecLayerID, man->m_NaviNodeLayerID, man->m_NaviRouteLayerID}) {
                    man->m_MapControl->ShowLayers(layer, 0);
                    man->m_MapControl->UpdataLayers(layer);
                }
            }
            break;
        default:
            break;
    }
    return 0;
}

JNIEXPORT jint JNICALL JNINAVI(SetNaviLayerUpdateType)(JNIEnv*, jobject, jint type) {
    CVNaviGlobalMan* man = Man();
    if (man == nullptr) return 0;
    // Types 1 and 2 map to route-layer update types 0 and 2; any other type, or a missing map
    // control, changes nothing yet still answers 1.
    if ((type == 1 || type == 2) && man->m_MapControl != nullptr) {
        man->m_MapControl->SetDataUpdataType(man->m_NaviRouteLayerID,
                                             static_cast<_tamsu_framework::EEXTENSIONUPDATATYPE>(type == 1 ? 0 : 2), 0);
    }
    return 1;
}

JNIEXPORT void JNICALL JNINAVI(updateNaviLayers)(JNIEnv*, jobject) {
    CVNaviGlobalMan* man = Man();
    if (man == nullptr || man->m_MapControl == nullptr) return;
    // The route layer, the node layer and the base layers are reloaded in that order.
    man->m_MapControl->UpdataLayers(man->m_NaviRouteLayerID);
    man->m_MapControl->UpdataLayers(man->m_NaviNodeLayerID);
    man->m_MapControl->UpdataBaseLayers();
}

JNIEXPORT void JNICALL JNINAVI(setZoomInLevel)(JNIEnv*, jobject, jint level) {
    CVNaviGlobalMan* man = Man();
    // The level is handed to the manager as given; nothing happens before InitNaviEngine.
    if (man != nullptr) man->SetZoomInLevel(level);
}

JNIEXPORT jobject JNICALL JNINAVI(CoordtransGC2MC)(JNIEnv* env, jobject, jdouble lon, jdouble lat) {
    // Works without the engine, since it only converts coordinates; a Bundle that cannot be made
    // gives null.
    jobject bundle = NewJavaBundle(env);
    if (bundle == nullptr) return nullptr;
    double x = 0, y = 0;
    // A point that does not convert, or converts beyond the int range, is 0.
    if (coordtrans("gcj02ll", "kq09mc", lon, lat, x, y) != 0 || !(std::fabs(x) < 2e9 && std::fabs(y) < 2e9)) x = y = 0;
    PutBundleInt(env, bundle, CVString("ptX"), static_cast<int>(x));
    PutBundleInt(env, bundle, CVString("ptY"), static_cast<int>(y));
    return bundle;
}

JNIEXPORT jobject JNICALL JNINAVI(getNaviBundle)(JNIEnv* env, jobject, jint id, jint wParam, jint lParam) {
    if (Control() == nullptr) return nullptr;
    jobject bundle = NewJavaBundle(env);
    if (bundle == nullptr) return nullptr;
    // The processor gets the bundle's address; when it answers 0 the local reference is freed here
    // and Java gets null.
    if (NaviBundleProc(env, &bundle, id, wParam, lParam) == 0) {
        env->DeleteLocalRef(bundle);
        return nullptr;
    }
    return bundle;
}

JNIEXPORT jint JNICALL JNINAVI(GetRouteResult)(JNIEnv* env, jobject, jint mode, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr || out == nullptr) return 0;
    navi::_NE_RouteInfo_t info;
    // Zero-filling leaves pItems null when the controller fills nothing, which the count below
    // relies on.
    std::memset(&info, 0, sizeof info);
    // A failed lookup returns before ReleaseRouteResult, which is only called for a result the
    // controller gave.
    if (control->GetRouteResult(mode, info) == 0) return 0;
    PutBundleInt(env, out, CVString("uLength"), static_cast<int>(info.unLength));
    PutBundleInt(env, out, CVString("uTime"), static_cast<int>(info.unPassTime));
    // A null item array counts as zero items however large unItemCount is.
    const int count = info.pItems != nullptr ? static_cast<int>(info.unItemCount) : 0;
    if (count > 0) {
        PutBundleInt(env, out, CVString("uArrSize"), count);
        for (int i = 0; i < count; ++i) {
            const navi::_NE_RouteInfo_Item_t& item = info.pItems[i];
            jobject sub = NewJavaBundle(env);
            // A sub-bundle that cannot be made ends the loop; the items already stored stay, and
            // the native still answers 1.
            if (sub == nullptr) break;
            PutBundleInt(env, sub, CVString("ukindType"), item.enManeuverKind);
            PutText(env, sub, "uNextRoadName", item.szNextRoadName, 32);
            PutBundleInt(env, sub, CVString("uLength"), static_cast<int>(item.unLength));
            PutBundleInt(env, sub, CVString("uTime"), static_cast<int>(item.unTime));
            PutDouble(env, sub, "uPtX", item.dPtX);
            PutDouble(env, sub, "uPtY", item.dPtY);
            PutBundleInt(env, sub, CVString("uShapePointIdx"), static_cast<int>(item.unShapePointIdx));
            PutBundleInt(env, sub, CVString("ukeyOutLinkAngle"), item.nKeyOutLinkAngle);
            // Items are numbered from 1: the first goes under "subud-1", the fifth under
            // "subud-5".
            const std::string key = "subud-" + std::to_string(i + 1);
            jvalue value;
            value.l = sub;
            PutJava(env, out, Bundle_putBundleFunc, key.c_str(), value);
            // Each sub-bundle's local reference is freed once stored, so a long route does not
            // fill the local reference table.
            env->DeleteLocalRef(sub);
        }
    }
    // Frees the item array the controller allocated; the Java bundle already holds copies.
    control->ReleaseRouteResult(info);
    return 1;
}

JNIEXPORT jobject JNICALL JNINAVI(GetEngineVer)(JNIEnv* env, jobject) {
    CNaviControl* control = Control();
    if (control == nullptr) return nullptr;
    navi::_Navi_Ver_t ver;
    // Zero-filling keeps both version texts ended even if the controller leaves them untouched.
    std::memset(&ver, 0, sizeof ver);
    control->GetEngineVer(ver);
    jobject bundle = NewJavaBundle(env);
    if (bundle == nullptr) return nullptr;
    // Each text is read up to 32 bytes or its first zero, whichever comes first.
    PutNarrowText(env, bundle, "EngineVer", ver.szEngineVer, 32);
    PutNarrowText(env, bundle, "MMConfigVer", ver.szMMConfigVer, 32);
    return bundle;
}

JNIEXPORT void JNICALL JNINAVI(EnableNaviEngine)(JNIEnv*, jobject, jint on) {
    if (CNaviControl* control = Control()) control->EnableNaviEngine(on);
}

JNIEXPORT void JNICALL JNINAVI(UpdateLocationGPS)(JNIEnv*, jobject, jdouble lon, jdouble lat, jfloat speed,
                                                  jfloat direction, jfloat accuracy, jdouble, jdouble) {
    // The two trailing doubles from Java are not used; the controller gets 0 in their place.
    if (CNaviControl* control = Control()) control->PushGPSDataChange(lon, lat, speed, direction, accuracy, 0, 0);
}

JNIEXPORT void JNICALL JNINAVI(UpdateSensor)(JNIEnv*, jobject, jdouble a1, jdouble a2, jdouble a3, jdouble a4,
                                             jdouble a5, jdouble a6) {
    if (CNaviControl* control = Control()) control->PushSensorChange(a1, a2, a3, a4, a5, a6);
}

JNIEXPORT void JNICALL JNINAVI(setHUDEnabled)(JNIEnv*, jobject, jint on) {
    if (CNaviControl* control = Control()) control->SetHUDEnabled(on);
}

JNIEXPORT jint JNICALL JNINAVI(SetBrowseStatus)(JNIEnv*, jobject, jint on) {
    CNaviControl* control = Control();
    return control != nullptr ? control->SetBrowseStatus(on) : 0;
}

JNIEXPORT jboolean JNICALL JNINAVI(IsBrowseStatus)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    // Any non-zero browse status counts as true.
    return control != nullptr && control->IsBrowseStatus() != 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL JNINAVI(setRotateMode)(JNIEnv*, jobject, jint mode) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    // The controller's result is dropped; the native answers 1 whenever a controller exists.
    control->SetRotateMode(mode);
    return 1;
}

JNIEXPORT void JNICALL JNINAVI(SetNaviGuideSpeed)(JNIEnv*, jobject, jint step, jint speed, jbyte second) {
    if (CNaviControl* control = Control()) control->SetNaviGuideSpeed(step, speed, second);
}

JNIEXPORT jint JNICALL JNINAVI(SetNaviGuideAngle)(JNIEnv*, jobject, jint angle) {
    CNaviControl* control = Control();
    return control != nullptr ? control->SetNaviGuideAngle(angle) : 0;
}

JNIEXPORT jint JNICALL JNINAVI(manualPlaySound)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    return control != nullptr ? control->ManualPlaySound() : 0;
}

JNIEXPORT jint JNICALL JNINAVI(EnableRoadCondition)(JNIEnv*, jobject, jint on) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    // As with setRotateMode, success is reported as 1 regardless of the controller.
    control->EnableRoadCondition(on);
    return 1;
}

JNIEXPORT void JNICALL JNINAVI(setSelectPointState)(JNIEnv*, jobject, jint on) {
    if (CNaviControl* control = Control()) control->SetIsSettingPoint(on);
}

JNIEXPORT jint JNICALL JNINAVI(CancelCalc)(JNIEnv*, jobject, jint calcId) {
    CNaviControl* control = Control();
    return control != nullptr ? control->CancelCalc(static_cast<unsigned int>(calcId)) : 0;
}

JNIEXPORT jint JNICALL JNINAVI(SwitchNaviRoute)(JNIEnv* env, jobject, jobject bundle) {
    CVNaviGlobalMan* man = Man();
    CNaviControl* control = Control();
    if (man == nullptr || control == nullptr) return 0;
    // The route style is reset to 1 before the new plan mode is marked.
    man->SwitchRouteStyle(1);
    return control->MarkCurRouteMode(PlanMode(env, bundle));
}

JNIEXPORT jfloat JNICALL JNINAVI(GetRotateAngle)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    // 0.0 without a controller, which Java cannot tell from a real angle of 0.
    return control != nullptr ? control->GetRotateAngle() : 0.0f;
}

JNIEXPORT jint JNICALL JNINAVI(GetNaviGPS)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    return control != nullptr ? control->GetNaviGPS() : 0;
}

JNIEXPORT void JNICALL JNINAVI(PushGPSTrackByStep)(JNIEnv*, jobject) {}
JNIEXPORT void JNICALL JNINAVI(uninitGridMap)(JNIEnv*, jobject) {}
JNIEXPORT void JNICALL JNINAVI(UpdateGPSStatus)(JNIEnv*, jobject) {}
JNIEXPORT void JNICALL JNINAVI(setCompassEnableAnimation)(JNIEnv*, jobject) {}

JNIEXPORT jint JNICALL JNINAVI(StartNavi)(JNIEnv* env, jobject, jint locateMode, jstring trackPath) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    CVArray<unsigned short> path;
    if (trackPath != nullptr) {
        const char* utf8 = env->GetStringUTFChars(trackPath, nullptr);
        // A Java string whose characters cannot be read refuses the start rather than falling back
        // to no track.
        if (utf8 == nullptr) return 0;
        // A track the engine could not read would start a demo without fixes.
        FILE* probe = std::fopen(utf8, "rb");
        env->ReleaseStringUTFChars(trackPath, utf8);
        if (probe == nullptr) return 0;
        std::fclose(probe);
        const jchar* chars = env->GetStringChars(trackPath, nullptr);
        if (chars == nullptr) return 0;
        // The string length is read on each pass; a zero is appended because the engine takes a
        // zero-ended path.
        for (jsize i = 0; i < env->GetStringLength(trackPath); ++i) path.Add(chars[i]);
        path.Add(0);
        env->ReleaseStringChars(trackPath, chars);
    }
    // With no track path Java gets a start without a file, since an empty path array hands null.
    return control->StartNavi(static_cast<navi::_NE_Locate_Mode_Enum>(locateMode),
                              path.GetSize() > 0 ? path.GetData() : nullptr);
}

JNIEXPORT jint JNICALL JNINAVI(CalcReturnRoute)(JNIEnv* env, jobject, jobject bundle) {
    CNaviControl* control = Control();
    if (control == nullptr) return 0;
    _NE_RouteNode_t start;
    // Without an original start point there is nothing to return to, and the answer is 0.
    if (control->GetNaviOriginalStartPoint(start) == 0) return 0;
    _tamsu_vi::_VPoint car{0, 0};
    control->GetCarPoint(car);
    // A car point of (0, 0) counts as unknown, and the bundle's x and y stand in for it where
    // present.
    if (car.x == 0 && car.y == 0) {
        if (HasKey(env, bundle, "x")) car.x = GetBundleInt(env, bundle, "x");
        if (HasKey(env, bundle, "y")) car.y = GetBundleInt(env, bundle, "y");
    }
    const double dx = car.x - start.stPos.x;
    const double dy = car.y - start.stPos.y;
    // A car within 100 map units of the start gives 0: car (1000, 0) against start (1060, 80) is
    // exactly 100 away and goes on, while (1000, 0) against (1060, 79) stops here.
    if (std::sqrt(dx * dx + dy * dy) < 100) return 0;
    // Guidance is stopped before start and end are replaced, so the running route is not changed
    // under it.
    control->StopNavi();
    _NE_RouteNode_t from = Node(car.x, car.y);
    control->SetNaviStartPoint(from);
    // The original start becomes the destination as a coordinate node, whatever type it had.
    start.unType = 1;
    CVArray<_NE_RouteNode_t> nodes;
    nodes.Add(start);
    control->SetNaviEndPoint(nodes);
    unsigned int calcId = 0;
    // The new route is planned in the current mode; the calculation id and the result are not
    // passed on.
    control->CalcNaviRoute(control->GetCurRouteMode(), calcId);
    return 1;
}

JNIEXPORT jobject JNICALL JNINAVI(NaviNodePreNext)(JNIEnv* env, jobject, jint mode, jint step) {
    CVNaviGlobalMan* man = Man();
    CNaviControl* control = Control();
    if (man == nullptr || control == nullptr) return nullptr;
    jobject bundle = NewJavaBundle(env);
    if (bundle == nullptr) return nullptr;
    int plan = control->GetCurRouteMode();
    // Modes 2, 4, 8 and 32 replace the current plan mode; any other value, 16 included, keeps it.
    if (mode == 2 || mode == 4 || mode == 8 || mode == 32) plan = mode;
    navi::_NE_RouteInfo_t info;
    std::memset(&info, 0, sizeof info);
    control->GetRouteResult(plan, info);
    const int count = info.pItems != nullptr ? static_cast<int>(info.unItemCount) : 0;
    int index = step;
    // -2 steps to the node after the current one and -3 to the one before; any other step is an
    // absolute index.
    if (step == -2) index = control->GetNodeIndex() + 1;
    if (step == -3) index = control->GetNodeIndex() - 1;
    // An absolute step outside 0 to count-1 gives null, while -2 and -3 are clamped below; every
    // early exit frees the result and the bundle.
    if (count <= 0 || (step != -2 && step != -3 && (step < 0 || step > count - 1))) {
        control->ReleaseRouteResult(info);
        env->DeleteLocalRef(bundle);
        return nullptr;
    }
    int enablePre = 1, enableNext = 1;
    // Clamping tells Java when there is no earlier or later node: with 5 nodes and current index
    // 4, step -2 gives 5, clamped to 4 with enableNext 0.
    if (index <= 0) {
        index = 0;
        enablePre = 0;
    }
    if (index >= count - 1) {
        index = count - 1;
        enableNext = 0;
    }
    // The chosen index becomes the controller's current node, so the next -2 or -3 moves on from
    // it.
    control->SetNodeIndex(index);
    const navi::_NE_RouteInfo_Item_t& item = info.pItems[index];
    double x = 0, y = 0;
    // The item's position is converted into map units before the map is moved to it.
    coordtrans("gcj02ll", "kq09mc", item.dPtX, item.dPtY, x, y);
    if (man->m_MapControl != nullptr) {
        _tamsu_framework::CMapStatus status = man->m_MapControl->GetMapStatus();
        status.centerptx = x;
        status.centerpty = y;
        // The map keeps its other status values and only its centre moves, over 1000.
        man->m_MapControl->MoveTo(status, 1000);
        _tamsu_vi::CVBundle none;
        // The focus id is index + count + 1, so with 5 nodes index 2 gives 8.
        man->m_MapControl->SetFocus(man->m_NaviNodeSpecLayerID, static_cast<unsigned long>(index + count + 1), 1, none);
    }
    PutText(env, bundle, "nextroadname", item.szNextRoadName, 32);
    PutBundleInt(env, bundle, CVString("distance"), static_cast<int>(item.unLength));
    PutBundleInt(env, bundle, CVString("turntype"), item.enManeuverKind);
    // The converted point is written under both the dt and the pt keys.
    for (const char* key : {"dtX", "ptX"}) PutDouble(env, bundle, key, x);
    for (const char* key : {"dtY", "ptY"}) PutDouble(env, bundle, key, y);
    PutBundleInt(env, bundle, CVString("enablePre"), enablePre);
    PutBundleInt(env, bundle, CVString("enableNext"), enableNext);
    PutBundleInt(env, bundle, CVString("index"), index);
    // The route result is freed only after every value from it has been copied into the bundle.
    control->ReleaseRouteResult(info);
    return bundle;
}

JNIEXPORT jint JNICALL JNINAVI(GetCarPoint)(JNIEnv* env, jobject, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr || out == nullptr) return 0;
    _tamsu_vi::_VPoint car{0, 0};
    // A car point the controller does not fill stays at (0, 0).
    control->GetCarPoint(car);
    PutBundleInt(env, out, CVString("ptx"), car.x);
    PutBundleInt(env, out, CVString("pty"), car.y);
    return 1;
}

JNIEXPORT void JNICALL JNINAVI(setMapOverook)(JNIEnv*, jobject, jfloat overlook) {
    CVNaviGlobalMan* man = Man();
    if (man != nullptr && man->m_MapControl != nullptr) man->m_MapControl->SetOverlook(overlook);
}

JNIEXPORT void JNICALL JNINAVI(setMapRotate)(JNIEnv*, jobject, jfloat rotation) {
    CVNaviGlobalMan* man = Man();
    // The rotation is passed with 1 as the second argument.
    if (man != nullptr && man->m_MapControl != nullptr) man->m_MapControl->SetRotate(rotation, 1);
}

JNIEXPORT jint JNICALL JNINAVI(GetNaviNodeCitylist)(JNIEnv* env, jobject, jobject bundle) {
    // The lists are written back into the same bundle Java passed; a bundle without "nodetype" is
    // left untouched.
    if (!HasKey(env, bundle, "nodetype")) return 0;
    constexpr int kCities = 5;
    std::vector<std::string> names;
    for (int i = 0; i < kCities; ++i) names.push_back("beijing(" + std::to_string(i) + ")");
    if (!PutStringArray(env, bundle, "citynamearr", names)) return 0;
    // All five ids are 131, matching the five generated names.
    if (!PutIntArray(env, bundle, "cityidarr", std::vector<jint>(kCities, 131))) return 0;
    const uint16_t empty[1] = {0};
    // An empty text still writes an empty string under the key rather than leaving it out.
    PutText(env, bundle, "curcityname", empty, 0);
    PutText(env, bundle, "keyword", empty, 0);
    PutBundleInt(env, bundle, CVString("size"), kCities);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(GetNaviNodeAddrlist)(JNIEnv* env, jobject, jobject bundle) {
    if (!HasKey(env, bundle, "nodetype")) return 0;
    constexpr int kPlaces = 10;
    // The node type picks the sample place; all ten entries of each array repeat it.
    const SamplePlace place = SamplePlaceOf(GetBundleInt(env, bundle, "nodetype"));
    // The four arrays are written in order and the first that fails stops the rest, so "size" is
    // only written when all four exist.
    if (!PutStringArray(env, bundle, "poinamearr", std::vector<std::string>(kPlaces, place.name)) ||
        !PutStringArray(env, bundle, "poiaddrarr", std::vector<std::string>(kPlaces, place.address)) ||
        !PutIntArray(env, bundle, "ptxarr", std::vector<jint>(kPlaces, place.x)) ||
        !PutIntArray(env, bundle, "ptyarr", std::vector<jint>(kPlaces, place.y)))
        return 0;
    PutBundleInt(env, bundle, CVString("size"), kPlaces);
    return 1;
}

JNIEXPORT void JNICALL JNINAVI(UpdateNmea)(JNIEnv* env, jobject, jstring sentence) {
    CNaviControl* control = Control();
    if (control == nullptr || sentence == nullptr) return;
    const jchar* chars = env->GetStringChars(sentence, nullptr);
    if (chars == nullptr) return;
    const int length = env->GetStringLength(sentence);
    const unsigned short* wide = reinterpret_cast<const unsigned short*>(chars);
    // The first conversion only counts the bytes needed; the second fills the buffer.
    const int bytes = _tamsu_vi::CVCMMap::WideCharToMultiByte(0, wide, length, nullptr, 0);
    // One extra byte keeps the text zero-ended; a count of 0 or less leaves it empty.
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0) + 1, '\0');
    if (bytes > 0) _tamsu_vi::CVCMMap::WideCharToMultiByte(0, wide, length, &text[0], bytes);
    // The Java characters are released before the engine is called, since the converted copy is
    // what it gets.
    env->ReleaseStringChars(sentence, chars);
    control->PushNmeaChange(text.c_str());
}

JNIEXPORT jint JNICALL JNINAVI(GetNaviOriginalStartPoint)(JNIEnv* env, jobject, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr || out == nullptr) return 0;
    _NE_RouteNode_t start;
    control->GetNaviOriginalStartPoint(start);
    // The start point is written as doubles, unlike GetCarPoint, which writes ints under the same
    // keys.
    PutDouble(env, out, "ptx", start.stPos.x);
    PutDouble(env, out, "pty", start.stPos.y);
    return 1;
}

JNIEXPORT void JNICALL JNINAVI(initGridMap)(JNIEnv* env, jobject, jstring path) {
    CNaviControl* control = Control();
    if (control == nullptr || path == nullptr) return;
    const char* utf8 = env->GetStringUTFChars(path, nullptr);
    if (utf8 == nullptr) return;
    // The path is held only for the call and released right after the controller has taken it.
    control->SetGridMapPath(utf8);
    env->ReleaseStringUTFChars(path, utf8);
}

JNIEXPORT void JNICALL JNINAVI(SetStyleMode)(JNIEnv*, jobject, jint mode) {
    CVNaviGlobalMan* man = Man();
    if (man != nullptr && man->m_MapControl != nullptr)
        man->m_MapControl->SetStyleMode(static_cast<_tamsu_framework::EMAPSTYLEMODE>(mode));
}

JNIEXPORT jbyteArray JNICALL JNINAVI(getImageBuffer)(JNIEnv* env, jobject, jstring name, jint kind) {
    CNaviControl* control = Control();
    if (control == nullptr || name == nullptr) return nullptr;
    const char* utf8 = env->GetStringUTFChars(name, nullptr);
    if (utf8 == nullptr) return nullptr;
    unsigned char* data = nullptr;
    unsigned int length = 0;
    // The name's UTF-8 characters are kept until the controller has looked the data up.
    control->GetGridMapData(utf8, static_cast<unsigned int>(kind), &data, length);
    env->ReleaseStringUTFChars(name, utf8);
    if (data == nullptr) return nullptr;
    // A length beyond the jsize range cannot become a Java array, and Java then gets null.
    jbyteArray bytes = length <= 0x7FFFFFFFu ? env->NewByteArray(static_cast<jsize>(length)) : nullptr;
    if (bytes != nullptr) {
        env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte*>(data));
    } else {
        env->ExceptionClear();
    }
    // The controller's buffer is freed whether the copy succeeded or not; the Java array holds its
    // own copy.
    control->ReleaseGridMapData(data);
    return bytes;
}

JNIEXPORT jboolean JNICALL JNINAVI(isImageInResPack)(JNIEnv* env, jobject, jstring name) {
    CNaviControl* control = Control();
    if (control == nullptr || name == nullptr) return JNI_FALSE;
    const char* utf8 = env->GetStringUTFChars(name, nullptr);
    if (utf8 == nullptr) return JNI_FALSE;
    // The name is released before the answer is turned into a jboolean.
    const int in = control->IsImageInResPack(utf8);
    env->ReleaseStringUTFChars(name, utf8);
    return in != 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL JNINAVI(GetCurRoadName)(JNIEnv* env, jobject, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr || out == nullptr) return 0;
    navi::_NE_CurRoad_t road;
    // Zero-filling keeps the name ended even if the controller writes nothing.
    std::memset(&road, 0, sizeof road);
    control->GetCurRoadName(road);
    PutText(env, out, "uRoadName", road.szName, 32);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(GetRasterMapInfo)(JNIEnv* env, jobject, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr || out == nullptr) return 0;
    navi::_NE_RasterMap_t map;
    std::memset(&map, 0, sizeof map);
    // No expand map shown: the bundle stays as it was.
    if (control->GetRasterMapInfo(map) == 0) return 0;
    // The three pictures and the road name are each read up to 32 units or their first zero.
    PutText(env, out, "uBackgroundMap", map.szPicture[0], 32);
    PutText(env, out, "uArrowMap", map.szPicture[1], 32);
    PutText(env, out, "uProgressMap", map.szPicture[2], 32);
    PutText(env, out, "uNextRoadName", map.szOtherInfo, 32);
    // The three values go out as start distance, remaining distance and remaining time, in that
    // order.
    PutBundleInt(env, out, CVString("uStartDist"), map.anValue[0]);
    PutBundleInt(env, out, CVString("uRemainDist"), map.anValue[1]);
    PutBundleInt(env, out, CVString("uRemainTime"), map.anValue[2]);
    return 1;
}

JNIEXPORT jint JNICALL JNINAVI(GetSimpleMapInfo)(JNIEnv* env, jobject, jobject out) {
    CNaviControl* control = Control();
    if (control == nullptr || out == nullptr) return 0;
    navi::_NE_SimpleMap_t map;
    std::memset(&map, 0, sizeof map);
    control->GetSimpleMapInfo(map);
    // Only the second and third values are written; the first is not passed to Java.
    PutBundleInt(env, out, CVString("uRemainDist"), map.anValue[1]);
    PutBundleInt(env, out, CVString("uRemainTime"), map.anValue[2]);
    PutText(env, out, "uIconFileName", map.szPicture, 32);
    PutText(env, out, "uNextRoadName", map.szOtherInfo, 32);
    return 1;
}

JNIEXPORT jboolean JNICALL JNINAVI(isViaPointValid)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    if (control == nullptr) return JNI_FALSE;
    CVArray<_NE_RouteNode_t> dests;
    if (control->GetNaviDests(dests) == 0) return JNI_FALSE;
    // True only when the controller lists at least two destinations and the first is not marked
    // skipped; with one destination it is false.
    return dests.GetSize() >= 2 && dests[0].unSkip == 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL JNINAVI(GenerateContinueGuideSpeak)(JNIEnv*, jobject) {
    CNaviControl* control = Control();
    return control != nullptr ? control->GenerateContinueGuideSpeak() : 0;
}

JNIEXPORT void JNICALL JNINAVI(changeSpeakNotifySetting)(JNIEnv*, jobject, jint setting, jint value) {
    // The setting and its value go to the controller unchanged; nothing happens before
    // InitNaviEngine.
    if (CNaviControl* control = Control()) control->ChangeSpeakNotifySetting(setting, value);
}

}  // extern "C"
