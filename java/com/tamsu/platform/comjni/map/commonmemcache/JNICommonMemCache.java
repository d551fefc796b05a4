package com.tamsu.platform.comjni.map.commonmemcache;

import android.os.Bundle;

/** The memory cache of the phone's facts and cached keys. */
public class JNICommonMemCache {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native void Init(int handle, Bundle phoneInfo);
    public static native void SetKeyInt(int handle, String key, int value);
    public static native void SetKeyString(int handle, String key, String value);
    public static native void SetKeyFloat(int handle, String key, float value);
    public static native void SetKeyDouble(int handle, String key, double value);
    public static native String GetPhoneInfoUrl(int handle);
    public static native String GetSataInfo(int handle, int kind, int x, int y);
}
