package videmo;

/**
 * libvivos as the map application's library uses it, from libvidemo_vivos:
 * the base layer started with this VM, messages posted from native threads,
 * a timer and a file.
 */
final class VivosHost {
    private VivosHost() {}

    /** Starts the base layer and watches every message; 1, or 0. */
    static native int start();

    static native void stop();

    /** Posts a message from a native thread; what the post answered (1 when queued). */
    static native int postFromNativeThread(int id, int wParam, int lParam);

    /** Sets a one-shot timer without a callback (its firing is posted as message 17); 0 when set. */
    static native int setTimer(int id, int intervalMs);

    /** The messages delivered to the watcher since the last call, as "id wParam lParam". */
    static native String[] takeDelivered();

    /** Writes text to path through the base layer's file class and reads it back; null on failure. */
    static native String writeAndRead(String path, String text);
}
