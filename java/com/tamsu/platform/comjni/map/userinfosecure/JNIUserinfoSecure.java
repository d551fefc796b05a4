package com.tamsu.platform.comjni.map.userinfosecure;

import android.os.Bundle;

/** The signed upload of the device's and user's facts. */
public class JNIUserinfoSecure {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean Init(int handle);
    public static native boolean UnInit(int handle);
    public static native boolean UploadUserInfo(int handle);
    public static native long GetUploadTimeStamp(int handle);
    public static native boolean Cancel(int handle);
    public static native void SetUserInfo(int handle, Bundle info);
}
