package com.tamsu.platform.comjni.tools;

import android.os.Bundle;

/** Lists the keys of a bundle for natives that read an open set of keys. */
public class BundleKeySet {
    public BundleKeySet() {}

    public String[] getBundleKeys(Bundle bundle) {
        if (bundle == null) return new String[0];
        return bundle.keySet().toArray(new String[0]);
    }
}
