package com.lumacor.util;

import android.content.Context;

/**
 * Enciphers byte arrays in place (libKrypEngine). The key is the calling
 * application's package name followed by key; encrypt and decrypt are the
 * same transform and answer the array they were given.
 */
public class KrypEngine {
    public static native byte[] encrypt(Context context, byte[] data, String key);

    public static native byte[] decrypt(Context context, byte[] data, String key);

    public static native int getCpuArch();
}
