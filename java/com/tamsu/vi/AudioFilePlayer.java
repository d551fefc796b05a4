package com.tamsu.vi;

import java.util.ArrayList;

/**
 * Java side of the engine's audio file player. The native player makes one,
 * registers itself as its listener and drives it; completion and errors come
 * back through the two natives. This host's version plays nothing: it records
 * the calls, and tests and the demo end playback through complete and error.
 */
public class AudioFilePlayer {
    /** Make SetDataSource or Start throw, as a media player does on bad input. */
    public static boolean throwOnSetDataSource;
    public static boolean throwOnStart;
    public static float volume = 0.5f;
    /** The object the native side made last. */
    public static AudioFilePlayer last;

    public int completedListener;
    public int errorListener;
    public String dataSource;
    private boolean mPlaying;
    private int mPosition;
    private final ArrayList<String> mCalls = new ArrayList<>();

    public AudioFilePlayer() {
        synchronized (AudioFilePlayer.class) {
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

    public void SetOnPlayCompletedListener(int player) { completedListener = player; }
    public void SetOnErrorListener(int player) { errorListener = player; }

    public void SetDataSource(String path) {
        record("SetDataSource(" + path + ")");
        if (throwOnSetDataSource) throw new IllegalStateException("cannot play " + path);
        dataSource = path;
    }

    public void Start() {
        record("Start");
        if (throwOnStart) throw new IllegalStateException("cannot start");
        mPlaying = true;
    }

    public void Pause() { record("Pause"); mPlaying = false; }
    public void Stop() { record("Stop"); mPlaying = false; }
    public void Release() { record("Release"); mPlaying = false; }
    public void Reset() { record("Reset"); mPlaying = false; dataSource = null; }
    public boolean IsPlaying() { return mPlaying; }
    public int GetCurrentPosition() { return mPosition; }
    public int GetDuration() { return 30000; }

    public void SeekTo(int ms) {
        record("SeekTo(" + ms + ")");
        mPosition = ms;
    }

    public static float GetVolume() { return volume; }
    public static void SetVolume(float v) { volume = v; }

    private static native void onPlayCompleted(int player);
    private static native int onErrorOccured(int player, int what);

    /** Playback reached the end of the file. */
    public void complete() {
        mPlaying = false;
        onPlayCompleted(completedListener);
    }

    /** The player failed; answers what the native side answered. */
    public int error(int what) {
        mPlaying = false;
        return onErrorOccured(errorListener, what);
    }
}
