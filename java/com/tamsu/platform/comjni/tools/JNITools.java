package com.tamsu.platform.comjni.tools;

import android.os.Bundle;

/**
 * Geometry helpers of libmapapp without a map: the servers' encoded geometry
 * texts ("strkey") decoded into points and bounds, and the distance of two
 * map points. Each native reads its input from the bundle and writes its
 * output into the same bundle.
 */
public class JNITools {
    public static native void TransGeoStr2Pt(Bundle bundle);
    public static native boolean TransGeoStr2ComplexPt(Bundle bundle);
    public static native boolean TransNodeStr2Pt(Bundle bundle);
    public static native void GetDistanceByMC(Bundle bundle);
}
