package com.tamsu.vi;

/**
 * Java speech front end: native code pushes 16-bit samples in and pulls
 * processed bytes out. This host's version keeps what it was given and
 * answers configured results.
 */
public class MFE {
    public static int instances;
    /** The answer of every call that returns a status. */
    public static int result = 0;
    /** What mfeGetCallbackData reports; negative reports the array size given. */
    public static int callbackDataReport = -1;
    /** The last mfeInit(int, int) values, the samples of the last mfeSendData. */
    public static int initA;
    public static int initB;
    public static short[] lastSamples;
    public static int lastSampleCount;
    public static String lastCall = "";
    /**
     * Detector states answered by mfeDetect, one per call, the last one
     * repeating; null or empty answers result as before.
     */
    public static int[] detectStates;
    private static int detectNext;

    /** Starts a scripted list of detector states (null ends the script). */
    public static synchronized void scriptDetect(int[] states) {
        detectStates = states == null ? null : states.clone();
        detectNext = 0;
    }

    public MFE() {
        synchronized (MFE.class) {
            instances++;
        }
    }

    public int mfeInit() { lastCall = "mfeInit"; return result; }

    public int mfeInit(int a, int b) {
        lastCall = "mfeInit(" + a + "," + b + ")";
        initA = a;
        initB = b;
        return result;
    }

    public int mfeExit() { lastCall = "mfeExit"; return result; }
    public int mfeOpen() { lastCall = "mfeOpen"; return result; }
    public int mfeClose() { lastCall = "mfeClose"; return result; }
    public int mfeStart() { lastCall = "mfeStart"; return result; }
    public int mfeStop() { lastCall = "mfeStop"; return result; }
    public int mfeDetect() {
        lastCall = "mfeDetect";
        synchronized (MFE.class) {
            if (detectStates == null || detectStates.length == 0) return result;
            int i = Math.min(detectNext, detectStates.length - 1);
            detectNext++;
            return detectStates[i];
        }
    }

    public int mfeSendData(short[] samples, int count) {
        lastCall = "mfeSendData";
        lastSamples = samples.clone();
        lastSampleCount = count;
        return count;
    }

    /** Fills the array with 1, 2, 3 ... and reports how many bytes it holds. */
    public int mfeGetCallbackData(byte[] out, int size) {
        lastCall = "mfeGetCallbackData";
        for (int i = 0; i < out.length; i++) out[i] = (byte) (i + 1);
        return callbackDataReport < 0 ? size : callbackDataReport;
    }
}
