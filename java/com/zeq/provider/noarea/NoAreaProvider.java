package com.zeq.provider.noarea;

import android.content.res.AssetManager;

/**
 * The Java side of libnoarea: its two natives are bound by the library's
 * JNI_OnLoad through RegisterNatives. The caller loads the library and
 * serialises calls, since the native side keeps one shared data-file record.
 */
public class NoAreaProvider {
    /** Province and city of a telephone number, or null without an asset manager. */
    public native String checkNoArea(AssetManager assets, String number);

    /** (source << 16) + data version of the PhoneNo.dat in use, or -1 without an asset manager. */
    public native int checkFileVersion(AssetManager assets);
}
