package com.tamsu.platform.comjni.map.personalcenter;

import android.os.Bundle;

/**
 * The personal centre: the user's common places and the map themes. Results
 * arrive with message 2000 (wParam 0x640000 | kind) and are read as JSON.
 */
public class JNIPersonalcenter {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native String GetPersonalResult(int handle, int kind);
    public static native boolean ReqCommonPlace(int handle, Bundle request);
    public static native boolean ReqThemeMapHotList(int handle, Bundle request);
    public static native boolean ReqThemeMapMyList(int handle, Bundle request);
    public static native boolean ReqThemeMapDetails(int handle, Bundle request);
}
