/*
 * Copies navigation records from the manager's controller into a Java Bundle. NaviBundleProc picks
 * a filler by request id. Each filler gets the controller through Controller, copies one record
 * out of it and writes the record key by key through PutInt, PutText and PutObject, which make and
 * delete their own local key references. Texts are fixed-size UTF-16 arrays, turned into Java
 * strings up to their terminator. GetNaviRouteResult alone builds Java arrays: it fills them
 * through pinned elements, and it releases the engine's route info on both return paths after
 * reading it.
 */
#include "NaviBundle.h"

#include <cstring>

#include "BundleConvert.h"
#include "NaviControl.h"
#include "VNaviGlobalMan.h"

namespace {

// The controller of the manager, or null when there is none.
CNaviControl* Controller(JNIEnv* env, jobject* bundle) {
    // Every filler starts here. A null environment, bundle pointer or bundle, an engine that is
    // not initialised, or a manager without a controller makes the filler answer 0 and write
    // nothing.
    if (env == nullptr || bundle == nullptr || *bundle == nullptr || !IsEngineInitOK()) return nullptr;
    CVNaviGlobalMan* man = GetGlobalMan();
    return man != nullptr ? man->m_pNaviControl : nullptr;
}

// A Java string of the text up to its terminator (at most count units).
jstring NewText(JNIEnv* env, const uint16_t* text, int count) {
    // Stops at the first zero unit or after count units, whichever comes first. A full array
    // without a terminator still yields count characters.
    int length = 0;
    while (length < count && text[length] != 0) ++length;
    return env->NewString(reinterpret_cast<const jchar*>(text), length);
}

void PutInt(JNIEnv* env, jobject bundle, const char* key, int value) {
    // Skipped without a method id. Every key is a fresh local reference that is deleted after the
    // call.
    if (Bundle_putIntFunc == nullptr) return;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) return;
    env->CallVoidMethod(bundle, Bundle_putIntFunc, jkey, static_cast<jint>(value));
    env->DeleteLocalRef(jkey);
}

void PutText(JNIEnv* env, jobject bundle, const char* key, const uint16_t* text, int count) {
    if (Bundle_putStringFunc == nullptr) return;
    jstring jkey = env->NewStringUTF(key);
    // Both references are made before the check, so each is deleted whichever one failed. A
    // missing value leaves the key unset.
    jstring value = NewText(env, text, count);
    if (jkey != nullptr && value != nullptr) env->CallVoidMethod(bundle, Bundle_putStringFunc, jkey, value);
    if (value != nullptr) env->DeleteLocalRef(value);
    if (jkey != nullptr) env->DeleteLocalRef(jkey);
}

void PutObject(JNIEnv* env, jobject bundle, jmethodID method, const char* key, jobject value) {
    // A null value is skipped, so a Java array that could not be made leaves its key absent.
    if (method == nullptr || value == nullptr) return;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) return;
    env->CallVoidMethod(bundle, method, jkey, value);
    env->DeleteLocalRef(jkey);
}

// A Java int array of values; null when it cannot be made.
jintArray NewIntArray(JNIEnv* env, const jint* values, int count) {
    jintArray array = env->NewIntArray(count);
    // A zero count gives an empty Java array with nothing copied into it.
    if (array != nullptr && count > 0) env->SetIntArrayRegion(array, 0, count, values);
    return array;
}

// The eleven flags of a lane, first flag in bit 10.
jint PackLane(const navi::_NE_LaneInfo_t& lane) {
    const int32_t words[11] = {lane.bAddLane,          lane.bRemoveLane, lane.bNoArrow,          lane.bCode1,
                               lane.bCode1Recommended, lane.bCode7,      lane.bCode7Recommended, lane.bCode3,
                               lane.bCode3Recommended, lane.bCode5,      lane.bCode5Recommended};
    uint32_t packed = 0;
    // Flag i is shifted to bit 10 - i, so bAddLane lands in bit 10 and bCode5Recommended in bit 0.
    // Example: with only bAddLane and bCode1 set, the word is 1024 + 128 = 1152.
    for (int i = 0; i < 11; ++i) packed |= static_cast<uint32_t>(words[i]) << (10 - i);
    return static_cast<jint>(packed);
}

}  // namespace

extern "C" int GetNaviRouteResult(JNIEnv* env, jobject* bundle, int wParam, int lParam) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    int mode = control->GetCurRouteMode();
    // Only the four plan modes override the current one; any other wParam keeps the controller's
    // mode.
    if (wParam == 2 || wParam == 4 || wParam == 8 || wParam == 32) mode = wParam;
    navi::_NE_RouteInfo_t info;
    // Zeroed first, so a failed GetRouteResult leaves a null item pointer and zero counts, and the
    // lines below then write an empty summary.
    std::memset(&info, 0, sizeof info);
    control->GetRouteResult(mode, info);
    // The item count is used only when an item pointer came with it; without one the arrays are
    // made empty.
    int count = info.pItems != nullptr ? static_cast<int>(info.unItemCount) : 0;
    if (count < 0) count = 0;
    PutInt(env, *bundle, "totaldistance", static_cast<int>(info.unLength));
    PutInt(env, *bundle, "totaltime", static_cast<int>(info.unPassTime));
    // nodenum is the engine's raw item count, even when no items came with it.
    PutInt(env, *bundle, "nodenum", static_cast<int>(info.unItemCount));
    // With lParam 88 only the three totals are written, and the route info is released before
    // returning.
    if (lParam == 88) {
        control->ReleaseRouteResult(info);
        return 1;
    }
    int result = 0;
    jclass stringClass = env->FindClass("java/lang/String");
    // Without the String class no name array is made, and the loop below does not run.
    jobjectArray names = stringClass != nullptr ? env->NewObjectArray(count, stringClass, nullptr) : nullptr;
    jintArray distances = env->NewIntArray(count);
    jintArray times = env->NewIntArray(count);
    jintArray turns = env->NewIntArray(count);
    // Each array is pinned only if it was made. The fill needs all three pinned arrays plus the
    // name array.
    jint* d = distances != nullptr ? env->GetIntArrayElements(distances, nullptr) : nullptr;
    jint* t = times != nullptr ? env->GetIntArrayElements(times, nullptr) : nullptr;
    jint* k = turns != nullptr ? env->GetIntArrayElements(turns, nullptr) : nullptr;
    if (names != nullptr && d != nullptr && t != nullptr && k != nullptr) {
        for (int i = 0; i < count; ++i) {
            const navi::_NE_RouteInfo_Item_t& item = info.pItems[i];
            jstring name = NewText(env, item.szNextRoadName, 32);
            if (name != nullptr) {
                env->SetObjectArrayElement(names, i, name);
                env->DeleteLocalRef(name);
            }
            d[i] = static_cast<jint>(item.unLength);
            t[i] = static_cast<jint>(item.unTime);
            k[i] = item.enManeuverKind;
        }
        result = 1;
    }
    // Mode 0 copies the filled values back to Java. JNI_ABORT drops them when the fill did not
    // run, and the arrays are then not put into the bundle.
    if (d != nullptr) env->ReleaseIntArrayElements(distances, d, result ? 0 : JNI_ABORT);
    if (t != nullptr) env->ReleaseIntArrayElements(times, t, result ? 0 : JNI_ABORT);
    if (k != nullptr) env->ReleaseIntArrayElements(turns, k, result ? 0 : JNI_ABORT);
    if (result) {
        PutObject(env, *bundle, Bundle_putStringArrayFunc, "nextroadname", names);
        PutObject(env, *bundle, Bundle_putIntArrayFunc, "distance", distances);
        PutObject(env, *bundle, Bundle_putIntArrayFunc, "time", times);
        PutObject(env, *bundle, Bundle_putIntArrayFunc, "turntype", turns);
    }
    // Released on this path too, after the names have been copied into Java strings.
    control->ReleaseRouteResult(info);
    // Every local reference made here, including the String class, is deleted whether or not the
    // fill ran.
    for (jobject ref : {static_cast<jobject>(names), static_cast<jobject>(distances), static_cast<jobject>(times),
                        static_cast<jobject>(turns), static_cast<jobject>(stringClass)})
        if (ref != nullptr) env->DeleteLocalRef(ref);
    return result;
}

extern "C" int GetRasterMapInfo(JNIEnv* env, jobject* bundle, int, int) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    navi::_NE_RasterMap_t map;
    // The controller's answer about the map state is not checked, so the record is written as
    // copied even when no raster map is active.
    control->GetRasterMapInfo(map);
    PutText(env, *bundle, "bg_name", map.szPicture[0], 32);
    PutText(env, *bundle, "arrow_name", map.szPicture[1], 32);
    PutText(env, *bundle, "road_name", map.szOtherInfo, 32);
    PutInt(env, *bundle, "total_dist", map.anValue[0]);
    PutInt(env, *bundle, "remain_dist", map.anValue[1]);
    PutInt(env, *bundle, "remain_time", map.anValue[2]);
    return 1;
}

extern "C" int GetSimpleMapInfo(JNIEnv* env, jobject* bundle, int, int) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    navi::_NE_SimpleMap_t map;
    control->GetSimpleMapInfo(map);
    PutText(env, *bundle, "icon_name", map.szPicture, 32);
    PutText(env, *bundle, "road_name", map.szOtherInfo, 32);
    // Only the remaining distance and time from anValue are sent.
    PutInt(env, *bundle, "remain_dist", map.anValue[1]);
    PutInt(env, *bundle, "remain_time", map.anValue[2]);
    return 1;
}

extern "C" int GetCurRoadName(JNIEnv* env, jobject* bundle, int, int) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    navi::_NE_CurRoad_t road;
    control->GetCurRoadName(road);
    PutText(env, *bundle, "road_name", road.szName, 32);
    return 1;
}

extern "C" int GetLaneInfo(JNIEnv* env, jobject* bundle, int, int) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    navi::_NE_Lane_t lane;
    control->GetLaneInfo(lane);
    // The packed words are limited to at most 8 lanes, and a negative count gives none.
    int count = lane.stLane.nLaneCnt;
    if (count < 0) count = 0;
    if (count > 8) count = 8;
    jint words[8] = {0};
    for (int i = 0; i < count; ++i) words[i] = PackLane(lane.stLane.astLanes[i]);
    jintArray lanes = NewIntArray(env, words, count);
    PutInt(env, *bundle, "remain_dist", lane.stLane.nRemainDist);
    PutInt(env, *bundle, "start_dist", lane.stLane.nPictureDist);
    // lane_count is the raw count, which can exceed the number of packed words.
    PutInt(env, *bundle, "lane_count", lane.stLane.nLaneCnt);
    PutInt(env, *bundle, "id", lane.stLane.nGuideAddDist);
    PutObject(env, *bundle, Bundle_putIntArrayFunc, "lanes", lanes);
    if (lanes != nullptr) env->DeleteLocalRef(lanes);
    return 1;
}

extern "C" int GetDirectBoardInfo(JNIEnv* env, jobject* bundle, int, int) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    navi::_NE_RasterMap_t board;
    control->GetDirectBoardInfo(board);
    PutText(env, *bundle, "bg_name", board.szPicture[0], 32);
    PutText(env, *bundle, "arrow_name", board.szPicture[1], 32);
    PutInt(env, *bundle, "total_dist", board.anValue[0]);
    PutInt(env, *bundle, "remain_dist", board.anValue[1]);
    return 1;
}

extern "C" int GetHUDData(JNIEnv* env, jobject* bundle, int, int) {
    CNaviControl* control = Controller(env, bundle);
    if (control == nullptr) return 0;
    NaviHUDData hud;
    control->GetHUDData(hud);
    PutInt(env, *bundle, "hud_speed", hud.nSpeed);
    PutInt(env, *bundle, "hud_remain_dist", hud.nRemainDist);
    PutInt(env, *bundle, "hud_head_angle", hud.nDirection);
    return 1;
}

int NaviBundleProc(JNIEnv* env, jobject* bundle, int requestId, int wParam, int lParam) {
    using Filler = int (*)(JNIEnv*, jobject*, int, int);
    // Indexed by request id minus NAVI_BUNDLE_ROUTE_RESULT; slot 4 has no filler.
    static const Filler kFillers[8] = {GetNaviRouteResult, GetRasterMapInfo, GetSimpleMapInfo,
                                       GetCurRoadName,     nullptr,          GetLaneInfo,
                                       GetDirectBoardInfo, GetHUDData};
    // Ids outside the range are rejected before indexing, so the table is never read past either
    // end.
    if (requestId < NAVI_BUNDLE_ROUTE_RESULT || requestId > NAVI_BUNDLE_HUD) return 0;
    Filler filler = kFillers[requestId - NAVI_BUNDLE_ROUTE_RESULT];
    if (filler == nullptr) return 0;
    // The filler's own answer is dropped; any id with a filler answers 1.
    filler(env, bundle, wParam, lParam);
    return 1;
}
