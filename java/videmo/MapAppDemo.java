package videmo;

import java.io.File;

/**
 * libmapapp as the map application loads it: the library and the base layer
 * it needs are found and bound by the VM. The map itself is shown once the
 * engine can draw one.
 */
public final class MapAppDemo {
    private MapAppDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("mapapp");
        System.out.println("libmapapp loaded with libvivos beside it");
    }
}
