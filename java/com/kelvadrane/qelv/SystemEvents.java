package com.kelvadrane.qelv;

/**
 * Input and system events for the wallpaper, posted on the GL thread between
 * frames. Type 0x4001 is a page move with the page offset in thousandths as
 * param1; the wallpaper reads the events at its next frame.
 */
public final class SystemEvents {
    private SystemEvents() {}

    /** The event type of a page move. */
    public static final int PAGE_OFFSET = 0x4001;

    public static native void PostEventToEngine(int id, int type, int param1, int param2);
}
