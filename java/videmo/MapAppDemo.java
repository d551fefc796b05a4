package videmo;

import java.io.File;

/**
 * libmapapp as the map application loads it: the library and the base layer
 * it needs are found and bound by the VM. Then its scenes, each in its own
 * process: the search, and the map of a generated city drawn by the map
 * engine (base map and route frames as PNG files under "map"), and a
 * simulated drive with the route demo (the track kept under "drive"), and
 * the scenes that Java drives alone through the natives: the map bridge
 * (frames under "bridge") and navigation (frames under "navi"), and
 * the map application from start-up to shut-down (frames, transcript and
 * an HTML page under "app").
 */
public final class MapAppDemo {
    private MapAppDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("mapapp");
        System.out.println("libmapapp loaded with libvivos beside it");
        scene("mapapp_search_demo", new File(outDir, "search"));
        scene("mapapp_map_demo", new File(outDir, "map"));
        scene("mapapp_drive_demo", new File(outDir, "drive"));
        javaScene("videmo.MapAppBridgeScene", new File(outDir, "bridge"));
        javaScene("videmo.MapAppNaviScene", new File(outDir, "navi"));
        javaScene("videmo.app.MapAppScene", new File(outDir, "app"));
    }

    /**
     * Runs a scene program of the build (in the folder "vi.bin" names, else
     * in bin beside the library folder)
     * with its output folder; its lines are shown, and a failure fails the
     * demo.
     */
    private static void scene(String program, File out) throws Exception {
        run(out, program, out.getPath());
    }

    /**
     * Runs a scene class of Java's own in the scene host program
     * (mapapp_scene_host), which serves the city's map data, routes and
     * searches and the long link on loopback and gives the scene its GL
     * surface.
     */
    private static void javaScene(String sceneClass, File out) throws Exception {
        run(out, "mapapp_scene_host", sceneClass, out.getPath());
    }

    private static void run(File out, String program, String... args) throws Exception {
        String bin = System.getProperty("vi.bin");
        if (bin == null) {
            File lib = new File(System.getProperty("java.library.path").split(File.pathSeparator)[0]);
            bin = new File(lib.getAbsoluteFile().getParentFile(), "bin").getPath();
        }
        File exe = new File(bin, program);
        out.mkdirs();
        java.util.List<String> command = new java.util.ArrayList<>();
        command.add(exe.getPath());
        command.addAll(java.util.Arrays.asList(args));
        ProcessBuilder pb = new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.INHERIT);
        // A runtime preloaded into this VM is not the scene program's.
        pb.environment().remove("LD_PRELOAD");
        Process p = pb.start();
        int status = p.waitFor();
        if (status != 0) throw new IllegalStateException(program + " ended with status " + status);
    }
}
