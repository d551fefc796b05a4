package android.content;

/** The part of an application context that the natives ask for. */
public class Context {
    private final String packageName;

    public Context(String packageName) {
        this.packageName = packageName;
    }

    public String getPackageName() {
        return packageName;
    }
}
