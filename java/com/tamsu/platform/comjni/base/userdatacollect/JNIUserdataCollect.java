package com.tamsu.platform.comjni.base.userdatacollect;

import android.os.Bundle;

/**
 * The usage log: actions with their details as JSON text, batched on the
 * device and reported. The handle is the one Create answered.
 */
public class JNIUserdataCollect {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean CreateUDC(int handle, String dir, Bundle head);
    public static native void AppendRecord(int handle, String name, String json);
    public static native void AppendTimelyRecord(int handle, String name, String json);
    public static native boolean SetTimeVal(int handle, int seconds);
    public static native void SetRecordsFileSize(int handle, long bytes);
    public static native void Save(int handle);
}
