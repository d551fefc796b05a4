package com.tamsu.platform.comjni.tools;

import android.os.Bundle;
import android.os.Parcelable;

/** One element of a bundle list: a Parcelable that carries one bundle. */
public class ParcelItem implements Parcelable {
    private Bundle mBundle;

    public ParcelItem() {}

    public void setBundle(Bundle bundle) {
        mBundle = bundle;
    }

    public Bundle getBundle() {
        return mBundle;
    }
}
