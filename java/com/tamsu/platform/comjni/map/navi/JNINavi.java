package com.tamsu.platform.comjni.map.navi;

import java.util.ArrayList;

/**
 * The navigation host object: the navigation engine asks it for speech,
 * sensor kind, application and device facts and the storage path. This
 * host's version answers from public fields that tests and the demo set (null
 * strings too) and records every call.
 */
public class JNINavi {
    public static int ttsResult = 1;
    public static int ttsState = 1;
    public static int sensorType = 0;
    public static String appVersion = "1.0.0";
    public static String cachePath = "/data/data/com.tamsu.map/cache";
    public static String osVersion = "4.0.4";
    public static String phoneType = "phone";
    public static String imei = "356938035643809";
    public static String sdcardPath = "/sdcard";

    /** The texts handed to playTTSText, in order. */
    public static final ArrayList<String> spoken = new ArrayList<>();
    private static final ArrayList<String> sCalls = new ArrayList<>();

    private static synchronized void record(String call) {
        sCalls.add(call);
    }

    /** The calls recorded since the last take, one per line, and forgets them. */
    public static synchronized String takeCalls() {
        String all = String.join("\n", sCalls);
        sCalls.clear();
        return all;
    }

    /** While set, playTTSText keeps its prompt "being spoken" until releaseSpeech. */
    public static boolean holdSpeech = false;
    /** The number of playTTSText calls currently held. */
    public static int held = 0;

    /** Ends every held prompt and lets later ones through. */
    public static synchronized void releaseSpeech() {
        holdSpeech = false;
        JNINavi.class.notifyAll();
    }

    public int playTTSText(String text) {
        synchronized (JNINavi.class) {
            spoken.add(text);
            held++;
            while (holdSpeech) {
                try {
                    JNINavi.class.wait();
                } catch (InterruptedException e) {
                    break;
                }
            }
            held--;
        }
        record("playTTSText");
        return ttsResult;
    }

    public int getTTSState() {
        record("getTTSState");
        return ttsState;
    }

    public static int getsensortype() {
        record("getsensortype");
        return sensorType;
    }

    public static String getAppVersion() {
        record("getAppVersion");
        return appVersion;
    }

    public static String getCachePath() {
        record("getCachePath");
        return cachePath;
    }

    public static String getOsVersion() {
        record("getOsVersion");
        return osVersion;
    }

    public static String phonetype() {
        record("phonetype");
        return phoneType;
    }

    public static String getImei() {
        record("getImei");
        return imei;
    }

    public static String getSdcardPath() {
        record("getSdcardPath");
        return sdcardPath;
    }

    // ---- natives of libmapapp (instance methods: the object they are called
    // on becomes the navigation host object)
    public native int InitNaviEngine(String resourceDirectory);
    public native int UnInitNaviEngine();
    public native int AddNaviLayers(int compassLayer);
    public native int getNavNodeLayerID();
    public native int getNavRouteLayerID();
    public native int GetMapCenter();
    public native int SetNaviStartPoint(android.os.Bundle point);
    public native int SetNaviEndPoint(android.os.Bundle point);
    public native int CalcNaviRoute(android.os.Bundle plan);
    public native int SelectNaviRoute(int mode);
    public native int DeleteRoute();
    public native int StopNavi();
    public native int GetCurRouteMode(android.os.Bundle out);
    public native int SetEndPointFromGPSTrack(String trackPath);
    public native int NaviStatusType(int type);
    public native int NaviControlProc(int command, int parameter);
    public native int SwitchNaviDisplayStyle(int wParam, int lParam);
    public native int SetNaviLayerUpdateType(int type);
    public native void updateNaviLayers();
    public native void setZoomInLevel(int level);
    public native android.os.Bundle CoordtransGC2MC(double longitude, double latitude);
    public native android.os.Bundle getNaviBundle(int id, int wParam, int lParam);
    public native int GetRouteResult(int mode, android.os.Bundle out);
    public native android.os.Bundle GetEngineVer();
    public native void EnableNaviEngine(int on);
    public native void UpdateLocationGPS(double longitude, double latitude, float speed, float direction,
            float accuracy, double unused1, double unused2);
    public native void UpdateSensor(double a1, double a2, double a3, double a4, double a5, double a6);
    public native void setHUDEnabled(int on);
    public native int SetBrowseStatus(int on);
    public native boolean IsBrowseStatus();
    public native int setRotateMode(int mode);
    public native void SetNaviGuideSpeed(int step, int speed, byte second);
    public native int SetNaviGuideAngle(int angle);
    public native int manualPlaySound();
    public native int EnableRoadCondition(int on);
    public native void setSelectPointState(int on);
    public native int CancelCalc(int calcId);
    public native int SwitchNaviRoute(android.os.Bundle plan);
    public native float GetRotateAngle();
    public native int GetNaviGPS();
    public native void PushGPSTrackByStep();
    public native void uninitGridMap();
    public native void UpdateGPSStatus();
    public native void setCompassEnableAnimation();
    public native int StartNavi(int locateMode, String trackPath);
    public native int CalcReturnRoute(android.os.Bundle car);
    public native android.os.Bundle NaviNodePreNext(int mode, int step);
    public native int GetCarPoint(android.os.Bundle out);
    public native void setMapOverook(float overlook);
    public native void setMapRotate(float rotation);
    public native int GetNaviNodeCitylist(android.os.Bundle inOut);
    public native void UpdateNmea(String sentence);
    public native int GetNaviOriginalStartPoint(android.os.Bundle out);
    public native void initGridMap(String path);
    public native void SetStyleMode(int mode);
    public native byte[] getImageBuffer(String name, int kind);
    public native boolean isImageInResPack(String name);
    public native int GetCurRoadName(android.os.Bundle out);
    public native int GenerateContinueGuideSpeak();
    public native void changeSpeakNotifySetting(int setting, int value);
    public native int InitNaviStatistics();
    public native void ChangeLBSSRouteStatisticsNetworkStatus(int status);
    public native void UnInitNaviStatistics();
    public native int GetRasterMapInfo(android.os.Bundle out);
    public native int GetSimpleMapInfo(android.os.Bundle out);
    public native int GetNaviNodeAddrlist(android.os.Bundle inOut);
    public native boolean isViaPointValid();
}
