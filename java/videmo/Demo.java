package videmo;

import java.io.File;

/**
 * Demo host: loads each built deliverable as its application would and shows
 * it working on inputs it makes itself. Each deliverable's part is a class
 * videmo.<Name>Demo with a static run(File outDir); parts not built are skipped.
 */
public final class Demo {
    private static final String[] PARTS = {
        "UnzipperDemo", "NoAreaDemo", "KrypEngineDemo", "NativeMiscDemo",
        "GeoconvDemo", "VivosDemo", "MapAppDemo", "QelvDemo", "WallpaperDemo",
        "SoundBridgeDemo", "ObjectEraserDemo", "JpegEngineDemo", "VistorinDemo",
    };

    private Demo() {}

    public static void main(String[] args) throws Exception {
        File out = new File(args.length > 0 ? args[0] : "demo-output").getAbsoluteFile();
        out.mkdirs();
        System.out.println("Demo output folder: " + out);
        int ran = 0;
        int failed = 0;
        for (String part : PARTS) {
            Class<?> cls;
            try {
                cls = Class.forName("videmo." + part);
            } catch (ClassNotFoundException e) {
                continue;
            }
            System.out.println();
            System.out.println("== " + part + " ==");
            File partOut = new File(out, part);
            partOut.mkdirs();
            try {
                cls.getMethod("run", File.class).invoke(null, partOut);
                ran++;
            } catch (java.lang.reflect.InvocationTargetException e) {
                failed++;
                System.out.println(part + " failed: " + e.getCause());
                e.getCause().printStackTrace(System.out);
            }
        }
        System.out.println();
        System.out.println("Demo parts run: " + ran + ", failed: " + failed);
        System.exit(failed == 0 ? 0 : 1);
    }
}
