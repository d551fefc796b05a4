package com.tamsu.platform.comjni.map.commonengine;

import android.os.Bundle;

/**
 * Background fetches of queued URLs; each outcome arrives with message 523
 * and the answer text is read with GetCommonTaskRst.
 */
public class JNICommonEngine {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean COMMStartup(int handle);
    public static native boolean CancelRequest(int handle);
    public static native boolean AddCommonTask(int handle, Bundle task);
    public static native String GetCommonTaskRst(int handle);
}
