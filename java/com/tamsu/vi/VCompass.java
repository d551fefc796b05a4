package com.tamsu.vi;

/**
 * Java side of the engine's compass: made and started by the native side, it
 * pushes every heading through updateCompass. On this host headings are
 * pushed by tests and the demo through pushReading.
 */
public class VCompass {
    public static int instances;
    public static int initCalls;
    public static int unInitCalls;

    private static final VCompass sFeeder = new VCompass(false);

    /** Set by the native side; 0 on this class. */
    public int mJniData;

    public VCompass() {
        synchronized (VCompass.class) {
            instances++;
        }
    }

    private VCompass(boolean counted) {}

    public void init() {
        synchronized (VCompass.class) {
            initCalls++;
        }
    }

    public void unInit() {
        synchronized (VCompass.class) {
            unInitCalls++;
        }
    }

    public native void updateCompass(int reading);

    /** Pushes one heading as the sensor listener would. */
    public static void pushReading(int reading) {
        sFeeder.updateCompass(reading);
    }
}
