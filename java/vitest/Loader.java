package vitest;

/** Loads a deliverable the way its application does, so the VM binds its natives. */
public final class Loader {
    private Loader() {}

    public static void load(String name) {
        System.loadLibrary(name);
    }
}
