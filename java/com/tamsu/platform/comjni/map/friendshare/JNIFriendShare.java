package com.tamsu.platform.comjni.map.friendshare;

import android.os.Bundle;

/**
 * Location sharing: the device's position published to friends and theirs
 * read back. Results arrive as message 65287; the friend lists are read as
 * ParcelItem arrays. The component asks for the position through
 * FriendShareCallback.FSReqLocData. The handle is the one Create answered.
 */
public class JNIFriendShare {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean Init(int handle, Bundle versions);
    public static native int UnInit(int handle);
    public static native int CancelRequest(int handle, int kind);
    public static native int GetLSData(int handle, Bundle out);
    public static native int GetLSShareData(int handle, Bundle out);
    public static native int GetLSFSTData(int handle, Bundle out);
    public static native String GetLSWKey(int handle);
    public static native int GetFlsNumLimite(int handle);
    public static native int RepeatLastReq(int handle, int useRedirect);
    public static native int KeepUpdate(int handle, int on);
    public static native boolean PostLSUpdateUrl(int handle, Bundle location);
    public static native boolean PostLSConfigUrl(int handle, Bundle config);
}
