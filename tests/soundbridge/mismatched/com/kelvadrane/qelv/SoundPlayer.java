package com.kelvadrane.qelv;

/**
 * A sound player whose methods do not match what the native bridge looks up:
 * an instance open, a play taking a long, no stop, a close without the id.
 * Any call that reaches it is recorded, so a test can tell none did.
 */
public final class SoundPlayer {
    public static int reached = 0;

    public int OpenAudioFile(String path, boolean option) {
        ++reached;
        return 7;
    }

    public static void PlayAudio(long id) {
        ++reached;
    }

    public static void CloseAudio() {
        ++reached;
    }
}
