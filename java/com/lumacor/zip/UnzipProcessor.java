package com.lumacor.zip;

/**
 * Reads entries of zip archives. The two inner loops are native (libunzipper):
 * traditional zip decryption over a key triple kept in an int[3], and raw
 * inflation of a deflated entry chunk by chunk through a stream that this
 * object holds between startunzip and endunzip.
 */
public class UnzipProcessor {
    /** Sets keys from password and runs the 12-byte encryption header through them. */
    public native void initKeys(int[] keys, byte[] header, byte[] password);

    /** Mixes one plain byte into keys. */
    public native void updateKeys(int[] keys, byte b);

    /** Deciphers data[offset, offset + length) in place; answers length. */
    public native int decrypt(int[] keys, byte[] data, int offset, int length);

    /** Opens this object's inflate stream; false when no stream is free. */
    public native boolean startunzip();

    /** Closes this object's inflate stream. */
    public native void endunzip();

    /**
     * Inflates source[offset, offset + length) into destination from index 0.
     * Answers (consumed << 16) + produced with bit 32 set at the entry's end,
     * -1 without an open stream and -2 for corrupt data or bad arguments.
     */
    public native long unzip(byte[] source, int offset, int length, byte[] destination);
}
