package videmo;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * The jpeg engine of libobjecteraser_jni: runs the native demo program, which
 * generates a photo, encodes it with the engine (JPEG and JPM1 map), decodes it
 * into smaller outputs written as PNG files, and re-encodes it to 800 x 600
 * under a target file size.
 */
public final class JpegEngineDemo {
    private static final long TIMEOUT_SECONDS = 120;

    private JpegEngineDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("objecteraser_jni");
        System.out.println("libobjecteraser_jni loaded");

        File program = new File(binDir(), "jpeg_engine_demo");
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
                System.out.println("  " + line);
            }
        }
        if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException("jpeg_engine_demo did not finish");
        }
        if (process.exitValue() != 0) {
            throw new IllegalStateException("jpeg_engine_demo failed with exit code " + process.exitValue());
        }
        System.out.println("generated photo:            " + new File(outDir, "photo.png"));
        System.out.println("decoded into 480 x 480:     " + new File(outDir, "decoded_480.png"));
        System.out.println("decoded, turned, via map:   " + new File(outDir, "decoded_turned.png"));
        System.out.println("re-encoded under 40000 B:   " + new File(outDir, "small.jpg")
                + " (viewable as " + new File(outDir, "small.png") + ")");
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
