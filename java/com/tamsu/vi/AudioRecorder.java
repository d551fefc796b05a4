package com.tamsu.vi;

import java.util.ArrayList;

/**
 * Java side of the engine's audio capture. The native recorder makes one,
 * starts and stops it, and receives each captured block through onReadData.
 * On this host nothing is captured: tests and the demo hand blocks in through
 * feed and report failures through fail.
 */
public class AudioRecorder {
    /** What getMinBufferSize and start() answer. */
    public static int minBufferSize = 640;
    public static int startResult = 0;
    /** The object the native side made last. */
    public static AudioRecorder last;

    /** Set by the native side: its handle of the native recorder. */
    public int mJniData;
    /** The seven constructor values, in order. */
    public final int[] args;
    public int way;
    private final ArrayList<String> mCalls = new ArrayList<>();

    public static int getMinBufferSize(int a, int b, int c, int d) {
        return minBufferSize;
    }

    public AudioRecorder(int f0, int f1, int f2, int f3, int bufferSize, int readSize, int way) {
        this.args = new int[] {f0, f1, f2, f3, bufferSize, readSize, way};
        this.way = way;
        synchronized (AudioRecorder.class) {
            last = this;
        }
    }

    private synchronized void record(String call) {
        mCalls.add(call);
    }

    /** The calls made on this object, one per line. */
    public synchronized String calls() {
        return String.join("\n", mCalls);
    }

    public int start() {
        record("start");
        return startResult;
    }

    public void stop() { record("stop"); }
    public void release() { record("release"); }

    public void setWay(int way) {
        record("setWay(" + way + ")");
        this.way = way;
    }

    private native void onReadData(byte[] data, int length);
    private native void onReadError(int error);

    /** Hands one captured block to the native side. */
    public void feed(byte[] data, int length) { onReadData(data, length); }

    /** Reports a capture failure to the native side. */
    public void fail(int error) { onReadError(error); }
}
