package videmo;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * The object eraser of libobjecteraser_jni: runs the native demo program,
 * which makes a burst of five photos of a real photograph, shifted as a
 * hand-held burst would be, with a cut-out of another photograph in a
 * different place in each, erases the cut-out through the eraser's C
 * interface and writes the base photo and the result as PNG files.
 */
public final class ObjectEraserDemo {
    private static final long TIMEOUT_SECONDS = 120;

    private ObjectEraserDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("objecteraser_jni");
        System.out.println("libobjecteraser_jni loaded");

        File program = new File(binDir(), "eraser_demo");
        if (!program.canExecute()) {
            throw new IllegalStateException("the demo program is not built: " + program);
        }
        File photos = SamplePhotos.folder();
        ProcessBuilder pb = new ProcessBuilder(program.getPath(), outDir.getAbsolutePath(),
                new File(photos, SamplePhotos.SCENE).getPath(), new File(photos, SamplePhotos.CUTOUT).getPath());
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
            throw new IllegalStateException("eraser_demo did not finish");
        }
        if (process.exitValue() != 0) {
            throw new IllegalStateException("eraser_demo failed with exit code " + process.exitValue());
        }
        System.out.println("base photo (with the cut-out): " + new File(outDir, "base.png"));
        System.out.println("result (cut-out erased):       " + new File(outDir, "result.png"));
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
