package com.kelvadrane.qelv;

import java.io.File;
import java.io.FileWriter;
import java.io.IOException;
import java.io.Writer;
import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * The host application's sound player as the native sound bridge calls it:
 * static methods that open, play, stop and close sounds by id. This one plays
 * nothing; it records each call (and writes it to a log file when one is
 * set), answers opens with a value the caller sets, and can throw on demand.
 */
public final class SoundPlayer {
    private SoundPlayer() {}

    /** What OpenAudioFile answers. */
    public static volatile int openAnswer = 1;

    /** When set, every method records its call and then throws IllegalStateException. */
    public static volatile boolean throwOnCall = false;

    private static final List<String> calls = new ArrayList<>();

    // Where each call is also written, one line each; null: nowhere.
    private static Writer log;

    // Held weakly, so a caller can tell whether the last path string is still
    // kept alive from outside the player.
    private static WeakReference<String> lastPath = new WeakReference<>(null);

    public static int OpenAudioFile(String path, boolean option) {
        synchronized (SoundPlayer.class) {
            lastPath = new WeakReference<>(path);
        }
        record("OpenAudioFile(" + path + ", " + option + ")");
        return openAnswer;
    }

    public static void PlayAudio(int id) {
        record("PlayAudio(" + id + ")");
    }

    public static void StopAudio(int id) {
        record("StopAudio(" + id + ")");
    }

    public static void CloseAudio(int id) {
        record("CloseAudio(" + id + ")");
    }

    /** Also writes every later call as a line of file (replacing its content); null stops. */
    public static synchronized void logTo(File file) throws IOException {
        if (log != null) {
            log.close();
            log = null;
        }
        if (file != null) {
            log = new FileWriter(file, StandardCharsets.UTF_8);
        }
    }

    /** The calls recorded since the last take, oldest first; clears them. */
    public static synchronized String[] takeCalls() {
        String[] out = calls.toArray(new String[0]);
        calls.clear();
        return out;
    }

    /** Whether the path string of the last open is still reachable. */
    public static synchronized boolean lastPathAlive() {
        return lastPath.get() != null;
    }

    /** Forgets the calls and restores the default answers. */
    public static synchronized void reset() {
        calls.clear();
        lastPath = new WeakReference<>(null);
        openAnswer = 1;
        throwOnCall = false;
    }

    private static void record(String call) {
        synchronized (SoundPlayer.class) {
            calls.add(call);
            if (log != null) {
                try {
                    log.write(call + "\n");
                    log.flush();
                } catch (IOException e) {
                    // The log is for a person to read; the call itself still counts.
                }
            }
        }
        if (throwOnCall) {
            throw new IllegalStateException("SoundPlayer: " + call);
        }
    }
}
