package videmo;

import android.content.res.AssetManager;
import com.zeq.provider.noarea.NoAreaProvider;
import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * libnoarea: writes a PhoneNo.dat as the application's asset, looks up a few
 * numbers, then puts a newer copy on "external storage" and shows that it
 * wins. The library reads EXTERNAL_STORAGE from the process environment, so
 * that second half runs in a child VM started with the variable set.
 */
public final class NoAreaDemo {
    private static final String[] NUMBERS = {
        "13800100000", "+8613912345678", "13912345678", "1795113912345678",
        "17951075512345678", "01062345678", "15851230000", "0085212345678",
        "13900000000", "139123p4567",
    };

    private NoAreaDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("noarea");
        File assets = new File(outDir, "assets");
        assets.mkdirs();
        File assetFile = new File(assets, "PhoneNo.dat");
        generate(assetFile, "0x0101", false);
        System.out.println("asset PhoneNo.dat (version 0x0101, nodes ended by 14/15): " + assetFile);

        System.out.println("-- asset only --");
        lookUp(assets.getPath());

        // The library builds "<EXTERNAL_STORAGE>/PhoneNo.dat" in 64 bytes, too
        // few for most absolute paths: the child VM runs in this part's folder
        // and names its "external storage" by the short relative path "sd".
        File sdcard = new File(outDir, "sd").getAbsoluteFile();
        sdcard.mkdirs();
        File sdFile = new File(sdcard, "PhoneNo.dat");
        generate(sdFile, "0x0102", true);
        System.out.println("external PhoneNo.dat (version 0x0102, compact nodes): " + sdFile);

        System.out.println("-- with EXTERNAL_STORAGE=sd, in " + outDir + " (child VM) --");
        List<String> cmd = new ArrayList<>();
        cmd.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        cmd.add("-cp");
        cmd.add(absolutePaths(System.getProperty("java.class.path")));
        cmd.add("-Djava.library.path=" + absolutePaths(System.getProperty("java.library.path")));
        cmd.add("-Dvi.bin=" + generator().getParentFile().getAbsolutePath());
        for (String p : new String[] {"file.encoding", "sun.stdout.encoding", "sun.stderr.encoding"}) {
            if (System.getProperty(p) != null) {
                cmd.add("-D" + p + "=" + System.getProperty(p));
            }
        }
        cmd.add(NoAreaDemo.class.getName());
        cmd.add(assets.getAbsolutePath());
        ProcessBuilder pb = new ProcessBuilder(cmd).inheritIO().directory(outDir.getAbsoluteFile());
        Map<String, String> env = pb.environment();
        env.put("EXTERNAL_STORAGE", "sd");
        env.remove("EXTERNAL_STORAGE_2");
        int rc = pb.start().waitFor();
        if (rc != 0) {
            throw new IllegalStateException("child VM exited with " + rc);
        }
    }

    /** Child VM: looks the numbers up with the asset folder given. */
    public static void main(String[] args) {
        System.loadLibrary("noarea");
        lookUp(args[0]);
    }

    private static void lookUp(String assetFolder) {
        NoAreaProvider provider = new NoAreaProvider();
        AssetManager assets = new AssetManager(assetFolder);
        int where = provider.checkFileVersion(assets);
        String source = (where >> 16) == 2 ? "external storage" : (where >> 16) == 1 ? "asset" : "none";
        System.out.printf("checkFileVersion = %#x (%s, data version %#06x)%n", where, source, where & 0xFFFF);
        for (String number : NUMBERS) {
            System.out.printf("  %-20s -> %s%n", number, provider.checkNoArea(assets, number));
        }
        System.out.println("  checkNoArea(null, ...) -> " + provider.checkNoArea(null, NUMBERS[0])
                + " (no asset manager: null, and the library logs \"AAssetManager==NULL\" as an error line)");
    }

    private static void generate(File target, String version, boolean compact)
            throws IOException, InterruptedException {
        List<String> cmd = new ArrayList<>();
        cmd.add(generator().getPath());
        cmd.add(target.getPath());
        cmd.add("--version");
        cmd.add(version);
        if (compact) {
            cmd.add("--compact");
        }
        int rc = new ProcessBuilder(cmd).inheritIO().start().waitFor();
        if (rc != 0) {
            throw new IOException("phoneno_gen failed for " + target);
        }
    }

    // A path list with every entry made absolute, for a process in another folder.
    private static String absolutePaths(String list) {
        StringBuilder out = new StringBuilder();
        for (String entry : list.split(File.pathSeparator)) {
            if (out.length() > 0) {
                out.append(File.pathSeparator);
            }
            out.append(new File(entry).getAbsolutePath());
        }
        return out.toString();
    }

    private static File generator() {
        String bin = System.getProperty("vi.bin");
        if (bin == null) {
            String libs = System.getProperty("java.library.path").split(File.pathSeparator)[0];
            bin = new File(new File(libs).getAbsoluteFile().getParentFile(), "bin").getPath();
        }
        return new File(bin, "phoneno_gen");
    }
}
