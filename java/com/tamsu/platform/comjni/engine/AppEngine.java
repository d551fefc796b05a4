package com.tamsu.platform.comjni.engine;

import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The application's receiver of engine messages. This host's version records
 * each despatched (id, wParam, lParam) in order for tests and benchmarks to
 * read and clear.
 */
public final class AppEngine {
    private static final LinkedBlockingQueue<int[]> sRecord = new LinkedBlockingQueue<>();

    private AppEngine() {}

    /** Called by the bridge's message observer for every engine message. */
    public static void despatchMessage(int id, int wParam, int lParam) {
        sRecord.add(new int[] {id, wParam, lParam});
    }

    /** Takes the oldest recorded message; null after timeoutMs. */
    public static int[] take(long timeoutMs) throws InterruptedException {
        return sRecord.poll(timeoutMs, TimeUnit.MILLISECONDS);
    }

    /** Messages recorded and not yet taken. */
    public static int size() {
        return sRecord.size();
    }

    /** Forgets every recorded message. */
    public static void clear() {
        sRecord.clear();
    }
}
