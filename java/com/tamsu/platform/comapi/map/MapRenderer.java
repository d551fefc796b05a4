package com.tamsu.platform.comapi.map;

// The GL-thread side of the map view: starts and stops the drawing layer,
// passes surface sizes on and draws one frame of the map per call.
public class MapRenderer {
    public static native int nativeInit();
    public static native int nativeResize(int width, int height, int a, int b, int c);
    public static native int nativeDone();
    public static native void nativeRender(int mapHandle);
}
