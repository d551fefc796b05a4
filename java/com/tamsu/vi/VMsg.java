package com.tamsu.vi;

import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Java end of the engine's posted messages. postMessage (called by native
 * code on any thread) queues a message; a pump hands each queued message back
 * to native code through OnUserCommand, so the observers run on the pump's
 * thread, as on the phone they run on the application's main looper.
 *
 * The pump is either the caller of pumpOne (any Java or attached thread) or
 * the thread started by startPump.
 */
public final class VMsg {
    private static final LinkedBlockingQueue<int[]> sQueue = new LinkedBlockingQueue<>();
    private static final VMsg sInstance = new VMsg();
    private static Thread sPump;
    private static volatile boolean sPumpRunning;

    private VMsg() {}

    /** Queues one message for later delivery. */
    public static void postMessage(int id, int wParam, int lParam) {
        sQueue.add(new int[] {id, wParam, lParam});
    }

    /** Delivers one queued message to the natives. */
    private native void OnUserCommand(int id, int wParam, int lParam);

    /** The oldest queued message, left in the queue; null when it is empty. */
    public static int[] peek() {
        return sQueue.peek();
    }

    /** Takes the oldest queued message without delivering it; null after timeoutMs. */
    public static int[] poll(long timeoutMs) throws InterruptedException {
        return sQueue.poll(timeoutMs, TimeUnit.MILLISECONDS);
    }

    /** Delivers the oldest queued message on the calling thread; false after timeoutMs. */
    public static boolean pumpOne(long timeoutMs) throws InterruptedException {
        int[] m = poll(timeoutMs);
        if (m == null) return false;
        sInstance.OnUserCommand(m[0], m[1], m[2]);
        return true;
    }

    /** Messages queued and not yet taken. */
    public static int size() {
        return sQueue.size();
    }

    /** Drops every queued message. */
    public static void clear() {
        sQueue.clear();
    }

    /** Starts a Java thread that delivers messages as they arrive. */
    public static synchronized void startPump() {
        if (sPump != null) return;
        sPumpRunning = true;
        sPump = new Thread(() -> {
            while (sPumpRunning) {
                try {
                    pumpOne(50);
                } catch (InterruptedException e) {
                    return;
                }
            }
        }, "VMsgPump");
        sPump.setDaemon(true);
        sPump.start();
    }

    /** Stops the pump thread and waits for it to end. */
    public static synchronized void stopPump() throws InterruptedException {
        if (sPump == null) return;
        sPumpRunning = false;
        sPump.join();
        sPump = null;
    }
}
