package android.os;

import java.util.HashMap;
import java.util.Set;

/**
 * The application's key/value bundle as the bridge's natives use it: the
 * methods whose ids the natives cache, plus keySet. A missing key, or a value
 * stored under another type, reads as 0 or null.
 */
public class Bundle {
    private final HashMap<String, Object> mMap = new HashMap<>();

    public Bundle() {}

    private <T> T typed(String key, Class<T> type) {
        Object v = mMap.get(key);
        return type.isInstance(v) ? type.cast(v) : null;
    }

    public int getInt(String key) {
        Integer v = typed(key, Integer.class);
        return v == null ? 0 : v;
    }

    public void putInt(String key, int value) {
        mMap.put(key, value);
    }

    public double getDouble(String key) {
        Double v = typed(key, Double.class);
        return v == null ? 0 : v;
    }

    public void putDouble(String key, double value) {
        mMap.put(key, value);
    }

    public float getFloat(String key) {
        Float v = typed(key, Float.class);
        return v == null ? 0 : v;
    }

    public void putFloat(String key, float value) {
        mMap.put(key, value);
    }

    public String getString(String key) {
        return typed(key, String.class);
    }

    public void putString(String key, String value) {
        mMap.put(key, value);
    }

    public String[] getStringArray(String key) {
        return typed(key, String[].class);
    }

    public void putStringArray(String key, String[] value) {
        mMap.put(key, value);
    }

    public void putByteArray(String key, byte[] value) {
        mMap.put(key, value);
    }

    public byte[] getByteArray(String key) {
        return typed(key, byte[].class);
    }

    public int[] getIntArray(String key) {
        return typed(key, int[].class);
    }

    public void putIntArray(String key, int[] value) {
        mMap.put(key, value);
    }

    public void putFloatArray(String key, float[] value) {
        mMap.put(key, value);
    }

    public void putDoubleArray(String key, double[] value) {
        mMap.put(key, value);
    }

    public void clear() {
        mMap.clear();
    }

    public void putLong(String key, long value) {
        mMap.put(key, value);
    }

    public long getLong(String key) {
        Long v = typed(key, Long.class);
        return v == null ? 0 : v;
    }

    public void putBundle(String key, Bundle value) {
        mMap.put(key, value);
    }

    public Bundle getBundle(String key) {
        return typed(key, Bundle.class);
    }

    public Parcelable[] getParcelableArray(String key) {
        return typed(key, Parcelable[].class);
    }

    public void putParcelableArray(String key, Parcelable[] value) {
        mMap.put(key, value);
    }

    public boolean containsKey(String key) {
        return mMap.containsKey(key);
    }

    public Set<String> keySet() {
        return mMap.keySet();
    }
}
