package com.tamsu.platform.comjni.base.location;

import android.os.Bundle;

/**
 * The location component of libmapapp: a handle from Create, and coordinate
 * conversion to map units ("x", "y" put into the bundle). A type of null
 * means "kq09ll".
 */
public class JNILocation {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean CoordinateEncryptEx(int handle, float x, float y, Bundle out, String type);
}
