package com.tamsu.platform.comjni.map.msgcenter;

/** The message centre: device registration and the access token. */
public class JNIMsgCenter {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean MSGCStartup(int handle);
    public static native boolean SetCenterParam(int handle, String json);
    public static native String GetCenterParam(int handle, String json);
    public static native boolean RegMsgCenter(int handle, String json);
    public static native boolean FetchAccessToken(int handle);
    public static native boolean CancelRequest(int handle);
}
