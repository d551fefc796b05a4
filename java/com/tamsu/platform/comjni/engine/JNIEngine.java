package com.tamsu.platform.comjni.engine;

import android.os.Bundle;

/** Engine start-up and shut-down, the message bridge's set-up and the HTTP settings of libmapapp. */
public class JNIEngine {
    public static native int initClass(Object bundleTemplate, int skip);

    public static native int InitEngine(Bundle phoneInfo);

    public static native int UnInitEngine();

    public static native void SetProxyInfo(String host, int port);

    public static native int StartSocketProc();

    public static native boolean GetFlaxLength(Bundle out);
}
