package videmo;

import java.io.File;
import java.util.ArrayList;
import java.util.List;

/**
 * Demo host: loads each deliverable as its application would and shows it
 * working on inputs it makes itself. Each part is a class videmo.<Name>Demo
 * with a static run(File outDir) that writes only below its own folder of
 * the output folder. A part that cannot be found, cannot load its library
 * or fails makes the demo exit with status 1, naming it.
 */
public final class Demo {
    private static final String[] PARTS = {
        "UnzipperDemo", "NoAreaDemo", "KrypEngineDemo", "NativeMiscDemo", "GeoconvDemo", "VivosDemo",
        "MapAppDemo", "WallpaperDemo", "ObjectEraserDemo", "JpegEngineDemo", "VistorinDemo",
    };

    private Demo() {}

    public static void main(String[] args) {
        File out = new File(args.length > 0 ? args[0] : "demo-output").getAbsoluteFile();
        out.mkdirs();
        System.out.println("Demo output folder: " + out);
        String log = System.getenv("VI_LOG_FILE");
        if (log != null && !log.isEmpty()) {
            System.out.println("Native log lines (the libraries' own traces, errors included): " + log);
        }
        List<String> failed = new ArrayList<>();
        for (String part : PARTS) {
            System.out.println();
            System.out.println("== " + part + " ==");
            File partOut = new File(out, part);
            partOut.mkdirs();
            try {
                Class.forName("videmo." + part).getMethod("run", File.class).invoke(null, partOut);
            } catch (java.lang.reflect.InvocationTargetException e) {
                failed.add(part);
                System.out.println(part + " FAILED: " + e.getCause());
                e.getCause().printStackTrace(System.out);
            } catch (ReflectiveOperationException | LinkageError e) {
                failed.add(part);
                System.out.println(part + " FAILED: cannot start it: " + e);
            }
        }
        System.out.println();
        System.out.println("Demo parts run: " + PARTS.length + ", failed: " + failed.size()
                + (failed.isEmpty() ? "" : " " + failed));
        System.exit(failed.isEmpty() ? 0 : 1);
    }
}
