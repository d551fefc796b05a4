package com.tamsu.vi;

import android.net.wifi.ScanResult;
import java.util.ArrayList;

/**
 * Device facts and actions that the engine's base layer asks Java for. This
 * host's version answers from public fields that tests and the demo set, and
 * records every action it is asked for.
 */
public final class VDeviceAPI {
    private VDeviceAPI() {}

    public static long totalSpace = 64L << 30;
    public static long freeSpace = 12L << 30;
    public static long totalMemory = 2L << 30;
    public static long availableMemory = 1L << 30;
    public static String osVersion = "4.0.4";
    public static String moduleFileName = "/data/data/com.tamsu.map";
    public static String sdcardPath = "/sdcard";
    public static String cachePath = "/data/data/com.tamsu.map/cache";
    public static String appVersion = "1.0.0";
    public static int currentNetworkType = 1;
    public static boolean wifiConnected = true;
    public static VNetworkInfo networkInfo = new VNetworkInfo("WIFI", 1, 1);
    public static ScanResult[] wifiHotpot = new ScanResult[0];
    public static boolean wifiHotpotThrows;
    public static float metricsX = 480.7f;
    public static float metricsY = 800.2f;
    public static float density = 1.5f;
    public static int brightness = 128;
    public static int mmsResult;
    public static boolean mmsThrows;
    public static boolean openUrlThrows;
    public static String cellId = "4711";
    public static String lac = "42";
    public static String imei = "356938035643809";
    public static String imsi = "460001234567890";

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

    public static long getTotalSpace() { return totalSpace; }
    public static long getFreeSpace() { return freeSpace; }
    public static long getTotalMemory() { return totalMemory; }
    public static long getAvailableMemory() { return availableMemory; }
    public static String getOsVersion() { return osVersion; }
    public static void setupSoftware(String path) { record("setupSoftware(" + path + ")"); }
    public static String getModuleFileName() { return moduleFileName; }
    public static String getSdcardPath() { return sdcardPath; }
    public static String getCachePath() { return cachePath; }
    public static String getAppVersion() { return appVersion; }
    public static int getCurrentNetworkType() { return currentNetworkType; }
    public static boolean isWifiConnected() { return wifiConnected; }

    public static VNetworkInfo getNetworkInfo(int type) {
        record("getNetworkInfo(" + type + ")");
        return networkInfo;
    }

    public static ScanResult[] getWifiHotpot() {
        if (wifiHotpotThrows) throw new SecurityException("no permission to scan");
        return wifiHotpot;
    }

    public static void setNetworkChangedCallback() { record("setNetworkChangedCallback"); }
    public static void unsetNetworkChangedCallback() { record("unsetNetworkChangedCallback"); }
    public static float getSystemMetricsX() { return metricsX; }
    public static float getSystemMetricsY() { return metricsY; }
    public static float getScreenDensity() { return density; }
    public static int getScreenBrightness() { return brightness; }
    public static void setScreenAlwaysOn(boolean on) { record("setScreenAlwaysOn(" + on + ")"); }
    public static void makeCall(String number) { record("makeCall(" + number + ")"); }

    public static void sendSMS(String number, String text) {
        record("sendSMS(" + number + "," + text + ")");
    }

    public static int sendMMS(String number, String subject, String text, String file) {
        record("sendMMS(" + number + "," + subject + "," + text + "," + file + ")");
        if (mmsThrows) throw new IllegalStateException("no MMS service");
        return mmsResult;
    }

    public static void openUrl(String url) {
        record("openUrl(" + url + ")");
        if (openUrlThrows) throw new IllegalArgumentException("no browser for " + url);
    }

    public static String getCellId() { return cellId; }
    public static String getLac() { return lac; }
    public static String getImei() { return imei; }
    public static String getImsi() { return imsi; }

    /** Tells the native side that connectivity changed. */
    public static native void onNetworkStateChanged();
}
