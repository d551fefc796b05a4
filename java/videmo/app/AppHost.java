package videmo.app;

/**
 * What the phone's window system gives the map application (and the demo's
 * Java-driven map scenes) and a plain JVM lacks: a GL ES 1.1 surface current
 * on the calling thread, read-back of its pixels, frames as PNG files and a
 * count of the GL names still alive in its context. The natives are
 * registered by the host process (the demo's scene program, a test)
 * before the application starts; they never touch the map engine.
 */
public final class AppHost {
    private AppHost() {}

    /** Makes a width x height GL ES 1.1 surface current on this thread; null, or why not. */
    public static native String createSurface(int width, int height);

    /** The pixel at screen point (x, y), (0, 0) the top-left corner, as 0xAARRGGBB. */
    public static native int pixel(int x, int y);

    /** Pixels of the surface whose channels each differ from argb's by at most tolerance. */
    public static native int countNear(int argb, int tolerance);

    /** Writes the surface as a PNG file; false when there is none or the file cannot be written. */
    public static native boolean writeFrame(String path);

    /** Texture and buffer names below limit still alive in the current context. */
    public static native int liveGlNames(int limit);

    /** Releases the surface current on this thread. */
    public static native void destroySurface();
}
