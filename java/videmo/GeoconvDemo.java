package videmo;

import com.tamsu.location.Jni;
import java.io.File;
import java.nio.charset.StandardCharsets;

/** Shows the coordinate library converting a few points and scrambling a location text. */
public final class GeoconvDemo {
    private static final int ACCESS = 604817;

    private GeoconvDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("geoconv");

        double[][] wgs = {
            {116.404, 39.915},   // a large northern city
            {121.4737, 31.2304}, // a coastal city
            {113.2644, 23.1291}, // a southern city
        };
        for (double[] p : wgs) {
            String gcj = Jni.b(p[0], p[1], 11, ACCESS);
            String[] g = gcj.split(":");
            double gx = Double.parseDouble(g[0]);
            double gy = Double.parseDouble(g[1]);
            String kq = Jni.b(gx, gy, 1, ACCESS);
            String mc = Jni.b(gx, gy, 0, ACCESS);
            String[] m = mc.split(":");
            String back = Jni.b(Double.parseDouble(m[0]), Double.parseDouble(m[1]), 12, ACCESS);
            System.out.printf("WGS-84 %.6f:%.6f -> GCJ-02 %s -> kq09 %s -> kq09 Mercator %s -> back to GCJ-02 %s%n",
                    p[0], p[1], gcj, kq, mc, back);
        }
        System.out.println("Outside the service area (type 11, 10.0:60.0): " + Jni.b(10.0, 60.0, 11, ACCESS));
        System.out.println("Wrong access number: " + Jni.b(116.404, 39.915, 11, 1));
        System.out.println("Unknown type 5: " + Jni.b(116.404, 39.915, 5, ACCESS));

        String location = "116.410254,39.916409";
        byte[] text = location.getBytes(StandardCharsets.US_ASCII);
        String first = Jni.a(text, ACCESS);
        String second = Jni.a(text, ACCESS);
        System.out.println("Scramble of \"" + location + "\": " + first);
        System.out.println("Again (a fresh salt): " + second);
        System.out.println("With a wrong access number: \"" + Jni.a(text, 1) + "\"");
        System.out.println("No output files are written by this part (" + outDir + ").");
    }
}
