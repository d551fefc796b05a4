package com.tamsu.platform.comjni.map.sysconfig;

/**
 * The system configuration: typed settings under keys. Longs travel as
 * unsigned 32-bit numbers. GetKey answers the default for a missing key.
 */
public class JNISysConfig {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean Load(int handle, String path, String name, String unused, int memCount, int fileCount,
                                      int fileBytes, String oldFile);
    public static native boolean SetKey(int handle, String key, int value);
    public static native boolean SetKey(int handle, String key, long value);
    public static native boolean SetKey(int handle, String key, String value);
    public static native boolean SetKey(int handle, String key, float value);
    public static native boolean SetKey(int handle, String key, double value);
    public static native int GetKey(int handle, String key, int fallback);
    public static native long GetKey(int handle, String key, long fallback);
    public static native String GetKey(int handle, String key, String fallback);
    public static native float GetKey(int handle, String key, float fallback);
    public static native double GetKey(int handle, String key, double fallback);
    public static native boolean Reset(int handle);
}
