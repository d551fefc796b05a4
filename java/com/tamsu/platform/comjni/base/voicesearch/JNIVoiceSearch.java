package com.tamsu.platform.comjni.base.voicesearch;

import android.os.Bundle;

/** Spoken queries: recording parameters, start, stop and the recognised texts. */
public class JNIVoiceSearch {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native int SetVoiceParam(int handle, Bundle params);
    public static native boolean GetVoiceParam(int handle, Bundle out);
    public static native boolean SetCurCityID(int handle, int city);
    public static native int GetCurCityID(int handle);
    public static native boolean Start(int handle);
    public static native boolean Stop(int handle);
    public static native int GetVoiceSearchResult(int handle, Bundle out);
}
