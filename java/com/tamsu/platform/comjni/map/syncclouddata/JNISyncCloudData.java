package com.tamsu.platform.comjni.map.syncclouddata;

/** Cloud sync of the user's records, given and read as JSON text. */
public class JNISyncCloudData {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean SCDStartup(int handle);
    public static native boolean SetUserInfo(int handle, String json);
    public static native String GetUserInfo(int handle);
    public static native boolean SyncData(int handle, String json);
    public static native String GetSyncData(int handle);
    public static native boolean CancelSyncData(int handle);
}
