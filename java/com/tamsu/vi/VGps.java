package com.tamsu.vi;

/**
 * Java side of the engine's GPS: made and started by the native side, it
 * pushes every fix through updateGps. On this host fixes are pushed by tests
 * and the demo through pushFix.
 */
public class VGps {
    /** What init() and unInit() answer. */
    public static boolean initResult = true;
    public static boolean unInitResult = true;
    /** Objects made by the native side, and its init / unInit calls. */
    public static int instances;
    public static int initCalls;
    public static int unInitCalls;

    private static final VGps sFeeder = new VGps(false);

    /** Set by the native side; 0 on this class. */
    public int mJniData;

    public VGps() {
        synchronized (VGps.class) {
            instances++;
        }
    }

    private VGps(boolean counted) {}

    public boolean init() {
        synchronized (VGps.class) {
            initCalls++;
        }
        return initResult;
    }

    public boolean unInit() {
        synchronized (VGps.class) {
            unInitCalls++;
        }
        return unInitResult;
    }

    public native void updateGps(double longitude, double latitude, float speed, float direction,
                                 float radius, int satellites);

    /** Pushes one fix as the location provider would. */
    public static void pushFix(double longitude, double latitude, float speed, float direction,
                               float radius, int satellites) {
        sFeeder.updateGps(longitude, latitude, speed, direction, radius, satellites);
    }

    public static synchronized void resetCounts() {
        instances = 0;
        initCalls = 0;
        unInitCalls = 0;
    }
}
