package com.tamsu.platform.comjni.base.networkchannel;

/**
 * A URL fetched through the engine's HTTP client; after the channel's
 * message GetReqResult gives the answer's bytes.
 */
public class JNINetWorkChannel {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean NWCStartup(int handle);
    public static native boolean Req(int handle, String url, int kind);
    public static native byte[] GetReqResult(int handle);
    public static native void CancelRequest(int handle);
}
