package videmo;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * The native misc service as the system runs it: the service manager and
 * nativemiscd as their own processes, called through the client program the
 * way a system application calls the binder service "ZeqNativeMisc".
 */
public final class NativeMiscDemo {
    private static final long CALL_TIMEOUT_SECONDS = 30;
    private static final long STOP_TIMEOUT_SECONDS = 10;

    private NativeMiscDemo() {}

    public static void run(File outDir) throws Exception {
        File bin = binDir();
        File nvram = new File(outDir, "nvram");
        nvram.mkdirs();
        new File(nvram, "lid43.bin").delete();
        new File(nvram, "nvram_calls.log").delete();
        File calibrationLog = new File(outDir, "calibration.log");
        calibrationLog.delete();

        Path socketDir = socketFolder(outDir);
        Map<String, String> env = new HashMap<>();
        env.put("VI_BINDER_SOCKET", socketDir.resolve("sm.sock").toString());
        env.put("VI_NVRAM_DIR", nvram.getPath());
        env.put("VI_CALIBRATION_RESULT", "1");
        env.put("VI_CALIBRATION_LOG", calibrationLog.getPath());

        Process manager = null;
        Process service = null;
        try {
            manager = start(bin, "servicemanager", env, new File(outDir, "servicemanager.log"));
            service = start(bin, "nativemiscd", env, new File(outDir, "nativemiscd.log"));
            System.out.println("started servicemanager (pid " + manager.pid()
                    + ") and nativemiscd (pid " + service.pid() + ")");
            client(bin, env, "wait", "20000");
            System.out.println("get flag before any write    -> " + client(bin, env, "get")
                    + "   (0: NVRAM file 43 not readable yet)");
            System.out.println("set flag 0x1234              -> " + client(bin, env, "set", "0x1234")
                    + "   (bytes written; only the low 8 bits are kept)");
            System.out.println("get flag                     -> " + client(bin, env, "get")
                    + "   (flag | 0x100)");
            System.out.println("run sensor calibration(5)    -> " + client(bin, env, "calibrate", "5")
                    + "   (the calibration library's answer)");
        } finally {
            stop(service);
            stop(manager);
            deleteTree(socketDir);
        }

        byte[] flag = Files.readAllBytes(new File(nvram, "lid43.bin").toPath());
        StringBuilder hex = new StringBuilder();
        for (byte b : flag) {
            hex.append(String.format("%02x ", b & 0xff));
        }
        System.out.println("NVRAM file 43: " + hex.toString().trim() + " (" + flag.length + " byte)");
        long backups = Files.readAllLines(new File(nvram, "nvram_calls.log").toPath()).stream()
                .filter("backup"::equals).count();
        System.out.println("NVRAM backups run: " + backups);
        System.out.println("calibration library saw: "
                + String.join(", ", Files.readAllLines(calibrationLog.toPath())));
        System.out.println("NVRAM folder: " + nvram);
        System.out.println("service log: " + new File(outDir, "nativemiscd.log"));
    }

    private static File binDir() {
        String bin = System.getProperty("vi.bin");
        if (bin != null) {
            return new File(bin).getAbsoluteFile();
        }
        String lib = System.getProperty("java.library.path").split(File.pathSeparator)[0];
        return new File(new File(lib).getAbsoluteFile().getParentFile(), "bin");
    }

    private static Process start(File bin, String program, Map<String, String> env, File log)
            throws IOException {
        ProcessBuilder pb = new ProcessBuilder(new File(bin, program).getPath());
        pb.environment().putAll(env);
        pb.redirectErrorStream(true);
        pb.redirectOutput(log);
        return pb.start();
    }

    /** Runs the client program; answers its output line, or throws when it fails. */
    private static String client(File bin, Map<String, String> env, String... args)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(new File(bin, "nativemisc_client").getPath());
        for (String a : args) {
            command.add(a);
        }
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.environment().putAll(env);
        pb.redirectErrorStream(true);
        Process p = pb.start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream in = p.getInputStream()) {
            in.transferTo(out);
        }
        if (!p.waitFor(CALL_TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            p.destroyForcibly().waitFor();
            throw new IOException("nativemisc_client " + String.join(" ", args) + " did not finish");
        }
        String text = out.toString().trim();
        if (p.exitValue() != 0) {
            throw new IOException("nativemisc_client " + String.join(" ", args) + " failed: " + text);
        }
        return text;
    }

    private static void stop(Process p) throws InterruptedException {
        if (p == null) {
            return;
        }
        p.destroy();
        if (!p.waitFor(STOP_TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            p.destroyForcibly().waitFor(STOP_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        }
    }

    // A Unix socket's path holds at most 107 bytes, and each service adds
    // ".<pid>" to the manager's socket path for its own. The sockets live in
    // a short folder of this part's output when their paths fit there, else
    // (a deep output folder) in a fresh folder of the system's temp folder;
    // either is removed once the services stop.
    private static final int SOCKET_PATH_MAX = 107;
    private static final int SERVICE_SUFFIX_MAX = ".4194304".length();

    private static Path socketFolder(File outDir) throws IOException {
        Path inside = outDir.toPath().toAbsolutePath().resolve("sock");
        int longest = inside.resolve("sm.sock").toString().getBytes(StandardCharsets.UTF_8).length
                + SERVICE_SUFFIX_MAX;
        if (longest <= SOCKET_PATH_MAX) {
            if (Files.exists(inside)) {
                deleteTree(inside);
            }
            return Files.createDirectories(inside);
        }
        System.out.println("(the output folder's path is too long for a socket path: sockets in the temp folder)");
        return Files.createTempDirectory("nmd-demo");
    }

    private static void deleteTree(Path root) throws IOException {
        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        }
    }
}
