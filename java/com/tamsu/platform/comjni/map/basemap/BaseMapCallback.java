package com.tamsu.platform.comjni.map.basemap;

import android.os.Bundle;

/**
 * The application's data source of the map's extension layers: answers each
 * layer request with the data type, JSON text and parameters set on it, and
 * records the requests and the threads they came from.
 */
public class BaseMapCallback {
    public volatile int type;
    public volatile String json;
    public volatile Bundle param;
    public volatile int calls;
    public volatile int lastLayer;
    public volatile int lastZero = -1;
    public volatile String lastThread;

    public synchronized void set(int dataType, String jsonData, Bundle params) {
        type = dataType;
        json = jsonData;
        param = params;
        calls = 0;
        lastLayer = 0;
        lastZero = -1;
        lastThread = null;
    }

    public synchronized int ReqLayerData(Bundle data, int layer, int zero) {
        if (json != null) data.putString("jsondata", json);
        if (param != null) data.putBundle("param", param);
        calls++;
        lastLayer = layer;
        lastZero = zero;
        lastThread = Thread.currentThread().getName();
        return type;
    }
}
