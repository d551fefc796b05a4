package com.tamsu.platform.comjni.map.favorite;

import android.os.Bundle;

/**
 * The favourites: saved places and routes kept as JSON texts under keys.
 * Lists come back in the out bundle as "rstNum" and "rstString". The handle
 * is the one Create answered.
 */
public class JNIFavorite {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean Load(int handle, String path, String name, String engine, int count1, int count2,
                                      int count3);
    public static native boolean SetType(int handle, int type);
    public static native boolean Add(int handle, String key, String json);
    public static native boolean Update(int handle, String key, String json);
    public static native boolean Remove(int handle, String key);
    public static native boolean Clear(int handle);
    public static native boolean Delete(int handle);
    public static native String GetValue(int handle, String key);
    public static native int GetAll(int handle, Bundle out);
    public static native boolean IsExist(int handle, String key);
    public static native int GetLength(int handle);
    public static native int GetRelations(int handle, String text, Bundle out, int max);
    public static native boolean ResumeCache(int handle);
    public static native boolean CloseCache(int handle);
    public static native boolean SaveCache(int handle);
}
