package com.tamsu.platform.comjni.map.dataengine;

import android.os.Bundle;

/** Street-view queries on the map data engine. */
public class JNIDataEngine {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean GetStreetCityInfo(int handle, Bundle city);
    public static native String GetCurrentStreetId(int handle);
    public static native boolean QueryThumbImage(int handle, int x, int y);
    public static native boolean CancelThumbImageRequest(int handle);
}
