package com.tamsu.location;

/**
 * Java face of the coordinate library (libgeoconv). The natives are bound by
 * their exported names when the library is loaded.
 */
public final class Jni {
    private Jni() {}

    /** The scrambled form of a location text (at most 760 bytes), or "" when refused. */
    public static native String a(byte[] text, int access);

    /**
     * One point converted between coordinate systems, as "x:y" with six decimals:
     * type 0 GCJ-02 to kq09 Mercator, 1 GCJ-02 to kq09 longitude/latitude,
     * 11 WGS-84 to GCJ-02, 12 kq09 Mercator to GCJ-02, 13 kq09 longitude/latitude
     * to GCJ-02; any other type or a failure answers "0.000000:0.000000".
     */
    public static native String b(double x, double y, int type, int access);
}
