// The native side of JNINavi.getNaviBundle: Java answers a navigation UI
// message by asking for the record it announced, and NaviBundleProc runs the
// filler of the request id, which copies one record out of the manager's
// navigation controller into the Java Bundle that getNaviBundle has just made.
// Fillers write through the Bundle method ids of JNIEngine.initClass
// (BundleConvert.h); a key whose method id is unset is skipped.
//
// Concurrency: fillers run on the Java thread of getNaviBundle; the records
// are copied under the controller's AppInfoMutex, which is never held while
// Java is called.
#ifndef JNI_NAVIBUNDLE_H
#define JNI_NAVIBUNDLE_H

#include <jni.h>

// Request ids of getNaviBundle.
enum : int {
    NAVI_BUNDLE_ROUTE_RESULT = 0x0FE30000,
    NAVI_BUNDLE_RASTER_MAP = 0x0FE30001,
    NAVI_BUNDLE_SIMPLE_MAP = 0x0FE30002,
    NAVI_BUNDLE_CUR_ROAD = 0x0FE30003,
    NAVI_BUNDLE_UNUSED = 0x0FE30004,
    NAVI_BUNDLE_LANE = 0x0FE30005,
    NAVI_BUNDLE_DIRECT_BOARD = 0x0FE30006,
    NAVI_BUNDLE_HUD = 0x0FE30007,
};

// Runs the filler of requestId on *bundle: 1 for every id of the table
// (whatever the filler answers), 0 and nothing written for 0x0FE30004 and ids
// outside 0x0FE30000 to 0x0FE30007.
int NaviBundleProc(JNIEnv* env, jobject* bundle, int requestId, int wParam, int lParam);

extern "C" {
// Each filler answers 1 when it wrote the bundle, 0 (nothing written) without
// a navigation manager, a bundle or an environment.
// Route summary of the current plan mode, or of wParam when that is 2, 4, 8
// or 32; lParam 88 asks for the summary alone. 0 with the summary written
// when the item arrays cannot be made.
int GetNaviRouteResult(JNIEnv* env, jobject* bundle, int wParam, int lParam);
int GetRasterMapInfo(JNIEnv* env, jobject* bundle, int wParam, int lParam);
int GetSimpleMapInfo(JNIEnv* env, jobject* bundle, int wParam, int lParam);
int GetCurRoadName(JNIEnv* env, jobject* bundle, int wParam, int lParam);
// One packed word per lane, the lane's first flag in bit 10 and its last in
// bit 0; at most 8 lanes, none for a negative count.
int GetLaneInfo(JNIEnv* env, jobject* bundle, int wParam, int lParam);
int GetDirectBoardInfo(JNIEnv* env, jobject* bundle, int wParam, int lParam);
int GetHUDData(JNIEnv* env, jobject* bundle, int wParam, int lParam);
}

#endif  // JNI_NAVIBUNDLE_H
