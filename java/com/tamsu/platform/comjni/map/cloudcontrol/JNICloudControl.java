package com.tamsu.platform.comjni.map.cloudcontrol;

/**
 * Cloud control: the remote configuration. init answers the handle of a
 * native observer; each new configuration is announced with message 522
 * (lParam: that handle) and read as JSON with getCloudControlData.
 */
public class JNICloudControl {
    public static native int init();
    public static native void unInit(int handle);
    public static native boolean startup(int handle);
    public static native String getCloudControlData(int handle);
}
