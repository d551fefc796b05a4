package videmo;

/**
 * What the wallpaper's host application gives it on the phone and a plain
 * JVM lacks, from libvidemo_wallpaper: a GL ES 2.0 surface current on the
 * calling thread, a stepped engine clock, frames written as PNG files, and
 * the host's native sound calls through libsoundbridge.
 */
final class WallpaperHost {
    private WallpaperHost() {}

    /** Makes a width x height surface current on this thread and seeds the scene; null, or why not. */
    static native String createSurface(int width, int height, long seed);

    /** Moves the engine's clock on by ms milliseconds. */
    static native void advanceClock(int ms);

    /** Writes the surface as a PNG file; false when it cannot. */
    static native boolean writeFrame(String path);

    static native void destroySurface();

    /** Opens and plays a sound through libsoundbridge; its id, or -1. */
    static native int playSound(String path);

    /** Stops and closes a sound through libsoundbridge. */
    static native void stopSound(int id);
}
