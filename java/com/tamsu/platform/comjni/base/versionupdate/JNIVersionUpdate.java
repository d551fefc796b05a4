package com.tamsu.platform.comjni.base.versionupdate;

import android.os.Bundle;

/** The application's version update: check, download and install. */
public class JNIVersionUpdate {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native int SetVerUpdateParam(int handle, String path, Bundle params);
    public static native boolean NewVersionCheck(int handle);
    public static native boolean Cancel(int handle);
    public static native boolean DownloadUpFile(int handle);
    public static native boolean InstallUpdateFile(int handle, String path);
    public static native void GetNetWorkResponse(int handle, Bundle out);
}
