package com.kelvadrane.qelv;

/**
 * The live wallpaper's frame loop in libQelvSample, driven from the thread
 * that owns the wallpaper's GL surface: Init once the surface exists,
 * UpdateAndRender once per frame (the caller swaps the buffers afterwards),
 * Shutdown when the surface goes away. The host loads the library first.
 */
public final class QelvJNI {
    private QelvJNI() {}

    /** Starts the engine with a block of memorySize bytes on a width x height surface; 0, or -1. */
    public static native int Init(int memorySize, int width, int height);

    /** Draws one frame. */
    public static native void UpdateAndRender();

    /** Page moves reach the wallpaper as events (SystemEvents); this entry reads nothing. */
    public static native void MovePage();

    /** Stops the engine; always 0. */
    public static native int Shutdown();
}
