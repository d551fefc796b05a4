package videmo;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;

/**
 * The live wallpaper of libQelvSample. The Java side has no GL context of its
 * own, so the native demo program plays the wallpaper's host: it writes the
 * nine generated scenes and the loading picture into the folder the library
 * reads, makes a GL ES 2.0 pbuffer, starts the wallpaper through its natives,
 * draws the loading screen and then the scene at 30 frames a second with page
 * moves posted between frames, and writes some frames as PNG images.
 */
public final class WallpaperDemo {
    private static final long TIMEOUT_SECONDS = 300;

    private WallpaperDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("QelvSample");
        System.out.println("libQelvSample loaded (with libQelvEngine and libsoundbridge)");

        File program = new File(binDir(), "wallpaper_demo");
        if (!program.canExecute()) {
            throw new IllegalStateException("the demo program is not built: " + program);
        }
        ProcessBuilder pb = new ProcessBuilder(program.getPath(), outDir.getAbsolutePath());
        pb.redirectErrorStream(true);
        Process process = pb.start();
        try (BufferedReader out = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = out.readLine()) != null) {
                // The engine's and the wallpaper's log lines go to the log; show the demo's own.
                if (!line.startsWith("I/") && !line.startsWith("E/") && !line.trim().isEmpty()) {
                    System.out.println("  " + line);
                }
            }
        }
        if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException("wallpaper_demo did not finish");
        }
        if (process.exitValue() != 0) {
            throw new IllegalStateException("wallpaper_demo failed with exit code " + process.exitValue());
        }
        String[] frames = outDir.list((dir, name) -> name.endsWith(".png"));
        Arrays.sort(frames);
        System.out.println("frames (loading screen, then the scene as the pages move): " + outDir);
        for (String f : frames) {
            System.out.println("  " + f);
        }
    }

    private static File binDir() {
        String bin = System.getProperty("vi.bin");
        if (bin != null) {
            return new File(bin).getAbsoluteFile();
        }
        String lib = System.getProperty("java.library.path").split(File.pathSeparator)[0];
        return new File(new File(lib).getAbsoluteFile().getParentFile(), "bin");
    }
}
