package vitest;

/**
 * A bundle template that stops the bridge's method-id lookup at "getFloat":
 * it has the methods of android.os.Bundle up to "putDouble" and nothing after.
 */
public class BundleWithoutGetFloat {
    public BundleWithoutGetFloat() {}

    public int getInt(String key) {
        return 0;
    }

    public void putInt(String key, int value) {}

    public double getDouble(String key) {
        return 0;
    }

    public void putDouble(String key, double value) {}
}
