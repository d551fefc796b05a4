package com.tamsu.platform.comjni.map.onlineupdata;

import android.os.Bundle;

/**
 * Updates of the data modules: which have one, and their packages. The
 * process holds one component; init answers its handle (-1 on failure).
 */
public class OnlineUpData {
    public static native int init();
    public static native int unInit(int handle);
    public static native int cancel(int handle);
    public static native boolean downLoadUpDataFile(int handle, Bundle job);
    public static native int getUpDataInfo(int handle, Bundle job);
    public static native void getOnlineDataInfo(int handle, Bundle out);
}
